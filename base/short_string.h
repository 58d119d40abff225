// Counted short strings: a length byte and at most 255 characters of code page 437.
//
// Every text the program handles is one of these. Joining and assigning cut at the
// capacity instead of growing, because the program relies on that cut (a line of 255
// characters gets no line end, a field of 4 characters keeps only its first four).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

class ShortString {
public:
    static constexpr std::size_t maxLength = 255;

    ShortString() = default;
    // Copies move only the characters in use, not the whole 255-character buffer.
    ShortString(const ShortString& other) { assign(other.view()); }
    ShortString& operator=(const ShortString& other)
    {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    ShortString(const char* text)
        : ShortString(std::string_view(text))
    {
    }
    ShortString(std::string_view text);
    static ShortString ofChar(char c);
    static ShortString repeated(char c, std::size_t count);

    std::size_t length() const { return m_length; }
    bool empty() const { return m_length == 0; }
    // Positions count from 1, as the program's algorithms do.
    char at(std::size_t position) const { return m_chars[position - 1]; }
    char& at(std::size_t position) { return m_chars[position - 1]; }
    std::string_view view() const { return { m_chars, m_length }; }
    std::string str() const { return std::string(view()); }

    // Cuts the text to at most `length` characters; never lengthens it.
    void truncate(std::size_t length);
    ShortString truncated(std::size_t length) const;
    // Characters from `position` (from 1), at most `count` of them.
    ShortString copy(std::size_t position, std::size_t count) const;
    // Position (from 1) of the first occurrence of `needle`, 0 when absent.
    std::size_t find(std::string_view needle) const;
    std::size_t find(char c) const;

    ShortString& operator+=(std::string_view text);
    ShortString& operator+=(const ShortString& text) { return *this += text.view(); }
    ShortString& operator+=(const char* text) { return *this += std::string_view(text); }
    ShortString& operator+=(char c);

    friend ShortString operator+(ShortString left, std::string_view right) { return left += right; }
    friend ShortString operator+(ShortString left, const ShortString& right) { return left += right; }
    friend ShortString operator+(ShortString left, const char* right) { return left += std::string_view(right); }
    friend ShortString operator+(ShortString left, char right) { return left += right; }
    friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const ShortString& a, const char* b) { return a.view() == std::string_view(b); }

private:
    void assign(std::string_view text);

    std::uint8_t m_length = 0;
    char m_chars[maxLength];
};

} // namespace base
