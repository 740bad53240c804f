#include "output/device/output_choice.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vorn {
namespace {

const std::vector<DeviceOutput> kOutputs = {
    {"default", "ALSA", true},     {"pulse", "ALSA", false},
    {"pulseaudio", "ALSA", false}, {"system", "JACK Audio Connection Kit", false},
    {"system", "ALSA", false},     {"HDA Intel PCH: ALC892 Analog (hw:0,0)", "ALSA", false},
};

TEST(OutputChoiceTest, AWholeNameOrAUniquePartChoosesOneOutput) {
    struct Case {
        const char* wanted;
        std::size_t index;
    };
    const Case cases[] = {
        {"default", 0},    {"pulse", 1},  // the whole name, though "pulseaudio" holds it too
        {"pulseaudio", 2}, {"system (ALSA)", 4},  // the label tells apart two outputs of one name
        {"JACK", 3},                              // a part of the label: the only JACK output
        {"alc892", 5},                            // in any letter case
        {"hw:0,0", 5},     {"DEFAULT", 0},  // not the whole name, but the only label that holds it
    };
    for (const Case& c : cases) {
        const OutputChoice choice = chooseOutput(kOutputs, c.wanted);
        ASSERT_TRUE(choice.index.has_value()) << c.wanted << ": " << choice.problem;
        EXPECT_EQ(*choice.index, c.index) << c.wanted;
        EXPECT_EQ(choice.problem, "") << c.wanted;
    }
}

TEST(OutputChoiceTest, NoOutputOrSeveralIsOneLineSayingWhatToDo) {
    struct Case {
        const char* wanted;
        const char* problem;
    };
    const Case cases[] = {
        {"usb", "no audio output matches \"usb\"; vorn --list-devices lists them"},
        {"system",
         "\"system\" matches several audio outputs: system (JACK Audio Connection Kit), system "
         "(ALSA); name one of them"},
        {"pul",
         "\"pul\" matches several audio outputs: pulse (ALSA), pulseaudio (ALSA); name one of "
         "them"},
    };
    for (const Case& c : cases) {
        const OutputChoice choice = chooseOutput(kOutputs, c.wanted);
        EXPECT_FALSE(choice.index.has_value()) << c.wanted;
        EXPECT_EQ(choice.problem, c.problem) << c.wanted;
    }
    EXPECT_EQ(chooseOutput({}, "default").problem,
              "no audio output matches \"default\"; vorn --list-devices lists them");
}

}  // namespace
}  // namespace Vorn
