/*
 * Builds the sound, settings, name and gem parts of a scene: on-screen controls, popups, and the
 * controllers they drive. Each add function creates a controller object, lays out its widgets, and
 * stores references to those widgets in the controller's fields. Control runs the other way
 * through the press and change handlers, which look the controller up by its Instance() when they
 * fire and do nothing if there is none. Popups share one canvas. The volume button takes its
 * pictures from the sound manager, so addSoundManager comes first.
 */
#include "kit/local_scene_parts.h"

#include "core/audio_source.h"
#include "kit/app_settings.h"
#include "kit/assets/sound_bank.h"
#include "kit/assets/textures.h"
#include "kit/ui_kit.h"
#include "local/gem_controller.h"
#include "local/infor_button_controller.h"
#include "local/load_save_check.h"
#include "local/setting_controller.h"
#include "local/sound_manager.h"

namespace twotaps::app {

namespace {

constexpr const char* kPopupLayer = "local.popups";
// Over the games' own panels; the ad placeholders draw above it.
constexpr int kPopupLayerOrder = 20;

const SoundSet& sounds(const Settings& settings) {
    // Made once, shared by every scene's sources for the life of the app; headless runs have no
    // sound device and keep silent clips of the same lengths.
    return settings.headless ? silentSounds() : synthesisedSounds();
}

/// The object `name` with a controller `T` and the save file it reads through `_loadAndSave` (a
/// LoadSaveCheck of `filename`, `defaultValue` when it is first made).
template <class T>
T& addSavedController(Scene& scene, const char* name, const char* filename, const char* defaultValue) {
    // The fields are filled in after add because scene builders run with creation hooks deferred:
    // by the time the controller's hooks run, the file name, the default and the link to the file
    // are all in place. Called outside such a guard, the hooks could run on empty fields.
    SceneObject& object = scene.create(name);
    LoadSaveCheck& file = object.add<LoadSaveCheck>();
    file.filename = filename;
    file.defaultValue = defaultValue;
    T& controller = object.add<T>();
    controller._loadAndSave = file;
    return controller;
}

AudioSource& addSource(Scene& scene, SceneObject& parent, const char* name, std::shared_ptr<const AudioClip> clip,
                       bool loop = false) {
    // Each source sits on a child object of its own, so that one clip can play or loop
    // independently of the others.
    AudioSource& source = scene.create(name, &parent).add<AudioSource>();
    source.clip = std::move(clip);
    source.loop = loop;
    return source;
}

SceneObject& popupLayer(Scene& scene) {
    // Found by name or made on first use, so the settings and name popups can be added in either
    // order, or one without the other, and still share a canvas.
    if (SceneObject* layer = scene.find(kPopupLayer)) return *layer;
    return ui::canvas(scene, kPopupLayer, kPopupLayerOrder);
}

/// A hidden popup container: a dim overlay that takes every press, holding a titled card.
struct PopupParts {
    SceneObject& container;
    SceneObject& card;
};
// Makes the container and its card, with a title 80 units narrower than the card: the 470-wide
// settings card gets a 390-wide title. The caller fills the card afterwards, while the container
// is already hidden.
PopupParts popupParts(Scene& scene, const std::string& name, const std::string& title, Vector2 size) {
    SceneObject& container = ui::panel(popupLayer(scene), name + ".panel", ui::kOverlay, true);
    SceneObject& card = ui::card(container, name + ".card", {.size = size});
    ui::label(card, name + ".title", title, {.anchor = {0.5f, 0.0f}, .offset = {0, 64}, .size = {size.x - 80, 60}},
              40.0f, ui::kInk, true);
    container.setActive(false);
    return {container, card};
}

/// One row of the settings card: an icon, a caption and a switch.
UiToggle& settingRow(SceneObject& card, const std::string& name, std::shared_ptr<Sprite> picture,
                     const std::string& caption, float y) {
    // The icon and caption are placed from the card's left edge and the switch from its right. On
    // the 470-wide settings card the caption runs from 104 to 304 and the switch is placed at 386,
    // so a longer caption needs a wider card or smaller text.
    ui::image(card, name + ".icon", {.anchor = {0, 0}, .offset = {64, y}, .size = {52, 52}}, ui::kInk,
              std::move(picture));
    ui::label(card, name + ".caption", caption,
              {.anchor = {0, 0}, .offset = {104, y}, .size = {200, 56}, .pivot = {0, 0.5f}}, 32.0f, ui::kInk, false,
              TextAlign::Left);
    SceneObject& toggle = ui::switchToggle(card, name, {.anchor = {1, 0}, .offset = {-84, y}}, true, playClick);
    return *toggle.get<UiToggle>();
}

/// The speaker button shows whether any sound is on, however it was switched (the button, the
/// settings popup, the sound-settings file at start).
class SpeakerLook final : public Component {
public:
    Ref<UiImage> picture;
    std::shared_ptr<Sprite> on;
    std::shared_ptr<Sprite> off;

protected:
    // Compares nothing and simply sets the picture again on each update, which is why none of the
    // places that switch sound has to notify the button. With no settings controller in the scene
    // the picture stays as it was.
    void update() override {
        const SettingController* settings = SettingController::Instance();
        if (UiImage* image = picture.get(); image && settings) image->sprite = settings->anySoundOn() ? on : off;
    }
};

}  // namespace

void playClick() {
    // The manager is looked up at each press, not bound when the button is made, so a scene
    // without one just stays silent.
    if (SoundManager* sound = SoundManager::Instance()) sound->PlayClickSound();
}

// For buttons made without playClick; those built below already pass it to their ui function. Each
// call inserts another click, so calling this twice on one button would sound it twice per press.
UiButton& withClickSound(UiButton& button) {
    // Runs before the button's other operations, so the click is heard even if they fail.
    button.onClick.insert(button.onClick.begin(), playClick);
    return button;
}

SoundManager& addSoundManager(Scene& scene, const Settings& settings) {
    SceneObject& object = scene.create("SoundManager");
    SoundManager& sound = object.add<SoundManager>();
    const SoundSet& set = sounds(settings);
    sound.BGM = addSource(scene, object, "BGM", set.music, true);
    sound.TouchSound = addSource(scene, object, "TouchSound", set.touch);
    sound.CorrectSound = addSource(scene, object, "CorrectSound", set.correct);
    sound.WrongSound = addSource(scene, object, "WrongSound", set.wrong);
    sound.VictorySound = addSource(scene, object, "VictorySound", set.victory);
    sound.ButtonClickSound = addSource(scene, object, "ButtonClickSound", set.click);
    // The source starts on the first perfect clip, and PerfectSteps receives the whole series,
    // that first one included. front() needs the series to hold at least one clip.
    sound.PerfectSound = addSource(scene, object, "PerfectSound", set.perfect.front());
    sound.PerfectSteps.assign(set.perfect.begin(), set.perfect.end());
    sound.GemSound = addSource(scene, object, "GemSound", set.gem);
    sound.BoostStartSound = addSource(scene, object, "BoostStartSound", set.boostStart);
    sound.BoostEndSound = addSource(scene, object, "BoostEndSound", set.boostEnd);
    sound.VolumeOnSprite = ui::icon(ui::Icon::SpeakerOn);
    sound.VolumeOffSprite = ui::icon(ui::Icon::SpeakerOff);
    return sound;
}

// The sprites are copied from `sound` here, so they must be set already. The press goes to the
// SettingController, which addSettings creates: without it the button clicks but switches nothing.
SceneObject& addVolumeButton(Scene&, SceneObject& parent, SoundManager& sound) {
    SceneObject& button =
        ui::iconButton(parent, "volume", ui::Icon::SpeakerOn, {.anchor = {1, 0}, .offset = {-62, 62}}, playClick);
    // One switch for all sound, the settings popup's too, and saved (SettingController).
    ui::onClick(button, [] {
        if (SettingController* s = SettingController::Instance()) s->ToggleAllSound();
    });
    // The picture that changes is the icon, not the disc under it.
    SceneObject* iconObject = button.findChild("volume.icon");
    // Falls back to the button's own image when it has no icon child; the sound manager and
    // SpeakerLook then both point at that same image.
    UiImage* picture = iconObject ? iconObject->get<UiImage>() : button.get<UiImage>();
    sound.VolumeButton = picture;
    auto& look = button.add<SpeakerLook>();
    look.picture = picture;
    look.on = sound.VolumeOnSprite;
    look.off = sound.VolumeOffSprite;
    return button;
}

SceneObject& addSettings(Scene& scene, SceneObject& parent, bool withColourSymbols) {
    SettingController& settings =
        addSavedController<SettingController>(scene, "SettingController", kSoundSettingFile, "11");

    // Rows are 90 apart (160, 250, 340), and the optional third row makes the card 90 taller, 520
    // against 430. Done is placed 72 above the bottom edge, so it stays 108 below the last row
    // either way: 358 - 250 or 448 - 340.
    PopupParts popup = popupParts(scene, "settings", "Settings", {470, withColourSymbols ? 520.0f : 430.0f});
    UiToggle& sfx = settingRow(popup.card, "settings.sfx", ui::icon(ui::Icon::SpeakerOn), "Sound effects", 160);
    UiToggle& music = settingRow(popup.card, "settings.music", ui::icon(ui::Icon::MusicOn), "Music", 250);
    if (withColourSymbols) {
        UiToggle& symbols = settingRow(popup.card, "settings.symbols", assets::symbolSprite(4), "Colour symbols", 340);
        // The new value is ignored here; the controller is given the switch itself through
        // SymbolsButton, as it is for the other two rows.
        symbols.onValueChanged.emplace_back([](bool) {
            if (SettingController* s = SettingController::Instance()) s->TurnOnSymbols();
        });
        settings.SymbolsButton = symbols;
    }
    sfx.onValueChanged.emplace_back([](bool) {
        if (SettingController* s = SettingController::Instance()) s->TurnOnSFX();
    });
    music.onValueChanged.emplace_back([](bool) {
        if (SettingController* s = SettingController::Instance()) s->TurnOnBGM();
    });
    SceneObject& close = ui::primaryButton(popup.card, "settings.close", "Done",
                                           {.anchor = {0.5f, 1}, .offset = {0, -72}, .size = {260, 84}}, playClick);
    ui::onClick(close, [] {
        if (SettingController* s = SettingController::Instance()) s->CloseSettingPopup();
    });
    // Cancelling is tied to the Done button, so both ways out go through CloseSettingPopup.
    popup.container.add<UiCancel>().button = close;
    settings.SfxButton = sfx;
    settings.BgmButton = music;
    // The controller is handed the card, not the container that popupParts hid; addNameParts
    // passes both.
    settings.SettingPopupGO = popup.card;

    SceneObject& open =
        ui::iconButton(parent, "settings.open", ui::Icon::Gear, {.anchor = {1, 0}, .offset = {-162, 62}}, playClick);
    ui::onClick(open, [] {
        if (SettingController* s = SettingController::Instance()) s->OpenSettingPopup();
    });
    return open;
}

NameParts addNameParts(Scene& scene, SceneObject& parent) {
    SceneObject& object = scene.create("InforButtonController");
    InforButtonController& name = object.add<InforButtonController>();

    SceneObject& button =
        ui::iconButton(parent, "name.open", ui::Icon::Person, {.anchor = {0, 0}, .offset = {62, 62}}, playClick);
    ui::onClick(button, [] {
        if (InforButtonController* n = InforButtonController::Instance()) n->OnInforButtonClicked();
    });
    SceneObject& welcome =
        ui::label(parent, "welcome", "", {.anchor = {0, 0}, .offset = {116, 62}, .size = {206, 56}, .pivot = {0, 0.5f}},
                  30.0f, ui::kWhite, true, TextAlign::Left);
    ui::textOf(welcome).shadow = true;
    // The label is 206 wide, so a name that does not fit ends in an ellipsis instead of running on
    // under the buttons at the right.
    ui::textOf(welcome).overflow = TextOverflow::Ellipsis;
    welcome.setActive(false);  // shown with the name before the first frame

    PopupParts popup = popupParts(scene, "name", "Your name", {460, 390});
    SceneObject& field =
        ui::textField(popup.card, "name.field", "Type your name",
                      {.anchor = {0.5f, 0}, .offset = {0, 160}, .size = {380, 84}}, kNameLimit, playClick);
    UiInputField& input = *field.get<UiInputField>();
    input.onValueChanged.emplace_back([](const std::string&) {
        if (InforButtonController* n = InforButtonController::Instance()) n->OnValueChange();
    });
    // Enter saves, as the Save button does (a phone keyboard's Go key sends Enter).
    input.onSubmit.emplace_back([](const std::string&) {
        if (InforButtonController* n = InforButtonController::Instance()) n->OnSaveButtonClicked();
    });
    SceneObject& counter =
        ui::label(popup.card, "name.counter", "", {.anchor = {0.5f, 0}, .offset = {0, 228}, .size = {380, 36}}, 24.0f,
                  ui::kInkSoft, false, TextAlign::Right);
    SceneObject& save = ui::primaryButton(popup.card, "name.save", "Save",
                                          {.anchor = {0.5f, 1}, .offset = {0, -72}, .size = {260, 84}}, playClick);
    ui::onClick(save, [] {
        if (InforButtonController* n = InforButtonController::Instance()) n->OnSaveButtonClicked();
    });
    SceneObject& close =
        ui::iconButton(popup.card, "name.close", ui::Icon::Close,
                       {.anchor = {1, 0}, .offset = {-46, 46}, .size = {60, 60}}, playClick, ui::kPaperShade, ui::kInk);
    ui::onClick(close, [] {
        if (InforButtonController* n = InforButtonController::Instance()) n->HidePopup();
    });
    // Cancelling follows the close button, which calls HidePopup, and not Save: only Save and
    // Enter reach OnSaveButtonClicked.
    popup.container.add<UiCancel>().button = close;

    name.inforPopup = popup.container;
    name.ImageInfor = popup.card;
    name.inputFieldGO = input;
    name.countCharacters = ui::textOf(counter);
    name.WelcomePlayerNameText = ui::textOf(welcome);
    // These point at objects made in `scene`, so they must not be kept beyond it.
    return {&button, &welcome, &name};
}

SceneObject& addGemCounter(Scene& scene, SceneObject& parent) {
    GemController& gems = addSavedController<GemController>(scene, "GemController", kGemFile, "0");

    ui::Counter counter =
        ui::counterLabel(parent, "gems", ui::Icon::Gem, {.anchor = {0, 0}, .offset = {24, 124}, .pivot = {0, 0}});
    // The same "0" as the gem file's default, so the label has a number to show until the
    // controller writes the count through _gemNumerText.
    counter.text.text = "0";
    gems._gemNumerText = counter.text;
    return counter.root;
}

}  // namespace twotaps::app
