// The heap: a fixed budget of bytes, counted in 8-byte units as the run-time library's
// heap manager rounds each block.
#include <new>

#include "pc/dos.h"

namespace pc {

namespace {

constexpr std::size_t heapGranuleBytes = 8;

std::size_t accountedSize(std::uint16_t sizeBytes)
{
    return (static_cast<std::size_t>(sizeBytes) + heapGranuleBytes - 1) / heapGranuleBytes * heapGranuleBytes;
}

} // namespace

void* Dos::getMem(std::uint16_t sizeBytes)
{
    std::size_t accounted = accountedSize(sizeBytes);
    if (sizeBytes > largestBlockBytes || accounted > memAvail())
        runtimeError(runtimeError::heapOverflow);
    // A block of no bytes still gets an address of its own, so that it can be freed.
    std::unique_ptr<std::byte[]> bytes(new (std::nothrow) std::byte[accounted == 0 ? 1 : accounted]());
    if (!bytes)
        runtimeError(runtimeError::heapOverflow);
    void* block = bytes.get();
    m_heapBlocks.emplace(block, HeapBlock { std::move(bytes), accounted });
    m_heapUsed += accounted;
    return block;
}

// The block's own size is released, whatever the caller says: a wrong size must not
// leave the budget out of step with what is really in use.
void Dos::freeMem(void* block, std::uint16_t)
{
    if (!block)
        return;
    auto found = m_heapBlocks.find(block);
    if (found == m_heapBlocks.end())
        runtimeError(runtimeError::invalidPointer);
    m_heapUsed -= found->second.accountedBytes;
    m_heapBlocks.erase(found);
}

std::size_t Dos::memAvail() const
{
    return m_config.heapBytes > m_heapUsed ? m_config.heapBytes - m_heapUsed : 0;
}

} // namespace pc
