#include "host/line/line_stream.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "host/line/line_hangup_signal.h"
#include "host/termination_signals.h"

namespace host {
namespace {

constexpr std::size_t readChunkBytes = 4096;
constexpr unsigned readsPerExchange = 16;
// How often the end looks whether the caller has acknowledged the last bytes, and, while
// he takes no output, whether he has taken too little for too long.
constexpr int acknowledgementCheckMs = 1;
constexpr int stallCheckMs = 50;

} // namespace

StreamLine::StreamLine(std::unique_ptr<LineEndpoint> endpoint, LineOptions options)
    : m_endpoint(std::move(endpoint))
    , m_options(options)
    , m_modemOutputs(m_endpoint->modemOutputsAtOpen())
{
    if (!m_endpoint->waitsForCaller())
        connect();
}

CallerWait StreamLine::waitForCaller()
{
    if (hasCaller())
        return CallerWaitStatus::connected;
    CallerWait wait = m_endpoint->waitForCaller();
    if (wait.ok() && wait.value() == CallerWaitStatus::connected)
        connect();
    return wait;
}

std::vector<pollfd> StreamLine::pollRequests() const
{
    if (!hasCaller())
        return {};
    short inputEvents = mayReadCaller() ? POLLIN : 0;
    short outputEvents = m_sending && !m_toCaller.empty() ? POLLOUT : 0;
    // Input held back, and an output of its own with nothing to write, are still watched
    // for the caller hanging up, which poll() reports whatever the events asked for
    // (POLLRDHUP: a socket's caller who closed his side).
    if (m_receiving && inputEvents == 0)
        inputEvents = POLLRDHUP;
    int input = m_endpoint->inputDescriptor();
    int output = m_endpoint->outputDescriptor();
    std::vector<pollfd> requests;
    if (input == output) {
        if (auto events = static_cast<short>(inputEvents | outputEvents))
            requests.push_back({ input, events, 0 });
    } else {
        if (m_receiving)
            requests.push_back({ input, inputEvents, 0 });
        if (m_sending)
            requests.push_back({ output, outputEvents, 0 });
    }
    return requests;
}

std::optional<std::uint8_t> StreamLine::receiveByte()
{
    return m_fromCaller.pop();
}

bool StreamLine::transmitByte(std::uint8_t byte)
{
    if (!m_sending)
        return true; // Nobody reads this line any more: the byte is lost, as on a dead line.
    if (m_toCaller.size() >= outgoingLimitBytes)
        sendQueued();
    if (m_toCaller.size() >= outgoingLimitBytes) {
        // A caller who is still there is slow, and the transmitter waits for him; one
        // who has hung up reads nothing more, and waiting for him would only stall the
        // door, so his byte is lost.
        return !carrier();
    }
    // The first byte after a flush has the next pump look at the clock (see pump).
    if (m_toCaller.empty())
        m_pumpsSinceClockRead = pumpsPerClockRead;
    queueForCaller(byte);
    return true;
}

pc::ModemInputs StreamLine::modemInputs() const
{
    return m_endpoint->modemInputs(carrier());
}

void StreamLine::setModemOutputs(bool dtr, bool rts)
{
    m_modemOutputs = { dtr, rts };
    m_endpoint->setModemOutputs(m_modemOutputs);
}

void StreamLine::setLineSettings(pc::LineSettings settings)
{
    m_endpoint->setLineSettings(settings);
}

void StreamLine::setBreak(bool on)
{
    m_endpoint->setBreak(on);
}

bool StreamLine::takeBreak()
{
    if (m_endpoint->takeBreak())
        return true;
    return m_telnet && m_telnet->takeBreak();
}

// Output after a quiet spell (an echo, the answer to a key) goes out at once, even when a
// look for input has just been made; output that follows a write closely waits for the
// next look, so that a burst leaves in large writes.
void StreamLine::pump()
{
    if (++m_pumpsSinceClockRead < pumpsPerClockRead)
        return;
    m_pumpsSinceClockRead = 0;
    auto now = std::chrono::steady_clock::now();
    if (now >= m_nextHostCheck) {
        m_nextHostCheck = now + hostCheckInterval;
        exchangeNow();
    } else if (!m_toCaller.empty() && now >= m_lastSendAt + hostCheckInterval) {
        sendQueued();
    }
}

void StreamLine::exchangeNow()
{
    if (!hasCaller()) {
        if (!m_endpoint->callerArrived())
            return;
        connect();
    }
    m_endpoint->refreshModemInputs();
    receiveAvailable();
    sendQueued();
    watchForHangUp();
}

void StreamLine::atExit()
{
    if (m_finished)
        return;
    m_finished = true;
    m_endpoint->finish(flushQueued(exitFlushTimeout));
}

bool StreamLine::callerTakesNoOutput() const
{
    if (hangupSignalCame())
        return true;
    return m_outputRefusedSince && std::chrono::steady_clock::now() - *m_outputRefusedSince >= callerStallLimit;
}

void StreamLine::connect()
{
    // Only from now on is SIGHUP the caller leaving; before a caller there is no call to
    // lose, and SIGHUP stays whatever the program made of it.
    m_hangupSignalMeansCallerLeft = m_options.handedOver || m_endpoint->hangupSignalMeansCallerLeft();
    if (m_hangupSignalMeansCallerLeft)
        installHangupSignal();
    m_receiving = true;
    m_sending = true;
    m_hangupSignalsAtConnect = hangupSignalsReceived();
    m_utf8 = {};
    m_telnet.reset();
    if (m_options.telnet) {
        m_telnet = std::make_unique<TelnetProtocol>(m_toCaller);
        m_telnet->negotiate();
    }
}

bool StreamLine::carrier() const
{
    return m_receiving && !hangupSignalCame();
}

bool StreamLine::hangupSignalCame() const
{
    return m_hangupSignalMeansCallerLeft && hangupSignalsReceived() != m_hangupSignalsAtConnect;
}

// A telnet caller's commands are answered on the way in, and a caller who sends them
// without reading would have the answers pile up without end: while the queue toward him
// is full, his input is left unread, and the kernel's buffers then hold back his sending.
bool StreamLine::mayReadCaller() const
{
    return m_receiving && (!m_telnet || m_toCaller.size() < outgoingLimitBytes);
}

// Everything the caller sent is read as it comes, whether the program takes it or not:
// the end of his connection comes after all the data before it, so input left unread
// would hide his hang-up for as long as the program takes to read a flood that came
// first. A few reads at a time, so that a flood cannot hold the machine.
void StreamLine::receiveAvailable()
{
    std::array<std::uint8_t, readChunkBytes> buffer;
    for (unsigned read = 0; read < readsPerExchange; ++read) {
        // The answers to a telnet caller's commands go out as they come, so that a caller
        // who reads them is read at the full pace too.
        if (m_telnet && m_toCaller.size() >= outgoingLimitBytes)
            sendQueued();
        if (!mayReadCaller())
            return;
        Transfer transfer = m_endpoint->readSome(buffer);
        if (transfer.outcome != TransferOutcome::moved) {
            endTransfer(transfer.outcome);
            return;
        }
        acceptFromCaller(std::span(buffer).first(transfer.bytes));
        if (transfer.bytes < buffer.size())
            return;
    }
}

// Input held back is not read, and an output with nothing to write is not written, so
// neither would show the caller hanging up: their descriptors are asked instead. What he
// sent and nobody read is lost with him, as a caller's typing ahead is at a hang-up.
void StreamLine::watchForHangUp()
{
    if (m_receiving && !mayReadCaller())
        endTransfer(m_endpoint->inputHangUp());
    if (m_sending && m_toCaller.empty() && m_endpoint->outputHungUp())
        endTransfer(TransferOutcome::broken);
}

void StreamLine::endTransfer(TransferOutcome outcome)
{
    switch (outcome) {
    case TransferOutcome::moved:
        break;
    case TransferOutcome::endOfInput:
        stopReceiving();
        break;
    case TransferOutcome::broken:
        stopReceiving();
        stopSending();
        break;
    }
}

void StreamLine::sendQueued()
{
    if (!m_sending || m_toCaller.empty())
        return;
    Transfer transfer = m_endpoint->writeSome(m_toCaller.front());
    if (transfer.outcome == TransferOutcome::broken) {
        // A write that fails for good (a reset, a reader who closed his pipe, a pty or
        // device gone) is the call lost: the carrier drops with it, and nothing more is
        // read, which could only bring answers for nobody.
        endTransfer(TransferOutcome::broken);
        return;
    }
    m_toCaller.consume(transfer.bytes);
    if (transfer.bytes > 0) {
        m_lastSendAt = std::chrono::steady_clock::now();
        m_outputRefusedSince.reset();
    } else if (!m_outputRefusedSince) {
        m_outputRefusedSince = std::chrono::steady_clock::now();
    }
}

void StreamLine::stopReceiving()
{
    m_receiving = false;
    if (!m_sending)
        m_endpoint->callerLeft();
}

void StreamLine::stopSending()
{
    m_sending = false;
    m_toCaller.clear();
    m_outputRefusedSince.reset();
    if (!m_receiving)
        m_endpoint->callerLeft();
}

// What comes while incomingLimitBytes wait for the program is lost, as characters are
// lost on a real line that brings them faster than the PC takes them. The translations
// still see every byte, so that a telnet command or a UTF-8 sequence is never cut.
void StreamLine::acceptFromCaller(std::span<const std::uint8_t> bytes)
{
    if (m_telnet) {
        m_translated.clear();
        m_telnet->receive(bytes, m_translated);
        bytes = m_translated.front();
    }
    if (m_options.utf8) {
        m_decoded.clear();
        for (std::uint8_t byte : bytes)
            m_utf8.decode(byte, m_decoded);
        bytes = m_decoded.front();
    }
    std::size_t room = incomingLimitBytes - std::min(m_fromCaller.size(), incomingLimitBytes);
    m_fromCaller.append(bytes.first(std::min(bytes.size(), room)));
}

void StreamLine::queueForCaller(std::uint8_t byte)
{
    if (!m_options.utf8 && !m_telnet) {
        m_toCaller.push(byte);
        return;
    }
    m_translated.clear();
    if (m_options.utf8)
        m_utf8.encode(byte, m_translated);
    else
        m_translated.push(byte);
    for (std::uint8_t wireByte : m_translated.front()) {
        if (m_telnet)
            m_telnet->send(wireByte);
        else
            m_toCaller.push(wireByte);
    }
}

// Written is not yet received: on a TCP connection the kernel still holds what the caller
// has not acknowledged, and a reset throws that away. A socket that the BBS or inetd handed
// over is closed by the end of this process, not shut down by it, and bytes of the
// caller's that lie unread in it, or come after it, make the kernel reset the connection
// then. So the wait goes on until the caller has acknowledged every byte, as long as he
// takes some: one who has gone, or took nothing for callerStallLimit, is waited for no
// more.
CallerAtEnd StreamLine::flushQueued(std::chrono::milliseconds timeout)
{
    auto started = std::chrono::steady_clock::now();
    int output = m_endpoint->outputDescriptor();
    TcpSendWithoutDelay promptTail(output);
    std::size_t leastUnacknowledged = std::numeric_limits<std::size_t>::max();
    auto acknowledgedAt = started;
    while (m_sending) {
        sendQueued();
        if (callerTakesNoOutput())
            return CallerAtEnd::takesNothing;
        bool queued = !m_toCaller.empty();
        if (!queued) {
            std::size_t unacknowledged = unacknowledgedTcpOutput(output);
            if (unacknowledged == 0)
                return CallerAtEnd::takesOutput;
            auto now = std::chrono::steady_clock::now();
            if (unacknowledged < leastUnacknowledged) {
                leastUnacknowledged = unacknowledged;
                acknowledgedAt = now;
            }
            if (now - acknowledgedAt >= callerStallLimit)
                return CallerAtEnd::takesNothing;
        }
        int waitMs = pollTimeoutUntil(exitWaitDeadline(started, timeout));
        if (waitMs == 0)
            return CallerAtEnd::takesOutput; // slow, but still taking it
        if (queued) {
            pollfd request { output, POLLOUT, 0 };
            poll(&request, 1, std::min(waitMs, stallCheckMs));
        } else {
            // No descriptor event tells of an acknowledgement: it is looked for again soon.
            poll(nullptr, 0, std::min(waitMs, acknowledgementCheckMs));
        }
    }
    return CallerAtEnd::takesNothing;
}

} // namespace host
