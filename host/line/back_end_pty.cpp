// pty[:LINK]: a new pseudo-terminal for the caller, with LINK a symbolic link to it.
#include "host/line/line_back_end.h"
#include "host/line/line_open.h"
#include "host/line/line_pty.h"

namespace host {
namespace {

Outcome<void> readArgument(std::optional<std::string_view> argument, LineSettings& settings)
{
    if (argument && argument->empty())
        return Failure { "pty takes nothing or :LINK, the path of a symbolic link to make to it" };
    settings.path = std::string(argument.value_or(""));
    return {};
}

Outcome<std::unique_ptr<HostLine>> open(const LineSettings& settings)
{
    return openStreamLine(PtyEndpoint::open(settings.path), settings.options);
}

} // namespace

extern const LineBackEnd ptyBackEnd { LineKind::pty, "pty", "pty[:LINK]", readArgument, open };

} // namespace host
