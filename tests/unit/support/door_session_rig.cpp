/*
 * Plays a remote caller and a sysop at the keyboard from one script, so that a door's waiting
 * loops can run without a real port. The rig's constructor fills the global session and installs
 * the line in the serial port table. From then on the door's own polls drive everything: a
 * charReady call may hand over one event, to the receive buffer, the BIOS keyboard, the carrier or
 * the clock, and getChar takes what was buffered.
 */
#include "tests/unit/support/door_session_rig.h"

#include <stdexcept>

#include "base/le_fields.h"
#include "doorkit/ansi_interpreter.h"
#include "doorkit/bbs_records.h"
#include "doorkit/door_frame.h"
#include "doorkit/session_clock.h"
#include "pc/pc.h"
#include "serial/port_table.h"

namespace testing_support {

namespace {

constexpr std::uint8_t carrierDetectBit = 0x80;

TestMachineOptions withDriveC(const TempDir& dir, pc::BiosConfig bios)
{
    TestMachineOptions options;
    options.bios = bios;
    options.drives['C'] = dir.str();
    return options;
}

std::vector<LineEvent> eventsOf(std::string_view text, LineEvent (*event)(char))
{
    std::vector<LineEvent> events;
    for (char ch : text)
        events.push_back(event(ch));
    return events;
}

} // namespace

std::vector<LineEvent> callerTypesText(std::string_view text)
{
    return eventsOf(text, callerTypes);
}

std::vector<LineEvent> sysopTypesText(std::string_view text)
{
    return eventsOf(text, sysopTypes);
}

// The table's handlers capture nothing and reach the line through this pointer, so the line
// installed last answers for the table and must outlive its use.
ScriptedCallerLine* ScriptedCallerLine::s_active = nullptr;

void ScriptedCallerLine::install(serial::PortRecord& record, pc::ManualClock& clock)
{
    s_active = this;
    m_clock = &clock;
    serial::PortDispatchTable& table = serial::portTable();
    table.charReady = [](serial::PortRecord*) { return s_active->pollReceiveBuffer(); };
    // Takes the front byte without a test, so the reader must first have had true from charReady.
    table.getChar = [](serial::PortRecord*, std::uint8_t& ch) {
        ch = s_active->receiveBuffer.front();
        s_active->receiveBuffer.pop_front();
    };
    table.putChar = [](serial::PortRecord*, std::uint8_t ch) { s_active->sent += static_cast<char>(ch); };
    table.bufferCounts = [](serial::PortRecord*, std::uint16_t& inFree, std::uint16_t& outFree, std::uint16_t& inUsed,
                             std::uint16_t& outUsed) {
        inFree = outFree = 1000;
        inUsed = outUsed = 0;
    };
    table.getModemStatus
        = [](serial::PortRecord*) { return static_cast<std::uint8_t>(s_active->carrier ? carrierDetectBit : 0); };
    table.reportPortError = [](serial::PortRecord*, std::uint16_t) {};
    table.closePort = [](serial::PortRecord*& port) { port = nullptr; };
    doorkit::doorSession().sessionPort = &record;
    doorkit::doorSession().dropFile.setFlag(doorkit::DropFileFlag::localMode, false);
}

void ScriptedCallerLine::script(const std::vector<LineEvent>& events)
{
    m_script.insert(m_script.end(), events.begin(), events.end());
}

// Time that passes without input passes one tick a poll, as it would between the polls
// of a door that waits.
void ScriptedCallerLine::handOverNextEvent()
{
    LineEvent& event = m_script.front();
    switch (event.source) {
    case LineEvent::Source::caller:
        receiveBuffer.push_back(event.ascii);
        break;
    case LineEvent::Source::keyboard:
        pc::currentMachine().bios().pushKey(event.ascii, event.scanCode);
        break;
    case LineEvent::Source::hangUp:
        carrier = false;
        break;
    case LineEvent::Source::idle:
        m_clock->advanceTicks(1);
        // An event of 3 ticks lasts three polls: it counts down to 2 and then 1 while staying at
        // the front, then reaches 0 and is removed.
        if (--event.idleTicks > 0)
            return;
        break;
    }
    m_script.pop_front();
}

bool ScriptedCallerLine::pollReceiveBuffer()
{
    // A key still waiting in the BIOS holds the script back, so a later character from the caller
    // cannot overtake the sysop's key.
    if (receiveBuffer.empty() && !m_script.empty() && !pc::currentMachine().bios().keyWaiting())
        handOverNextEvent();
    if (!receiveBuffer.empty())
        return true;
    m_clock->advanceTicks(ticksPerEmptyPoll);
    // Only empty polls after the script has run out count, and the count is not set back by a
    // later script; with the default limit the throw comes at the 100001st.
    if (m_script.empty() && ++m_emptyPolls > emptyPollsAllowed)
        throw std::runtime_error("the door went on waiting after the last scripted key");
    return false;
}

// The temporary directory is declared before the machine, so it exists when drive C is mapped to
// it.
DoorSessionRig::DoorSessionRig(pc::BiosConfig bios)
    : machine(withDriveC(dir, bios))
{
    doorkit::resetAnsiInterpreter();
    doorkit::DoorSession& s = session();
    s.nodeNumber = 1;
    base::writeCounted(s.config.bytes, doorkit::configField::doorFileDirectory, "C:", base::ShortString::maxLength);
    base::writeCounted(s.config.bytes, doorkit::configField::captureDirectory, "C:", base::ShortString::maxLength);
    s.dropFile.setSecondsAllowed(3600);
    s.graphicsMode = "ANS";
    s.screenRows = 25;
    // One mark serves all three, so session time, inactivity and status refresh start from the
    // same tick.
    s.sessionStartTick = s.inactivityMark = s.statusRefreshMark = doorkit::takeMark();
    line.install(port, machine.clock);
    // As initDoorKit leaves a session it has opened.
    pc::setBreakHandler(doorkit::answerBreakRequest);
    s.stage = doorkit::stageOpen;
}

void DoorSessionRig::setMacro(int k, std::string_view text)
{
    base::writeCounted(
        session().config.bytes, doorkit::configField::macro(k), text, doorkit::configField::macroCapacity);
}

} // namespace testing_support
