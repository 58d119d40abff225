// The machine's idle wait. A program that waits for a key or for time to pass polls: it
// tests the keyboard and reads the tick count again and again, as fast as it can. Once a
// run of such polls has found nothing new, the machine sleeps in one poll() on every host
// descriptor until input arrives, a back end can take queued output, the next timer tick is
// due, or a device or host piece has timed work (a character done on a paced line, a FIFO
// time-out, a redraw). So a waiting door uses no CPU to speak of, and still answers a key, a
// caller's byte or a carrier change at once, and a paced line keeps its rate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <poll.h>

#include "pc/attachment.h"
#include "pc/clock.h"
#include "pc/steppable.h"

namespace pc {

// Empty polls in a row after which the program counts as waiting. A door's wait loop makes
// a handful of polls a pass (a key test, a few tick reads), so this is some ten passes,
// well under a millisecond; a program that has work between its polls does something the
// machine sees (a port write, a BIOS call, an interrupt) long before.
inline constexpr int waitingAfterEmptyPolls = 64;

// How the machine sleeps: in poll() when it runs the program; not at all on a test's
// manual clock, where waiting in real time would gain nothing and could hang the test.
class IdleSleeper {
public:
    virtual ~IdleSleeper() = default;
    // Waits until one of `descriptors` is ready (its revents set) or `timeout` has passed.
    virtual void sleep(std::span<pollfd> descriptors, Nanoseconds timeout) = 0;
};

class PollSleeper final : public IdleSleeper {
public:
    void sleep(std::span<pollfd> descriptors, Nanoseconds timeout) override;
};

// Returns at once: the program goes on polling as fast as it can.
class NoSleep final : public IdleSleeper {
public:
    void sleep(std::span<pollfd>, Nanoseconds) override { }
};

// Whether the clock moves by itself, as the host's does, or only when a test moves it.
bool clockMovesByItself(const Clock& clock);

class IdleWait {
public:
    // A clock that moves by itself is slept on in poll(); a manual clock moves only when
    // its test moves it, so the wait does not sleep on it. The timer says when the tick
    // count next changes.
    IdleWait(const Clock& clock, const BiosTimer& timer);

    void setSleeper(IdleSleeper& sleeper) { m_sleeper = &sleeper; }

    // A keyboard test that found no key, a tick read that found the count unchanged.
    void noteEmptyPoll();
    // The program got or did something: a key, a new tick, a BIOS service. What it said
    // of its timers before no longer holds.
    void noteProgress()
    {
        m_emptyPolls = 0;
        m_programQuietUntil.reset();
    }
    // A device or the host moved something: an interrupt, a port write, a ready
    // descriptor. It comes at every port write, so it reads no clock.
    void noteDeviceActivity()
    {
        m_emptyPolls = 0;
        m_programQuietUntil.reset();
    }
    // The program has nothing of its own due until the tick count reads `lastRead` +
    // `ticks`, `lastRead` being the count it read last: its waits until then sleep
    // through the ticks between, rather than waking at each to let it see a count it
    // would not act on. It holds until the program's next progress or device activity,
    // a new tick among them, or until a sleep ends early (a signal, a ready descriptor).
    void noteQuietForTicks(std::uint32_t ticks, std::uint32_t lastRead);
    bool programWaiting() const { return m_emptyPolls >= waitingAfterEmptyPolls; }

    // One sleep on the attachments' descriptors until the earliest deadline of a device
    // or an attachment, the next tick at the latest; then every attachment whose
    // descriptor came ready exchanges at once.
    void sleep(std::span<Attachment* const> attachments, std::span<Steppable* const> devices);

private:
    Nanoseconds gatherWaits(std::span<Attachment* const> attachments, std::span<Steppable* const> devices);
    void exchangeReady();

    const Clock& m_clock;
    const BiosTimer& m_timer;
    PollSleeper m_pollSleeper;
    NoSleep m_noSleep;
    IdleSleeper* m_sleeper;
    int m_emptyPolls = 0;
    std::optional<Nanoseconds> m_programQuietUntil;
    std::vector<pollfd> m_descriptors;
    // The attachment that asked for each descriptor, in the same order.
    std::vector<Attachment*> m_requesters;
};

} // namespace pc
