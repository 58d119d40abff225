// endDoorSession: the door file back to the BBS with the time left, the port released
// with DTR and RTS kept up so that the BBS keeps the caller.
#include <memory>
#include <string_view>

#include "doorkit/door_files.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/output_routing.h"
#include "doorkit/session_clock.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"

namespace doorkit {

namespace {

// Puts an ANSI terminal's attributes back to its defaults, so that the BBS's next text
// does not come in the door's last colour.
inline constexpr std::string_view ansiReset = "\x1B[0m";

// DOS refuses to create a read-only file anew; replacing it by a rename would not.
void failIfReadOnly(const base::ShortString& name)
{
    std::uint8_t attributes = 0;
    if (pc::dos().getAttributes(name.view(), attributes) == pc::dosError::none
        && (attributes & pc::fileAttribute::readOnly) != 0)
        pc::dos().runtimeError(pc::dosError::accessDenied);
}

// Where no faithful new file can be made (the BBS owns the directory and lets the door
// write only its file; the file carries ACLs or other extended attributes, or has more
// names than one), or the disk has no room for one, the record is written over the old
// one as a DOS door would: over it first and then cut after it, so that the file is never
// cut before the record is in, and committed to the disk. That needs no new block. The
// file is opened again by its name, so that the record goes to the file that the BBS will
// read, whatever became of the one opened at start-up. The handle that holds the node
// stays open until the record is on the disk: let go before, another door could take the
// node between the two and this one's record would be refused. The second handle takes no
// lock of its own, so the one held does not refuse it; without a held handle (a door file
// that was never read) it takes the node's lock itself.
void rewriteDoorFileInPlace(const base::ShortString& doorName)
{
    DoorSession& session = doorSession();
    std::uint8_t mode = session.doorFile && session.doorFile->isOpen() ? pc::openMode::readWrite : doorFileOpenMode;
    pc::RecordFile file(pc::dos(), doorName, DropFileRecord::sizeBytes);
    file.reset(mode);
    file.write(session.dropFile.bytes.data());
    file.truncate();
    file.commit();
    file.close();
    // Committed, the record is on the disk; the close, which lets the node go, has nothing
    // left to lose.
    session.doorFile.reset();
}

// The record goes to a new file of its own first and then takes the door file's place in
// one step: a failure on the way leaves the BBS the old door file, never a cut one, and
// takes the new file away again. A disk with no room for the new file still takes the
// record in place. The node is let go once the record is in.
void writeDoorFile()
{
    DoorSession& session = doorSession();
    base::ShortString doorName = doorFileName();
    failIfReadOnly(doorName);
    std::uint16_t handle = 0;
    std::uint16_t error = pc::dos().createReplacement(doorName.view(), handle);
    if (error == pc::dosError::accessDenied) {
        rewriteDoorFileInPlace(doorName);
        return;
    }
    if (error != pc::dosError::none)
        pc::dos().runtimeError(error);
    std::uint16_t transferred = 0;
    error = pc::dos().write(handle, session.dropFile.bytes.data(), DropFileRecord::sizeBytes, transferred);
    if (error != pc::dosError::none) {
        pc::dos().close(handle); // which takes the new file away
        pc::dos().runtimeError(error);
    }
    // A write that came up short is the commit's to refuse, and it tells why.
    error = pc::dos().commitReplacement(handle);
    if (error == pc::dosError::diskFull) {
        rewriteDoorFileInPlace(doorName);
        return;
    }
    if (error == pc::dosError::writeFault)
        pc::dos().runtimeError(pc::runtimeError::diskWriteError);
    if (error != pc::dosError::none)
        pc::dos().runtimeError(error);
    // The record is in place: the handle that held the node was only read, and its close
    // has nothing to lose.
    session.doorFile.reset();
}

// The end waits the 100 ticks it always waited for what is still queued toward the
// caller, and on top of them as long as those characters need at the line's rate, so that
// a slow line gets the end of the listing too. Past the first 100 ticks it waits only while
// the caller's time lasts; a caller whose carrier is gone is not waited for at all, also
// where the port's interrupt never comes to say so.
struct HandOverWait {
    serial::TickTimer firstTicks;
    serial::TickTimer whole;
};

HandOverWait startHandOverWait(serial::PortRecord* port, std::uint32_t characters)
{
    HandOverWait wait {};
    serial::setTimer(wait.firstTicks, drainWaitTicks);
    serial::setTimer(wait.whole, drainWaitTicks + serial::ticksToSend(port, characters));
    return wait;
}

bool mayWaitOn(serial::PortRecord* port, const HandOverWait& wait)
{
    if (serial::timerExpired(wait.whole) || !serial::carrierDetectNow(port))
        return false;
    return !serial::timerExpired(wait.firstTicks) || timeLeft() > 0;
}

// Whole or not at all: half a sequence would swallow the BBS's next characters. Only the
// caller gets it: the capture file is closed by now, and the local screen is the door's.
// A line whose carrier is gone may still carry output (standard output after the caller's
// input ended), so it is queued whenever there is room, and waited for only while the
// carrier holds.
bool queueAnsiReset(serial::PortRecord* port, const HandOverWait& wait)
{
    while (serial::outputFree(port) < ansiReset.size() && mayWaitOn(port, wait)) { }
    if (serial::outputFree(port) < ansiReset.size())
        return false;
    for (char ch : ansiReset)
        serial::portTable().putChar(port, static_cast<std::uint8_t>(ch));
    return true;
}

// The door still ends as it always did, but the sysop (standard error, the session log;
// never the caller) learns why the caller saw nothing.
void reportOutputThatNeverMoved(serial::PortRecord* port, std::uint16_t lost)
{
    base::ShortString line
        = base::ShortString::ofChar(fatalMark) + " " + intToText(lost) + " characters never reached the caller: ";
    if (serial::transmitInterruptMissing(port))
        line = line + "COM" + intToText(doorSession().sessionPortIndex + 1)
            + "'s interrupt never came. Check its IRQ and vector first.";
    else
        line = line + "the line took none of them.";
    pc::dos().writeStandardError(line.view());
}

void handOverOutput(serial::PortRecord* port)
{
    bool ansi = doorSession().ansiMode();
    std::uint16_t queued = serial::outputQueued(port);
    HandOverWait wait = startHandOverWait(port, queued + (ansi ? ansiReset.size() : 0));
    std::uint32_t added = ansi && queueAnsiReset(port, wait) ? ansiReset.size() : 0;
    while (serial::outputQueued(port) != 0 && mayWaitOn(port, wait)) { }
    std::uint16_t left = serial::outputQueued(port);
    if (left != 0 && left == queued + added && serial::carrierDetectNow(port))
        reportOutputThatNeverMoved(port, left);
}

// The door file and the session log tell the BBS one end: a session that came to its
// normal end with the caller found gone (a listing that ran on into a line that had dropped
// him) ended by the lost carrier. An end that had its own cause (time-up, inactivity, the
// hang-up key, a signal) keeps it: the caller leaving after it is that end's consequence.
void recordCarrierLost(DoorSession& session)
{
    session.dropFile.setFlag(DropFileFlag::carrierLost, true);
    if (session.endReason == endNormal)
        session.endReason = endCarrierLost;
}

void releasePort()
{
    DoorSession& session = doorSession();
    if (session.sessionPort == nullptr)
        return;
    // Whoever stops the node wants it back now, not once the caller has read the rest.
    if (!session.breakRequested)
        handOverOutput(session.sessionPort);
    serial::portTable().closePort(session.sessionPort);
}

} // namespace

void endDoorSession()
{
    DoorSession& session = doorSession();
    session.stage = stageEnding;
    // Closing a file that was never opened would be a run-time error of its own.
    if (session.captureOn() && session.captureFile && session.captureFile->isOpen())
        session.captureFile->close();
    session.dropFile.setSecondsAllowed(timeLeft());
    // However the session came to its end, a caller who is no longer there is reported.
    if (!session.localMode() && session.sessionPort && !serial::carrierDetectNow(session.sessionPort))
        recordCarrierLost(session);
    // A drop file is the BBS's own, and the BBS learns the end from the exit code and the
    // session log: no door file goes back.
    if (session.source == sourceBbsRecords)
        writeDoorFile();
    session.stage = stageHandedBack;
    if (!session.localMode())
        releasePort();
}

void endSessionAndExit(SessionEnd reason)
{
    doorSession().endReason = reason;
    endDoorSession();
    pc::dos().halt(0);
}

pc::BreakAnswer answerBreakRequest()
{
    DoorSession& session = doorSession();
    session.breakRequested = true;
    switch (session.stage) {
    case stageStarting:
        break;
    case stageOpen:
        session.endReason = endBreak;
        endDoorSession();
        break;
    case stageEnding:
        return pc::BreakAnswer::notYet;
    case stageHandedBack:
        session.endReason = endBreak;
        break;
    }
    return pc::BreakAnswer::endProgram;
}

} // namespace doorkit
