#include "doorkit/door_log.h"

#include "pc/pc.h"

namespace doorkit {

void writeDoorLog(std::string_view text)
{
    pc::dos().writeDoorLog(text);
}

} // namespace doorkit
