#include "host/line/line_open.h"

#include "host/line/line_stream.h"

namespace host {

Outcome<std::unique_ptr<HostLine>> openHostLine(const LineSettings& settings)
{
    const LineBackEnd* backEnd = findLineBackEnd(settings.line);
    if (backEnd == nullptr)
        return Failure { "the line has no back end to open it" };
    return backEnd->open(settings);
}

Outcome<std::unique_ptr<HostLine>> openStreamLine(
    Outcome<std::unique_ptr<LineEndpoint>> endpoint, const LineOptions& options)
{
    if (!endpoint.ok())
        return endpoint.failure();
    return std::make_unique<StreamLine>(std::move(endpoint.value()), options);
}

} // namespace host
