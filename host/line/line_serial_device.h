// The endpoint of a caller on a real serial port (`serial:DEVICE`), through termios:
// the program's divisor and line control set the device's speed and framing, its DTR
// and RTS drive the device's modem outputs, and the device's CTS, DSR, RI and DCD are
// the modem inputs the UART sees. Breaks go both ways.
//
// The device is opened with CLOCAL, so that the kernel neither blocks nor hangs up on
// the carrier, which the door watches itself, and without HUPCL, so that closing it at
// the end leaves DTR as the program left it: raised, and the BBS keeps the caller.
#pragma once

#include <memory>
#include <string>

#include "host/line/line_endpoint.h"
#include "host/line/line_serial_framing.h"
#include "host/outcome.h"

namespace host {

class SerialDeviceEndpoint final : public LineEndpoint {
public:
    static Outcome<std::unique_ptr<SerialDeviceEndpoint>> open(const std::string& path);
    ~SerialDeviceEndpoint() override;
    SerialDeviceEndpoint(const SerialDeviceEndpoint&) = delete;
    SerialDeviceEndpoint& operator=(const SerialDeviceEndpoint&) = delete;

    int inputDescriptor() const override { return m_device; }
    Transfer readSome(std::span<std::uint8_t> buffer) override;
    Transfer writeSome(std::span<const std::uint8_t> bytes) override;

    pc::ModemInputs modemInputs(bool carrier) const override;
    void refreshModemInputs() override;
    ModemOutputs modemOutputsAtOpen() const override;
    void setModemOutputs(ModemOutputs outputs) override;
    void setLineSettings(pc::LineSettings settings) override;
    void setBreak(bool on) override;
    bool takeBreak() override;
    void finish(CallerAtEnd caller) override;

private:
    explicit SerialDeviceEndpoint(int device)
        : m_device(device)
    {
    }
    void closeDevice();

    int m_device;
    MarkedInput m_markedInput;
    ByteQueue m_decoded;
    pc::ModemInputs m_modemInputs;
    std::optional<pc::LineSettings> m_lineSettings;
};

} // namespace host
