#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "host/settings/com_settings.h"

namespace {

using host::ComSettings;
using host::LineKind;
using pc::UartModel;

ComSettings accepted(int comNumber, const std::string& value, pc::MachineModel model = pc::MachineModel::at)
{
    auto outcome = host::readComSettings(comNumber, value, model);
    if (!outcome.ok()) {
        ADD_FAILURE() << "rejected " << value << ": " << outcome.failure().text;
        return {};
    }
    return outcome.value();
}

std::string rejection(int comNumber, const std::string& value)
{
    auto outcome = host::readComSettings(comNumber, value, pc::MachineModel::at);
    if (!outcome.ok())
        return outcome.failure().text;
    ADD_FAILURE() << "accepted " << value;
    return {};
}

struct GoodValue {
    int comNumber;
    std::string value;
    LineKind line;
    std::string hostName;
    std::uint16_t port;
    std::string path;
    host::LineOptions options;
};

const GoodValue goodValues[] = {
    { 1, "loop", LineKind::loop, "", 0, "", {} },
    { 1, "listen:2323,telnet", LineKind::listen, "127.0.0.1", 2323, "", { .telnet = true } },
    { 1, "listen:0.0.0.0:2323", LineKind::listen, "0.0.0.0", 2323, "", {} },
    { 1, "listen:[::1]:2323", LineKind::listen, "::1", 2323, "", {} },
    { 1, "LISTEN:0", LineKind::listen, "127.0.0.1", 0, "", {} },
    { 2, "tcp:bbs.example.net:23,utf8,pace", LineKind::tcp, "bbs.example.net", 23, "", { .utf8 = true, .pace = true } },
    { 2, "tcp:[fe80::1]:65535,Telnet", LineKind::tcp, "fe80::1", 65535, "", { .telnet = true } },
    { 1, "unix:/home/wwiv/e/1/scratch/wwivexec.sock,telnet", LineKind::unixSocket, "", 0,
        "/home/wwiv/e/1/scratch/wwivexec.sock", { .telnet = true } },
    { 3, "UNIX:door.sock,utf8,pace", LineKind::unixSocket, "", 0, "door.sock", { .utf8 = true, .pace = true } },
    { 1, "stdio,telnet,utf8", LineKind::stdio, "", 0, "", { .telnet = true, .utf8 = true } },
    { 3, "pty", LineKind::pty, "", 0, "", {} },
    { 4, "pty:/tmp/Com4:a", LineKind::pty, "", 0, "/tmp/Com4:a", {} },
    { 1, "serial:/dev/ttyUSB0,pace", LineKind::serial, "", 0, "/dev/ttyUSB0", { .pace = true } },
};

TEST(HostLineComSettingsTest, EveryBackEndAndItsArgumentsAreRead)
{
    for (const GoodValue& good : goodValues) {
        ComSettings settings = accepted(good.comNumber, good.value);
        EXPECT_EQ(settings.comNumber, good.comNumber) << good.value;
        EXPECT_EQ(settings.line, good.line) << good.value;
        EXPECT_EQ(settings.hostName, good.hostName) << good.value;
        EXPECT_EQ(settings.port, good.port) << good.value;
        EXPECT_EQ(settings.path, good.path) << good.value;
        EXPECT_EQ(settings.options.telnet, good.options.telnet) << good.value;
        EXPECT_EQ(settings.options.utf8, good.options.utf8) << good.value;
        EXPECT_EQ(settings.options.pace, good.options.pace) << good.value;
        EXPECT_EQ(settings.uart, UartModel::uart16550A) << good.value;
    }
    EXPECT_EQ(accepted(1, "fd:7").descriptor, 7);
}

struct StandardAddress {
    int comNumber;
    pc::MachineModel model;
    std::uint16_t base;
    std::uint8_t irq;
};

const StandardAddress standardAddresses[] = {
    { 1, pc::MachineModel::at, 0x3F8, 4 },
    { 2, pc::MachineModel::at, 0x2F8, 3 },
    { 3, pc::MachineModel::at, 0x3E8, 4 },
    { 4, pc::MachineModel::at, 0x2E8, 3 },
    { 5, pc::MachineModel::at, 0x4220, 3 },
    { 6, pc::MachineModel::at, 0x4228, 3 },
    { 7, pc::MachineModel::at, 0x5220, 3 },
    { 8, pc::MachineModel::at, 0x5228, 3 },
    { 1, pc::MachineModel::ps2, 0x3F8, 4 },
    { 2, pc::MachineModel::ps2, 0x2F8, 3 },
    { 3, pc::MachineModel::ps2, 0x3220, 3 },
    { 4, pc::MachineModel::ps2, 0x3228, 3 },
    { 5, pc::MachineModel::ps2, 0x4220, 3 },
};

TEST(HostLineComSettingsTest, EachPortDefaultsToItsStandardAddress)
{
    for (const StandardAddress& standard : standardAddresses) {
        ComSettings settings = accepted(standard.comNumber, "loop", standard.model);
        EXPECT_EQ(settings.address.base, standard.base) << "COM" << standard.comNumber;
        EXPECT_EQ(settings.address.irq, standard.irq) << "COM" << standard.comNumber;
    }
}

TEST(HostLineComSettingsTest, TheCardsModelAndAddressCanBeChosen)
{
    ComSettings settings = accepted(1, "serial:/dev/ttyS1,uart=16450,base=2f8h,irq=5");
    EXPECT_EQ(settings.uart, UartModel::uart16450);
    EXPECT_EQ(settings.address.base, 0x2F8);
    EXPECT_EQ(settings.address.irq, 5);
    EXPECT_EQ(accepted(1, "loop,uart=8250b,base=0x3E8").uart, UartModel::uart8250B);
    EXPECT_EQ(accepted(1, "loop,base=0x3E8").address.base, 0x3E8);
    EXPECT_EQ(accepted(1, "loop,UART=16550").uart, UartModel::uart16550);
    EXPECT_EQ(accepted(1, "loop,uart=16550A,base=100,irq=0").address.base, 0x100);
    EXPECT_EQ(accepted(1, "loop,base=FFF8,irq=15").address.irq, 15);
}

struct BadValue {
    std::string value;
    std::string reason;
};

const std::string backEnds = "use listen:[HOST:]PORT, tcp:HOST:PORT, unix:PATH, fd:N, stdio, pty[:LINK], "
                             "serial:DEVICE or loop, then options after commas";
const std::string listenUsage = "listen takes [HOST:]PORT, a port from 0 (any free one) to 65535";
const std::string tcpUsage = "tcp takes HOST:PORT, a port from 1 to 65535";
const std::string unixUsage = "unix takes the path of a UNIX-domain socket, such as unix:/run/bbs/door.sock";
const std::string baseUsage
    = "base= takes a hexadecimal I/O address from 100 to FFF8 that is a multiple of 8, such as base=2F8";
const std::string options = "use uart=, base=, irq=, telnet, utf8 or pace";

const BadValue badValues[] = {
    { "modem", backEnds },
    { ",telnet", backEnds },
    { "listen", listenUsage },
    { "listen:", listenUsage },
    { "listen:70000", listenUsage },
    { "listen:23a", listenUsage },
    { "listen::2323", listenUsage },
    { "listen:[::1]2323", listenUsage },
    { "listen:::1:2323", "write an IPv6 address in brackets, such as [::1]:2323" },
    { "tcp:bbs", tcpUsage },
    { "tcp:bbs:0", tcpUsage },
    { "tcp", tcpUsage },
    { "unix", unixUsage },
    { "unix:", unixUsage },
    { "unix:/" + std::string(107, 's'), "unix takes a socket path of at most 107 bytes" },
    { "fd", "fd takes the number of an open descriptor, such as fd:3" },
    { "fd:-1", "fd takes the number of an open descriptor, such as fd:3" },
    { "fd:3x", "fd takes the number of an open descriptor, such as fd:3" },
    { "pty:", "pty takes nothing or :LINK, the path of a symbolic link to make to it" },
    { "serial", "serial takes the path of a serial device, such as serial:/dev/ttyS0" },
    { "serial:", "serial takes the path of a serial device, such as serial:/dev/ttyS0" },
    { "stdio:1", "stdio takes nothing after it but options after commas" },
    { "loop:", "loop takes nothing after it but options after commas" },
    { "loop,telnet", "telnet and utf8 do not apply to a loopback plug" },
    { "loop,utf8", "telnet and utf8 do not apply to a loopback plug" },
    { "loop,fast", "the option \"fast\" is not known: " + options },
    { "loop,speed=9600", "the option \"speed=9600\" is not known: " + options },
    { "loop,", "the option \"\" is not known: " + options },
    { "loop,pace,pace", "the option \"pace\" is given twice" },
    { "loop,irq=3,IRQ=4", "the option \"irq\" is given twice" },
    { "loop,uart=16550AF", "uart= takes 8250B, 16450, 16550 or 16550A" },
    { "loop,uart=", "uart= takes 8250B, 16450, 16550 or 16550A" },
    { "loop,base=3F9", baseUsage },
    { "loop,base=F8", baseUsage },
    { "loop,base=10000", baseUsage },
    { "loop,base=zz", baseUsage },
    { "loop,base=", baseUsage },
    { "loop,irq=16", "irq= takes a number from 0 to 15" },
    { "loop,irq=-1", "irq= takes a number from 0 to 15" },
};

TEST(HostLineComSettingsTest, EveryBadValueIsRejectedWithWhatToWriteInstead)
{
    for (const BadValue& bad : badValues) {
        EXPECT_EQ(rejection(2, bad.value), "TALVERIN_COM2=\"" + bad.value + "\" is not valid: " + bad.reason)
            << bad.value;
    }
}

TEST(HostLineComSettingsTest, ARejectedValueIsShownWithoutItsControlBytes)
{
    EXPECT_EQ(rejection(1, "loop\x1b[2J\"\\"), "TALVERIN_COM1=\"loop\\x1B[2J\\x22\\x5C\" is not valid: " + backEnds);
}

TEST(HostLineComSettingsTest, ThePortsAreReadInOrderAndUnsetOrEmptyOnesAreLeftOut)
{
    host::Environment environment { { "TALVERIN_COM4", "loop" }, { "TALVERIN_COM1", "stdio" }, { "TALVERIN_COM2", "" },
        { "TALVERIN_COM9", "loop" } };
    auto outcome = host::readComPorts(environment, pc::MachineModel::at);
    ASSERT_TRUE(outcome.ok());
    const auto& ports = outcome.value();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].comNumber, 1);
    EXPECT_EQ(ports[0].line, LineKind::stdio);
    EXPECT_EQ(ports[1].comNumber, 4);
}

TEST(HostLineComSettingsTest, CardsThatWouldShareTheirPortsOrTheirHostSideAreRejected)
{
    host::Environment environment {
        { "TALVERIN_COM1", "stdio,base=3E8" },
        { "TALVERIN_COM2", "stdio" },
        { "TALVERIN_COM3", "loop" },
        { "TALVERIN_COM4", "fd:4" },
        { "TALVERIN_COM5", "fd:4,base=2EC" },
        { "TALVERIN_COM6", "pty:" },
    };
    auto outcome = host::readComPorts(environment, pc::MachineModel::at);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure().text,
        "TALVERIN_COM5=\"fd:4,base=2EC\" is not valid: " + baseUsage + "\n"
            + "TALVERIN_COM6=\"pty:\" is not valid: pty takes nothing or :LINK, the path of a symbolic link to "
              "make to it\n"
              "TALVERIN_COM1 and TALVERIN_COM2 both use stdio\n"
              "TALVERIN_COM1 and TALVERIN_COM3 both use the I/O ports at 3E8h: give one of them another base=");

    host::Environment sharedDescriptor { { "TALVERIN_COM1", "fd:4" }, { "TALVERIN_COM2", "fd:4" } };
    auto shared = host::readComPorts(sharedDescriptor, pc::MachineModel::at);
    ASSERT_FALSE(shared.ok());
    EXPECT_EQ(shared.failure().text, "TALVERIN_COM1 and TALVERIN_COM2 both use fd:4");
}

TEST(HostLineComSettingsTest, BasesEightApartDoNotClash)
{
    host::Environment environment { { "TALVERIN_COM5", "loop" }, { "TALVERIN_COM6", "loop" } };
    EXPECT_TRUE(host::readComPorts(environment, pc::MachineModel::at).ok());
}

} // namespace
