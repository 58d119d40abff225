// A fresh directory for a test's files, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    // Paths are relative to the directory; missing parent directories are created.
    void writeFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
    void writeFile(const std::string& relative, const std::string& text) const;
    std::vector<std::uint8_t> readFile(const std::string& relative) const;
    std::string readText(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    std::filesystem::path m_path;
};

} // namespace testing_support
