#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/device_catalog.h"
#include "support/fake_devices.h"
#include "support/link_fixtures.h"
#include "support/port_folder.h"

namespace tramilo {
namespace {

using test::arduinoUno;

struct LabelCase {
    const char* name;
    DeviceProperties properties;
    std::string label;    // for /dev/ttyACM0
    std::string details;  // the tooltip's extra line
};

class PortLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PortLabel, SaysWhatTheBoardIs)
{
    const LabelCase& c = GetParam();
    const SerialDeviceInfo info = serialDeviceInfo(c.properties);
    EXPECT_EQ(portLabel("/dev/ttyACM0", info), c.label);
    EXPECT_EQ(portDetails(info), c.details);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PortLabel,
    ::testing::Values(
        // The hardware database's names win over the board's own strings.
        LabelCase{"database_names", arduinoUno("8573531393035171E0A1"),
                  "/dev/ttyACM0 — Arduino SA Uno R3 (CDC ACM) (2341:0043)",
                  "Numéro de série : 8573531393035171E0A1"},
        // No database entry: the board's own strings, blanks for udev's '_'.
        LabelCase{"own_names",
                  {{"ID_VENDOR", "FTDI"},
                   {"ID_MODEL", "FT232R_USB_UART"},
                   {"ID_VENDOR_ID", "0403"},
                   {"ID_MODEL_ID", "6001"},
                   {"ID_SERIAL_SHORT", "A50285BI"}},
                  "/dev/ttyACM0 — FTDI FT232R USB UART (0403:6001)", "Numéro de série : A50285BI"},
        // A board without a product string gets its product number as model
        // from udev: said once, in the identifier. No serial number, no line.
        LabelCase{"placeholder_model_no_serial",
                  {{"ID_VENDOR", "Arduino__www.arduino.cc_"},
                   {"ID_MODEL", "0043"},
                   {"ID_VENDOR_ID", "2341"},
                   {"ID_MODEL_ID", "0043"}},
                  "/dev/ttyACM0 — Arduino www.arduino.cc (2341:0043)", ""},
        LabelCase{"model_names_its_maker",
                  {{"ID_VENDOR", "Arduino"},
                   {"ID_MODEL", "Arduino_Leonardo"},
                   {"ID_VENDOR_ID", "2341"},
                   {"ID_MODEL_ID", "8036"}},
                  "/dev/ttyACM0 — Arduino Leonardo (2341:8036)", ""},
        LabelCase{"identifier_only", {{"ID_VENDOR_ID", "1a86"}, {"ID_MODEL_ID", "7523"}},
                  "/dev/ttyACM0 — 1a86:7523", ""},
        // What udev knows of a pseudo-terminal, or of anything without a database.
        LabelCase{"nothing_known", {{"DEVNAME", "/dev/pts/3"}, {"SUBSYSTEM", "tty"}}, "/dev/ttyACM0", ""}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// Two boards of the same model, told apart by their serial numbers only.
class TwinBoards : public ::testing::Test {
protected:
    void SetUp() override
    {
        ports_.link(0, "/nonexistent/ttyACM0");
        ports_.link(1, "/nonexistent/ttyACM1");
        list_->add(ports_.entry(0), arduinoUno("AAA1"));
        list_->add(ports_.entry(1), arduinoUno("BBB2"));
    }

    test::PortFolder ports_;
    std::shared_ptr<test::FakeDeviceList> list_ = std::make_shared<test::FakeDeviceList>();
    test::FakeDeviceCatalog catalog_{list_};
};

TEST_F(TwinBoards, ShowTheSameLabelAndTheirOwnSerialNumbers)
{
    const SerialDeviceInfo first = catalog_.describe(ports_.entry(0));
    const SerialDeviceInfo second = catalog_.describe(ports_.entry(1));
    EXPECT_EQ(portLabel("x", first), portLabel("x", second));
    EXPECT_EQ(portDetails(first), "Numéro de série : AAA1");
    EXPECT_EQ(portDetails(second), "Numéro de série : BBB2");
}

TEST_F(TwinBoards, TheConnectedOneIsFoundAgainByItsSerialNumber)
{
    const SerialDeviceIdentity connected = identifySerialDevice(1, catalog_);
    EXPECT_EQ(connected.serialNumber, "BBB2");
    EXPECT_EQ(connected.devicePath, ports_.entry(1));
    EXPECT_EQ(findSerialDevice(connected, catalog_), 1);

    // Plugged back the other way round: each gets the other's name.
    list_->add(ports_.entry(0), arduinoUno("BBB2"));
    list_->add(ports_.entry(1), arduinoUno("AAA1"));
    EXPECT_EQ(findSerialDevice(connected, catalog_), 0);

    // Only its twin is there: that is not the box.
    list_->unplug(ports_.entry(0));
    EXPECT_EQ(findSerialDevice(connected, catalog_), std::nullopt);
}

TEST_F(TwinBoards, ABoardWithoutSerialNumberIsKnownByItsPath)
{
    list_->add(ports_.entry(1), {{"ID_VENDOR_ID", "1a86"}, {"ID_MODEL_ID", "7523"}});
    const SerialDeviceIdentity connected = identifySerialDevice(1, catalog_);
    EXPECT_EQ(connected.serialNumber, "");
    EXPECT_EQ(findSerialDevice(connected, catalog_), 1);
    list_->unplug(ports_.entry(1));
    EXPECT_EQ(findSerialDevice(connected, catalog_), std::nullopt);
}

// Without a udev database (a container) or for a device it knows nothing of,
// the port is shown by its name alone; a missing device is no device at all.
TEST(SystemDeviceCatalog, FallsBackToTheDeviceName)
{
    testing::PtyPair pty;
    const auto catalog = systemDeviceCatalog();
    ASSERT_TRUE(catalog);
    EXPECT_TRUE(catalog->properties(pty.slavePath()).has_value());
    EXPECT_EQ(portLabel(pty.slavePath(), catalog->describe(pty.slavePath())), pty.slavePath());
    EXPECT_FALSE(catalog->properties("/nonexistent/ttyACM0").has_value());
}

}  // namespace
}  // namespace tramilo
