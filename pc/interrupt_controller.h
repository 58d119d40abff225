// What the machine asks of its interrupt controllers at an interrupt window.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

class InterruptController {
public:
    virtual ~InterruptController() = default;
    // The INT output into the processor: a request is waiting to be acknowledged.
    virtual bool requesting() const = 0;
    // Acknowledges the highest-priority request that is unmasked and not blocked by one in
    // service, and gives its vector; nothing when no such request is pending.
    virtual std::optional<std::uint8_t> acknowledge() = 0;
};

} // namespace pc
