#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace tramilo::test {

// A folder of COM<n> entries put in front of the port table through
// TRAMILO_PORT_DIR for the life of the object, so that a test decides what
// stands behind a port number without touching /dev.
class PortFolder {
public:
    PortFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tramilo-ports-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        if (const char* previous = std::getenv("TRAMILO_PORT_DIR")) previous_ = previous;
        ::setenv("TRAMILO_PORT_DIR", dir_.c_str(), 1);
    }
    ~PortFolder()
    {
        if (previous_) ::setenv("TRAMILO_PORT_DIR", previous_->c_str(), 1);
        else ::unsetenv("TRAMILO_PORT_DIR");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PortFolder(const PortFolder&) = delete;
    PortFolder& operator=(const PortFolder&) = delete;

    // Where the entry of port n goes (the simulator's --link makes it).
    std::string entry(int n) const { return (std::filesystem::path(dir_) / ("COM" + std::to_string(n))).string(); }
    void link(int n, const std::string& target) const { std::filesystem::create_symlink(target, entry(n)); }

private:
    std::string dir_;
    std::optional<std::string> previous_;
};

}  // namespace tramilo::test
