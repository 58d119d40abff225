// The endpoint of a caller on inherited descriptors that are not a socket: `stdio`
// (stdin and stdout) and `fd:N` when N is a terminal or some other stream. They belong
// to the BBS: their file status flags are shared with it, so they stay blocking, and
// this endpoint polls before every read and write instead; they stay open at exit. A
// terminal among them is in raw mode for the session.
#pragma once

#include <optional>

#include "host/line/line_endpoint.h"
#include "host/line/line_raw_terminal.h"

namespace host {

class StdioEndpoint final : public LineEndpoint {
public:
    // `input` and `output` may be the same descriptor.
    StdioEndpoint(int input, int output);

    int inputDescriptor() const override { return m_input; }
    int outputDescriptor() const override { return m_output; }
    bool hangupSignalMeansCallerLeft() const override { return true; }
    Transfer readSome(std::span<std::uint8_t> buffer) override;
    Transfer writeSome(std::span<const std::uint8_t> bytes) override;
    void finish(CallerAtEnd caller) override;

private:
    int m_input;
    int m_output;
    RawTerminalMode m_inputMode;
    std::optional<RawTerminalMode> m_outputMode;
    bool m_outputIsSocket = false;
};

} // namespace host
