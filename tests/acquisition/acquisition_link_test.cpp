#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "acquisition/acquisition_link.h"
#include "support/link_fixtures.h"
#include "platform/serial_port_table.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using testing::kLoopback;
using testing::LocalTcpServer;
using testing::waitFor;

// A TCP box that streams counter frames to each client until the test ends.
class AcquisitionLinkTest : public ::testing::Test {
protected:
    AcquisitionLinkTest()
        : server([this](int fd, const auto& stopping) {
              std::uint32_t n = 0;
              while (!stopping()) {
                  const auto bytes = testing::networkFrames(n, 4);
                  n += 4;
                  if (!server.sendAll(fd, bytes.data(), bytes.size())) return;
                  std::this_thread::sleep_for(1ms);
              }
          })
    {
        settings.serverIp = kLoopback;
        settings.serverPort = server.port();
    }

    LinkSettings settings;
    LocalTcpServer server;
};

TEST(AcquisitionLink, NewLinkIsNotConfiguredAndHoldsNothing)
{
    LinkSettings settings;
    AcquisitionLink link(settings);
    EXPECT_EQ(link.state, LinkState::NotConfigured);
    EXPECT_EQ(link.kind, SourceKind::Serial);
    EXPECT_TRUE(link.paused);
    EXPECT_EQ(link.activeRing(), nullptr);
    EXPECT_EQ(link.queuedBytes(), 0);
    link.teardown();
    EXPECT_FALSE(link.serialReader().isOpen());
    EXPECT_FALSE(link.networkReader().isOpen());
}

TEST_F(AcquisitionLinkTest, ConnectTakesTheResolutionAsStrideWhenItIsOne)
{
    for (auto [resolution, stride] : {std::pair{100, 100}, std::pair{8000, 1}, std::pair{2, 2}}) {
        AcquisitionLink link(settings);
        link.kind = SourceKind::Tcp;
        ASSERT_TRUE(link.connect(resolution)) << resolution;
        ASSERT_NE(link.activeRing(), nullptr);
        EXPECT_EQ(link.activeRing()->stride(), stride) << resolution;
        link.disconnect();
        EXPECT_EQ(link.activeRing(), nullptr);
        EXPECT_FALSE(link.networkReader().isOpen());
    }
}

TEST_F(AcquisitionLinkTest, ConnectedLinkDeliversSamplesAndACopyOfItsRing)
{
    AcquisitionLink link(settings);
    link.kind = SourceKind::Tcp;
    ASSERT_TRUE(link.connect(1));
    ASSERT_TRUE(waitFor([&] { return link.activeRing()->peekTime().has_value(); }, 3s));
    const auto origin = *link.activeRing()->peekTime();
    link.setRunning(true);
    ASSERT_TRUE(waitFor([&] { return link.activeRing()->fillLevel() > 100; }, 3s));

    auto copy = std::make_unique<SampleRing::Snapshot>();
    ASSERT_TRUE(link.copyActiveRing(*copy));
    EXPECT_EQ((*copy)[0].timeUs, origin) << "a new ring's first slot holds the origin frame";
    EXPECT_NE((*copy)[50].timeUs, 0u);
    link.teardown();
    EXPECT_FALSE(link.copyActiveRing(*copy));
}

TEST_F(AcquisitionLinkTest, SwitchingFromTcpToSerialOpensOnlyTheSerialReader)
{
    testing::PtyPair pty;
    const auto dir = std::filesystem::temp_directory_path() / ("tramilo-link-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(pty.slavePath(), dir / "COM4");
    ::setenv(kPortDirVariable, dir.c_str(), 1);

    AcquisitionLink link(settings);
    link.kind = SourceKind::Tcp;
    ASSERT_TRUE(link.connect(100));
    link.disconnect();

    link.kind = SourceKind::Serial;
    settings.comPort = 4;
    ASSERT_TRUE(link.connect(100));
    EXPECT_TRUE(link.serialReader().isOpen());
    EXPECT_FALSE(link.networkReader().isOpen());
    EXPECT_EQ(link.activeRing()->stride(), 100);
    link.teardown();
    EXPECT_FALSE(link.serialReader().isOpen());

    ::unsetenv(kPortDirVariable);
    std::filesystem::remove_all(dir);
}

TEST(AcquisitionLink, FailedConnectLeavesBothReadersClosed)
{
    LinkSettings settings;
    settings.serverIp = kLoopback;
    settings.serverPort = testing::unusedPort();
    settings.comPort = 19;  // /dev/ttyUSB9: not on a test machine
    AcquisitionLink link(settings);
    for (auto kind : {SourceKind::Tcp, SourceKind::Serial}) {
        link.kind = kind;
        EXPECT_FALSE(link.connect(100));
        EXPECT_EQ(link.activeRing(), nullptr);
        EXPECT_FALSE(link.serialReader().isOpen());
        EXPECT_FALSE(link.networkReader().isOpen());
    }
    EXPECT_EQ(link.serialOpenError().step, SerialOpenStep::OpenPort);
}

}  // namespace
}  // namespace tramilo
