#include "samples/table_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Vorn {
namespace {

// Tables taken from a region lie apart, each on a cache line, and stay whole after everyone but
// them has let go of the region; once it is full, tables come from new[] all the same.
TEST(TableMemoryTest, TablesOutliveTheRegionsOwnerAndOverflowToTheHeap) {
    constexpr std::size_t kLength = 100000;
    std::vector<TableData> tables;
    {
        const auto region = std::make_shared<TableRegion>(3 * kLength);
        for (int i = 0; i < 8; ++i) {  // more than the region holds
            tables.push_back(makeTable(kLength, region));
        }
    }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        ASSERT_NE(tables[t], nullptr);
        if (tables[t].get_deleter().region != nullptr) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tables[t].get()) % 64, 0u) << t;
        }
        for (std::size_t i = 0; i < kLength; ++i) {
            tables[t][i] = static_cast<float>(t);
        }
    }
#if defined(__linux__)
    // The region is 2 MiB, room for five of these tables: the first come from it, the last not.
    EXPECT_NE(tables.front().get_deleter().region, nullptr);
    EXPECT_EQ(tables.back().get_deleter().region, nullptr);
#endif
    for (std::size_t t = 0; t < tables.size(); ++t) {
        for (std::size_t i = 0; i < kLength; i += 997) {
            ASSERT_EQ(tables[t][i], static_cast<float>(t)) << t << " " << i;
        }
    }
}

// A table the usual way converts, and is freed the usual way.
TEST(TableMemoryTest, HeapTablesConvert) {
    TableData table = std::make_unique<float[]>(4);
    table[3] = 1.5f;
    EXPECT_EQ(table[3], 1.5f);
    EXPECT_EQ(table.get_deleter().region, nullptr);
}

}  // namespace
}  // namespace Vorn
