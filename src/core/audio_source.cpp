/*
 * Remembers the one voice a source has started and forwards volume, stop and playing queries to
 * the current device while it holds one.
 */
#include "core/audio_source.h"

#include <algorithm>

namespace twotaps {

void AudioSource::setVolume(float volume) {
    volume_ = volume;
    if (voice_ != AudioDevice::kNoVoice) AudioDevice::current().setVolume(voice_, std::clamp(volume_, 0.0f, 1.0f));
}

void AudioSource::play() {
    if (!clip) return;
    // The old voice must stop first: its id is overwritten next.
    stop();
    voice_ = AudioDevice::current().play(clip, std::clamp(volume_, 0.0f, 1.0f), loop);
}

void AudioSource::stop() {
    if (voice_ == AudioDevice::kNoVoice) return;
    AudioDevice::current().stop(voice_);
    voice_ = AudioDevice::kNoVoice;
}

bool AudioSource::isPlaying() const {
    return voice_ != AudioDevice::kNoVoice && AudioDevice::current().isPlaying(voice_);
}

}  // namespace twotaps
