/*
 * Holds one device voice at a time, stopping it before starting another.
 */
#include "core/audio_source.h"

#include <algorithm>

#include "core/engine.h"

namespace twotaps {

void AudioSource::setVolume(float volume) {
    // Stored unclamped: 1.5 reads back as 1.5 but plays at 1.
    volume_ = volume;
    if (voice_ != AudioDevice::kNoVoice) engine().audio().setVolume(voice_, std::clamp(volume_, 0.0f, 1.0f));
}

void AudioSource::play() {
    if (!clip) return;
    stop();
    voice_ = engine().audio().play(clip, std::clamp(volume_, 0.0f, 1.0f), loop);
}

void AudioSource::stop() {
    if (voice_ == AudioDevice::kNoVoice) return;
    engine().audio().stop(voice_);
    voice_ = AudioDevice::kNoVoice;
}

// voice_ stays set after a clip ends by itself, so the device decides.
bool AudioSource::isPlaying() const { return voice_ != AudioDevice::kNoVoice && engine().audio().isPlaying(voice_); }

}  // namespace twotaps
