// The device manager of a Linux desktop, udev, behind DeviceCatalog and
// DeviceMonitor. Nothing else in the program reads udev.

#include <fcntl.h>
#include <libudev.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "platform/device_catalog.h"

namespace tramilo {
namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
using UdevContext = std::unique_ptr<udev, UdevDeleter>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeleter>;
using UdevMonitorHandle = std::unique_ptr<udev_monitor, UdevDeleter>;

class UdevCatalog final : public DeviceCatalog {
public:
    UdevCatalog() : udev_(udev_new()) {}

    std::optional<DeviceProperties> properties(const std::string& devicePath) override
    {
        // By the device number, so that a symlink in front of the node (a
        // port folder, /dev/serial/by-id) leads to the same record.
        struct stat st{};
        if (::stat(devicePath.c_str(), &st) != 0) return std::nullopt;
        DeviceProperties found;
        if (!udev_ || !S_ISCHR(st.st_mode)) return found;
        // A udev context is not for two threads at once, and the catalog is
        // shared by the windows and the port search's threads.
        std::lock_guard lock(mutex_);
        const UdevDevice device(udev_device_new_from_devnum(udev_.get(), 'c', st.st_rdev));
        if (!device) return found;
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device.get()))
        {
            const char* name = udev_list_entry_get_name(entry);
            const char* value = udev_list_entry_get_value(entry);
            if (name && value) found.emplace(name, value);
        }
        return found;
    }

private:
    std::mutex mutex_;
    UdevContext udev_;
};

class UdevMonitor final : public DeviceMonitor {
public:
    UdevMonitor(UdevContext context, UdevMonitorHandle monitor)
        : udev_(std::move(context)), monitor_(std::move(monitor))
    {
    }

    int fd() const override { return udev_monitor_get_fd(monitor_.get()); }

    std::vector<DeviceEvent> takeEvents() override
    {
        std::vector<DeviceEvent> events;
        while (const UdevDevice device{udev_monitor_receive_device(monitor_.get())}) {
            const char* action = udev_device_get_action(device.get());
            const char* node = udev_device_get_devnode(device.get());
            if (!action || !node) continue;
            if (std::strcmp(action, "add") == 0) events.push_back({DeviceEvent::Kind::Added, node});
            else if (std::strcmp(action, "remove") == 0) events.push_back({DeviceEvent::Kind::Removed, node});
        }
        return events;
    }

private:
    UdevContext udev_;
    UdevMonitorHandle monitor_;
};

}  // namespace

std::shared_ptr<DeviceCatalog> systemDeviceCatalog() { return std::make_shared<UdevCatalog>(); }

std::unique_ptr<DeviceMonitor> systemDeviceMonitor()
{
    UdevContext context(udev_new());
    if (!context) return nullptr;
    // Events from udev itself, not the kernel's: by then the node exists and
    // its permissions are set, so the port can be opened at once.
    UdevMonitorHandle monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
    if (!monitor) return nullptr;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0) return nullptr;
    if (udev_monitor_enable_receiving(monitor.get()) < 0) return nullptr;
    const int fd = udev_monitor_get_fd(monitor.get());
    if (fd < 0) return nullptr;
    // takeEvents() reads until nothing is left: it must never wait.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return nullptr;
    return std::make_unique<UdevMonitor>(std::move(context), std::move(monitor));
}

}  // namespace tramilo
