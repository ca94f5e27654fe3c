#pragma once

#include <memory>

#include "core/audio_clip.h"
#include "core/component.h"

namespace twotaps {

/// Plays one clip at a time on the app's audio device.
class AudioSource final : public Component {
public:
    std::shared_ptr<const AudioClip> clip;
    bool loop = false;

    /// 0..1; applies at once to a clip that is playing.
    float volume() const { return volume_; }
    void setVolume(float volume);
    /// Starts the clip from its beginning (a clip that is playing restarts).
    void play();
    void stop();
    bool isPlaying() const;

protected:
    void onDestroy() override { stop(); }

private:
    float volume_ = 1.0f;
    AudioDevice::Voice voice_ = AudioDevice::kNoVoice;
};

}  // namespace twotaps
