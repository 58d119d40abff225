/*
 * Supplies the attach server with callbacks that look up the door session at the moment they are
 * called, so a peer sees current values and not those at start-up. The time left is worked out
 * from the machine's timer and the tick at which the session started.
 */
#include "doorhost/session_attach.h"

#include <algorithm>
#include <climits>

#include "doorkit/door_session.h"
#include "doorkit/session_clock.h"
#include "host/cp437.h"

namespace doorhost {
namespace {

// The session clock's count now (doorkit/session_clock.h: the BIOS ticks with the days
// run past added in), taken from the machine's timer, since the host may not run program
// code to ask it.
std::uint32_t sessionClockNow(pc::Machine& machine)
{
    pc::Nanoseconds since = machine.bios().timer().sinceFirstMidnight();
    std::int64_t days = since / pc::nanosecondsPerDay;
    // Whole days count as full days of ticks and the rest as a time of day: a day and a half gives
    // ticksPerDay plus the ticks at noon.
    std::uint64_t ticks = static_cast<std::uint64_t>(days) * pc::ticksPerDay
        + pc::ticksAtTimeOfDay(since - days * pc::nanosecondsPerDay);
    return static_cast<std::uint32_t>(ticks);
}

host::attach::SessionView sessionView(pc::Machine& machine)
{
    const doorkit::DoorSession& session = doorkit::doorSession();
    host::attach::SessionView view;
    view.open = session.stage == doorkit::stageOpen;
    // Without an open session the other fields keep their defaults.
    if (!view.open)
        return view;
    view.node = session.nodeNumber;
    view.caller = host::cp437ToUtf8(session.dropFile.callerName().view());
    // Unsigned subtraction stays right when the 32-bit count wraps: a start at 0xFFFFFFF0 and a
    // count of 0x10 give 32 ticks.
    std::uint32_t elapsedTicks = sessionClockNow(machine) - session.sessionStartTick;
    auto elapsedSeconds = static_cast<std::int64_t>(elapsedTicks / doorkit::ticksPerSecond);
    // Worked out in 64 bits, and negative once the caller has overrun the time allowed.
    view.secondsLeft = static_cast<std::int32_t>(
        std::max<std::int64_t>(std::int64_t { session.dropFile.secondsAllowed() } - elapsedSeconds, INT32_MIN));
    return view;
}

} // namespace

std::unique_ptr<host::attach::AttachServer> makeAttachServer(pc::Machine& machine, const std::string& directory,
    std::string_view door, host::SessionLog* log, const host::FailureLines& failures)
{
    host::attach::ServerConfig config;
    config.directory = directory;
    config.door = door;
    // The callbacks hold the machine and the failure lines by reference and the log by pointer, so
    // all three must outlive the server.
    config.session = [&machine] { return sessionView(machine); };
    config.note = [log](std::string_view line) {
        if (log != nullptr)
            log->logNote(line);
    };
    config.failure = [&failures](std::string_view line) { failures.report(line); };
    return std::make_unique<host::attach::AttachServer>(machine, std::move(config));
}

} // namespace doorhost
