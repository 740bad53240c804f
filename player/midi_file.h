// The score as a Standard MIDI File, format 1, for musicians' tools: a tempo track, then one
// MIDI track per score track with its note-ons and note-offs at the score's own ticks (the
// division is the score's 96 ticks per beat) and the note and velocity values as stored.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "render/score.h"

namespace Vorn {

// Velocity of the note-offs, which the score does not have: the value the MIDI standard gives
// a note-off that carries no velocity of its own.
inline constexpr std::uint8_t kMidiNoteOffVelocity = 64;
// Delta times are variable-length numbers of at most four bytes of seven bits.
inline constexpr std::uint32_t kMidiLongestDeltaTicks = 0x0FFF'FFFF;

// Microseconds per beat as the song plays: a tick is a whole number of frames, so tempo 140
// plays at 140.625 beats per minute and the file follows the audio, not the nominal tempo.
std::uint32_t midiMicrosecondsPerBeat(std::int32_t tempo);

// The channel of score track t: tracks take channels 1 to 16 in turn, leaving out channel 10,
// which General MIDI players keep for drums. Returns the zero-based channel number.
std::uint8_t midiChannel(std::uint32_t track);

// The whole file. Score track t becomes MIDI track t + 1, named by its two-digit number and,
// where roles has an entry for it, its role ("07 arp"). Records of other types than note-on
// and note-off play nothing and are left out. Throws std::invalid_argument where the score
// holds what the format cannot express: events of a track further apart than
// kMidiLongestDeltaTicks, a note or velocity above 127, a tempo below 4 beats per minute, or
// 65,535 tracks or more.
std::vector<std::uint8_t> midiFileBytes(const Score& score,
                                        std::span<const std::string_view> roles);

}  // namespace Vorn
