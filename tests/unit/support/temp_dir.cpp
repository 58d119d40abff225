/*
 * Keeps a test's files in a uniquely named directory under the system's temporary path. The
 * constructor makes it, the read and write helpers resolve names against m_path, and the
 * destructor removes the tree. The text helpers go through the byte ones, so text is stored and
 * read back unchanged.
 */
#include "tests/unit/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "talverin-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the buffer must be writable and
    // afterwards holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Read-only entries a test made must not keep the directory alive.
    for (auto& entry : std::filesystem::recursive_directory_iterator(m_path, ignored))
        std::filesystem::permissions(
            entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

// An existing file is replaced, not appended to. The name must be relative, because joining an
// absolute path would discard m_path.
void TempDir::writeFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
{
    auto target = m_path / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::writeFile(const std::string& relative, const std::string& text) const
{
    writeFile(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened reads as empty; exists tells a missing file from an empty one.
std::vector<std::uint8_t> TempDir::readFile(const std::string& relative) const
{
    std::ifstream in(m_path / relative, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::string TempDir::readText(const std::string& relative) const
{
    auto bytes = readFile(relative);
    return { bytes.begin(), bytes.end() };
}

bool TempDir::exists(const std::string& relative) const
{
    return std::filesystem::exists(m_path / relative);
}

} // namespace testing_support
