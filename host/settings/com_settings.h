// One serial card, as a TALVERIN_COMn variable describes it: the line back end that
// connects the UART to this machine, then options after commas, such as
//     listen:2323,telnet        serial:/dev/ttyS0,uart=16450        pty:/tmp/com2,base=2E8,irq=5
//
// Reading them is a pure function of the values, so that every accepted and rejected
// value can be shown in a test; the caller decides what an error does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/line/line_host.h"
#include "host/outcome.h"
#include "host/settings/settings.h"
#include "pc/bios.h"
#include "pc/uart.h"

namespace host {

inline constexpr int firstComNumber = 1;
inline constexpr int lastComNumber = 8;
inline constexpr std::string_view defaultListenHost = "127.0.0.1";

enum class LineKind {
    listen, // listen:[HOST:]PORT
    tcp, // tcp:HOST:PORT
    descriptor, // fd:N
    stdio, // stdio
    pty, // pty[:LINK]
    serial, // serial:DEVICE
    loop, // loop
};

struct ComAddress {
    std::uint16_t base = 0;
    std::uint8_t irq = 0;
};

struct ComSettings {
    int comNumber = firstComNumber;
    LineKind line = LineKind::loop;
    std::string hostName; // listen, tcp
    std::uint16_t port = 0; // listen, tcp; 0 for listen: any free port
    int descriptor = -1; // fd
    std::string path; // the link of pty (empty: none), the device of serial
    LineOptions options;
    pc::UartModel uart = pc::UartModel::uart16550A;
    ComAddress address;
};

// Where the card of that COM port sits unless base= and irq= say otherwise.
ComAddress standardComAddress(int comNumber, pc::MachineModel model);

Outcome<ComSettings> readComSettings(int comNumber, std::string_view value, pc::MachineModel model);
// Every TALVERIN_COM1 .. TALVERIN_COM8 that is set, in port order: one error line for
// each invalid variable, and for cards that would claim the same ports or descriptors.
Outcome<std::vector<ComSettings>> readComPorts(const Environment& environment, pc::MachineModel model);

} // namespace host
