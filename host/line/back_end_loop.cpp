// loop: a loopback plug in the port; no caller, no descriptor.
#include "host/line/line_back_end.h"
#include "host/line/line_loop.h"

namespace host {
namespace {

Outcome<void> readArgument(std::optional<std::string_view> argument, LineSettings&)
{
    return takeNoArgument("loop", argument);
}

Outcome<std::unique_ptr<HostLine>> open(const LineSettings& settings)
{
    return std::make_unique<LoopbackPlug>(settings.options);
}

} // namespace

extern const LineBackEnd loopBackEnd { LineKind::loop, "loop", "loop", readArgument, open };

} // namespace host
