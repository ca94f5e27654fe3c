#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace twotaps {

/// Sound data: interleaved signed 16-bit PCM.
struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    int channels = 2;
    std::vector<int16_t> samples;

    /// Length in seconds.
    float seconds() const {
        if (sampleRate <= 0 || channels <= 0) return 0.0f;
        return static_cast<float>(samples.size() / static_cast<size_t>(channels)) / static_cast<float>(sampleRate);
    }
};

/// Where sounds are mixed: SDL_mixer in a window, a silent stand-in when there is no device.
/// Called on the main thread only.
/// The run installs its device in the engine's service table (Services::audio()).
class AudioDevice {
public:
    using Voice = int;
    static constexpr Voice kNoVoice = -1;

    virtual ~AudioDevice() = default;
    /// Starts `clip` at `volume` (0..1); returns the voice playing it, or kNoVoice.
    virtual Voice play(std::shared_ptr<const AudioClip> clip, float volume, bool loop) = 0;
    virtual void stop(Voice voice) = 0;
    virtual void setVolume(Voice voice, float volume) = 0;
    virtual bool isPlaying(Voice voice) const = 0;
    /// Advances devices that keep their own clock (the silent one), once a frame.
    virtual void update(float unscaledSeconds) { (void)unscaledSeconds; }
    /// "sdl", "silent", ...
    virtual const char* name() const = 0;
};

/// Plays nothing but keeps time, so that "is playing" answers as it would with sound.
class SilentAudioDevice final : public AudioDevice {
public:
    Voice play(std::shared_ptr<const AudioClip> clip, float volume, bool loop) override;
    void stop(Voice voice) override;
    void setVolume(Voice voice, float volume) override;
    bool isPlaying(Voice voice) const override;
    void update(float unscaledSeconds) override;
    const char* name() const override { return "silent"; }

private:
    struct Playing {
        Voice voice;
        float remaining;
        bool loop;
    };
    std::vector<Playing> playing_;
    Voice next_ = 0;
};

}  // namespace twotaps
