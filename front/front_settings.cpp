#include "front/front_settings.h"

#include "pc/pc.h"
#include "pc/runtime_files.h"

namespace front {

namespace {
inline constexpr std::size_t directoryMaxLength = 255;
// One colour code, "@X" and two digits; the rest of a longer line is skipped.
inline constexpr std::size_t colourMaxLength = 4;
} // namespace

FrontEndSettings readFrontEndSettings(const base::ShortString& path)
{
    pc::TextFile file(pc::dos());
    file.assign(path);
    file.reset();
    FrontEndSettings settings;
    settings.nodeDirectory = file.readLine(directoryMaxLength);
    settings.bracketColour = file.readLine(colourMaxLength);
    settings.labelColour = file.readLine(colourMaxLength);
    settings.valueColour = file.readLine(colourMaxLength);
    settings.numberColour = file.readLine(colourMaxLength);
    file.close();
    return settings;
}

} // namespace front
