#include "doorkit/door_session.h"

namespace doorkit {

namespace {
DoorSession& instance()
{
    static DoorSession session;
    return session;
}
} // namespace

DoorSession& doorSession()
{
    return instance();
}

void resetDoorSession()
{
    instance() = DoorSession {};
}

} // namespace doorkit
