/*
 * Stands in for the device at the other end of a UART, using plain queues and counters. feed
 * appends to incoming, which receiveByte empties from the front; the calls the UART makes leave
 * their traces in sent, pinChanges and breaksSent.
 */
#include "tests/unit/support/test_serial_line.h"

namespace testing_support {

std::optional<std::uint8_t> TestSerialLine::receiveByte()
{
    if (incoming.empty())
        return std::nullopt;
    std::uint8_t byte = incoming.front();
    incoming.pop_front();
    return byte;
}

bool TestSerialLine::transmitByte(std::uint8_t byte)
{
    if (!acceptsBytes)
        return false;
    sent.push_back(byte);
    return true;
}

// Compares before storing, so repeating the same levels records nothing: from both low, (true,
// false), (true, true), (true, true) gives two entries.
void TestSerialLine::setModemOutputs(bool dtrLevel, bool rtsLevel)
{
    if (dtrLevel != dtr || rtsLevel != rts)
        pinChanges.emplace_back(dtrLevel, rtsLevel);
    dtr = dtrLevel;
    rts = rtsLevel;
}

void TestSerialLine::setBreak(bool on)
{
    // Counts a break when it starts; setting it again while it is on adds nothing.
    if (on && !breakOn)
        ++breaksSent;
    breakOn = on;
}

bool TestSerialLine::takeBreak()
{
    if (breaksToDeliver == 0)
        return false;
    --breaksToDeliver;
    return true;
}

void TestSerialLine::feed(std::initializer_list<std::uint8_t> bytes)
{
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
}

void TestSerialLine::feed(const std::vector<std::uint8_t>& bytes)
{
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
}

void TestSerialLine::feed(std::string_view text)
{
    incoming.insert(incoming.end(), text.begin(), text.end());
}

} // namespace testing_support
