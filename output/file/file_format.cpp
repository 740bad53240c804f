/*
 * Maps a path's extension to the format it should be written as. lowerExtension takes the
 * lowercased text after the last dot of the final path component. fileFormatFor asks
 * encodedFormatFor, so the two always agree on which extensions count as encoded.
 */
#include "output/file/file_format.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace Vorn {

namespace {

std::string lowerExtension(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The dot is searched for only after the last slash or backslash, so "dir.v2/song" has no
    // extension and is written as WAV.
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

FileFormat fileFormatFor(std::string_view path) {
    const std::string extension = lowerExtension(path);
    // An empty extension covers "song", ".hidden" and "song." alike, since "song." yields the
    // empty text after its dot; all three are written as WAV.
    if (extension.empty() || extension == "wav") {
        return FileFormat::Wav;
    }
    return encodedFormatFor(path) ? FileFormat::Encoded : FileFormat::Unknown;
}

std::optional<EncodedFormat> encodedFormatFor(std::string_view path) {
    const std::string extension = lowerExtension(path);
    if (extension == "flac") {
        return EncodedFormat::Flac;
    }
    if (extension == "ogg" || extension == "oga") {
        return EncodedFormat::OggVorbis;
    }
    if (extension == "opus") {
        return EncodedFormat::Opus;
    }
    if (extension == "mp3") {
        return EncodedFormat::Mp3;
    }
    return std::nullopt;
}

std::string_view formatName(EncodedFormat format) {
    switch (format) {
        case EncodedFormat::Flac:
            return "FLAC";
        case EncodedFormat::OggVorbis:
            return "Ogg Vorbis";
        case EncodedFormat::Opus:
            return "Opus";
        case EncodedFormat::Mp3:
            return "MP3";
    }
    // Reached only for a value outside the enum's four, which gets an empty name.
    return "";
}

}  // namespace Vorn
