// stdio: the caller on the door's standard input and output.
#include <unistd.h>

#include "host/line/line_back_end.h"
#include "host/line/line_open.h"
#include "host/line/line_stdio.h"

namespace host {
namespace {

// Builds the caller's line from the two standard descriptors, so there is no argument to keep and
// open needs only the options.
Outcome<void> readArgument(std::optional<std::string_view> argument, LineSettings&)
{
    return takeNoArgument("stdio", argument);
}

Outcome<std::unique_ptr<HostLine>> open(const LineSettings& settings)
{
    return openStreamLine(std::make_unique<StdioEndpoint>(STDIN_FILENO, STDOUT_FILENO), settings.options);
}

std::vector<int> handedOverDescriptors(const LineSettings&)
{
    // Input and output are listed separately because they can be open on different things, such as
    // two pipes.
    return { STDIN_FILENO, STDOUT_FILENO };
}

} // namespace

extern const LineBackEnd stdioBackEnd { LineKind::stdio, "stdio", "stdio", readArgument, open, handedOverDescriptors };

} // namespace host
