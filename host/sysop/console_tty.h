// The sysop's console on a terminal: the emulated text page mirrored through curses
// (code page 437 glyphs, the 16 PC colours, blink, the hardware cursor and its shape),
// and the terminal's keys put into the BIOS keyboard buffer as PC keys.
//
// The machine pumps its host pieces at every interrupt window, far more often than a
// screen can follow, so the console looks at the page and the keys at most every few
// milliseconds and sends the terminal only the cells that changed since it last looked.
// While the machine sleeps, a key wakes it, and so does a look that is owed: a page that
// changed since the last look, or a key that came too soon after it.
//
// A terminal smaller than the page shows what fits from the top left corner, and its last
// row says that it is too small; when it grows back the whole page is drawn again. A host
// notice (where a line waits for its caller) takes the last row in the same way for as
// long as it lasts, when this terminal is the one standard error writes to.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "host/log/failure_lines.h"
#include "host/outcome.h"
#include "host/sysop/curses_terminal.h"
#include "host/sysop/key_sequences.h"
#include "host/sysop/screen_mirror.h"
#include "host/sysop/terminal_keys.h"
#include "host/sysop/text_page.h"
#include "pc/attachment.h"
#include "pc/machine.h"

namespace host {

class TtyConsole final : public pc::Attachment {
public:
    // `devicePath` empty: the terminal on standard output. Where the terminal is drawn
    // with a description other than its own, `failures` says so once, for the sysop.
    static Outcome<std::unique_ptr<TtyConsole>> open(
        pc::Machine& machine, const std::string& devicePath, const FailureLines& failures);

    void pump() override;
    // Draws the final screen and leaves curses; the final screen stays on the terminal.
    void atExit() override;
    std::vector<pollfd> pollRequests() const override;
    // Shown on the terminal's last row, which the page gives up while it lasts, when this
    // is the terminal standard error writes to.
    bool showNotice(std::string_view line) override;
    std::optional<pc::Nanoseconds> nextDeadline() const override;

private:
    TtyConsole(pc::Machine& machine, std::unique_ptr<CursesTerminal> terminal)
        : m_machine(machine)
        , m_terminal(std::move(terminal))
        , m_mirror(*m_terminal)
    {
    }

    void readKeys();
    bool deliverWaitingKeys();
    ScreenImage screenImage() const;
    bool lookOwed() const;

    pc::Machine& m_machine;
    std::unique_ptr<CursesTerminal> m_terminal;
    ScreenMirror m_mirror;
    std::optional<pc::Nanoseconds> m_lastLook;
    KeySequenceDecoder m_decoder;
    // Keys the BIOS buffer had no room for; they go in before any key typed after them.
    std::deque<PcKey> m_waitingKeys;
};

} // namespace host
