// serial:DEVICE: a real serial port of this machine, through termios.
#include "host/line/line_back_end.h"
#include "host/line/line_open.h"
#include "host/line/line_serial_device.h"

namespace host {
namespace {

// Checks the text after "serial:" and keeps it as the path, which open later uses to open the
// device and wrap it as a stream line.
Outcome<void> readArgument(std::optional<std::string_view> argument, LineSettings& settings)
{
    // Both "serial" and "serial:" are refused, so open gets a path with text in it.
    if (!argument || argument->empty())
        return Failure { "serial takes the path of a serial device, such as serial:/dev/ttyS0" };
    settings.path = std::string(*argument);
    return {};
}

Outcome<std::unique_ptr<HostLine>> open(const LineSettings& settings)
{
    return openStreamLine(SerialDeviceEndpoint::open(settings.path), settings.options);
}

} // namespace

extern const LineBackEnd serialBackEnd { LineKind::serial, "serial", "serial:DEVICE", readArgument, open };

} // namespace host
