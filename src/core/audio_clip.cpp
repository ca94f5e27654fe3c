/*
 * Stands in for a missing audio device, playing nothing but counting down unlooped clips so that
 * they still end on time.
 */
#include "core/audio_clip.h"

#include <algorithm>

#include "core/service.h"

namespace twotaps {

Services::Services() = default;
Services::~Services() = default;

AudioDevice& Services::audio() {
    // Looked up on each call, so a device installed later replaces the fallback.
    if (AudioDevice* installed = get<AudioDevice>()) return *installed;
    if (!silent_) silent_ = std::make_unique<SilentAudioDevice>();
    return *silent_;
}

AudioDevice::Voice SilentAudioDevice::play(std::shared_ptr<const AudioClip> clip, float, bool loop) {
    const Voice voice = next_++;
    // A null clip lasts zero seconds, so unless looped it goes at the next update.
    playing_.push_back({voice, clip ? clip->seconds() : 0.0f, loop});
    return voice;
}

void SilentAudioDevice::stop(Voice voice) {
    std::erase_if(playing_, [voice](const Playing& p) { return p.voice == voice; });
}

void SilentAudioDevice::setVolume(Voice, float) {}

bool SilentAudioDevice::isPlaying(Voice voice) const {
    return std::any_of(playing_.begin(), playing_.end(), [voice](const Playing& p) { return p.voice == voice; });
}

void SilentAudioDevice::update(float unscaledSeconds) {
    // Loops never count down; only stop() ends them.
    for (Playing& p : playing_)
        if (!p.loop) p.remaining -= unscaledSeconds;
    std::erase_if(playing_, [](const Playing& p) { return !p.loop && p.remaining <= 0.0f; });
}

}  // namespace twotaps
