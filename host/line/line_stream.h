// A caller's line over a host descriptor: the queues between the UART and the
// descriptor, the telnet and UTF-8 translations between the program's bytes and the
// caller's, carrier detect, back-pressure and the flush at program end.
//
// Carrier detect is the connection: it drops when the caller's side ends its input (end
// of file), when the connection breaks (a reset, a closed pty, a lost device, a write
// that fails for good) and when a hang-up signal arrives. The caller's input is read as it
// comes, whether the program takes it or not, so a flood cannot hide the end of input
// behind it; input held back (a telnet caller's, see mayReadCaller) and an output with
// nothing to write are still watched for the caller hanging up, so a hang-up is seen
// whatever the queues hold. Output keeps going for as long as the descriptor takes it,
// since a caller who only closed his sending side still reads. A slow caller holds the
// transmitter once a few kilobytes wait, as a full line would; once carrier is gone
// nothing is held, neither by a slow caller nor by the pace of the line, so a door
// writing to nobody is never stalled.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "host/line/line_endpoint.h"
#include "host/line/line_host.h"
#include "host/line/line_queue.h"
#include "host/line/line_telnet.h"
#include "host/line/line_utf8.h"

namespace host {

// How much output may wait for a slow caller before the transmitter is held (and, on a
// telnet line, before the caller's input is left unread, since reading it may bring
// answers to send), and how much input may wait for the program: what the caller sends
// beyond it is read and lost, so that nothing he sent can hide his hang-up behind it.
inline constexpr std::size_t outgoingLimitBytes = 4096;
inline constexpr std::size_t incomingLimitBytes = 4096;
// How long the end of the program waits for queued output to reach the caller.
inline constexpr std::chrono::milliseconds exitFlushTimeout { 2000 };
// How often pump() looks at the host's descriptors: often enough that no caller notices
// the delay, seldom enough that a burst of output leaves in a few large writes rather
// than one system call per character. A full output queue is written at once, so is
// output that follows no write for this long, and a descriptor that the idle wait's poll()
// found ready is looked at at once (exchangeNow). Reading the clock costs more than a pump
// that has nothing to do, so pump() reads it only every so many calls, and at the first
// one after a byte comes into an empty output queue.
inline constexpr std::chrono::microseconds hostCheckInterval { 500 };
inline constexpr unsigned pumpsPerClockRead = 8;

class StreamLine final : public HostLine {
public:
    StreamLine(std::unique_ptr<LineEndpoint> endpoint, LineOptions options);
    StreamLine(const StreamLine&) = delete;
    StreamLine& operator=(const StreamLine&) = delete;

    CallerWait waitForCaller() override;
    std::string callerWaitPlace() const override { return m_endpoint->callerWaitPlace(); }
    std::vector<pollfd> pollRequests() const override;
    ModemOutputs modemOutputs() const override { return m_modemOutputs; }

    std::optional<std::uint8_t> receiveByte() override;
    bool transmitByte(std::uint8_t byte) override;
    pc::ModemInputs modemInputs() const override;
    void setModemOutputs(bool dtr, bool rts) override;
    void setLineSettings(pc::LineSettings settings) override;
    void setBreak(bool on) override;
    bool takeBreak() override;
    // Nothing is held back for a caller who has gone, paced or not: once carrier drops,
    // the characters leave (and are lost) as fast as the program writes them.
    bool paced() const override { return m_options.pace && carrier(); }

    void exchangeNow() override;
    void pump() override;
    void atExit() override;
    bool callerTakesNoOutput() const override;

private:
    void connect();
    bool carrier() const;
    bool hangupSignalCame() const;
    bool hasCaller() const { return m_receiving || m_sending; }
    bool mayReadCaller() const;
    void receiveAvailable();
    void watchForHangUp();
    void endTransfer(TransferOutcome outcome);
    void sendQueued();
    void stopReceiving();
    void stopSending();
    void acceptFromCaller(std::span<const std::uint8_t> bytes);
    void queueForCaller(std::uint8_t byte);
    CallerAtEnd flushQueued(std::chrono::milliseconds timeout);

    std::unique_ptr<LineEndpoint> m_endpoint;
    LineOptions m_options;
    ByteQueue m_toCaller;
    ByteQueue m_fromCaller;
    // Between the telnet protocol and the UTF-8 translation, which both may apply, and
    // after the UTF-8 decoding of the caller's bytes.
    ByteQueue m_translated;
    ByteQueue m_decoded;
    std::unique_ptr<TelnetProtocol> m_telnet;
    Utf8Translation m_utf8;
    bool m_receiving = false;
    bool m_sending = false;
    std::uint32_t m_hangupSignalsAtConnect = 0;
    bool m_hangupSignalMeansCallerLeft = false;
    ModemOutputs m_modemOutputs;
    std::chrono::steady_clock::time_point m_nextHostCheck;
    std::chrono::steady_clock::time_point m_lastSendAt;
    // Since when the descriptor has refused the output waiting for the caller, none of it
    // taken; empty while output moves or none waits.
    std::optional<std::chrono::steady_clock::time_point> m_outputRefusedSince;
    unsigned m_pumpsSinceClockRead = 0;
    bool m_finished = false;
};

} // namespace host
