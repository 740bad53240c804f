#include "samples/table_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Vorn {

namespace {

// The large pages the system may back an advised region with, and the alignment each table
// gets: a cache line.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
constexpr std::size_t kTableAlignmentBytes = 64;

std::size_t roundUp(std::size_t value, std::size_t step) {
    return (value + step - 1) / step * step;
}

}  // namespace

TableRegion::TableRegion(std::size_t floatCount) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t wanted = roundUp(floatCount * sizeof(float), kLargePageBytes);
    // Mapped a large page longer than wanted, to cut out a run that starts on a large page's
    // boundary; what lies before and after it goes back.
    const std::size_t mapped = wanted + kLargePageBytes;
    void* start =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        return;
    }
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = roundUp(first, kLargePageBytes);
    if (aligned > first) {
        ::munmap(start, aligned - first);
    }
    const std::uintptr_t end = aligned + wanted;
    if (first + mapped > end) {
        ::munmap(reinterpret_cast<void*>(end), first + mapped - end);
    }
    base = reinterpret_cast<void*>(aligned);
    bytes = wanted;
    // Only advice: where the system declines, the region is ordinary memory.
    ::madvise(base, bytes, MADV_HUGEPAGE);
#else
    (void)floatCount;
#endif
}

TableRegion::~TableRegion() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (base != nullptr) {
        ::munmap(base, bytes);
    }
#endif
}

float* TableRegion::take(std::size_t count) {
    const std::size_t size = roundUp(count * sizeof(float), kTableAlignmentBytes);
    if (base == nullptr || size > bytes - used) {
        return nullptr;
    }
    float* room = reinterpret_cast<float*>(static_cast<char*>(base) + used);
    used += size;
    return room;
}

TableData makeTable(std::size_t count, const std::shared_ptr<TableRegion>& region) {
    if (region) {
        if (float* room = region->take(count)) {
            return TableData(room, TableDeleter(region));
        }
    }
    return TableData(new float[count]);
}

}  // namespace Vorn
