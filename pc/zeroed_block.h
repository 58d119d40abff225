// A fixed block of zeroed elements taken straight from the allocator's zeroed memory. A
// block this size comes as fresh pages from the kernel, which are zero already, so the
// block costs a page only where it is written, not all of it at start as a vector's fill
// would. The elements must be ones for which all-zero bytes are the zero value.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace pc {

template<typename Element> class ZeroedBlock {
    static_assert(std::is_trivially_copyable_v<Element> && std::is_trivially_destructible_v<Element>);

public:
    explicit ZeroedBlock(std::size_t count)
        : m_elements(static_cast<Element*>(std::calloc(count, sizeof(Element))))
    {
        if (!m_elements)
            throw std::bad_alloc();
    }

    Element* data() { return m_elements.get(); }
    const Element* data() const { return m_elements.get(); }
    Element& operator[](std::size_t index) { return m_elements[index]; }
    const Element& operator[](std::size_t index) const { return m_elements[index]; }

private:
    struct Free {
        void operator()(Element* elements) const { std::free(elements); }
    };
    std::unique_ptr<Element[], Free> m_elements;
};

} // namespace pc
