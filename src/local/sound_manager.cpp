/*
 * Gates the scene's audio sources by two switches, one for effects and one for music, and traces
 * what starts and stops. PlayBGM starts the track, FadeOutBGM lowers it in a sequence until it
 * stops, and the mute pair cuts it off and brings it back. They share musicSilencedByMute_: the
 * mute sets it when it stops a playing track, and a later start or fade-out clears it, so unmuting
 * does not revive music that had ended by itself.
 */
#include "local/sound_manager.h"

#include <algorithm>
#include <string>

#include "core/hooks.h"
#include "core/log.h"
#include "core/trace.h"

namespace twotaps {

namespace {

void traceSound(const char* name) { TraceEvent("sound").add("name", name); }

}  // namespace

void SoundManager::PlayBGM() {
    if (!isPlayBGM) return;
    musicSilencedByMute_ = false;
    AudioSource* music = BGM.get();
    if (!music) return logUnsetField("SoundManager", object(), "BGM");
    // The fades are the only sequences this component runs.
    stopAllSequences();
    music->setVolume(kMusicVolume);
    music->play();
    traceSound("music.play");
}

void SoundManager::FadeOutBGM() {
    // A game over while muted: the music the mute stopped does not come back for the score panel.
    musicSilencedByMute_ = false;
    // Muting turns this switch off, so the flag has to be cleared above this return to be cleared
    // at all in a muted game.
    if (!isPlayBGM) return;
    if (!BGM) return logUnsetField("SoundManager", object(), "BGM");
    traceSound("music.fade");
    startSequence(FadeOutSound(BGM));
}

// Looks the source up again after each wait, so a source destroyed during the fade ends the loop.
// From 0.6 the volume goes to 0.54, 0.48 and so on; the stop comes on the pass that finds it no
// longer above zero, one wait after the last step.
Sequence SoundManager::FadeOutSound(Ref<AudioSource> _audio) {
    while (AudioSource* audio = _audio.get()) {
        if (!(audio->volume() > 0.0f)) {
            audio->stop();
            traceSound("music.stop");
            co_return;
        }
        audio->setVolume(audio->volume() + kFadeStep);
        co_await WaitSeconds{kFadeStepSeconds};
    }
}

// The switch is tested first, so an unset source is reported only while effects are on; `field`
// names it in that report.
void SoundManager::playEffect(const Ref<AudioSource>& source, const char* traceName, const char* field) {
    if (!isPlaySFX) return;
    AudioSource* effect = source.get();
    if (!effect) return logUnsetField("SoundManager", object(), field);
    effect->play();
    traceSound(traceName);
}

void SoundManager::PlayTouchSound() { playEffect(TouchSound, "touch", "TouchSound"); }
void SoundManager::PlayCorrectSound() { playEffect(CorrectSound, "correct", "CorrectSound"); }
void SoundManager::PlayWrongSound() { playEffect(WrongSound, "wrong", "WrongSound"); }
void SoundManager::PlayVictorySound() { playEffect(VictorySound, "victory", "VictorySound"); }
void SoundManager::PlayClickSound() { playEffect(ButtonClickSound, "click", "ButtonClickSound"); }

namespace {

/// Plays an optional effect: nothing when the scene has none.
void playOptional(bool effectsOn, const Ref<AudioSource>& source, const char* traceName) {
    AudioSource* effect = source.get();
    if (!effectsOn || !effect) return;
    effect->play();
    TraceEvent("sound").add("name", traceName);
}

}  // namespace

void SoundManager::PlayPerfectSound(int streak) {
    AudioSource* effect = PerfectSound.get();
    if (!isPlaySFX || !effect || PerfectSteps.empty()) return;
    // The streak counts from 1 and the clips from 0. With five clips, streak 1 gives step 0,
    // streak 8 gives 7 cut to 4, and a streak of 0 gives step 0. The empty check above keeps the
    // upper bound from becoming -1.
    const int step = std::clamp(streak - 1, 0, static_cast<int>(PerfectSteps.size()) - 1);
    effect->clip = PerfectSteps[static_cast<size_t>(step)];
    effect->play();
    TraceEvent("sound").add("name", "perfect").add("step", step);
}

void SoundManager::PlayGemSound() { playOptional(isPlaySFX, GemSound, "gem"); }
void SoundManager::PlayBoostStartSound() { playOptional(isPlaySFX, BoostStartSound, "boost"); }
void SoundManager::PlayBoostEndSound() { playOptional(isPlaySFX, BoostEndSound, "boost.end"); }

void SoundManager::SilenceMusicForMute() {
    AudioSource* music = BGM.get();
    if (!music) return logUnsetField("SoundManager", object(), "BGM");
    stopAllSequences();  // a fade in progress
    // Returning here leaves the flag as it was, so a second mute does not forget that the first
    // one stopped the track.
    if (!music->isPlaying()) return;
    music->stop();
    musicSilencedByMute_ = true;
    traceSound("music.stop");
}

void SoundManager::ResumeMusicAfterMute() {
    if (!musicSilencedByMute_) return;
    // PlayBGM tests the music switch, so the caller turns that on first. With it off, the flag is
    // spent and a later call restarts nothing.
    musicSilencedByMute_ = false;
    PlayBGM();
}

void SoundManager::OnVolumeButtonClicked() {
    // Flipped before the button is looked up, so the switch changes even in a scene without the
    // picture.
    isPlaySFX = !isPlaySFX;
    UiImage* button = VolumeButton.get();
    if (!button) return logUnsetField("SoundManager", object(), "VolumeButton");
    button->sprite = isPlaySFX ? VolumeOnSprite : VolumeOffSprite;
}

}  // namespace twotaps
