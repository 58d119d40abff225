#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "host/line/line_serial_device.h"
#include "host/line/line_stream.h"
#include "tests/unit/support/host_line_test_support.h"
#include "tests/unit/support/temp_dir.h"

namespace {

using namespace line_test_support;

// No serial port is at hand in a test; a pty's slave is a terminal device that takes
// the same termios settings, and the test reads them back from its own opening.
class DeviceStandIn {
public:
    DeviceStandIn()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The order matters: the slave cannot be opened until the master has been granted and
        // unlocked.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            ADD_FAILURE() << "no pseudo-terminal";
        // Copied into a string at once, since ptsname may return a static buffer that a later call
        // overwrites.
        name = ptsname(master);
        held = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~DeviceStandIn()
    {
        close(held);
        close(master);
    }

    // Termios settings belong to the device and not to one opening of it, so this descriptor shows
    // what the line set through its own. They are fetched anew at each call; a copy taken earlier
    // does not follow later changes.
    termios settings() const
    {
        termios now {};
        tcgetattr(held, &now);
        return now;
    }

    int master;
    int held;
    std::string name;
};

std::unique_ptr<host::StreamLine> serialLineOn(const std::string& path)
{
    auto opened = host::SerialDeviceEndpoint::open(path);
    if (!opened.ok()) {
        ADD_FAILURE() << opened.failure().text;
        // The null result lets the caller's ASSERT_TRUE end the test, which a helper that returns
        // a value cannot do itself.
        return nullptr;
    }
    return std::make_unique<host::StreamLine>(std::move(opened.value()), host::LineOptions {});
}

TEST(HostLineSerialDeviceTest, TheDeviceIsRawLocalAndKeepsDtrWhenClosed)
{
    DeviceStandIn device;
    auto line = serialLineOn(device.name);
    ASSERT_TRUE(line);
    termios settings = device.settings();
    EXPECT_TRUE(settings.c_cflag & CLOCAL);
    EXPECT_TRUE(settings.c_cflag & CREAD);
    EXPECT_FALSE(settings.c_cflag & HUPCL) << "closing would drop DTR and the BBS's caller";
    EXPECT_FALSE(settings.c_cflag & CRTSCTS);
    EXPECT_TRUE(settings.c_iflag & PARMRK);
    EXPECT_FALSE(settings.c_iflag & (IGNBRK | BRKINT | IXON | ICRNL));
    EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO | ISIG));
}

TEST(HostLineSerialDeviceTest, TheProgrammedRateAndFramingReachTheDevice)
{
    DeviceStandIn device;
    auto line = serialLineOn(device.name);
    ASSERT_TRUE(line);
    // The first value is the UART's divisor of 115200, the second its line control byte: 115200 /
    // 48 = 2400 baud, and 0x03 is eight bits, no parity, one stop bit.
    line->setLineSettings({ 48, 0x03 });
    termios settings = device.settings();
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B2400));
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));

    // Only the stop bits: a pty keeps eight bits and no parity whatever it is told.
    line->setLineSettings({ 12, 0x07 });
    settings = device.settings();
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B9600));
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8 | CSTOPB));
}

TEST(HostLineSerialDeviceTest, BytesFlowAndADeviceWithoutModemLinesCountsAsConnected)
{
    DeviceStandIn device;
    auto line = serialLineOn(device.name);
    ASSERT_TRUE(line);
    line->waitForCaller();
    line->setModemOutputs(true, true); // a pty has no DTR to raise; nothing breaks
    line->exchangeNow();
    pc::ModemInputs inputs = line->modemInputs();
    EXPECT_TRUE(inputs.dcd);
    EXPECT_TRUE(inputs.dsr);
    EXPECT_TRUE(inputs.cts);

    // With PARMRK set the terminal delivers a received FFh as two, so the line must fold the pair
    // back into one for three bytes to come out.
    writeTo(device.master, { 'r', 0xFF, 'x' });
    EXPECT_EQ(receiveFromLine(*line, 3), (Bytes { 'r', 0xFF, 'x' }));
    // The doubling applies to input only: an FFh sent out has to reach the far end once.
    transmitAll(*line, { 't', 0xFF });
    line->exchangeNow();
    EXPECT_EQ(readFrom(device.master, 2), (Bytes { 't', 0xFF }));
}

TEST(HostLineSerialDeviceTest, WhatIsNotATerminalDeviceIsRefused)
{
    testing_support::TempDir directory;
    directory.writeFile("plain", std::string("x"));
    std::string path = (directory.path() / "plain").string();
    auto opened = host::SerialDeviceEndpoint::open(path);
    ASSERT_FALSE(opened.ok());
    // A plain file opens without error, so this refusal needs a check of its own, whereas the
    // missing path below fails with the system's own message.
    EXPECT_EQ(opened.failure().text, "cannot open the serial device " + path + ": not a terminal device");

    auto missing = host::SerialDeviceEndpoint::open("/nonexistent/ttyS9");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().text, "cannot open the serial device /nonexistent/ttyS9: No such file or directory");
}

} // namespace
