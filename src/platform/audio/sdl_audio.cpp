#include "platform/audio/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "platform/audio/mixer_library.h"
#include "platform/audio/wav_encoder.h"

namespace twotaps {

namespace {

constexpr int kOutputChannels = 2;
// The mix's headroom (kVoiceVolume): the music and a few effects at once stay below full scale,
// where the mixer would cut them.
static_assert(SdlAudioDevice::kVoiceVolume <= MIX_MAX_VOLUME);
// The mix's ceiling, -1.2 dBFS: the limiter after the mix keeps the rare pile-up of several
// effects under it, taking the gain down at once and back up over kLimiterRelease seconds.
constexpr float kCeiling = 32767.0f * 0.87f;
constexpr double kLimiterRelease = 0.08;
// Volume changes settle with this time constant; a stop fades to silence over kStopSeconds.
constexpr double kGlideSeconds = 0.005;
constexpr double kStopSeconds = 0.004;
// Below this a clip's first sample is taken for silence (about -54 dBFS).
constexpr int kSilentStart = 64;
// The mixer is one per process; two devices would fight over its channels.
bool mixerInUse = false;

int16_t scaled(int16_t sample, float gain) {
    const float value = static_cast<float>(sample) * gain;
    return static_cast<int16_t>(value + (value >= 0.0f ? 0.5f : -0.5f));
}

std::string sdlError(const char* fallback) {
    const char* text = SDL_GetError();
    return text && *text ? std::string(text) : std::string(fallback);
}

}  // namespace

Result<std::unique_ptr<SdlAudioDevice>> SdlAudioDevice::open(const SdlAudioOptions& options) {
    if (mixerInUse) return fail("another SDL audio device is open");
    if (options.sampleRate <= 0 || options.bufferFrames <= 0) return fail("bad sample rate or buffer size");
    std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice());

    // The override beats SDL_AUDIODRIVER from the environment; it is dropped again at once so
    // that it does not outlive this choice.
    if (!options.driver.empty())
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, options.driver.c_str(), SDL_HINT_OVERRIDE);
    std::string missing;
    const platform::MixerLibrary* library = platform::mixerLibrary(&missing);
    if (!library) return fail(missing);
    const platform::MixerLibrary& mix = *library;
    device->mix_ = library;
    const int initialised = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!options.driver.empty()) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (initialised != 0) return fail(sdlError("audio subsystem failed"));
    device->subsystemOpen_ = true;

    // No format changes allowed: SDL converts to the hardware, and the gain effect always sees
    // 16-bit stereo.
    if (mix.openAudioDevice(options.sampleRate, AUDIO_S16SYS, kOutputChannels, options.bufferFrames, nullptr, 0) != 0)
        return fail(sdlError("mixer failed to open"));
    device->mixerOpen_ = true;
    mixerInUse = true;
    device->limiter_.releasePerFrame =
        static_cast<float>(1.0 - std::exp(-1.0 / (kLimiterRelease * options.sampleRate)));
    mix.setPostMix(&SdlAudioDevice::limit, &device->limiter_);
    mix.allocateChannels(kChannels);
    const char* driver = SDL_GetCurrentAudioDriver();
    device->driver_ = driver ? driver : "";
    const auto glide = static_cast<float>(1.0 - std::exp(-1.0 / (kGlideSeconds * options.sampleRate)));
    const auto stopStep = static_cast<float>(1.0 / (kStopSeconds * options.sampleRate));
    for (int channel = 0; channel < kChannels; ++channel) {
        device->voices_[channel] = kNoVoice;
        device->gains_[channel].glidePerFrame = glide;
        device->gains_[channel].stopStepPerFrame = stopStep;
    }
    return device;
}

SdlAudioDevice::~SdlAudioDevice() {
    if (mixerOpen_) {
        mix_->setPostMix(nullptr, nullptr);
        mix_->haltChannel(-1);
        for (auto& [key, cached] : chunks_)
            if (cached.chunk) mix_->freeChunk(cached.chunk);
        mix_->closeAudio();
        mixerInUse = false;
    }
    if (subsystemOpen_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioDevice::Voice SdlAudioDevice::play(std::shared_ptr<const AudioClip> clip, float volume, bool loop) {
    if (!clip || clip->samples.empty()) return kNoVoice;
    Mix_Chunk* chunk = chunkFor(clip);
    if (!chunk) return kNoVoice;
    const int channel = freeChannel();
    if (channel < 0) {
        if (!reportedFull_) {
            log::error("Audio: all " + std::to_string(kChannels) + " channels are busy; \"" + clip->name +
                       "\" is not played");
            reportedFull_ = true;
        }
        return kNoVoice;
    }

    ChannelGain& gain = gains_[channel];
    const float level = std::clamp(volume, 0.0f, 1.0f);
    gain.target.store(level, std::memory_order_relaxed);
    // A clip that begins away from silence (a loop cut mid-note) glides in from zero, which keeps
    // its first sample from clicking; one that begins on silence keeps its attack untouched.
    const auto loud = [](int16_t sample) { return std::abs(static_cast<int>(sample)) > kSilentStart; };
    const bool startsOnSilence = std::none_of(
        clip->samples.begin(),
        clip->samples.begin() + std::min<ptrdiff_t>(clip->channels, static_cast<ptrdiff_t>(clip->samples.size())),
        loud);
    gain.current.store(startsOnSilence ? level : 0.0f, std::memory_order_relaxed);
    gain.stopping.store(false, std::memory_order_relaxed);
    // Effects go with each play (the mixer drops them when a channel ends); registering before the
    // play means even the first buffer is at the right level. Registering takes the audio lock,
    // which also publishes the gain set above to the audio thread.
    mix_->unregisterAllEffects(channel);
    mix_->volume(channel, kVoiceVolume);
    if (mix_->registerEffect(channel, &SdlAudioDevice::applyGain, nullptr, &gain) == 0 ||
        mix_->playChannel(channel, chunk, loop ? -1 : 0) < 0) {
        log::error("Audio: \"" + clip->name + "\" cannot be played (" + sdlError("mixer error") + ")");
        mix_->unregisterAllEffects(channel);
        return kNoVoice;
    }
    const Voice voice = nextVoice_;
    nextVoice_ = nextVoice_ == INT_MAX ? 0 : nextVoice_ + 1;
    voices_[channel] = voice;
    return voice;
}

void SdlAudioDevice::stop(Voice voice) {
    const int channel = channelOf(voice);
    if (channel < 0) return;
    gains_[channel].stopping.store(true, std::memory_order_relaxed);
    voices_[channel] = kNoVoice;
}

void SdlAudioDevice::setVolume(Voice voice, float volume) {
    const int channel = channelOf(voice);
    if (channel < 0) return;
    gains_[channel].target.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

bool SdlAudioDevice::isPlaying(Voice voice) const {
    const int channel = channelOf(voice);
    return channel >= 0 && mix_->playing(channel) != 0;
}

void SdlAudioDevice::update(float) { reclaimStopped(); }

Mix_Chunk* SdlAudioDevice::chunkFor(const std::shared_ptr<const AudioClip>& clip) {
    if (auto found = chunks_.find(clip.get()); found != chunks_.end()) {
        // A live clip at this address is the one cached; an expired entry is a dead clip whose
        // address has been reused.
        if (!found->second.clip.expired()) return found->second.chunk;
        if (found->second.chunk) mix_->freeChunk(found->second.chunk);
        chunks_.erase(found);
    }
    dropExpiredChunks();

    Mix_Chunk* chunk = nullptr;
    const std::vector<uint8_t> wav = encodeWav(*clip);
    if (wav.empty() || wav.size() > static_cast<size_t>(INT_MAX)) {
        log::error("Audio: \"" + clip->name + "\" is not playable PCM (" + std::to_string(clip->channels) +
                   " channels, " + std::to_string(clip->sampleRate) + " Hz, " + std::to_string(clip->samples.size()) +
                   " samples)");
    } else if (SDL_RWops* source = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()))) {
        chunk = mix_->loadWavRw(source, 1);  // the mixer converts and copies: `wav` may go afterwards
        if (!chunk) log::error("Audio: \"" + clip->name + "\" cannot be loaded (" + sdlError("mixer error") + ")");
    } else {
        log::error("Audio: \"" + clip->name + "\" cannot be loaded (" + sdlError("no memory") + ")");
    }
    // A clip that failed is remembered too, so that it is reported once, not at every play.
    chunks_[clip.get()] = CachedChunk{clip, chunk};
    return chunk;
}

void SdlAudioDevice::dropExpiredChunks() {
    for (auto entry = chunks_.begin(); entry != chunks_.end();) {
        if (entry->second.clip.expired()) {
            if (entry->second.chunk) mix_->freeChunk(entry->second.chunk);  // halts channels still playing it
            entry = chunks_.erase(entry);
        } else {
            ++entry;
        }
    }
}

int SdlAudioDevice::channelOf(Voice voice) const {
    if (voice == kNoVoice) return -1;
    for (int channel = 0; channel < kChannels; ++channel)
        if (voices_[channel] == voice) return channel;
    return -1;
}

int SdlAudioDevice::freeChannel() {
    reclaimStopped();
    for (int channel = 0; channel < kChannels; ++channel)
        if (!gains_[channel].stopping.load(std::memory_order_relaxed) && mix_->playing(channel) == 0) return channel;
    // Every channel busy: a voice still fading out gives way first, cut short.
    for (int channel = 0; channel < kChannels; ++channel) {
        if (gains_[channel].stopping.load(std::memory_order_relaxed)) {
            mix_->haltChannel(channel);
            gains_[channel].stopping.store(false, std::memory_order_relaxed);
            return channel;
        }
    }
    return -1;
}

void SdlAudioDevice::reclaimStopped() {
    for (int channel = 0; channel < kChannels; ++channel) {
        ChannelGain& gain = gains_[channel];
        if (!gain.stopping.load(std::memory_order_relaxed)) continue;
        if (gain.current.load(std::memory_order_relaxed) <= 0.0f || mix_->playing(channel) == 0) {
            mix_->haltChannel(channel);
            gain.stopping.store(false, std::memory_order_relaxed);
        }
    }
}

void SdlAudioDevice::limit(void* data, uint8_t* stream, int bytes) {
    Limiter& limiter = *static_cast<Limiter*>(data);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int frames = bytes / static_cast<int>(sizeof(int16_t) * kOutputChannels);
    float gain = limiter.gain;
    for (int f = 0; f < frames; ++f) {
        int16_t* frame = samples + f * kOutputChannels;
        const float peak =
            static_cast<float>(std::max(std::abs(static_cast<int>(frame[0])), std::abs(static_cast<int>(frame[1]))));
        if (peak * gain > kCeiling)
            gain = kCeiling / peak;
        else
            gain += (1.0f - gain) * limiter.releasePerFrame;
        if (gain >= 1.0f) continue;
        for (int c = 0; c < kOutputChannels; ++c)
            frame[c] = static_cast<int16_t>(std::lround(static_cast<float>(frame[c]) * gain));
    }
    limiter.gain = gain;
}

void SdlAudioDevice::applyGain(int, void* stream, int bytes, void* data) {
    ChannelGain& gain = *static_cast<ChannelGain*>(data);
    auto* samples = static_cast<int16_t*>(stream);
    const int frames = bytes / static_cast<int>(sizeof(int16_t) * kOutputChannels);
    const bool stopping = gain.stopping.load(std::memory_order_relaxed);
    const float target = stopping ? 0.0f : gain.target.load(std::memory_order_relaxed);
    float current = gain.current.load(std::memory_order_relaxed);
    if (current == target) {
        if (current >= 1.0f) return;
        if (current <= 0.0f) {
            std::memset(stream, 0, static_cast<size_t>(bytes));
            return;
        }
        for (int i = 0; i < frames * kOutputChannels; ++i) samples[i] = scaled(samples[i], current);
        return;
    }
    for (int frame = 0; frame < frames; ++frame) {
        if (stopping) {
            current = std::max(0.0f, current - gain.stopStepPerFrame);
        } else {
            current += (target - current) * gain.glidePerFrame;
            if (std::abs(target - current) < 1e-4f) current = target;
        }
        for (int c = 0; c < kOutputChannels; ++c) {
            int16_t& sample = samples[frame * kOutputChannels + c];
            sample = scaled(sample, current);
        }
    }
    gain.current.store(current, std::memory_order_relaxed);
}

void setSdlAudioMuted(bool muted) {
    if (!mixerInUse) return;
    if (const platform::MixerLibrary* mix = platform::mixerLibrary()) mix->masterVolume(muted ? 0 : MIX_MAX_VOLUME);
}

std::unique_ptr<AudioDevice> openAudioDevice(const SdlAudioOptions& options) {
    Result<std::unique_ptr<SdlAudioDevice>> device = SdlAudioDevice::open(options);
    if (device) return std::move(*device);
    log::info("Audio: no sound device (" + device.error() + "); the game runs silently");
    return std::make_unique<SilentAudioDevice>();
}

}  // namespace twotaps
