// The tables built at start-up, as this build's C library makes them: the basic waveforms and
// the pad (sin, cos, exp, pow at start-up), and the stored sounds after decoding. Built for each
// target and run natively or under its emulator, it shows where a maths library rounds
// differently:
//   table_sums                 one line per table: id, length, FNV-1a of its floats' bits
//   table_sums --dump FILE     writes every table's floats to FILE
//   table_sums --against FILE  compares this build's tables with a dump made elsewhere: per
//                              table, the values that differ and the largest difference
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "samples/random.h"
#include "samples/sample_bank.h"
#include "song/stored_sounds.h"

namespace {

struct Table {
    std::int32_t id = 0;
    std::vector<float> values;
};

// In the order of the bank, newest first: the stored sounds, then the computed tables.
std::vector<Table> buildTables() {
    Vorn::Random random;
    Vorn::SampleBank bank(random);
    Vorn::loadDeltaSamples(bank);
    std::vector<Table> tables;
    for (const Vorn::SampleBankEntry* entry = bank.first(); entry != nullptr;
         entry = entry->next.get()) {
        const Vorn::Sample& sample = *entry->sample;
        tables.push_back({entry->id, {sample.data.get(), sample.data.get() + sample.length}});
    }
    return tables;
}

std::uint64_t fnv1a(const std::vector<float>& values) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const float value : values) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int byte = 0; byte < 4; ++byte) {
            hash = (hash ^ ((bits >> (8 * byte)) & 0xFFu)) * 1099511628211ull;
        }
    }
    return hash;
}

// The dump: per table its id and length as 32-bit words, then its floats' bits, little-endian.
void putWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
    for (int byte = 0; byte < 4; ++byte) {
        bytes.push_back(static_cast<std::uint8_t>(word >> (8 * byte)));
    }
}

std::uint32_t getWord(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

int dump(const std::vector<Table>& tables, const char* path) {
    std::vector<std::uint8_t> bytes;
    for (const Table& table : tables) {
        putWord(bytes, static_cast<std::uint32_t>(table.id));
        putWord(bytes, static_cast<std::uint32_t>(table.values.size()));
        for (const float value : table.values) {
            putWord(bytes, std::bit_cast<std::uint32_t>(value));
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "table_sums: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// Floats apart in units in the last place: their distance on the number line of floats, where
// consecutive floats of one sign differ by one.
std::int64_t ulpsApart(float a, float b) {
    const auto ordered = [](float x) {
        const auto bits = static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(x));
        return bits < 0x80000000ll ? bits : 0x80000000ll - bits;
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

int compare(const std::vector<Table>& tables, const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (!in.eof() && !in) {
        std::fprintf(stderr, "table_sums: cannot read %s\n", path);
        return 1;
    }
    std::size_t at = 0;
    bool same = true;
    for (const Table& table : tables) {
        if (at + 8 > bytes.size()) {
            std::fprintf(stderr, "table_sums: %s ends before table %d\n", path, table.id);
            return 1;
        }
        const auto id = static_cast<std::int32_t>(getWord(bytes, at));
        const std::uint32_t length = getWord(bytes, at + 4);
        at += 8;
        if (id != table.id || length != table.values.size() ||
            at + std::size_t{length} * 4 > bytes.size()) {
            std::fprintf(stderr, "table_sums: %s holds table %d of %u values where %d is due\n",
                         path, id, length, table.id);
            return 1;
        }
        std::uint32_t differing = 0;
        double largest = 0.0;
        std::int64_t largestUlps = 0;
        std::uint32_t firstAt = 0;
        for (std::uint32_t i = 0; i < length; ++i, at += 4) {
            const float theirs = std::bit_cast<float>(getWord(bytes, at));
            const float ours = table.values[i];
            if (std::bit_cast<std::uint32_t>(theirs) == std::bit_cast<std::uint32_t>(ours)) {
                continue;
            }
            firstAt = differing == 0 ? i : firstAt;
            ++differing;
            largest = std::max(largest,
                               std::fabs(static_cast<double>(ours) - static_cast<double>(theirs)));
            largestUlps = std::max(largestUlps, ulpsApart(ours, theirs));
        }
        same = same && differing == 0;
        if (differing == 0) {
            std::printf("%3d  %6u values  same\n", table.id, length);
        } else {
            std::printf(
                "%3d  %6u values  %u differ (first at %u), largest difference %.9g (%lld ulp)\n",
                table.id, length, differing, firstAt, largest, static_cast<long long>(largestUlps));
        }
    }
    return same ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Table> tables = buildTables();
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) {
        return dump(tables, argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--against") == 0) {
        return compare(tables, argv[2]);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: table_sums [--dump FILE | --against FILE]\n");
        return 2;
    }
    for (const Table& table : tables) {
        std::printf("%3d  %6zu values  %016llx\n", table.id, table.values.size(),
                    static_cast<unsigned long long>(fnv1a(table.values)));
    }
    return 0;
}
