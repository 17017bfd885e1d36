#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tramilo::test {

// Runs tramilo-boxsim as a child process for the length of a test.
//
//   BoxsimProcess box({"--port", "0", "--signal", "counter"});
//   connect to box.host() : box.port() ...
//
//   BoxsimProcess serial({"--pty", "--close-after", "100"});
//   open(serial.ptyPath().c_str(), O_RDWR | O_NOCTTY) ...
//
// The constructor starts the simulator with the given arguments (stdout
// through a pipe, stderr shared with the test so its messages show in the test
// log) and waits for its start line, "tcp HOST PORT" or "pty DEVICE". It throws
// std::runtime_error when the simulator exits or stays quiet instead.
// The destructor stops the simulator: SIGTERM, then SIGKILL if it has not
// ended after 3 s. Not copyable; one object per child.
class BoxsimProcess {
public:
    explicit BoxsimProcess(std::vector<std::string> args,
                           std::chrono::milliseconds startTimeout = std::chrono::seconds(5));
    // Another program that prints the same start line (tramilo-avrbox).
    BoxsimProcess(const std::string& program, std::vector<std::string> args,
                  std::chrono::milliseconds startTimeout = std::chrono::seconds(5));
    ~BoxsimProcess();
    BoxsimProcess(const BoxsimProcess&) = delete;
    BoxsimProcess& operator=(const BoxsimProcess&) = delete;

    // The start line, without its newline.
    const std::string& startLine() const { return startLine_; }
    bool isTcp() const { return port_ != 0; }
    // The listening address and port (TCP); empty and 0 with --pty.
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    // The slave device to open, e.g. /dev/pts/7 (--pty); empty for TCP.
    const std::string& ptyPath() const { return ptyPath_; }

    pid_t pid() const { return pid_; }
    bool running();
    void sendSignal(int signo) const;

    // Waits up to timeout for the simulator to end by itself. Returns its
    // status as waitpid reports it (WIFEXITED, WEXITSTATUS...), or nothing
    // if it is still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // SIGTERM, then waits up to timeout. Returns the status as waitForExit
    // does; nothing if it had to be killed.
    std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(3));

    // The simulator binary the tests were built with.
    static std::string executable();

private:
    void readStartLine(std::chrono::milliseconds timeout);
    void kill();

    pid_t pid_ = -1;
    std::optional<int> status_;
    int stdoutFd_ = -1;
    std::string startLine_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string ptyPath_;
};

}  // namespace tramilo::test
