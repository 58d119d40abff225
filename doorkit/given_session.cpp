#include "doorkit/given_session.h"

#include "doorkit/door_session.h"

namespace doorkit {

void giveSession(const GivenSession& given)
{
    DoorSession& session = doorSession();
    session.source = sourceGiven;
    session.given = given;
    // Known from now on, for whatever the door host reports before start-up.
    session.nodeNumber = given.nodeNumber;
}

} // namespace doorkit
