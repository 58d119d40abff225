#include <gtest/gtest.h>

#include <deque>

#include "pc/machine.h"

namespace {

// Requests queued by the test, handed out one per acknowledge.
class QueuedRequests final : public pc::InterruptController {
public:
    std::optional<std::uint8_t> acknowledge() override
    {
        if (pending.empty())
            return std::nullopt;
        std::uint8_t vector = pending.front();
        pending.pop_front();
        return vector;
    }
    std::deque<std::uint8_t> pending;
};

int g_handlerRuns = 0;
bool g_flagSeenInHandler = true;
pc::Machine* g_machine = nullptr;

void recordingHandler()
{
    ++g_handlerRuns;
    g_flagSeenInHandler = g_machine->cpu().interruptsEnabled();
    // A port access inside the handler is no window for a nested interrupt.
    g_machine->in(0x80);
}

struct MachineFixture : ::testing::Test {
    MachineFixture() : machine(clock, {})
    {
        g_machine = &machine;
        g_handlerRuns = 0;
        machine.setInterruptController(&requests);
        machine.cpu().setVector(0x0C, recordingHandler);
    }
    pc::ManualClock clock;
    pc::Machine machine;
    QueuedRequests requests;
};

TEST_F(MachineFixture, InterruptsWaitWhileTheFlagIsOffAndArriveWhenItComesOn)
{
    machine.disableInterrupts();
    requests.pending = {0x0C, 0x0C};
    machine.out(0x80, 0);
    EXPECT_EQ(g_handlerRuns, 0);
    machine.enableInterrupts();
    EXPECT_EQ(g_handlerRuns, 2);
    EXPECT_FALSE(g_flagSeenInHandler);
    EXPECT_TRUE(machine.cpu().interruptsEnabled());
}

TEST_F(MachineFixture, UnclaimedPortsReadAllOnes)
{
    EXPECT_EQ(machine.in(0x3F8), 0xFF);
}

TEST_F(MachineFixture, TickReadsFollowTheClock)
{
    clock.setTicks(5000);
    EXPECT_EQ(machine.readTickCount(), 5000u);
    clock.advanceTicks(19);
    EXPECT_EQ(machine.readTickCount(), 5019u);
}

TEST_F(MachineFixture, RetraceStatusBitsToggle)
{
    bool sawRetrace = false, sawDisplay = false, sawVertical = false;
    for (int i = 0; i < 200; ++i) {
        std::uint8_t status = machine.in(0x3DA);
        sawRetrace |= (status & 1) != 0;
        sawDisplay |= (status & 1) == 0;
        sawVertical |= (status & 8) != 0;
    }
    EXPECT_TRUE(sawRetrace && sawDisplay && sawVertical);
}

}  // namespace
