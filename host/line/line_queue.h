// A first-in first-out queue of bytes between a caller's line and the host descriptor
// that carries it, read from the front in contiguous runs so that one write() can take
// as much as the descriptor will.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace host {

class ByteQueue {
public:
    std::size_t size() const { return m_bytes.size() - m_head; }
    bool empty() const { return size() == 0; }

    void push(std::uint8_t byte);
    void append(std::span<const std::uint8_t> bytes);
    std::optional<std::uint8_t> pop();

    // The queued bytes, oldest first, until the next change to the queue.
    std::span<const std::uint8_t> front() const;
    // Removes the first `count` bytes (at most size()).
    void consume(std::size_t count);
    void clear();

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_head = 0;
};

} // namespace host
