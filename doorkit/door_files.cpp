#include "doorkit/door_files.h"

#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"

namespace doorkit {

namespace {
base::ShortString nodeText()
{
    return intToText(doorSession().nodeNumber);
}
} // namespace

base::ShortString configFileName()
{
    return doorSession().bbsDirectory + "\\CONFIG." + nodeText();
}

base::ShortString doorFileName()
{
    return doorSession().config.doorFileDirectory() + "\\ZQDOOR." + nodeText();
}

base::ShortString captureFileName()
{
    return doorSession().config.captureDirectory() + "\\ZQCAP" + nodeText() + ".CAP";
}

} // namespace doorkit
