#include "doorkit/capture_toggle.h"

#include <memory>

#include "doorkit/door_files.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/status_bar.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"

namespace doorkit {

void openCaptureFile()
{
    DoorSession& session = doorSession();
    base::ShortString name = captureFileName();
    session.captureFile = std::make_unique<pc::TextFile>(pc::dos());
    session.captureFile->assign(name);
    if (fileExists(name))
        session.captureFile->append();
    else
        session.captureFile->rewrite();
}

void toggleCapture()
{
    DoorSession& session = doorSession();
    session.dropFile.toggleFlag(DropFileFlag::captureOn);
    if (session.captureOn())
        openCaptureFile();
    else if (session.captureFile && session.captureFile->isOpen())
        session.captureFile->close();
    if (session.statusBarOn())
        drawStatusBar(barFlags);
}

} // namespace doorkit
