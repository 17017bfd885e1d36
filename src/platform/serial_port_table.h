#pragma once

#include <optional>
#include <string>

namespace tramilo {

// The settings keep a port number (config.ini says COM=3). On Linux a number
// stands for a device: 0–9 are /dev/ttyACM0–9 (Arduino Uno, Leonardo…), 10–19
// are /dev/ttyUSB0–9 (boards with a USB-serial chip). A device that stays
// plugged in keeps its number from run to run.
//
// A folder named by TRAMILO_PORT_DIR may hold entries COM0…COM19 (usually
// symlinks) that take precedence, so a pseudo-terminal can stand behind a
// number without root.
constexpr int kSerialPortCount = 20;
constexpr const char* kPortDirVariable = "TRAMILO_PORT_DIR";

// The device path behind port number n, or nothing for a number outside the table.
std::optional<std::string> serialDevicePath(int n);

// The number whose device is this path, if the table has one.
std::optional<int> serialPortNumber(const std::string& devicePath);

// Puts a device behind a number for the rest of this process, ahead of the
// folder and the table (a device path given on a command line).
void assignSerialPort(int n, const std::string& devicePath);

}  // namespace tramilo
