/*
 * Tests serial access against pseudo-terminals, so no board is needed. One test follows bytes from
 * the master side through SerialPort until the line hangs up. The others check how port numbers
 * become device paths and that SerialReader opens a port by its number.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "support/link_fixtures.h"
#include "support/port_folder.h"
#include "acquisition/serial_reader.h"
#include "platform/serial_port.h"
#include "platform/serial_port_table.h"

namespace tramilo {
namespace {

TEST(SerialPort, EmptyQueueIsNoHangUpAndAnUnpluggedDeviceIs)
{
    testing::PtyPair pty;
    auto port = SerialPort::open(pty.slavePath(), 250000);
    ASSERT_NE(port, nullptr);
    std::array<std::uint8_t, 16> buffer{};

    EXPECT_EQ(port->queuedBytes(), 0);
    EXPECT_EQ(port->read(buffer.data(), 16), 0) << "a quiet line reads as nothing, not as a failure";

    ASSERT_TRUE(pty.write({1, 2, 0x55, 0, 13}));
    ASSERT_TRUE(testing::waitFor([&] { return port->queuedBytes() == 5; }, std::chrono::seconds(1)));
    EXPECT_EQ(port->read(buffer.data(), 3), 3);
    EXPECT_EQ(port->read(buffer.data() + 3, 16), 2);
    // Carriage-return translation on input would turn the 13 into 10.
    EXPECT_EQ(buffer[4], 13) << "bytes pass through unchanged (no CR translation)";

    pty.closeMaster();
    // This must differ from the 0 of a quiet line, or a caller could not tell an unplugged device
    // from silence.
    EXPECT_EQ(port->read(buffer.data(), 16), -1);
}

TEST(SerialPortTable, NumbersStandForDevices)
{
    ::unsetenv(kPortDirVariable);
    EXPECT_EQ(serialDevicePath(0), "/dev/ttyACM0");
    EXPECT_EQ(serialDevicePath(9), "/dev/ttyACM9");
    // The second ten numbers are the USB names, so ttyUSB3 below is 10 + 3 = 13.
    EXPECT_EQ(serialDevicePath(10), "/dev/ttyUSB0");
    EXPECT_EQ(serialDevicePath(19), "/dev/ttyUSB9");
    EXPECT_FALSE(serialDevicePath(20));
    EXPECT_FALSE(serialDevicePath(-1));
    EXPECT_EQ(serialPortNumber("/dev/ttyUSB3"), 13);
}

TEST(SerialPortTable, FolderEntryPutsAPseudoTerminalBehindANumber)
{
    testing::PtyPair pty;
    test::PortFolder ports;
    ports.link(7, pty.slavePath());

    EXPECT_EQ(serialDevicePath(7), ports.entry(7));
    // A number without an entry in the folder keeps its usual device name.
    EXPECT_EQ(serialDevicePath(8), "/dev/ttyACM8");
    SerialReader reader;
    EXPECT_TRUE(reader.open(7, 250000));
}

}  // namespace
}  // namespace tramilo
