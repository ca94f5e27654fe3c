#pragma once

#include <cstdint>
#include <vector>

#include "core/audio_clip.h"

namespace twotaps {

/// Encodes `clip` as a complete WAV file in memory: a 44-byte RIFF header (PCM, 16 bits, the
/// clip's rate and channels) followed by the samples, little-endian whatever the host.
/// Returns an empty buffer for a clip that no WAV can hold: no channels, a rate of 0 or less, a
/// sample count that is not a whole number of frames, or more than 4 GiB of data.
[[nodiscard]] std::vector<uint8_t> encodeWav(const AudioClip& clip);

}  // namespace twotaps
