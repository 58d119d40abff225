#include "host/line/line_queue.h"

#include <algorithm>

namespace host {

void ByteQueue::push(std::uint8_t byte)
{
    m_bytes.push_back(byte);
}

void ByteQueue::append(std::span<const std::uint8_t> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::optional<std::uint8_t> ByteQueue::pop()
{
    if (empty())
        return std::nullopt;
    std::uint8_t byte = m_bytes[m_head];
    consume(1);
    return byte;
}

std::span<const std::uint8_t> ByteQueue::front() const
{
    return std::span<const std::uint8_t>(m_bytes).subspan(m_head);
}

void ByteQueue::consume(std::size_t count)
{
    m_head += std::min(count, size());
    // Taking the consumed bytes away only once they outweigh the rest keeps the cost of
    // each byte constant however the queue is read.
    if (m_head == m_bytes.size()) {
        clear();
    } else if (m_head >= m_bytes.size() / 2) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
}

void ByteQueue::clear()
{
    m_bytes.clear();
    m_head = 0;
}

} // namespace host
