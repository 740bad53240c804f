// What a file's name asks to be written as, by its extension in any letter case: the WAV the
// player always wrote, or one of the formats the encoder makes.
#pragma once

#include <optional>
#include <string_view>

namespace Vorn {

enum class EncodedFormat { Flac, OggVorbis, Opus, Mp3 };

enum class FileFormat {
    Wav,      // .wav, and a name without an extension, as -o always wrote
    Encoded,  // .flac, .ogg (or .oga), .opus, .mp3: see encodedFormatFor
    Unknown,  // any other extension
};
FileFormat fileFormatFor(std::string_view path);
// For FileFormat::Encoded names: which one.
std::optional<EncodedFormat> encodedFormatFor(std::string_view path);
// "FLAC", "Ogg Vorbis", "Opus", "MP3".
std::string_view formatName(EncodedFormat format);

}  // namespace Vorn
