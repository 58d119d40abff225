// A remote door session for tests of the kit's waiting loops: the door file in C:\ on a
// temporary directory, and a caller's line through the port table whose input is
// scripted, one event per poll, so that the caller's characters and the sysop's keys
// arrive in the order a test gives.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/door_session.h"
#include "serial/port_record.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace testing_support {

struct LineEvent {
    enum class Source { caller, keyboard, hangUp, idle };
    Source source;
    std::uint8_t ascii;
    std::uint8_t scanCode;
    std::uint32_t idleTicks = 0;
};

inline LineEvent callerTypes(char ch)
{
    return { LineEvent::Source::caller, static_cast<std::uint8_t>(ch), 0 };
}
inline LineEvent sysopTypes(char ch)
{
    return { LineEvent::Source::keyboard, static_cast<std::uint8_t>(ch), 0 };
}
// An extended key: the console reads 0, then the scan code.
inline LineEvent sysopPresses(std::uint8_t scanCode)
{
    return { LineEvent::Source::keyboard, 0, scanCode };
}
// The carrier drops.
inline LineEvent callerHangsUp()
{
    return { LineEvent::Source::hangUp, 0, 0 };
}
// Polls that find nothing while this much time passes, a tick a poll.
inline LineEvent nobodyTypesFor(std::uint32_t ticks)
{
    return { LineEvent::Source::idle, 0, 0, ticks };
}
std::vector<LineEvent> callerTypesText(std::string_view text);
std::vector<LineEvent> sysopTypesText(std::string_view text);

// The caller's line as the port table shows it. Each poll of the receive buffer that
// finds it empty hands over the next scripted event; a poll that still finds nothing
// moves the clock by ticksPerEmptyPoll. A door that keeps polling after the script has
// run out is a test that would hang: after a while the line throws instead.
class ScriptedCallerLine {
public:
    void install(serial::PortRecord& record, pc::ManualClock& clock);
    void script(const std::vector<LineEvent>& events);

    std::deque<std::uint8_t> receiveBuffer;
    std::string sent;
    bool carrier = true;
    std::uint32_t ticksPerEmptyPoll = 0;
    int emptyPollsAllowed = 100000;

private:
    static ScriptedCallerLine* s_active;
    bool pollReceiveBuffer();
    void handOverNextEvent();

    std::deque<LineEvent> m_script;
    pc::ManualClock* m_clock = nullptr;
    int m_emptyPolls = 0;
};

class DoorSessionRig {
public:
    // `bios`: the machine's BIOS, a keyboard attached unless it says otherwise.
    explicit DoorSessionRig(pc::BiosConfig bios = {});

    doorkit::DoorSession& session() { return doorkit::doorSession(); }
    // Runs the body; the exit code when the program ended inside it.
    std::optional<int> run(const std::function<void()>& body) { return machine.run(body); }
    std::vector<std::uint8_t> doorFileWrittenBack() const { return dir.readFile("ZQDOOR.1"); }
    void setMacro(int k, std::string_view text);

    TempDir dir;
    TestMachine machine;
    serial::PortRecord port;
    ScriptedCallerLine line;
};

} // namespace testing_support
