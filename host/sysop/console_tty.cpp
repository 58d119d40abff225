/*
 * Each pump that is due first moves terminal keys through the decoder and a waiting queue into the
 * BIOS buffer, then hands the mirror a fresh image of the text page. pollRequests and nextDeadline
 * share the waking: while a look is owed only the deadline is given, otherwise only the terminal's
 * descriptor. atExit gives up the terminal, and the public methods do nothing from then on.
 */
#include "host/sysop/console_tty.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>

#include "host/sysop/screen_text.h"
#include "pc/memory.h"

namespace host {
namespace {

constexpr pc::Nanoseconds lookInterval = std::chrono::milliseconds(15);

} // namespace

Outcome<std::unique_ptr<TtyConsole>> TtyConsole::open(
    pc::Machine& machine, const std::string& devicePath, const FailureLines& failures)
{
    auto terminal = CursesTerminal::open(devicePath, failures);
    if (!terminal.ok())
        return terminal.failure();
    return std::unique_ptr<TtyConsole>(new TtyConsole(machine, std::move(terminal.value())));
}

void TtyConsole::pump()
{
    if (!m_terminal)
        return;
    pc::Nanoseconds now = m_machine.clock().monotonic();
    // After a look at 100 ms, pumps before 115 ms return here; the first pump of all has no last
    // look and goes on.
    if (m_lastLook && now - *m_lastLook < lookInterval)
        return;
    m_lastLook = now;
    readKeys();
    m_mirror.show(screenImage());
}

void TtyConsole::atExit()
{
    if (!m_terminal)
        return;
    // This look ignores the interval, so that a change made since the last pump is still drawn.
    m_mirror.show(screenImage());
    TextPage page(m_machine.memory(), m_machine.bios());
    // Leaving an alternate screen takes the picture away, so it is written out again.
    std::string finalScreen = m_terminal->hasAlternateScreen() ? screenAsSgrText(page, m_terminal->colourDepth()) : "";
    m_terminal->close(finalScreen);
    m_terminal.reset();
}

bool TtyConsole::showNotice(std::string_view line)
{
    if (!m_terminal || !m_terminal->showsWritesTo(STDERR_FILENO))
        return false;
    m_mirror.setNotice(line);
    return true;
}

std::vector<pollfd> TtyConsole::pollRequests() const
{
    // An owed look wakes the machine by its deadline; waking for the terminal before the
    // console may look again would only spin.
    if (!m_terminal || lookOwed())
        return {};
    return { { m_terminal->inputDescriptor(), POLLIN, 0 } };
}

std::optional<pc::Nanoseconds> TtyConsole::nextDeadline() const
{
    if (!m_terminal || !lookOwed())
        return std::nullopt;
    return m_lastLook ? *m_lastLook + lookInterval : m_machine.clock().monotonic();
}

bool TtyConsole::lookOwed() const
{
    return m_mirror.differsFromShown(screenImage()) || m_terminal->inputPending();
}

void TtyConsole::readKeys()
{
    // Input is read only while no key waits, so a full BIOS buffer leaves later typing unread and
    // the order of keys is kept.
    while (deliverWaitingKeys()) {
        std::optional<TerminalInput> input = m_terminal->readInput();
        if (!input) {
            if (std::optional<PcKey> key = m_decoder.endOfInput())
                m_waitingKeys.push_back(*key);
            deliverWaitingKeys();
            return;
        }
        if (input->kind == TerminalInput::Kind::resize) {
            m_mirror.redrawAll();
            m_terminal->repaintAll();
            continue;
        }
        for (PcKey key : m_decoder.decode(*input))
            m_waitingKeys.push_back(key);
    }
}

// True when every waiting key is in the BIOS buffer.
bool TtyConsole::deliverWaitingKeys()
{
    pc::Bios& bios = m_machine.bios();
    while (!m_waitingKeys.empty()) {
        // A key leaves the queue only after pushKey accepts it, so a refused one is tried again at
        // the next look.
        if (!bios.pushKey(m_waitingKeys.front().ascii, m_waitingKeys.front().scanCode))
            return false;
        m_waitingKeys.pop_front();
    }
    return true;
}

ScreenImage TtyConsole::screenImage() const
{
    TextPage page(m_machine.memory(), m_machine.bios());
    return { page.rows(), page.bytes(), page.cursor() };
}

} // namespace host
