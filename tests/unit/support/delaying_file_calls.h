// The DOS's host file calls, each after a wait of its own: none at all half the time, up
// to half a millisecond most other times, and now and then tens of milliseconds, as a
// loaded machine or a slow disk stretches any step. Several processes running them at once
// open every window that their steps leave between each other.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "pc/host_file_calls.h"

namespace testing_support {

class DelayingFileCalls final : public pc::HostFileCalls {
public:
    explicit DelayingFileCalls(std::uint32_t seed)
        : m_random(seed)
    {
    }

    int open(const char* path, int flags, mode_t mode) override
    {
        pause();
        return pc::HostFileCalls::open(path, flags, mode);
    }
    ssize_t write(int descriptor, const void* bytes, size_t count) override
    {
        pause();
        return pc::HostFileCalls::write(descriptor, bytes, count);
    }
    int fsync(int descriptor) override
    {
        pause();
        return pc::HostFileCalls::fsync(descriptor);
    }
    int ftruncate(int descriptor, off_t length) override
    {
        pause();
        return pc::HostFileCalls::ftruncate(descriptor, length);
    }
    int rename(const char* from, const char* to) override
    {
        pause();
        return pc::HostFileCalls::rename(from, to);
    }
    int close(int descriptor) override
    {
        pause();
        return pc::HostFileCalls::close(descriptor);
    }
    int flock(int descriptor, int operation) override
    {
        pause();
        return pc::HostFileCalls::flock(descriptor, operation);
    }

private:
    void pause()
    {
        using std::chrono::microseconds;
        int roll = std::uniform_int_distribution<int>(0, 99)(m_random);
        if (roll < 50)
            return;
        int longest = roll < 90 ? shortWaitMaxUs : longWaitMaxUs;
        int shortest = roll < 90 ? 0 : longWaitMinUs;
        std::this_thread::sleep_for(microseconds(std::uniform_int_distribution<int>(shortest, longest)(m_random)));
    }

    static constexpr int shortWaitMaxUs = 500;
    static constexpr int longWaitMinUs = 5'000;
    static constexpr int longWaitMaxUs = 40'000;
    std::minstd_rand m_random;
};

} // namespace testing_support
