// A UART's first-in first-out buffer: 16 places on the 16550A, or one place when the
// FIFOs are off and it stands for the single receive buffer or transmit holding register.
#pragma once

#include <array>
#include <cstddef>

namespace pc {

inline constexpr std::size_t uartFifoBytes = 16;

template<typename Entry> class UartFifo {
public:
    // Empties the buffer and gives it `places` places, 1 to uartFifoBytes.
    void resize(std::size_t places)
    {
        m_places = places;
        clear();
    }
    void clear() { m_count = 0; }

    bool empty() const { return m_count == 0; }
    bool full() const { return m_count == m_places; }
    std::size_t size() const { return m_count; }

    // The entry `index` places behind the oldest one; index below size().
    const Entry& at(std::size_t index) const { return m_entries[(m_first + index) % uartFifoBytes]; }
    const Entry& oldest() const { return at(0); }

    // Only while not full.
    void push(const Entry& entry)
    {
        m_entries[(m_first + m_count) % uartFifoBytes] = entry;
        ++m_count;
    }
    // Overwrites the newest entry, as a new byte overwrites a single register; only while
    // not empty.
    void overwriteNewest(const Entry& entry) { m_entries[(m_first + m_count - 1) % uartFifoBytes] = entry; }
    // Only while not empty.
    Entry pop()
    {
        Entry entry = m_entries[m_first];
        m_first = (m_first + 1) % uartFifoBytes;
        --m_count;
        return entry;
    }

private:
    std::array<Entry, uartFifoBytes> m_entries {};
    std::size_t m_places = 1;
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};

} // namespace pc
