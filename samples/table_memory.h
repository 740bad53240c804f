// Where start-up's tables live. A fresh process touches each new page of memory once, and each
// such first touch costs a trip into the system (some 15-20 us each in a virtual machine: the
// bank's 3 MiB in 4 KiB pages took longer than building them). So the bank takes one region
// for its tables, in 2 MiB pages where the system offers them, which fill with two trips; any
// table without room there, or any system without such pages, is allocated as before.
#pragma once

#include <cstddef>
#include <memory>

namespace Vorn {

// A region of memory from which tables take their room in turn, freed as a whole with the
// object. Not for two threads at once.
class TableRegion {
public:
    // Room for at least floatCount floats, in large pages where the system offers them;
    // none where it gives no region.
    explicit TableRegion(std::size_t floatCount);
    ~TableRegion();
    TableRegion(const TableRegion&) = delete;
    TableRegion& operator=(const TableRegion&) = delete;

    // Room for count floats, their contents unset; nullptr when the region has no room left.
    float* take(std::size_t count);

private:
    void* base = nullptr;
    std::size_t bytes = 0;
    std::size_t used = 0;
};

// A table's values: from new[], or from a region, which the tables taken from it keep until the
// last of them goes. A std::unique_ptr<float[]> converts to it.
struct TableDeleter {
    TableDeleter() = default;
    TableDeleter(std::default_delete<float[]>) {}  // NOLINT: implicit, for the conversion
    explicit TableDeleter(std::shared_ptr<TableRegion> region) : region(std::move(region)) {}

    void operator()(float* values) const {
        if (!region) {
            delete[] values;
        }
    }

    std::shared_ptr<TableRegion> region;
};

using TableData = std::unique_ptr<float[], TableDeleter>;

// Room for count floats, their contents unset: in region where it has room, otherwise new[].
TableData makeTable(std::size_t count, const std::shared_ptr<TableRegion>& region = nullptr);

}  // namespace Vorn
