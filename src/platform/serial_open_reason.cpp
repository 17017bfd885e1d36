#include "platform/serial_open_reason.h"

#include <cerrno>
#include <system_error>

namespace tramilo {

std::string serialOpenReason(int errorNumber)
{
    switch (errorNumber) {
    // Serial devices belong to the dialout group; a new membership only
    // counts in sessions opened after it.
    case EACCES:
    case EPERM:
        return "Accès refusé : ajoutez votre compte au groupe dialout "
               "(sudo usermod -aG dialout $USER) puis reconnectez-vous.";
    // No such device, or a device node whose board has gone.
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "Port absent.";
    // TIOCEXCL refuses a second opener with EBUSY; the advisory lock that
    // well-behaved serial programs take refuses it with EWOULDBLOCK.
    case EBUSY:
    case EWOULDBLOCK:
        return "Port occupé par un autre programme.";
    default:
        break;
    }
    // The system's own words, in the user's language when it has them.
    std::string text = std::generic_category().message(errorNumber);
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

}  // namespace tramilo
