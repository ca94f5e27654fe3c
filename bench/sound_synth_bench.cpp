// Start-up cost of the game's sounds: synthesis on one core, and handing a clip to the mixer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/log.h"
#include "kit/assets/sound_synth.h"
#include "platform/audio/sdl_audio.h"
#include "platform/audio/wav_encoder.h"

namespace {

using namespace twotaps;

void BM_SynthSoundSet(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(app::synthSoundSet());
}
BENCHMARK(BM_SynthSoundSet)->Unit(benchmark::kMillisecond);

void BM_SynthMusic(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(app::synthMusic());
}
BENCHMARK(BM_SynthMusic)->Unit(benchmark::kMillisecond);

void BM_SynthEffects(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::synthTouch());
        benchmark::DoNotOptimize(app::synthCorrect());
        benchmark::DoNotOptimize(app::synthWrong());
        benchmark::DoNotOptimize(app::synthVictory());
        benchmark::DoNotOptimize(app::synthClick());
    }
}
BENCHMARK(BM_SynthEffects)->Unit(benchmark::kMillisecond);

void BM_EncodeWavMusic(benchmark::State& state) {
    const AudioClip music = app::synthMusic();
    for (auto _ : state) benchmark::DoNotOptimize(encodeWav(music));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * music.samples.size() * 2));
}
BENCHMARK(BM_EncodeWavMusic)->Unit(benchmark::kMillisecond);

/// The first play of a clip: WAV in memory, the mixer's load and conversion, the channel start.
/// Each round plays a fresh copy, so that nothing comes from the device's cache.
void BM_FirstPlayOfMusicOnTheDummyDriver(benchmark::State& state) {
    log::setStderrEnabled(false);
    SdlAudioOptions options;
    options.driver = "dummy";
    auto opened = SdlAudioDevice::open(options);
    if (!opened) {
        state.SkipWithError(("no dummy audio: " + opened.error()).c_str());
        return;
    }
    std::unique_ptr<SdlAudioDevice> device = std::move(*opened);
    const AudioClip music = app::synthMusic();
    for (auto _ : state) {
        state.PauseTiming();
        auto clip = std::make_shared<const AudioClip>(music);
        state.ResumeTiming();
        const AudioDevice::Voice voice = device->play(clip, 0.6f, true);
        benchmark::DoNotOptimize(voice);
        state.PauseTiming();
        device->stop(voice);
        clip.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPlayOfMusicOnTheDummyDriver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
