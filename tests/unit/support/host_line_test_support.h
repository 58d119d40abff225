// Helpers for the tests of the caller's line back ends: pumping a line until something
// happens, and reading a peer descriptor with a deadline, so that no test can hang.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/line/line_host.h"

namespace line_test_support {

using Bytes = std::vector<std::uint8_t>;

// Generous: only a machine far too slow to run tests reaches it.
inline constexpr std::chrono::seconds patience { 10 };

// Pumps until `done` holds; false when it never did.
inline bool pumpUntil(host::HostLine& line, const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        line.pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline Bytes receiveFromLine(host::HostLine& line, std::size_t count)
{
    Bytes bytes;
    pumpUntil(line, [&] {
        while (auto byte = line.receiveByte())
            bytes.push_back(*byte);
        return bytes.size() >= count;
    });
    return bytes;
}

inline void transmitAll(host::HostLine& line, const Bytes& bytes)
{
    for (std::uint8_t byte : bytes) {
        pumpUntil(line, [&] { return line.transmitByte(byte); });
    }
}

// Reads from `descriptor` until `count` bytes came, the end of input, or the deadline.
inline Bytes readFrom(int descriptor, std::size_t count)
{
    Bytes bytes;
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd request { descriptor, POLLIN, 0 };
        if (poll(&request, 1, 10) <= 0)
            continue;
        std::uint8_t buffer[4096];
        ssize_t got = read(descriptor, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

inline void writeTo(int descriptor, const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno != EINTR && errno != EAGAIN)
            return;
        if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
    }
}

inline Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace line_test_support
