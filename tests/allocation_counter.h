// Counts the heap allocations made on this thread through operator new, so a test can show
// that an audio path allocates nothing.
#pragma once

#include <cstddef>

namespace Vorn::Testing {

std::size_t allocationCount();

// Allocations made while the scope is alive.
class AllocationScope {
public:
    AllocationScope() : start(allocationCount()) {}
    std::size_t allocations() const { return allocationCount() - start; }

private:
    std::size_t start;
};

}  // namespace Vorn::Testing
