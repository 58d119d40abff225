// The BBSes' colour codes taken out of their texts, as their own plain views take them out.
#include <cctype>
#include <string>

#include "nodes/node_readers.h"

namespace nodes {

namespace {

inline constexpr char ctrlA = '\x01';
inline constexpr char pipe = '|';

bool isControl(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

// Synchronet's plain texts drop the other control bytes as well.
std::string withoutCtrlACodes(std::string_view text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ctrlA)
            ++i;
        else if (!isControl(text[i]))
            plain += text[i];
    }
    return plain;
}

std::string withoutPipeCodes(std::string_view text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == pipe && i + 2 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isdigit(static_cast<unsigned char>(text[i + 2]))) {
            i += 2;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

} // namespace nodes
