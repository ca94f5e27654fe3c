/*
 * Hands out two shared sound sets, one synthesised and one silent, each built on first request. A
 * single once-flag decides where synthesis runs: whichever of startSoundSynthesis() and
 * synthesisedSounds() reaches it first claims it, so the work is done either on the worker or in
 * the caller, not twice.
 */
#include "kit/assets/sound_bank.h"

#include <future>
#include <mutex>
#include <string>

namespace twotaps::app {

namespace {

std::future<SoundSet>& worker() {
    static std::future<SoundSet> future;
    return future;
}

std::once_flag& workerStarted() {
    static std::once_flag flag;
    return flag;
}

std::shared_ptr<const AudioClip> silentClip(const char* name, int channels, int frames) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = name;
    clip->sampleRate = kSynthSampleRate;
    clip->channels = channels;
    // Samples are interleaved, so stereo needs two per frame: 705600 frames of music become
    // 1411200 zeros.
    clip->samples.assign(static_cast<size_t>(frames) * static_cast<size_t>(channels), 0);
    return clip;
}

}  // namespace

void startSoundSynthesis() {
    // The future is kept because discarding one from std::async would block here until synthesis
    // ended.
    std::call_once(workerStarted(), [] { worker() = std::async(std::launch::async, synthSoundSet); });
}

const SoundSet& synthesisedSounds() {
    static const SoundSet set = [] {
        // Without a worker started, the once-flag now starts nothing and synthesis runs here.
        bool started = true;
        std::call_once(workerStarted(), [&] { started = false; });
        // get() empties the future and may be called only once, which the static initialiser
        // ensures.
        return started ? worker().get() : synthSoundSet();
    }();
    return set;
}

const SoundSet& silentSounds() {
    static const SoundSet set = [] {
        SoundSet s;
        s.music = silentClip("music", 2, kClipFrames.music);
        s.touch = silentClip("touch", 1, kClipFrames.touch);
        s.correct = silentClip("correct", 1, kClipFrames.correct);
        s.wrong = silentClip("wrong", 1, kClipFrames.wrong);
        s.victory = silentClip("victory", 1, kClipFrames.victory);
        s.click = silentClip("click", 1, kClipFrames.click);
        for (auto& step : s.perfect) step = silentClip("perfect", 1, kClipFrames.perfect);
        s.gem = silentClip("gem", 1, kClipFrames.gem);
        s.boostStart = silentClip("boost", 1, kClipFrames.boostStart);
        s.boostEnd = silentClip("boost.end", 1, kClipFrames.boostEnd);
        return s;
    }();
    return set;
}

}  // namespace twotaps::app
