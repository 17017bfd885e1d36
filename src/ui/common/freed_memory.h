#pragma once

namespace tramilo {

// Hands the memory the program has freed back to the system. The C library
// keeps freed blocks for later, so a window that held a large record would
// otherwise leave the program that much bigger after it closes.
void returnFreedMemory();

}  // namespace tramilo
