#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_catalog.h"

namespace tramilo::test {

// The serial devices of a make-believe machine, as udev would describe them,
// with the events of their plugging and unplugging. Devices not in the list
// do not exist, as far as the catalog is concerned.
class FakeDeviceList {
public:
    FakeDeviceList()
    {
        if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
    }
    ~FakeDeviceList()
    {
        for (const int fd : pipe_)
            if (fd >= 0) ::close(fd);
    }
    FakeDeviceList(const FakeDeviceList&) = delete;
    FakeDeviceList& operator=(const FakeDeviceList&) = delete;

    // There from the start: no event.
    void add(const std::string& path, DeviceProperties properties)
    {
        std::lock_guard lock(mutex_);
        devices_[path] = std::move(properties);
    }
    void plug(const std::string& path, DeviceProperties properties)
    {
        add(path, std::move(properties));
        tell({DeviceEvent::Kind::Added, path});
    }
    void unplug(const std::string& path)
    {
        {
            std::lock_guard lock(mutex_);
            devices_.erase(path);
        }
        tell({DeviceEvent::Kind::Removed, path});
    }

    std::optional<DeviceProperties> properties(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(path);
        if (it == devices_.end()) return std::nullopt;
        return it->second;
    }

    int eventFd() const { return pipe_[0]; }
    std::vector<DeviceEvent> takeEvents()
    {
        char sink[64];
        while (::read(pipe_[0], sink, sizeof sink) > 0) {
        }
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    void tell(DeviceEvent event)
    {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        const char wake = 1;
        (void)!::write(pipe_[1], &wake, 1);
    }

    std::mutex mutex_;
    std::map<std::string, DeviceProperties> devices_;
    std::vector<DeviceEvent> events_;
    int pipe_[2]{-1, -1};
};

class FakeDeviceCatalog final : public DeviceCatalog {
public:
    explicit FakeDeviceCatalog(std::shared_ptr<FakeDeviceList> list) : list_(std::move(list)) {}
    std::optional<DeviceProperties> properties(const std::string& devicePath) override
    {
        return list_->properties(devicePath);
    }

private:
    std::shared_ptr<FakeDeviceList> list_;
};

class FakeDeviceMonitor final : public DeviceMonitor {
public:
    explicit FakeDeviceMonitor(std::shared_ptr<FakeDeviceList> list) : list_(std::move(list)) {}
    int fd() const override { return list_->eventFd(); }
    std::vector<DeviceEvent> takeEvents() override { return list_->takeEvents(); }

private:
    std::shared_ptr<FakeDeviceList> list_;
};

// What udev says of an Arduino Uno: its own strings, and the hardware
// database's names for its USB identifier.
inline DeviceProperties arduinoUno(const std::string& serialNumber)
{
    return {{"ID_VENDOR", "Arduino__www.arduino.cc_"},
            {"ID_MODEL", "0043"},
            {"ID_VENDOR_ID", "2341"},
            {"ID_MODEL_ID", "0043"},
            {"ID_VENDOR_FROM_DATABASE", "Arduino SA"},
            {"ID_MODEL_FROM_DATABASE", "Uno R3 (CDC ACM)"},
            {"ID_SERIAL_SHORT", serialNumber}};
}

}  // namespace tramilo::test
