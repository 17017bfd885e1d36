/*
 * Maps port numbers to device paths, trying this process's assignments, then the folder from the
 * environment, then the fixed /dev names. The search by path runs the same resolution number by
 * number, so the lowest match wins.
 */
#include "platform/serial_port_table.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace tramilo {
namespace {

std::mutex assignedMutex;
std::array<std::string, kSerialPortCount> assigned;

bool inTable(int n) { return n >= 0 && n < kSerialPortCount; }

}  // namespace

std::optional<std::string> serialDevicePath(int n)
{
    if (!inTable(n)) return std::nullopt;
    {
        std::lock_guard lock(assignedMutex);
        if (!assigned[n].empty()) return assigned[n];
    }
    if (const char* dir = std::getenv(kPortDirVariable); dir && *dir) {
        std::error_code ec;
        const auto entry = std::filesystem::path(dir) / ("COM" + std::to_string(n));
        // symlink_status looks at the link itself, so a dangling COM3 still claims its number
        // instead of falling back to /dev/ttyACM3.
        if (std::filesystem::exists(std::filesystem::symlink_status(entry, ec))) return entry.string();
    }
    return n < 10 ? "/dev/ttyACM" + std::to_string(n) : "/dev/ttyUSB" + std::to_string(n - 10);
}

std::optional<int> serialPortNumber(const std::string& devicePath)
{
    for (int n = 0; n < kSerialPortCount; ++n)
        if (serialDevicePath(n) == devicePath) return n;
    return std::nullopt;
}

void assignSerialPort(int n, const std::string& devicePath)
{
    if (!inTable(n)) return;
    std::lock_guard lock(assignedMutex);
    // An empty path clears the assignment, as the lookup skips empty entries.
    assigned[n] = devicePath;
}

}  // namespace tramilo
