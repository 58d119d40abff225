// A remote door session on a real UART card, for tests of the door's waits on its port: the
// door file in C:\ on a temporary directory, the serial library started, COM1's card on
// the machine with a test line as the caller's side, the port opened for the caller as
// start-up opens it, and time that passes on the manual clock while the program polls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/door_session.h"
#include "tests/unit/support/log_recorder.h"
#include "tests/unit/support/passing_time.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"
#include "tests/unit/support/uart_layer_test_rig.h"

namespace testing_support {

struct DoorUartRigOptions {
    std::int32_t baud = 38400;
    bool ansi = true;
    bool paced = false;
    // The IRQ line the card is wired to; the library takes COM1's, 4.
    int cardIrq = 4;
};

class DoorUartRig {
public:
    explicit DoorUartRig(DoorUartRigOptions options = {});

    doorkit::DoorSession& session() { return doorkit::doorSession(); }
    // Runs the body; the exit code when the program ended inside it.
    std::optional<int> run(const std::function<void()>& body) { return machine.run(body); }
    std::vector<std::uint8_t> doorFileWrittenBack() const { return dir.readFile("ZQDOOR.1"); }
    std::int32_t secondsWrittenBack() const;
    std::uint8_t carrierLostWrittenBack() const;
    // BIOS ticks since the session started, or since a tick count taken before.
    std::uint32_t ticksSinceStart() const { return ticksSince(m_startTick); }
    std::uint32_t ticksSince(std::uint32_t mark) const;
    // Lets the UART shift out what it still holds, as the host's exit flush would.
    void letTheUartFinish();
    // Sends a text of this many characters to the caller, in pieces the kit's texts hold.
    void sendToCaller(std::size_t characters, char ch = 'x');
    std::string sentText() const { return line.sentText(); }

    TempDir dir;
    TestMachine machine;
    UartCard card;
    TestSerialLine& line;
    PassingTime time { machine.clock };
    LogRecorder log;

private:
    std::uint32_t m_startTick = 0;
};

} // namespace testing_support
