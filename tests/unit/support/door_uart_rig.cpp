/*
 * Opens a door session on a simulated 16550A at COM1, so that code waiting on its port can be
 * tested against the card. The constructor starts the serial library, attaches the passing time
 * and the log, fills the global session and then opens the port. The other methods send text,
 * wait, or read results from the door file written back.
 */
#include "tests/unit/support/door_uart_rig.h"

#include <algorithm>

#include "base/le_fields.h"
#include "doorkit/bbs_records.h"
#include "doorkit/door_frame.h"
#include "doorkit/output_routing.h"
#include "doorkit/session_clock.h"
#include "pc/pc.h"

namespace testing_support {

namespace {

constexpr std::uint16_t com1Base = 0x3F8;
// Longer than a 16550A's FIFO and shift register take at 300 baud.
constexpr std::uint32_t uartFinishTicks = 18;

TestMachineOptions withDriveC(const TempDir& dir)
{
    TestMachineOptions options;
    options.drives['C'] = dir.str();
    return options;
}

} // namespace

DoorUartRig::DoorUartRig(DoorUartRigOptions options)
    : machine(withDriveC(dir))
    , card(machine, pc::UartModel::uart16550A, com1Base, options.cardIrq)
    , line(card.line)
{
    startSerialLibrary();
    line.pacedLine = options.paced;
    machine.machine.attach(time);
    machine.machine.attach(log);
    doorkit::DoorSession& s = session();
    s.nodeNumber = 1;
    base::writeCounted(s.config.bytes, doorkit::configField::doorFileDirectory, "C:", base::ShortString::maxLength);
    s.config.bytes[doorkit::configField::comPortNumber] = 1;
    s.dropFile.setFlag(doorkit::DropFileFlag::localMode, false);
    base::writeI32(s.dropFile.bytes, doorkit::doorField::baudRate, options.baud);
    s.dropFile.setSecondsAllowed(3600);
    s.graphicsMode = options.ansi ? "ANS" : "ASC";
    s.screenRows = 25;
    // Takes no arguments, so the port number, baud rate and remote flag must already stand in the
    // session.
    doorkit::openCallerPort();
    s.sessionStartTick = s.inactivityMark = s.statusRefreshMark = doorkit::takeMark();
    m_startTick = s.sessionStartTick;
    // As initDoorKit leaves a session it has opened.
    pc::setBreakHandler(doorkit::answerBreakRequest);
    s.stage = doorkit::stageOpen;
}

std::int32_t DoorUartRig::secondsWrittenBack() const
{
    return base::readI32(doorFileWrittenBack(), doorkit::doorField::secondsAllowed);
}

std::uint8_t DoorUartRig::carrierLostWrittenBack() const
{
    return doorFileWrittenBack()[doorkit::offsetOf(doorkit::DropFileFlag::carrierLost)];
}

std::uint32_t DoorUartRig::ticksSince(std::uint32_t mark) const
{
    return pc::biosTickCount() - mark;
}

void DoorUartRig::letTheUartFinish()
{
    std::uint32_t mark = pc::biosTickCount();
    // The body is empty because the attached PassingTime moves the manual clock while the program
    // polls; with a clock that stood still this loop would not end.
    while (ticksSince(mark) < uartFinishTicks) { }
}

void DoorUartRig::sendToCaller(std::size_t characters, char ch)
{
    while (characters > 0) {
        // A ShortString holds at most maxLength characters, so a longer text goes out in full
        // pieces and a last one with the remainder; zero characters send nothing.
        std::size_t piece = std::min(characters, base::ShortString::maxLength);
        doorkit::sendToCaller(base::ShortString::repeated(ch, piece));
        characters -= piece;
    }
}

} // namespace testing_support
