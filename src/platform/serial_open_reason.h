#pragma once

#include <string>

namespace tramilo {

// Why a serial port would not open, from the errno of the failed open, as a
// French sentence that tells the user what to do about it: a user left out
// of the dialout group, an unplugged box and a port that another program
// holds are the everyday causes, and an error number alone says none of it.
std::string serialOpenReason(int errorNumber);

}  // namespace tramilo
