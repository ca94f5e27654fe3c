#pragma once

#include <memory>
#include <vector>

#include "core/audio_source.h"
#include "core/component.h"
#include "core/ref.h"
#include "core/sequence.h"
#include "core/texture.h"
#include "core/ui.h"

namespace twotaps {

/// The app's sound: the background music and five effects, gated by the effects switch and the
/// music switch. Both switches are on until SettingController sets them from the sound-settings
/// file; they only gate later calls (turning music off does not stop a track that plays).
class SoundManager final : public Component, public SingleInstance<SoundManager> {
public:
    /// The background music; PlayBGM starts it at volume 0.6.
    Ref<AudioSource> BGM;
    Ref<AudioSource> TouchSound;
    Ref<AudioSource> CorrectSound;
    Ref<AudioSource> WrongSound;
    Ref<AudioSource> VictorySound;
    Ref<AudioSource> ButtonClickSound;

    /// Effects beyond the five, for the scenes' feedback (optional: unset, they stay silent): the
    /// perfect-drop chime, whose clip PlayPerfectSound picks from `PerfectSteps` by the streak, a
    /// gem picked up, a boost's start and its end. The effects switch gates them like the others.
    Ref<AudioSource> PerfectSound;
    std::vector<std::shared_ptr<const AudioClip>> PerfectSteps;
    Ref<AudioSource> GemSound;
    Ref<AudioSource> BoostStartSound;
    Ref<AudioSource> BoostEndSound;

    /// The volume button's picture, and what it shows with effects on / off.
    Ref<UiImage> VolumeButton;
    std::shared_ptr<Sprite> VolumeOnSprite;
    std::shared_ptr<Sprite> VolumeOffSprite;

    /// Volume of the music when it starts.
    static constexpr float kMusicVolume = 0.6f;
    /// The music fade lowers the volume by this much every kFadeStepSeconds.
    static constexpr float kFadeStep = -0.06f;
    static constexpr float kFadeStepSeconds = 0.1f;

    /// Starts the music at kMusicVolume if the music switch is on. Ends any fade that is still
    /// lowering it, so a restarted track is not stopped by an earlier game's fade.
    void PlayBGM();
    /// Fades the music out over about a second (1.1 s from 0.6) if the music switch is on.
    void FadeOutBGM();

    void PlayTouchSound();
    void PlayCorrectSound();
    void PlayWrongSound();
    void PlayVictorySound();
    void PlayClickSound();
    /// The perfect-drop chime of the `streak`-th perfect drop in a row (1: the first), one step of
    /// its scale higher each time, up to the top step. Trace: `sound` {name: "perfect", step}.
    void PlayPerfectSound(int streak);
    void PlayGemSound();
    void PlayBoostStartSound();
    void PlayBoostEndSound();

    /// Flips the effects switch and shows the matching picture on the volume button. The music
    /// switch, the settings popup and the sound-settings file are left alone.
    void OnVolumeButtonClicked();

    /// The speaker button's mute (SettingController::ToggleAllSound): stops the music now if it
    /// plays, and ends a fade (a switch alone only gates later calls).
    void SilenceMusicForMute();
    /// Starts the music again (at its volume) if SilenceMusicForMute stopped it and the music
    /// switch is on.
    void ResumeMusicAfterMute();

    void TurnOnSFX(bool _value) { isPlaySFX = _value; }
    void TurnOnBGM(bool _value) { isPlayBGM = _value; }

    bool effectsOn() const { return isPlaySFX; }
    bool musicOn() const { return isPlayBGM; }

protected:
    void awake() override { publishInstance(); }

private:
    Sequence FadeOutSound(Ref<AudioSource> _audio);
    void playEffect(const Ref<AudioSource>& source, const char* traceName, const char* field);

    bool isPlaySFX = true;
    bool isPlayBGM = true;
    /// The mute stopped the music while it played.
    bool musicSilencedByMute_ = false;
};

}  // namespace twotaps
