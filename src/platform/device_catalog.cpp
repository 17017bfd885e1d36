#include "platform/device_catalog.h"

#include <algorithm>

#include "platform/serial_port_table.h"

namespace tramilo {
namespace {

std::string property(const DeviceProperties& properties, const char* name)
{
    const auto it = properties.find(name);
    return it == properties.end() ? std::string() : it->second;
}

// udev writes a device's own strings with '_' for every blank and for what it
// will not keep ("Arduino__www.arduino.cc_"): shown with blanks, one at a time.
std::string readable(std::string text)
{
    std::replace(text.begin(), text.end(), '_', ' ');
    std::string out;
    for (const char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The hardware database's name first: a device's own string is often missing
// or a placeholder. A board that gives no string of its own gets its bare
// number from udev, which says nothing the USB identifier does not.
std::string name(const DeviceProperties& properties, const char* fromDatabase, const char* own, const char* idName)
{
    if (std::string db = property(properties, fromDatabase); !db.empty()) return db;
    const std::string id = property(properties, idName);
    std::string given = readable(property(properties, own));
    if (!id.empty() && given == id) return {};
    return given;
}

}  // namespace

SerialDeviceInfo serialDeviceInfo(const DeviceProperties& properties)
{
    SerialDeviceInfo info;
    info.model = name(properties, "ID_MODEL_FROM_DATABASE", "ID_MODEL", "ID_MODEL_ID");
    info.vendor = name(properties, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR", "ID_VENDOR_ID");
    const std::string vid = property(properties, "ID_VENDOR_ID");
    const std::string pid = property(properties, "ID_MODEL_ID");
    if (!vid.empty() && !pid.empty()) info.usbId = vid + ':' + pid;
    info.serialNumber = property(properties, "ID_SERIAL_SHORT");
    return info;
}

std::string portLabel(const std::string& devicePath, const SerialDeviceInfo& info)
{
    // Maker and model, as a person names a board ("Arduino Uno"); a model that
    // already begins with its maker's name does not get it twice.
    std::string what = info.model;
    if (!info.vendor.empty() && what.compare(0, info.vendor.size(), info.vendor) != 0)
        what = what.empty() ? info.vendor : info.vendor + ' ' + what;
    if (!info.usbId.empty()) what += what.empty() ? info.usbId : " (" + info.usbId + ")";
    if (what.empty()) return devicePath;
    return devicePath + " — " + what;
}

std::string portDetails(const SerialDeviceInfo& info)
{
    if (info.serialNumber.empty()) return {};
    return "Numéro de série : " + info.serialNumber;
}

SerialDeviceIdentity identifySerialDevice(int portNumber, DeviceCatalog& catalog)
{
    SerialDeviceIdentity device;
    device.portNumber = portNumber;
    if (const auto path = serialDevicePath(portNumber)) {
        device.devicePath = *path;
        device.serialNumber = catalog.describe(*path).serialNumber;
    }
    return device;
}

std::optional<int> findSerialDevice(const SerialDeviceIdentity& device, DeviceCatalog& catalog)
{
    if (device.serialNumber.empty()) {
        if (device.portNumber < 0 || serialDevicePath(device.portNumber) != device.devicePath) return std::nullopt;
        if (!catalog.properties(device.devicePath)) return std::nullopt;
        return device.portNumber;
    }
    // Its old number first: a board plugged back into the same socket gets it again.
    std::vector<int> order{device.portNumber};
    for (int n = 0; n < kSerialPortCount; ++n)
        if (n != device.portNumber) order.push_back(n);
    for (const int n : order) {
        const auto path = serialDevicePath(n);
        if (!path) continue;
        const auto found = catalog.properties(*path);
        if (found && serialDeviceInfo(*found).serialNumber == device.serialNumber) return n;
    }
    return std::nullopt;
}

}  // namespace tramilo
