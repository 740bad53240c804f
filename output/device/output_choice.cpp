/*
 * Resolves a name the user gave against the device's outputs: exact matches on name or label
 * first, else case-insensitive substrings of the label; anything but a single match becomes a
 * one-line problem.
 */
#include "output/device/output_choice.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace Vorn {

namespace {

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

OutputChoice chooseOutput(std::span<const DeviceOutput> outputs, std::string_view wanted) {
    std::vector<std::size_t> exact;
    std::vector<std::size_t> partial;
    const std::string part = lowered(wanted);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string label = outputs[i].label();
        // The exact comparison keeps letter case; only the substring test lowers both sides.
        if (outputs[i].name == wanted || label == wanted) {
            exact.push_back(i);
        } else if (!part.empty() && lowered(label).find(part) != std::string::npos) {
            partial.push_back(i);
        }
    }
    // A whole name wins over names that merely hold it: "pulse" is not also "pulseaudio".
    const std::vector<std::size_t>& found = exact.empty() ? partial : exact;
    const std::string quoted = "\"" + std::string(wanted) + "\"";
    if (found.size() == 1) {
        return {.index = found.front()};
    }
    if (found.empty()) {
        return {.problem =
                    "no audio output matches " + quoted + "; vorn --list-devices lists them"};
    }
    // With several matches, each of their labels is listed, separated by commas.
    std::string names;
    for (const std::size_t i : found) {
        names += (names.empty() ? "" : ", ") + outputs[i].label();
    }
    return {.problem = quoted + " matches several audio outputs: " + names + "; name one of them"};
}

}  // namespace Vorn
