/*
 * Serialises a clip of 16-bit samples into one byte vector. The clip's figures are checked first,
 * the header fields are then appended in file order through the small put helpers, and the samples
 * are written behind them. An empty vector is the sign of a refused clip; a valid clip without
 * samples still gives the 44 header bytes.
 */
#include "platform/audio/wav_encoder.h"

#include <limits>

namespace twotaps {

namespace {

constexpr uint32_t kHeaderBytes = 44;

void putTag(std::vector<uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFFu));
    out.push_back(static_cast<uint8_t>(value >> 8u));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value & 0xFFFFu));
    put16(out, static_cast<uint16_t>(value >> 16u));
}

}  // namespace

std::vector<uint8_t> encodeWav(const AudioClip& clip) {
    if (clip.channels <= 0 || clip.channels > 0xFFFF || clip.sampleRate <= 0) return {};
    const auto channels = static_cast<uint32_t>(clip.channels);
    if (clip.samples.size() % channels != 0) return {};
    const uint64_t dataBytes = static_cast<uint64_t>(clip.samples.size()) * 2u;
    const uint64_t byteRate = static_cast<uint64_t>(clip.sampleRate) * channels * 2u;
    // The sums are made in 64 bits so that they cannot wrap before they are compared with the
    // 32-bit header fields. The RIFF size leaves out its own first 8 bytes: 1000 stereo frames
    // give 4000 data bytes and a size of 4036.
    if (dataBytes + kHeaderBytes - 8u > std::numeric_limits<uint32_t>::max() ||
        byteRate > std::numeric_limits<uint32_t>::max() || channels * 2u > 0xFFFFu)
        return {};

    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + dataBytes);
    putTag(out, "RIFF");
    put32(out, static_cast<uint32_t>(dataBytes + kHeaderBytes - 8u));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);  // size of the PCM format block
    put16(out, 1);   // PCM
    put16(out, static_cast<uint16_t>(channels));
    put32(out, static_cast<uint32_t>(clip.sampleRate));
    put32(out, static_cast<uint32_t>(byteRate));
    put16(out, static_cast<uint16_t>(channels * 2u));  // bytes per frame
    put16(out, 16);                                    // bits per sample
    putTag(out, "data");
    put32(out, static_cast<uint32_t>(dataBytes));
    // The vector gets its final size before the pointer is taken, so no reallocation can move the
    // bytes during the loop.
    out.resize(kHeaderBytes + dataBytes);
    uint8_t* data = out.data() + kHeaderBytes;
    for (int16_t sample : clip.samples) {
        const auto bits = static_cast<uint16_t>(sample);
        *data++ = static_cast<uint8_t>(bits & 0xFFu);
        *data++ = static_cast<uint8_t>(bits >> 8u);
    }
    return out;
}

}  // namespace twotaps
