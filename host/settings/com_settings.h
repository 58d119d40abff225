// One serial card, as a TALVERIN_COMn variable describes it: the line back end that
// connects the UART to this machine, then options after commas, such as
//     listen:2323,telnet        serial:/dev/ttyS0,uart=16450        pty:/tmp/com2,base=2E8,irq=5
//
// The line back end and its argument are read through the back ends' table (host/line);
// the options and the card's place here. Reading them is a pure function of the values,
// so that every accepted and rejected value can be shown in a test; the caller decides
// what an error does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/line/com_card_settings.h"
#include "host/outcome.h"
#include "host/settings/settings.h"
#include "pc/bios.h"

namespace host {

// Where the card of that COM port sits unless base= and irq= say otherwise.
ComAddress standardComAddress(int comNumber, pc::MachineModel model);

Outcome<ComSettings> readComSettings(int comNumber, std::string_view value, pc::MachineModel model);
// Every TALVERIN_COM1 .. TALVERIN_COM8 that is set, in port order: one error line for
// each invalid variable, and for cards that would claim the same ports or descriptors.
Outcome<std::vector<ComSettings>> readComPorts(const Environment& environment, pc::MachineModel model);
// Whether a card's caller is on standard output (stdio, or fd:1), which then leaves no
// terminal there for the sysop's console.
bool callerOnStandardOutput(const std::vector<ComSettings>& ports);

} // namespace host
