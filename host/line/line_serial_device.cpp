#include "host/line/line_serial_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/standard_descriptors.h"

namespace host {
namespace {

std::string lastError()
{
    return std::strerror(errno);
}

// Raw bytes both ways, the receiver on, no flow control by the kernel (the program does
// its own), and breaks and doubled FFh bytes marked in the input.
void makeLineSettings(termios& settings)
{
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | INPCK | IXON | IXOFF | IXANY);
    settings.c_iflag |= PARMRK;
}

pc::ModemInputs inputsOf(int lines)
{
    return {
        .cts = (lines & TIOCM_CTS) != 0,
        .dsr = (lines & TIOCM_DSR) != 0,
        .ri = (lines & TIOCM_RI) != 0,
        .dcd = (lines & TIOCM_CD) != 0,
    };
}

} // namespace

Outcome<std::unique_ptr<SerialDeviceEndpoint>> SerialDeviceEndpoint::open(const std::string& path)
{
    const std::string failure = "cannot open the serial device " + path + ": ";
    int device = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device < 0)
        return Failure { failure + lastError() };
    std::unique_ptr<SerialDeviceEndpoint> endpoint(new SerialDeviceEndpoint(device));
    if (!isatty(device))
        return Failure { failure + "not a terminal device" };
    termios settings {};
    if (tcgetattr(device, &settings) != 0)
        return Failure { failure + lastError() };
    makeLineSettings(settings);
    if (tcsetattr(device, TCSANOW, &settings) != 0)
        return Failure { failure + lastError() };
    endpoint->refreshModemInputs();
    return endpoint;
}

SerialDeviceEndpoint::~SerialDeviceEndpoint()
{
    closeDevice();
}

Transfer SerialDeviceEndpoint::readSome(std::span<std::uint8_t> buffer)
{
    // Marks make the raw input longer than its data, so data decoded from one read
    // and not yet handed on waits for the next.
    if (m_decoded.empty()) {
        Transfer raw = readTransfer(read(m_device, buffer.data(), buffer.size()));
        if (raw.outcome != TransferOutcome::moved)
            return raw;
        m_markedInput.decode(buffer.first(raw.bytes), m_decoded);
    }
    std::size_t count = std::min(buffer.size(), m_decoded.size());
    std::copy_n(m_decoded.front().begin(), count, buffer.begin());
    m_decoded.consume(count);
    return { TransferOutcome::moved, count };
}

Transfer SerialDeviceEndpoint::writeSome(std::span<const std::uint8_t> bytes)
{
    return writeTransfer(write(m_device, bytes.data(), bytes.size()));
}

pc::ModemInputs SerialDeviceEndpoint::modemInputs(bool carrier) const
{
    pc::ModemInputs inputs = m_modemInputs;
    inputs.dcd = inputs.dcd && carrier;
    return inputs;
}

void SerialDeviceEndpoint::refreshModemInputs()
{
    int lines = 0;
    if (ioctl(m_device, TIOCMGET, &lines) == 0) {
        m_modemInputs = inputsOf(lines);
    } else if (errno == ENOTTY || errno == EINVAL) {
        // A device without modem lines (a three-wire port, a pty standing in for one)
        // is always connected, as CLOCAL treats it.
        m_modemInputs = { .cts = true, .dsr = true, .ri = false, .dcd = true };
    } else {
        m_modemInputs = {};
    }
}

ModemOutputs SerialDeviceEndpoint::modemOutputsAtOpen() const
{
    int lines = 0;
    if (ioctl(m_device, TIOCMGET, &lines) != 0)
        return LineEndpoint::modemOutputsAtOpen();
    return { .dtr = (lines & TIOCM_DTR) != 0, .rts = (lines & TIOCM_RTS) != 0 };
}

void SerialDeviceEndpoint::setModemOutputs(ModemOutputs outputs)
{
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ioctl(m_device, outputs.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(m_device, outputs.rts ? TIOCMBIS : TIOCMBIC, &rts);
}

void SerialDeviceEndpoint::setLineSettings(pc::LineSettings line)
{
    if (m_lineSettings && m_lineSettings->divisor == line.divisor && m_lineSettings->lineControl == line.lineControl)
        return;
    m_lineSettings = line;
    termios settings {};
    if (tcgetattr(m_device, &settings) != 0)
        return;
    applyLineSettings(line, settings);
    tcsetattr(m_device, TCSANOW, &settings);
}

void SerialDeviceEndpoint::setBreak(bool on)
{
    ioctl(m_device, on ? TIOCSBRK : TIOCCBRK);
}

bool SerialDeviceEndpoint::takeBreak()
{
    return m_markedInput.takeBreak();
}

void SerialDeviceEndpoint::finish(CallerAtEnd)
{
    closeDevice();
}

void SerialDeviceEndpoint::closeDevice()
{
    if (m_device == noDescriptor)
        return;
    close(m_device);
    m_device = noDescriptor;
}

} // namespace host
