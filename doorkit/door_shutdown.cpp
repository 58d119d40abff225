// endDoorSession: the door file back to the BBS with the time left, the port released
// with DTR and RTS kept up so that the BBS keeps the caller.
#include "doorkit/door_files.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "doorkit/session_clock.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"

namespace doorkit {

namespace {

inline constexpr std::uint16_t drainWaitTicks = 100;

// DOS refuses to create a read-only file anew; replacing it by a rename would not.
void failIfReadOnly(const base::ShortString& name)
{
    std::uint8_t attributes = 0;
    if (pc::dos().getAttributes(name.view(), attributes) == pc::dosError::none
        && (attributes & pc::fileAttribute::readOnly) != 0)
        pc::dos().runtimeError(pc::dosError::accessDenied);
}

// The record goes to a file of its own first and then replaces the door file in one
// step: a failure on the way leaves the BBS the old door file, never a cut one.
void writeDoorFile()
{
    DoorSession& session = doorSession();
    base::ShortString doorName = doorFileName();
    base::ShortString tempName = doorFileTempName();
    failIfReadOnly(doorName);
    pc::RecordFile file(pc::dos(), tempName, DropFileRecord::sizeBytes);
    file.rewrite();
    file.write(session.dropFile.bytes.data());
    file.close();
    std::uint16_t error = pc::dos().renameOver(tempName.view(), doorName.view());
    if (error != pc::dosError::none) {
        pc::dos().remove(tempName.view());
        pc::dos().runtimeError(error);
    }
}

void releasePort()
{
    DoorSession& session = doorSession();
    if (session.sessionPort == nullptr)
        return;
    // Whoever stops the node wants it back now, not once the caller has read the rest.
    if (!session.breakRequested)
        serial::waitForDrain(session.sessionPort, drainWaitTicks);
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
