#include "host/line/line_endpoint.h"

#include <cerrno>

namespace host {
namespace {

bool nothingNow(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

int pollTimeoutUntil(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

Transfer readTransfer(ssize_t result)
{
    if (result > 0)
        return { TransferOutcome::moved, static_cast<std::size_t>(result) };
    if (result == 0)
        return { TransferOutcome::endOfInput, 0 };
    if (nothingNow(errno))
        return {};
    return { TransferOutcome::broken, 0 };
}

Transfer writeTransfer(ssize_t result)
{
    if (result >= 0)
        return { TransferOutcome::moved, static_cast<std::size_t>(result) };
    if (nothingNow(errno))
        return {};
    return { TransferOutcome::broken, 0 };
}

} // namespace host
