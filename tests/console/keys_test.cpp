#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vorn {
namespace {

std::vector<Key> decode(const std::string& bytes) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const char byte : bytes) {
        if (const std::optional<Key> key = decoder.feed(byte)) {
            keys.push_back(*key);
        }
    }
    return keys;
}

TEST(KeysTest, BytesAndSequencesBecomeKeys) {
    struct Case {
        std::string bytes;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"", {}},
        {"qQ", {Key::Quit, Key::Quit}},
        {" ", {Key::Pause}},
        {"hjkl", {Key::BackLong, Key::BackShort, Key::ForwardShort, Key::ForwardLong}},
        {"-3", {Key::GainDown, Key::GainDown}},
        {"+=4", {Key::GainUp, Key::GainUp, Key::GainUp}},
        {"xyzHJKL\n\r\t0", {}},
        // Arrows as terminals send them: plain, in application mode, with a modifier.
        {"\x1b[C\x1b[D", {Key::ForwardLong, Key::BackLong}},
        {"\x1bOC\x1bOD", {Key::ForwardLong, Key::BackLong}},
        {"\x1b[1;5C", {Key::ForwardLong}},
        // Up, down, function keys and the like are no key of ours, and end cleanly.
        {"\x1b[A\x1b[B\x1b[15~\x1bOPq", {Key::Quit}},
        // A lone escape does not swallow the key after it, nor does a doubled one.
        {"\x1bq", {Key::Quit}},
        {"\x1b\x1b[C", {Key::ForwardLong}},
        // The letters of a sequence are not keys of their own.
        {"\x1b[1;3D h", {Key::BackLong, Key::Pause, Key::BackLong}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
    }
}

// A sequence split between two reads still makes one key.
TEST(KeysTest, SequencesSurviveSplitReads) {
    KeyDecoder decoder;
    EXPECT_EQ(decoder.feed('\x1b'), std::nullopt);
    EXPECT_EQ(decoder.feed('['), std::nullopt);
    EXPECT_EQ(decoder.feed('D'), Key::BackLong);
    EXPECT_EQ(decoder.feed('D'), std::nullopt);  // plain D is nothing
}

}  // namespace
}  // namespace Vorn
