// The track's block path against its plain render: the same bits in the sums and the same state,
// over notes that start, overlap, release and die out, pan and volume changes and signed zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/filter.h"
#include "effects/reverb.h"
#include "samples/sample_bank.h"
#include "synth/sampler.h"
#include "synth/track.h"
#include "tests/allocation_counter.h"
#include "tests/lanes_widths.h"
#include "tests/synth/track_block.h"

namespace Vorn {
namespace {

using Instruments::Sampler;

// Bit comparison, so a sum that comes out -0 instead of +0 fails.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A one-shot table with both signs, so sums pass through zero.
std::unique_ptr<Sample> makeTable() {
    // The value i % 37 - 18 spans -18 to 18, and dividing by 18 gives values from -1 to 1 in a
    // 37-frame cycle. Index 18 is exactly zero.
    auto sample = std::make_unique<Sample>();
    sample->baseFrequency = 440.0f;
    sample->length = 3000;
    sample->data = std::make_unique<float[]>(sample->length);
    for (std::uint32_t i = 0; i < sample->length; ++i) {
        sample->data[i] = static_cast<float>(static_cast<std::int32_t>(i % 37) - 18) / 18.0f;
    }
    return sample;
}

// A non-sampler voice takes the virtual path; it must give the same bits as well.
class ConstantInstrument : public Instrument {
public:
    // It renders a negative value, the opposite sign of the sampler's output.
    float render() override { return gate ? -velocityGain : 0.0f; }
    // Clones go through the private copy constructor, which copies only the Instrument base.
    std::unique_ptr<Instrument> clone() const override {
        return std::unique_ptr<Instrument>(new ConstantInstrument(*this));
    }
    ConstantInstrument() = default;

private:
    ConstantInstrument(const ConstantInstrument& p) : Instrument(p) {}
};

// Two tracks fed every event together. One renders frame by frame and the other in blocks, and
// both carry a filter at slot 1.
struct TrackPair {
    Track plain;
    Track block;

    template <typename Make>
    void install(Make make) {
        plain.setInstrument(make());
        block.setInstrument(make());
        plain.setEffect(1, std::make_unique<Effects::Filter>());
        block.setEffect(1, std::make_unique<Effects::Filter>());
    }
    void set(std::uint32_t index, float value) {
        plain.setParameter(index, value);
        block.setParameter(index, value);
    }
    void noteOn(std::int32_t note, std::int32_t velocity) {
        plain.noteOn(note, velocity);
        block.noteOn(note, velocity);
    }
    void noteOff(std::int32_t note) {
        plain.noteOff(note);
        block.noteOff(note);
    }
};

// Drives both tracks through the same events, the block track in blocks of varied size down to
// a single frame, and compares every frame, starting the sums from a varied value that includes
// both zeros.
void runScript(TrackPair& pair) {
    // The start values include both zeros, a positive value and a tiny negative one. Adding into
    // -0 or +0 is where signs can differ between the two paths.
    const float starts[] = {0.0f, -0.0f, 0.25f, -1e-30f};
    std::uint32_t frame = 0;
    const Testing::StartUpWidthAfterwards restore;
    for (int step = 0; step < 400; ++step) {
        Testing::useWidthOfRound(static_cast<std::uint32_t>(step));
        switch (step % 9) {
            case 0:
                // The velocity can be 0: step 0 gives (0 * 37) % 128 = 0.
                pair.noteOn(50 + step % 24, (step * 37) % 128);
                break;
            case 2:
                pair.noteOn(62 + step % 5, step % 3 == 0 ? 0 : 90);
                break;
            case 4:
                // Case 4 comes four steps after case 0, so (step - 4) % 24 names exactly the note
                // case 0 started.
                pair.noteOff(50 + (step - 4) % 24);
                break;
            case 5:
                // Step 5 is odd and sets -0, while step 14 sets +0, so the pan alternates between
                // the two zeros.
                pair.set(Track::kPan, step % 2 == 0 ? 0.0f : -0.0f);
                break;
            case 6:
                pair.set(Track::kPan, static_cast<float>(step % 11) / 10.0f);
                break;
            case 7:
                // Steps where step % 4 is 0, such as step 16, set the volume to zero. Other steps
                // set a tiny value, such as 7e-38 at step 7.
                pair.set(Track::kVolume, step % 4 == 0 ? 0.0f : 1e-38f * step);
                break;
            case 8:
                pair.set(Track::kVolume, 0.5f);
                break;
            default:
                break;
        }
        // Every fifth step renders a single frame. The others render 7 to 66 frames.
        const std::uint32_t count = step % 5 == 0 ? 1 : 7 + (step * 13) % 60;
        float left[kMaxBlockFrames];
        float right[kMaxBlockFrames];
        // Right is offset by one in the cycle, so left and right start from different values in
        // the same frame.
        for (std::uint32_t f = 0; f < count; ++f) {
            left[f] = starts[(frame + f) % 4];
            right[f] = starts[(frame + f + 1) % 4];
        }
        // The block track renders the whole block first; then the plain track is stepped through
        // the same frames and checked against it.
        Testing::renderBlock(pair.block, count, left, right);
        for (std::uint32_t f = 0; f < count; ++f, ++frame) {
            float l = starts[frame % 4];
            float r = starts[(frame + 1) % 4];
            // render adds this frame's output into l and r.
            pair.plain.render(l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "frame " << frame;
            ASSERT_TRUE(sameBits(l, left[f]) && sameBits(r, right[f])) << "frame " << frame;
        }
        // Voice ages and current frequencies must match too, so the state that later blocks depend
        // on stays the same.
        for (std::uint32_t v = 0; v < kVoicesPerTrack; ++v) {
            ASSERT_EQ(pair.plain.voice(v).age, pair.block.voice(v).age);
            ASSERT_TRUE(sameBits(pair.plain.instrument(v)->currentFrequency,
                                 pair.block.instrument(v)->currentFrequency));
        }
    }
}

// It runs once with a one-shot table and once with a looping one.
TEST(TrackBlockPathTest, SamplerVoicesGiveTheSameBitsAsRender) {
    const std::unique_ptr<Sample> table = makeTable();
    for (const bool loop : {false, true}) {
        TrackPair pair;
        pair.install([&] {
            auto s = std::make_unique<Sampler>(table.get(), loop);
            // The short decay brings voices down to the sustain level within the script.
            s->setParameter(Instrument::kDecayTime, 0.01f);
            s->setParameter(Instrument::kSustainLevel, 0.5f);
            return s;
        });
        runScript(pair);
    }
}

// A non-sampler instrument sends the voices through the virtual render call.
TEST(TrackBlockPathTest, OtherInstrumentsGiveTheSameBitsAsRender) {
    TrackPair pair;
    pair.install([] { return std::make_unique<ConstantInstrument>(); });
    runScript(pair);
}

// Blocks of varied size, with volume, pan and the slot-0 filter's cutoff changed before every
// frame as the song's automation does, against frame-by-frame render.
TEST(TrackBlockPathTest, RenderBlockGivesTheBitsOfRenderFrameByFrame) {
    const std::unique_ptr<Sample> table = makeTable();
    for (const bool loop : {false, true}) {
        TrackPair pair;
        pair.install([&] {
            auto s = std::make_unique<Sampler>(table.get(), loop);
            s->setParameter(Instrument::kDecayTime, 0.01f);
            // With the looping table the sustain is 0, so held notes decay to silence rather than
            // playing forever.
            s->setParameter(Instrument::kSustainLevel, loop ? 0.0f : 0.5f);
            return s;
        });
        // Slot 0 gets a filter and slot 3 a reverb, in addition to the slot-1 filter from install.
        pair.plain.setEffect(0, std::make_unique<Effects::Filter>());
        pair.block.setEffect(0, std::make_unique<Effects::Filter>());
        pair.plain.setEffect(3, std::make_unique<Effects::Reverb>());
        pair.block.setEffect(3, std::make_unique<Effects::Reverb>());
        std::uint32_t frame = 0;
        // The cutoff moves every frame with a looping table, and in steps of 300 frames (so
        // that many blocks see it hold still) with the other.
        const auto automate = [loop](Track& track, std::uint32_t n) {
            // Volume runs from 0 up to 499 / 400, a little above 1, over 500 frames. Pan sweeps
            // from 0 to 1 over 300 frames.
            track.setParameter(Track::kVolume, static_cast<float>(n % 500) / 400.0f);
            track.setParameter(Track::kPan, static_cast<float>(n % 300) / 299.0f);
            // Looping: for example frame 350 gives 0.35. One-shot: frames 0 to 299 give 0, frames
            // 300 to 599 give 0.1, and so on up to 0.6, repeating every 2100 frames.
            const float cutoff = loop ? static_cast<float>(n % 700) / 1000.0f
                                      : static_cast<float>(n / 300 % 7) / 10.0f;
            track.effect(0)->setParameter(Effects::Filter::kCutoff, cutoff);
        };
        std::vector<float> left(kMaxBlockFrames);
        std::vector<float> right(kMaxBlockFrames);
        bool sounding = false;
        const Testing::StartUpWidthAfterwards restore;
        for (std::uint32_t round = 0; round < 300; ++round) {
            Testing::useWidthOfRound(round);
            switch (round % 6) {
                case 0:
                    pair.noteOn(48 + round % 30, 100);
                    break;
                case 2:
                    pair.noteOn(60, round % 4 == 0 ? 0 : 70);
                    break;
                case 3:
                    pair.noteOff(48 + (round - 3) % 30);
                    break;
                case 5:
                    pair.noteOff(60);
                    break;
                default:
                    break;
            }
            // Round 0 renders one frame; other rounds step by 53 modulo kMaxBlockFrames.
            const std::uint32_t count = 1 + (round * 53) % kMaxBlockFrames;
            // The sums the block adds to: what earlier tracks of a frame left there.
            const auto earlier = [](std::uint32_t f) {
                // The values step by 0.125 from -0.5 to 0.5. For example, f = 4 gives exactly +0.
                return 0.125f * static_cast<float>(f % 9) - 0.5f;
            };
            for (std::uint32_t f = 0; f < count; ++f) {
                left[f] = earlier(f);
                // For f = 0 the right sum starts at -earlier(4), which is -0, so the signed zero
                // also shows up here.
                right[f] = -earlier(f + 4);
            }
            // Every other block automated; the others alternate between the two forms of a
            // block that nothing changes.
            const bool automated = round % 2 == 0;
            // Only slot 0's filter cutoff changes per frame, so lastPerFrameSlot is 0.
            if (automated) {
                Testing::renderBlock(
                    pair.block, count, left.data(), right.data(),
                    [&](std::uint32_t f) { automate(pair.block, frame + f); }, 0);
            } else if (round % 4 == 1) {
                Testing::renderBlock(
                    pair.block, count, left.data(), right.data(), [](std::uint32_t) {}, -1);
            } else {
                Testing::renderBlock(pair.block, count, left.data(), right.data());
            }
            for (std::uint32_t f = 0; f < count; ++f, ++frame) {
                if (automated) {
                    // The plain track gets the same parameter changes just before rendering each
                    // frame, as beforeFrame(f) does before frame f.
                    automate(pair.plain, frame);
                }
                float l = earlier(f);
                float r = -earlier(f + 4);
                pair.plain.render(l, r);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "frame " << frame;
                // Only the left sum is checked for sound.
                sounding = sounding || l != 0.0f;
                ASSERT_TRUE(sameBits(l, left[f]) && sameBits(r, right[f])) << "frame " << frame;
            }
            for (std::uint32_t v = 0; v < kVoicesPerTrack; ++v) {
                // Only ages are compared here. Frequencies are not checked in this test.
                ASSERT_EQ(pair.plain.voice(v).age, pair.block.voice(v).age);
            }
        }
        EXPECT_TRUE(sounding);
    }
}

TEST(TrackBlockPathTest, AllocatesNothing) {
    const std::unique_ptr<Sample> table = makeTable();
    Track track;
    // A looping sampler keeps the held note sounding for all the blocks.
    track.setInstrument(std::make_unique<Sampler>(table.get(), true));
    track.noteOn(60, 100);
    float left[kMaxBlockFrames] = {};
    float right[kMaxBlockFrames] = {};
    // Counting starts here, after the track, table and note are set up.
    Testing::AllocationScope scope;
    for (int block = 0; block < 20; ++block) {
        Testing::renderBlock(track, kMaxBlockFrames, left, right);
        // The per-frame form with slot -1 changes only the track's volume before each frame.
        Testing::renderBlock(
            track, kMaxBlockFrames, left, right,
            [&](std::uint32_t f) { track.setParameter(Track::kVolume, 0.001f * f); }, -1);
    }
    EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace Vorn
