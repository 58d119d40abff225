// One interrupt request line into the interrupt controllers. A device drives it as a
// level; the controller decides what an edge or a level means.
#pragma once

namespace pc {

class IrqLine {
public:
    virtual ~IrqLine() = default;
    virtual void setLevel(bool high) = 0;
};

} // namespace pc
