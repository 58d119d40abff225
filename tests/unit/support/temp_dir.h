// A fresh directory for a test's files, removed with everything in it afterwards, and a
// move into a directory for a test's time.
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

// Moves into a directory for the test's time.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& directory)
        : m_saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(directory);
    }
    ~CurrentDirectory() { std::filesystem::current_path(m_saved); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path m_saved;
};

} // namespace testing_support
