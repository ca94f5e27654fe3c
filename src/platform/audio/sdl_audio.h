#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/audio_clip.h"
#include "core/error.h"

struct Mix_Chunk;

namespace twotaps {

namespace platform {
struct MixerLibrary;
}

/// How to open the sound device.
struct SdlAudioOptions {
    /// SDL audio driver to use ("pulseaudio", "alsa", "disk", "dummy", ...). Empty lets SDL choose
    /// (SDL_AUDIODRIVER from the environment, else its own order). A named driver overrides the
    /// environment, so a headless run can insist on "dummy".
    std::string driver;
    /// Frames per second of the mix.
    int sampleRate = 44100;
    /// Frames per mixing buffer: smaller answers a tap sooner, larger survives a busy machine.
    int bufferFrames = 512;
};

/// AudioDevice on SDL2_mixer (loaded when the first device opens: platform/audio/mixer_library.h).
/// Each clip is handed to the mixer once, as a WAV built in memory,
/// and its chunk is kept while the clip lives. Voices play on mixer channels; a voice's number is
/// never reused, so a stale voice cannot stop or report a later sound on the same channel.
///
/// Volume changes glide over a few milliseconds and stop() fades out over 4 ms, both applied by a
/// per-channel effect on the audio thread, so neither a fade in steps nor a cut-off sound clicks;
/// a clip whose first sample is not silent glides in the same way. A stopped voice reports "not
/// playing" at once; its channel is reclaimed when the fade is over.
///
/// The mix keeps headroom (each voice at 70 % of its level) and a limiter after it holds its peaks
/// under -1.2 dBFS: the music and a pile-up of effects never reach full scale, where they would
/// be cut flat.
///
/// Main thread only. Destroy it before SDL_Quit: it closes the mixer and its audio subsystem.
class SdlAudioDevice final : public AudioDevice {
public:
    /// Opens SDL's audio subsystem on its own (SDL_InitSubSystem) and the mixer, 16-bit stereo.
    /// Fails, saying why, when there is no device.
    static Result<std::unique_ptr<SdlAudioDevice>> open(const SdlAudioOptions& options);
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    Voice play(std::shared_ptr<const AudioClip> clip, float volume, bool loop) override;
    void stop(Voice voice) override;
    void setVolume(Voice voice, float volume) override;
    bool isPlaying(Voice voice) const override;
    /// Frees the channels of voices whose stop fade has ended.
    void update(float unscaledSeconds) override;
    const char* name() const override { return "sdl"; }

    /// The SDL driver in use ("pulseaudio", "disk", ...).
    const std::string& driver() const { return driver_; }

    /// Voices that can sound at once.
    static constexpr int kChannels = 16;
    /// The mixer's volume of every voice, out of MIX_MAX_VOLUME (128): the mix's headroom.
    static constexpr int kVoiceVolume = 89;
    /// The share of its level at which a voice goes into the mix (89 / 128, -3.2 dB).
    static constexpr float kVoiceShare = static_cast<float>(kVoiceVolume) / 128.0f;

private:
    SdlAudioDevice() = default;

    /// Gain of one channel. The main thread sets the target; the audio thread glides `current`
    /// towards it (or to silence while stopping) in the channel's mixer effect.
    struct ChannelGain {
        std::atomic<float> target{1.0f};
        std::atomic<float> current{1.0f};
        std::atomic<bool> stopping{false};
        float glidePerFrame = 0.0f;  // set once at open, before anything plays
        float stopStepPerFrame = 0.0f;
    };
    /// The mixer effect (audio thread).
    static void applyGain(int channel, void* stream, int bytes, void* gain);
    /// The limiter after the mix (audio thread only; set up at open).
    struct Limiter {
        float gain = 1.0f;
        float releasePerFrame = 0.0f;
    };
    static void limit(void* limiter, uint8_t* stream, int bytes);

    struct CachedChunk {
        std::weak_ptr<const AudioClip> clip;
        Mix_Chunk* chunk = nullptr;
    };

    Mix_Chunk* chunkFor(const std::shared_ptr<const AudioClip>& clip);
    void dropExpiredChunks();
    int channelOf(Voice voice) const;
    int freeChannel();
    void reclaimStopped();

    const platform::MixerLibrary* mix_ = nullptr;
    std::string driver_;
    bool subsystemOpen_ = false;
    bool mixerOpen_ = false;
    std::unordered_map<const AudioClip*, CachedChunk> chunks_;
    std::array<Voice, kChannels> voices_{};
    std::array<ChannelGain, kChannels> gains_{};
    Limiter limiter_;
    Voice nextVoice_ = 0;
    bool reportedFull_ = false;
};

/// Silences every channel of the open SDL device on top of each voice's own gain (the mixer's
/// master volume), or lets them sound again; does nothing while no device is open.
void setSdlAudioMuted(bool muted);

/// The app's audio device: SDL_mixer on `options.driver` (or the system's choice) or, when that
/// cannot be opened, a SilentAudioDevice after one log line:
/// "Audio: no sound device (<reason>); the game runs silently".
[[nodiscard]] std::unique_ptr<AudioDevice> openAudioDevice(const SdlAudioOptions& options = {});

}  // namespace twotaps
