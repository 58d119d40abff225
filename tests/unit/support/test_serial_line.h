// The far end of a UART in a test: bytes the test queues arrive one by one, bytes the UART
// sends are kept in order, the modem inputs are what the test sets, and every setting and
// pin the UART drives is kept for the test to look at.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/serial_line.h"

namespace testing_support {

class TestSerialLine final : public pc::SerialLine {
public:
    std::optional<std::uint8_t> receiveByte() override;
    bool transmitByte(std::uint8_t byte) override;
    pc::ModemInputs modemInputs() const override { return inputs; }
    void setModemOutputs(bool dtrLevel, bool rtsLevel) override;
    void setLineSettings(pc::LineSettings settings) override { settingsHeard.push_back(settings); }
    void setBreak(bool on) override;
    bool takeBreak() override;
    bool paced() const override { return pacedLine; }
    bool heldAtSpace() const override { return loopsBreak && breakOn; }

    void feed(std::initializer_list<std::uint8_t> bytes);
    void feed(const std::vector<std::uint8_t>& bytes);
    void feed(std::string_view text);
    // What the UART sent, as text.
    std::string sentText() const { return { sent.begin(), sent.end() }; }

    std::deque<std::uint8_t> incoming;
    std::vector<std::uint8_t> sent;
    pc::ModemInputs inputs { true, true, false, true };
    bool dtr = false;
    bool rts = false;
    // Each change of DTR or RTS, as (DTR, RTS), in order.
    std::vector<std::pair<bool, bool>> pinChanges;
    bool acceptsBytes = true; // false: the far side takes nothing, as a stalled peer
    bool pacedLine = false; // true: characters move at the programmed rate
    // Every rate and framing the UART set, in order.
    std::vector<pc::LineSettings> settingsHeard;
    bool breakOn = false;
    int breaksSent = 0;
    int breaksToDeliver = 0;
    // true: a loopback plug's wiring, the break sent holds the input at space
    bool loopsBreak = false;
};

} // namespace testing_support
