#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramilo {

// What the system knows of the device behind a serial port: enough to tell
// the box from the other boards plugged in, and one board from its twin.
struct SerialDeviceInfo {
    std::string model;      // "Uno R3 (CDC ACM)"
    std::string vendor;     // "Arduino SA"
    std::string usbId;      // vendor:product, "2341:0043"
    std::string serialNumber;

};

// The device manager's properties of one device (ID_MODEL, ID_VENDOR_ID…).
using DeviceProperties = std::map<std::string, std::string>;

// Reads a device's properties as the device manager (udev) holds them.
SerialDeviceInfo serialDeviceInfo(const DeviceProperties& properties);

// The port as the port list shows it: "/dev/ttyACM0 — Arduino SA Uno R3 (2341:0043)",
// or the bare device name when nothing is known of it.
std::string portLabel(const std::string& devicePath, const SerialDeviceInfo& info);

// What tells two identical boards apart, for a tooltip: "Numéro de série : …",
// or nothing.
std::string portDetails(const SerialDeviceInfo& info);

// Where the descriptions of serial devices come from: udev on a desktop, a
// list of the test's own elsewhere.
class DeviceCatalog {
public:
    virtual ~DeviceCatalog() = default;

    // The properties of the device at this path (a symlink is followed), empty
    // when nothing is known of it; nothing when there is no device there.
    virtual std::optional<DeviceProperties> properties(const std::string& devicePath) = 0;

    SerialDeviceInfo describe(const std::string& devicePath)
    {
        const auto found = properties(devicePath);
        return found ? serialDeviceInfo(*found) : SerialDeviceInfo{};
    }
};

// A device node that came or went.
struct DeviceEvent {
    enum class Kind { Added, Removed };
    Kind kind;
    std::string devicePath;
};

// Tells of serial devices plugged in and pulled out. fd() becomes readable
// when events wait; takeEvents() hands them over without blocking.
class DeviceMonitor {
public:
    virtual ~DeviceMonitor() = default;
    virtual int fd() const = 0;
    virtual std::vector<DeviceEvent> takeEvents() = 0;
};

// The system's device manager. The catalog always answers, if only with
// empty descriptions (no udev database, as in a container); the monitor is
// nothing when events cannot be had.
std::shared_ptr<DeviceCatalog> systemDeviceCatalog();
std::unique_ptr<DeviceMonitor> systemDeviceMonitor();

// Which serial device was connected, so that the same one is known when it
// comes back: by its serial number, which follows the board to whatever name
// it gets next time, or by its device path when it has none.
struct SerialDeviceIdentity {
    std::string serialNumber;
    std::string devicePath;
    int portNumber = -1;
};

SerialDeviceIdentity identifySerialDevice(int portNumber, DeviceCatalog& catalog);

// The port number behind which that device is present now, if any.
std::optional<int> findSerialDevice(const SerialDeviceIdentity& device, DeviceCatalog& catalog);

}  // namespace tramilo
