#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "boxsim/stream_writer.h"
#include "boxsim/unique_fd.h"

namespace tramilo::boxsim {

// One connected reader of the TCP server.
class TcpClient : public Link {
public:
    TcpClient(UniqueFd fd, std::string peer);
    ~TcpClient() override;

    long writeSome(const std::uint8_t* data, std::size_t size) override;
    bool waitWritable(std::chrono::milliseconds timeout) override;

    // Reads and throws away whatever the reader sent. False once it has left.
    bool drainInput();
    // Ends the connection so that the reader sees an orderly end of stream
    // after the last byte sent.
    void hangUp();

    int fd() const { return fd_.get(); }
    const std::string& peer() const { return peer_; }

private:
    UniqueFd fd_;
    std::string peer_;
};

// The box's network port: listens on one address and serves one reader at a
// time; later readers wait in the backlog until the current one leaves.
class TcpServer {
public:
    // Throws std::system_error when the address cannot be had.
    TcpServer(const std::string& host, std::uint16_t port);

    // The address and port actually bound (the port chosen when 0 was asked).
    const std::string& boundHost() const { return boundHost_; }
    std::uint16_t boundPort() const { return boundPort_; }

    int fd() const { return fd_.get(); }
    bool listening() const { return fd_.valid(); }
    void stopListening() { fd_.reset(); }

    // The next waiting reader, or null when none is waiting.
    std::unique_ptr<TcpClient> accept();

private:
    UniqueFd fd_;
    std::string boundHost_;
    std::uint16_t boundPort_ = 0;
};

// The box's serial port, played by a pseudo-terminal: a reader opens the slave
// side as it would /dev/ttyUSB0.
class PtyDevice : public Link {
public:
    // How the device treats the time nobody has it open.
    enum class WhileClosed {
        // As a USB serial port: the simulator holds no slave descriptor, so it
        // can tell when a reader has the device open (readerPresent()).
        Watched,
        // The simulator holds the slave open itself: the line never hangs up,
        // and whatever is written while no reader has it open waits there.
        KeepBacklog,
    };

    // Throws std::system_error on failure. A non-empty linkPath gets a symbolic
    // link to the slave device, replacing a stale link left by an earlier run.
    explicit PtyDevice(const std::string& linkPath = {}, WhileClosed whileClosed = WhileClosed::Watched);
    ~PtyDevice() override;

    long writeSome(const std::uint8_t* data, std::size_t size) override;
    bool waitWritable(std::chrono::milliseconds timeout) override;

    // Throws away whatever the reader wrote to the port.
    void drainInput();
    // Closes the master: to the reader this looks like a device pulled out.
    void unplug();

    // Whether some process has the slave open. Linux reports POLLHUP on the
    // master while no descriptor of the slave is open. Always true with
    // KeepBacklog, where the simulator holds one.
    bool readerPresent() const;
    // After a reader has closed the device: throws away what it left unread
    // (the line keeps that across a close) and what is still on its way, and
    // puts the line back in raw mode, so the next reader gets neither old
    // bytes nor the settings of the last one.
    void clearLine();

    bool plugged() const { return master_.valid(); }
    int masterFd() const { return master_.get(); }
    const std::string& slavePath() const { return slavePath_; }

private:
    void removeLink();

    UniqueFd master_;
    // KeepBacklog: held open so the line is not hung up while no reader has it
    // open. (The raw mode set on the slave stays in force across closes as long
    // as the master is open, whichever way.)
    UniqueFd slave_;
    std::string slavePath_;
    std::string linkPath_;
};

}  // namespace tramilo::boxsim
