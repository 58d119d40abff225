// Little-endian fields at fixed offsets of a byte record.
//
// The BBS's records are read and written as byte arrays through these accessors, never as
// packed structs, so that their layout is exactly the one the BBS wrote, on any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/short_string.h"

namespace base {

inline std::uint8_t readU8(std::span<const std::uint8_t> record, std::size_t offset)
{
    return record[offset];
}

inline std::uint16_t readU16(std::span<const std::uint8_t> record, std::size_t offset)
{
    return static_cast<std::uint16_t>(record[offset] | record[offset + 1] << 8);
}

inline std::uint32_t readU32(std::span<const std::uint8_t> record, std::size_t offset)
{
    return static_cast<std::uint32_t>(readU16(record, offset))
        | static_cast<std::uint32_t>(readU16(record, offset + 2)) << 16;
}

inline std::int32_t readI32(std::span<const std::uint8_t> record, std::size_t offset)
{
    return static_cast<std::int32_t>(readU32(record, offset));
}

inline double readF64(std::span<const std::uint8_t> record, std::size_t offset)
{
    std::uint64_t bits = static_cast<std::uint64_t>(readU32(record, offset))
        | static_cast<std::uint64_t>(readU32(record, offset + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void writeU8(std::span<std::uint8_t> record, std::size_t offset, std::uint8_t value)
{
    record[offset] = value;
}

inline void writeU16(std::span<std::uint8_t> record, std::size_t offset, std::uint16_t value)
{
    record[offset] = static_cast<std::uint8_t>(value);
    record[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void writeU32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value)
{
    writeU16(record, offset, static_cast<std::uint16_t>(value));
    writeU16(record, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void writeI32(std::span<std::uint8_t> record, std::size_t offset, std::int32_t value)
{
    writeU32(record, offset, static_cast<std::uint32_t>(value));
}

inline void writeF64(std::span<std::uint8_t> record, std::size_t offset, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeU32(record, offset, static_cast<std::uint32_t>(bits));
    writeU32(record, offset + 4, static_cast<std::uint32_t>(bits >> 32));
}

// A counted string: the length byte and as many characters as it gives, but never more
// than `capacity` and never past the end of the record, so that a length byte the BBS
// left larger than its field cannot make a read run outside the record.
inline ShortString readCounted(
    std::span<const std::uint8_t> record, std::size_t offset, std::size_t capacity = ShortString::maxLength)
{
    std::size_t length = record[offset];
    std::size_t room = record.size() - offset - 1;
    if (length > capacity)
        length = capacity;
    if (length > room)
        length = room;
    return ShortString(std::string_view(reinterpret_cast<const char*>(record.data() + offset + 1), length));
}

// Writes the length byte and the characters, cut to `capacity`.
inline void writeCounted(
    std::span<std::uint8_t> record, std::size_t offset, std::string_view text, std::size_t capacity)
{
    std::size_t length = text.size() < capacity ? text.size() : capacity;
    record[offset] = static_cast<std::uint8_t>(length);
    std::memcpy(record.data() + offset + 1, text.data(), length);
}

} // namespace base
