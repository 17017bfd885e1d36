#pragma once

#include <cstdint>
#include <memory>

#include "protocol/network_frame_assembler.h"
#include "acquisition/reader_thread.h"
#include "platform/tcp_client.h"

namespace tramilo {

// Receives the box's network-form frames from its TCP server.
class NetworkReader final : public ReaderThread {
public:
    // An unreachable server makes open() fail after this long.
    static constexpr int kConnectTimeoutMs = 2000;

    NetworkReader() = default;
    ~NetworkReader() override;

    // serverIp holds the first octet of the dotted form in its most significant byte;
    // the port is the low 16 bits of serverPort.
    bool open(std::uint32_t serverIp, std::int32_t serverPort);
    void close();
    bool isOpen() const { return client_ != nullptr; }

    // Bytes received and not yet taken by the thread (0 when closed).
    int queuedBytes();

    int lastOpenErrorNumber() const { return openError_; }

protected:
    void run() override;

private:
    std::unique_ptr<TcpClient> client_;
    int openError_ = 0;
};

}  // namespace tramilo
