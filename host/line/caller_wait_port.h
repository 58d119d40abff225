// A serial card's ports until the program first touches them. A line that waits for its
// caller (`listen`, `pty`) waits then, at the program's first access to the UART, and not
// before the door starts: the program sees the line only through these registers, so the
// caller is there whenever it can look, as on a BBS that answered the call before it ran
// the door, and a session that never opens the port (a local one) never waits. After the
// wait the UART takes its ports over itself, so that later accesses cost nothing extra.
#pragma once

#include <string>

#include "host/line/line_host.h"
#include "host/log/failure_lines.h"
#include "pc/io_bus.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace host {

class CallerWaitPort final : public pc::IoDevice {
public:
    // `name` names the card in the failure line, as TALVERIN_COMn, which goes out through
    // `failures` as every host failure does.
    CallerWaitPort(
        pc::Machine& machine, HostLine& line, pc::Uart& uart, std::string name, const FailureLines& failures);
    CallerWaitPort(const CallerWaitPort&) = delete;
    CallerWaitPort& operator=(const CallerWaitPort&) = delete;

    std::uint8_t ioRead(std::uint16_t port) override;
    void ioWrite(std::uint16_t port, std::uint8_t value) override;

private:
    void waitForCaller();
    void announceWait();

    pc::Machine& m_machine;
    HostLine& m_line;
    pc::Uart& m_uart;
    std::string m_name;
    const FailureLines& m_failures;
    bool m_noticeShown = false;
};

} // namespace host
