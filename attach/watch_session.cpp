/*
 * Runs the sysop's view of one door: screens from the door are drawn on a curses terminal, and
 * keys typed there go back to the door. watchSession sets up the signals and the terminal, lets
 * Watch run its poll loop and restores the terminal before it prints how the session ended. In the
 * loop, the latest picture is kept so that a resize or an expired notice can redraw it without the
 * door sending anything. A stop signal, the detach key, the end of the door or a failure leaves
 * the loop as an Ending.
 */
#include "attach/watch_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <poll.h>

#include "host/log/failure_lines.h"
#include "host/log/line_output.h"
#include "host/log/log_line.h"
#include "host/log/program_name.h"
#include "host/sysop/curses_terminal.h"
#include "host/sysop/key_sequences.h"
#include "host/sysop/screen_mirror.h"

namespace attach {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char32_t detachCharacter = 0x1D; // Ctrl+]
constexpr std::chrono::seconds noticeShownFor { 3 };

// The handler does no more than store a number in this type, which a signal handler may write; the
// loop in run does the actual leaving.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void takeStopSignal(int signal)
{
    stopSignal = signal;
}

// SIGINT (Ctrl+C on the sysop's terminal), SIGTERM and SIGHUP (the terminal gone) all
// detach: the terminal is given back, the door goes on.
void takeStopSignals()
{
    struct sigaction action { };
    action.sa_handler = takeStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction(signal, &action, nullptr);
    // Writing to a closed pipe then returns an error instead of ending the program with the
    // terminal still in curses mode.
    std::signal(SIGPIPE, SIG_IGN);
}

host::CursorShape cursorShapeOf(host::attach::ScreenCursor cursor)
{
    switch (cursor) {
    case host::attach::ScreenCursor::hidden:
        return host::CursorShape::hidden;
    case host::attach::ScreenCursor::underline:
        return host::CursorShape::underline;
    case host::attach::ScreenCursor::block:
        return host::CursorShape::block;
    }
    // Reached only by a value outside the three above.
    return host::CursorShape::underline;
}

std::string roleNotice(int node, host::attach::KeyboardRole role)
{
    std::string prefix = "node " + std::to_string(node) + ": ";
    if (role == host::attach::KeyboardRole::holdsKeys)
        return prefix + "your keys reach the door; Ctrl+] detaches";
    return prefix + "watching; another sysop holds the keyboard; Ctrl+] detaches";
}

// The kind decides the exit code: failed gives 1, the other two give 0. The text is printed in all
// three cases.
struct Ending {
    enum class Kind { detached, sessionEnded, failed };
    Kind kind;
    std::string text;
};

Ending failed(std::string text)
{
    return { Ending::Kind::failed, std::move(text) };
}

// Holds references to the door and the terminal, so both must outlive it; watchSession keeps them
// for the whole run.
class Watch {
public:
    Watch(DoorConnection& door, host::CursesTerminal& terminal)
        : m_door(door)
        , m_terminal(terminal)
        , m_mirror(terminal)
    {
    }

    Ending run();

private:
    enum class Step { goOn, detach };

    Step takeTerminalInput();
    std::optional<Ending> takeDoorMessages();
    std::optional<Ending> handleDoorMessages();
    void showPicture();
    void expireNotice();
    int pollTimeoutMs() const;

    DoorConnection& m_door;
    host::CursesTerminal& m_terminal;
    host::ScreenMirror m_mirror;
    host::KeySequenceDecoder m_decoder;
    std::optional<host::attach::ScreenPicture> m_picture;
    // Empty until the first picture, so that one always differs from it and brings up the role
    // notice.
    std::optional<host::attach::KeyboardRole> m_role;
    std::optional<Clock::time_point> m_noticeUntil;
};

Ending Watch::run()
{
    Ending detached { Ending::Kind::detached, "detached from node " + std::to_string(m_door.hello().node) };
    // The first screen may have come with the door's hello, and been read with it.
    if (std::optional<Ending> ended = handleDoorMessages())
        return *ended;
    for (;;) {
        if (stopSignal != 0)
            return detached;
        // The zeros in the last fields matter: an interrupted poll does not fill them in, and they
        // are read below even then.
        pollfd requests[] = { { m_terminal.inputDescriptor(), POLLIN, 0 }, { m_door.descriptor(), POLLIN, 0 } };
        int ready = poll(requests, 2, pollTimeoutMs());
        if (ready < 0 && errno != EINTR)
            return failed(std::string("cannot wait for input: ") + std::strerror(errno));
        expireNotice();
        // A change of the terminal's size comes as input (curses's own SIGWINCH handler).
        if (takeTerminalInput() == Step::detach)
            return detached;
        if ((requests[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (std::optional<Ending> ended = takeDoorMessages())
                return *ended;
        }
        // Looked at last, so keys and screens that came before the hang-up have been dealt with.
        if ((requests[0].revents & (POLLHUP | POLLERR)) != 0)
            return detached;
    }
}

// Without a notice there is nothing to time, and -1 lets poll wait without limit. The added
// millisecond makes up for the part cut off: with 0.4 ms left, a timeout of 0 would spin the loop
// until the notice ran out.
int Watch::pollTimeoutMs() const
{
    if (!m_noticeUntil)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_noticeUntil - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left) + 1;
}

void Watch::expireNotice()
{
    if (!m_noticeUntil || Clock::now() < *m_noticeUntil)
        return;
    m_noticeUntil.reset();
    m_mirror.setNotice({});
    showPicture();
}

Watch::Step Watch::takeTerminalInput()
{
    // Takes all input that is waiting, whatever poll reported. The detach character is tested
    // before decoding, so it does not reach the door, while keys typed before it have already been
    // sent.
    while (std::optional<host::TerminalInput> input = m_terminal.readInput()) {
        if (input->kind == host::TerminalInput::Kind::resize) {
            m_mirror.redrawAll();
            m_terminal.repaintAll();
            showPicture();
            continue;
        }
        if (input->kind == host::TerminalInput::Kind::character && input->value == detachCharacter)
            return Step::detach;
        for (host::PcKey key : m_decoder.decode(*input))
            m_door.sendKey({ key.ascii, key.scanCode });
    }
    // With the waiting input used up, the decoder is asked for a key it may still be holding back.
    if (std::optional<host::PcKey> key = m_decoder.endOfInput())
        m_door.sendKey({ key->ascii, key->scanCode });
    return Step::goOn;
}

std::optional<Ending> Watch::takeDoorMessages()
{
    DoorConnection::ReadResult read = m_door.readAvailable();
    int readError = errno; // drawing the screen may change it
    // Messages come before the read result: a door that sends a last screen and closes still has
    // that screen drawn.
    if (std::optional<Ending> ended = handleDoorMessages())
        return ended;
    if (read == DoorConnection::ReadResult::ended)
        return Ending { Ending::Kind::sessionEnded,
            "node " + std::to_string(m_door.hello().node) + ": the session has ended" };
    if (read == DoorConnection::ReadResult::failed)
        return failed(std::string("the connection to the door failed: ") + std::strerror(readError));
    return std::nullopt;
}

// The messages already read: the screens shown, the last of them drawn.
std::optional<Ending> Watch::handleDoorMessages()
{
    while (std::optional<host::attach::Message> message = m_door.nextMessage()) {
        std::optional<host::attach::ScreenPicture> picture = message->type == host::attach::MessageType::screen
            ? host::attach::decodeScreen(message->payload)
            : std::nullopt;
        if (!picture)
            return failed("the door sent a message that is not a screen");
        // The notice starts afresh only when the role changes, for instance when the sysop who
        // held the keyboard detaches, and not with each screen.
        if (picture->role != m_role) {
            m_role = picture->role;
            m_mirror.setNotice(roleNotice(m_door.hello().node, picture->role));
            m_noticeUntil = Clock::now() + noticeShownFor;
        }
        // Only kept here and drawn after the loop: five waiting screens cost one drawing, not
        // five.
        m_picture = std::move(picture);
    }
    if (!m_door.readError().empty())
        return failed("the door sent " + m_door.readError());
    showPicture();
    return std::nullopt;
}

void Watch::showPicture()
{
    // A notice or a resize can ask for a drawing before the door has sent its first screen.
    if (!m_picture)
        return;
    const host::attach::ScreenPicture& picture = *m_picture;
    m_mirror.show(
        { picture.rows, picture.cells, { picture.cursorRow, picture.cursorColumn, cursorShapeOf(picture.cursor) } });
}

} // namespace

int watchSession(DoorConnection& door)
{
    // Set before the terminal is opened, so a stop signal during the opening does not end the
    // program halfway.
    takeStopSignals();
    host::FailureLines failures; // on standard error, which the terminal shows once it is given back
    auto terminal = host::CursesTerminal::open({}, failures);
    if (!terminal.ok()) {
        host::writeStandardErrorLine(host::programName() + ": " + host::escapedHostText(terminal.failure().text));
        return 1;
    }
    Ending ending = Watch(door, *terminal.value()).run();
    // The terminal goes back to normal first; text written while curses held the screen would be
    // lost or spoil it.
    terminal.value()->close({});
    host::writeStandardErrorLine(host::programName() + ": " + host::escapedHostText(ending.text));
    return ending.kind == Ending::Kind::failed ? 1 : 0;
}

} // namespace attach
