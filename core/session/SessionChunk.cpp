#include "core/session/SessionChunk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>

std::shared_ptr<SessionChunk> SessionChunk::make(bool hugePage) {
    // Twice the size is mapped so that an aligned block lies inside it; the rest is given back.
    const auto mapped = static_cast<char *>(
        ::mmap(nullptr, 2 * kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const auto aligned =
        reinterpret_cast<char *>((address + kSize - 1) & ~std::uintptr_t(kSize - 1));
    if (aligned > mapped)
        ::munmap(mapped, size_t(aligned - mapped));
    if (aligned + kSize < mapped + 2 * kSize)
        ::munmap(aligned + kSize, size_t(mapped + 2 * kSize - (aligned + kSize)));
    // Only a hint: without transparent huge pages the block takes small pages as they fill.
    if (hugePage)
        ::madvise(aligned, size_t(kSize), MADV_HUGEPAGE);
    return std::shared_ptr<SessionChunk>(new SessionChunk(aligned));
}

SessionChunk::~SessionChunk() {
    ::munmap(m_data, size_t(kSize));
}

qsizetype SessionChunk::append(const char *bytes, qsizetype count) {
    const qsizetype taken = std::min(count, kSize - m_size);
    std::memcpy(m_data + m_size, bytes, size_t(taken));
    m_size += taken;
    return taken;
}
