#include "host/line/caller_wait_port.h"

#include <utility>

#include "host/log/line_output.h"

namespace host {

CallerWaitPort::CallerWaitPort(
    pc::Machine& machine, HostLine& line, pc::Uart& uart, std::string name, const FailureLines& failures)
    : m_machine(machine)
    , m_line(line)
    , m_uart(uart)
    , m_name(std::move(name))
    , m_failures(failures)
{
}

std::uint8_t CallerWaitPort::ioRead(std::uint16_t port)
{
    waitForCaller();
    return m_uart.ioRead(port);
}

void CallerWaitPort::ioWrite(std::uint16_t port, std::uint8_t value)
{
    waitForCaller();
    m_uart.ioWrite(port, value);
}

// The access waits as a bus cycle with wait states would, before it happens. Between the
// slices of the wait the machine pumps its host pieces, so the sysop's console stays
// alive; a termination signal ends the wait, and the program meets its request at its
// next call. A line that cannot get a caller stays without one: the program finds no
// carrier, and the door file tells the BBS so.
void CallerWaitPort::waitForCaller()
{
    bool announced = false;
    while (!m_machine.breakPending()) {
        CallerWait wait = m_line.waitForCaller();
        if (!wait.ok()) {
            m_failures.report(m_name + ": " + wait.failure().text);
            break;
        }
        if (wait.value() == CallerWaitStatus::connected)
            break;
        if (!announced) {
            announceWait();
            announced = true;
        }
        m_machine.windowWithoutBreak();
    }
    if (m_noticeShown)
        m_machine.showNotice({});
    m_uart.attachTo(m_machine.io());
}

// Once the first slice found no caller, for the sysop: on the console's screen while the
// wait lasts when the console is on the terminal that standard error writes to, where a
// line written there would stay over the screen; on standard error otherwise.
void CallerWaitPort::announceWait()
{
    std::string place = m_line.callerWaitPlace();
    if (place.empty())
        return;
    std::string line = "waiting for a caller on " + place;
    m_noticeShown = m_machine.showNotice(line);
    if (!m_noticeShown)
        writeStandardErrorLine(line);
}

} // namespace host
