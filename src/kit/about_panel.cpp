/*
 * Adds the remote configuration and messaging objects to a scene and, when a parent is given, an
 * about button with the popup it opens. The popup and its button exist only with a parent, and the
 * developer controls need the developer flag as well. Press handlers hold Refs and resolve them at
 * each press, because a handler can be called after its target has died.
 */
#include "kit/about_panel.h"

#include "core/ref.h"
#include "core/scene.h"
#include "core/trace.h"
#include "kit/ui_kit.h"
#include "online/cloud_messaging_controller.h"
#include "online/remote_config_manager.h"

namespace twotaps::app {

namespace {

// A dead panel is skipped without a trace entry, so the trace only tells of panels whose state was
// really set.
void showPanel(const Ref<SceneObject>& panel, bool shown) {
    SceneObject* object = panel.get();
    if (!object) return;
    object->setActive(shown);
    tracePanel(object->name(), shown);
}

/// What a developer needs and a player does not: the remote configuration's gem number, fetched
/// and shown on demand.
void addDeveloperControls(SceneObject& card, RemoteConfigManager& remoteConfig) {
    // Spans 214 to 414 from the card's top, which fits only the taller developer card.
    SceneObject& developer = ui::group(
        card, "about.developer", {.anchor = {0.5f, 0}, .offset = {0, 214}, .size = {400, 200}, .pivot = {0.5f, 0}});
    ui::label(developer, "about.gems", "Gems set by the server",
              {.anchor = {0.5f, 0}, .offset = {0, 0}, .size = {380, 40}}, 26.0f, ui::kInk, true);
    SceneObject& number = ui::label(developer, "about.numberServer", "-",
                                    {.anchor = {0.5f, 0}, .offset = {0, 70}, .size = {380, 84}}, 64.0f, ui::kGem, true);
    ui::label(developer, "about.hint", "Fetch, then show the values",
              {.anchor = {0.5f, 0}, .offset = {0, 136}, .size = {380, 36}}, 20.0f, ui::kInkSoft);
    // Must point at this label's text, since that is where the manager's number is shown; until
    // then it reads "-".
    remoteConfig.numberServer = ui::textOf(number);

    const Ref<RemoteConfigManager> manager(remoteConfig);
    // Both buttons hang from the card's bottom edge, not from the group. Their offsets lie 210
    // apart and each is 190 wide, leaving a gap of 20.
    SceneObject& fetch = ui::primaryButton(card, "about.fetch", "Fetch",
                                           {.anchor = {0.5f, 1}, .offset = {-105, -72}, .size = {190, 80}});
    ui::onClick(fetch, [manager] {
        if (RemoteConfigManager* m = manager.get()) m->FetchData();
    });
    SceneObject& display = ui::secondaryButton(card, "about.display", "Show",
                                               {.anchor = {0.5f, 1}, .offset = {105, -72}, .size = {190, 80}});
    ui::onClick(display, [manager] {
        if (RemoteConfigManager* m = manager.get()) m->DisplayData();
    });
}

}  // namespace

RemoteParts addRemoteSceneParts(Scene& scene, SceneObject* aboutParent, bool developer) {
    RemoteParts parts;
    parts.remoteConfig = &scene.create("RemoteConfigManager").add<RemoteConfigManager>();
    parts.messaging = &scene.create("CloudMessagingController").add<CloudMessagingController>();
    // Without a parent the two services still exist, while button and panel stay null.
    if (!aboutParent) return parts;

    SceneObject& canvas = ui::canvas(scene, "about.canvas", 30);
    // The developer card is 220 taller, room for the 200-high group.
    ui::Popup popup = ui::popup(canvas, "about", "About", {460, developer ? 540.0f : 320.0f});
    ui::label(popup.card, "about.text", "twotaps, version 0.1",
              {.anchor = {0.5f, 0}, .offset = {0, 140}, .size = {380, 40}}, 26.0f, ui::kInkSoft);
    ui::label(popup.card, "about.games", "Two games. One tap.",
              {.anchor = {0.5f, 0}, .offset = {0, 186}, .size = {380, 40}}, 24.0f, ui::kInkSoft);
    if (developer) addDeveloperControls(popup.card, *parts.remoteConfig);

    const Ref<SceneObject> panel(popup.root);
    // Only records the closing, to pair with the entry that showPanel writes on opening; it sets
    // no active state itself.
    ui::onClick(popup.close, [panel] { tracePanel("about", false); });
    popup.root.setActive(false);
    parts.panel = &popup.root;

    SceneObject& open = ui::secondaryButton(*aboutParent, "about.open", "About",
                                            {.anchor = {1, 0}, .offset = {-96, 56}, .size = {150, 64}});
    ui::onClick(open, [panel] { showPanel(panel, true); });
    parts.button = &open;
    return parts;
}

}  // namespace twotaps::app
