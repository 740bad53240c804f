/*
 * Checks the WAV building blocks: the header for a declared frame count in 16-bit PCM and 32-bit
 * float, the capped data size field, and the float-to-16-bit conversion. It also checks the sample
 * writer, which batches converted bytes into 64 KiB sends to a callback, and the text describing
 * how much audio is held. The writer takes write calls and empties on flush; once a send fails, it
 * returns false without sending again.
 */
#include "output/wav_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace Vorn {
namespace {

TEST(WavFormatTest, HeaderForTheDeclaredSize) {
    // 165 s of 16-bit stereo: 7,276,500 frames, 29,106,000 bytes.
    const std::vector<std::uint8_t> expected = {
        0x52, 0x49, 0x46, 0x46, 0x74, 0x1F, 0xBC, 0x01, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
        0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x50, 0x1F, 0xBC, 0x01};
    EXPECT_EQ(wavHeader(WavEncoding::Pcm16, 7'276'500), expected);
    // The size reported without building a header must match what wavHeader builds: 44 bytes here
    // against 58 for Float32 below.
    EXPECT_EQ(wavHeaderBytes(WavEncoding::Pcm16), expected.size());
}

TEST(WavFormatTest, FloatHeaderForTheDeclaredSize) {
    // Format 3 with an empty extension, then the fact chunk with the frame count: 3 frames.
    const std::vector<std::uint8_t> expected = {
        0x52, 0x49, 0x46, 0x46, 0x4A, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x12, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x20, 0x62,
        0x05, 0x00, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x66, 0x61, 0x63, 0x74, 0x04, 0x00, 0x00,
        0x00, 0x03, 0x00, 0x00, 0x00, 0x64, 0x61, 0x74, 0x61, 0x18, 0x00, 0x00, 0x00};
    EXPECT_EQ(wavHeader(WavEncoding::Float32, 3), expected);
    EXPECT_EQ(wavHeaderBytes(WavEncoding::Float32), expected.size());
}

TEST(WavFormatTest, SizeFieldsStopAtWhatTheyCanState) {
    struct Case {
        WavEncoding encoding;
        std::uint64_t frames;
        std::uint32_t dataSize;
    };
    const Case cases[] = {
        {WavEncoding::Pcm16, 6'311'396, 25'245'584},  // the song
        {WavEncoding::Float32, 6'311'396, 50'491'168},
        {WavEncoding::Pcm16, std::uint64_t{1} << 31, 0xFFFF'FFDB},  // 2^33 bytes
        {WavEncoding::Float32, std::uint64_t{1} << 30, 0xFFFF'FFCD},
    };
    for (const Case& c : cases) {
        // At 4 bytes a PCM frame and 8 a float frame, 6,311,396 frames give the exact sizes. 2^31
        // PCM frames are 2^33 bytes, which modulo 2^32 would state 0, so the field holds a capped
        // value instead.
        EXPECT_EQ(wavDataSizeField(c.encoding, c.frames), c.dataSize) << c.frames;
        const auto header = wavHeader(c.encoding, c.frames);
        // The data chunk's size is the last four bytes of both headers.
        const std::size_t data = header.size() - 4;
        // Read low byte first. The top byte is cast first because a uint8_t promotes to int, and
        // shifting 0xFF left by 24 would overflow it.
        const std::uint32_t stated = header[data] | header[data + 1] << 8 | header[data + 2] << 16 |
                                     static_cast<std::uint32_t>(header[data + 3]) << 24;
        EXPECT_EQ(stated, c.dataSize) << c.frames;
    }
}

TEST(WavFormatTest, SampleConversion) {
    struct Case {
        float sample;
        std::uint16_t bits;  // as written, low byte first
    };
    // Scaling is by 32767 and toward zero: 0.99999 gives 32766.67, written 0x7FFE, and 3.0519e-05
    // gives just over 1. Out-of-range values and infinities clamp to ±32767, so 0x8000 never
    // appears, and NaN becomes 0.
    const Case cases[] = {
        {1.0f, 0x7FFF},
        {-1.0f, 0x8001},
        {2.5f, 0x7FFF},
        {-7.0f, 0x8001},
        {0.5f, 0x3FFF},
        {-0.5f, 0xC001},
        {0.00001f, 0x0000},
        {-0.00001f, 0x0000},
        {0.0f, 0x0000},
        {-0.0f, 0x0000},
        {0.99999f, 0x7FFE},
        {3.0518e-05f, 0x0000},
        {3.0519e-05f, 0x0001},
        {std::numeric_limits<float>::quiet_NaN(), 0x0000},
        {std::numeric_limits<float>::infinity(), 0x7FFF},
        {-std::numeric_limits<float>::infinity(), 0x8001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::uint16_t>(toPcm16(c.sample)), c.bits) << c.sample;
    }
}

// The writer hands on whole buffers of 64 KiB as they fill, and the rest when flushed; the bytes
// are the samples in order, in the encoding.
TEST(WavFormatTest, WriterSendsLargeWritesInOrder) {
    for (const WavEncoding encoding : {WavEncoding::Pcm16, WavEncoding::Float32}) {
        std::vector<std::size_t> sizes;
        std::vector<std::uint8_t> sent;
        WavSampleWriter writer(encoding, [&](std::span<const std::uint8_t> bytes) {
            sizes.push_back(bytes.size());
            sent.insert(sent.end(), bytes.begin(), bytes.end());
            return true;
        });
        std::vector<float> block;
        for (int i = 0; i < 392; ++i) {
            block.push_back(static_cast<float>(i) / 400.0f - 0.5f);
        }
        // At 2 bytes a sample, 78,400 samples are 156,800 bytes: two full 65,536-byte sends, then
        // 25,728 at flush. At 4 bytes a sample it is four full sends, then 51,456.
        constexpr std::uint32_t kBlocks = 200;  // 78,400 samples: more than a buffer holds
        for (std::uint32_t b = 0; b < kBlocks; ++b) {
            ASSERT_TRUE(writer.write(block));
        }
        ASSERT_TRUE(writer.flush());
        // A frame holds two channels, so half its bytes are one sample.
        const std::size_t sampleBytes = wavBytesPerFrame(encoding) / 2;
        EXPECT_EQ(writer.samplesTaken(), kBlocks * block.size());
        ASSERT_EQ(sent.size(), kBlocks * block.size() * sampleBytes);
        ASSERT_GE(sizes.size(), 2u);
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i], 64u * 1024u);
        }
        for (std::size_t i = 0; i < sent.size() / sampleBytes; ++i) {
            const float sample = block[i % block.size()];
            std::uint32_t expected = 0;
            if (encoding == WavEncoding::Pcm16) {
                expected = static_cast<std::uint16_t>(toPcm16(sample));
            } else {
                std::memcpy(&expected, &sample, 4);
            }
            std::uint32_t got = 0;
            for (std::size_t k = 0; k < sampleBytes; ++k) {
                got |= static_cast<std::uint32_t>(sent[i * sampleBytes + k]) << (8 * k);
            }
            ASSERT_EQ(got, expected) << "sample " << i;
        }
    }
}

TEST(WavFormatTest, WriterTakesNothingOnceASendFailed) {
    int sends = 0;
    WavSampleWriter writer(WavEncoding::Pcm16, [&](std::span<const std::uint8_t>) {
        ++sends;
        return false;
    });
    // 40,000 samples at 2 bytes are 80,000 bytes, so the first write fills a 64 KiB buffer and
    // sends it. After that refusal, neither write nor flush calls send again.
    const std::vector<float> block(40'000, 0.25f);  // more than a buffer: the send fails
    EXPECT_FALSE(writer.write(block));
    EXPECT_FALSE(writer.write(block));
    EXPECT_FALSE(writer.flush());
    EXPECT_EQ(sends, 1);
}

TEST(WavFormatTest, DescribesWhatIsHeld) {
    // At 44,100 frames a second, 1,640,961 frames are 37.2100 s, shown to two places.
    EXPECT_EQ(describeWavHeld(1'640'961), "the first 37.21 s (1640961 frames)");
    EXPECT_EQ(describeWavHeld(0), "the first 0.00 s (0 frames)");
}

}  // namespace
}  // namespace Vorn
