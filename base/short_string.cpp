#include "base/short_string.h"

#include <algorithm>
#include <cstring>

namespace base {

ShortString::ShortString(std::string_view text)
{
    assign(text);
}

void ShortString::assign(std::string_view text)
{
    m_length = static_cast<std::uint8_t>(std::min(text.size(), maxLength));
    std::memmove(m_chars, text.data(), m_length);
}

ShortString ShortString::ofChar(char c)
{
    return ShortString(std::string_view(&c, 1));
}

ShortString ShortString::repeated(char c, std::size_t count)
{
    ShortString result;
    result.m_length = static_cast<std::uint8_t>(std::min(count, maxLength));
    std::memset(result.m_chars, c, result.m_length);
    return result;
}

void ShortString::truncate(std::size_t length)
{
    if (length < m_length)
        m_length = static_cast<std::uint8_t>(length);
}

ShortString ShortString::truncated(std::size_t length) const
{
    ShortString result = *this;
    result.truncate(length);
    return result;
}

ShortString ShortString::copy(std::size_t position, std::size_t count) const
{
    if (position < 1 || position > m_length)
        return {};
    return ShortString(view().substr(position - 1, count));
}

std::size_t ShortString::find(std::string_view needle) const
{
    std::size_t at = view().find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t ShortString::find(char c) const
{
    return find(std::string_view(&c, 1));
}

ShortString& ShortString::operator+=(std::string_view text)
{
    std::size_t room = maxLength - m_length;
    std::size_t taken = std::min(room, text.size());
    std::memcpy(m_chars + m_length, text.data(), taken);
    m_length = static_cast<std::uint8_t>(m_length + taken);
    return *this;
}

ShortString& ShortString::operator+=(char c)
{
    return *this += std::string_view(&c, 1);
}

} // namespace base
