// The encoder of a build without libsndfile (the cross builds): every format but WAV is refused.
#include "output/file/sound_file_encoder.h"

namespace Vorn {

struct SoundFileEncoder::Handle {};

SoundFileEncoder::SoundFileEncoder() : handle(std::make_unique<Handle>()) {}

SoundFileEncoder::~SoundFileEncoder() = default;

bool SoundFileEncoder::open(int, EncodedFormat encoded, const SoundTags&, std::string& error) {
    error = "this build of vorn writes WAV files only, not " + std::string(formatName(encoded));
    return false;
}

bool SoundFileEncoder::writeFloats(std::span<const float>, std::string& error) {
    error = "not open";
    return false;
}

bool SoundFileEncoder::write(std::span<const float>, std::string& error) {
    error = "not open";
    return false;
}

bool SoundFileEncoder::finish(std::string& error) {
    error = "not open";
    return false;
}

}  // namespace Vorn
