#include "kit/about_panel.h"

#include "core/ref.h"
#include "core/scene.h"
#include "core/trace.h"
#include "kit/ui_kit.h"
#include "online/cloud_messaging_controller.h"
#include "online/remote_config_manager.h"

namespace twotaps::app {

namespace {

void showPanel(const Ref<SceneObject>& panel, bool shown) {
    SceneObject* object = panel.get();
    if (!object) return;
    object->setActive(shown);
    tracePanel(object->name(), shown);
}

}  // namespace

RemoteParts addRemoteSceneParts(Scene& scene, SceneObject* aboutParent) {
    RemoteParts parts;
    parts.remoteConfig = &scene.create("RemoteConfigManager").add<RemoteConfigManager>();
    parts.messaging = &scene.create("CloudMessagingController").add<CloudMessagingController>();
    if (!aboutParent) return parts;

    SceneObject& canvas = ui::canvas(scene, "about.canvas", 30);
    ui::Popup popup = ui::popup(canvas, "about", "About", {460, 540});
    ui::label(popup.card, "about.text", "twotaps, version 0.1",
              {.anchor = {0.5f, 0}, .offset = {0, 140}, .size = {380, 40}}, 26.0f, ui::kInkSoft);
    ui::label(popup.card, "about.gems", "Gems set by the server",
              {.anchor = {0.5f, 0}, .offset = {0, 214}, .size = {380, 40}}, 26.0f, ui::kInk, true);
    SceneObject& number =
        ui::label(popup.card, "about.numberServer", "-", {.anchor = {0.5f, 0}, .offset = {0, 284}, .size = {380, 84}},
                  64.0f, ui::kGem, true);
    ui::label(popup.card, "about.hint", "Fetch, then show the values",
              {.anchor = {0.5f, 0}, .offset = {0, 350}, .size = {380, 36}}, 20.0f, ui::kInkSoft);
    parts.remoteConfig->numberServer = ui::textOf(number);

    const Ref<RemoteConfigManager> manager(parts.remoteConfig);
    SceneObject& fetch = ui::primaryButton(popup.card, "about.fetch", "Fetch",
                                           {.anchor = {0.5f, 1}, .offset = {-105, -72}, .size = {190, 80}});
    ui::onClick(fetch, [manager] {
        if (RemoteConfigManager* m = manager.get()) m->FetchData();
    });
    SceneObject& display = ui::secondaryButton(popup.card, "about.display", "Show",
                                               {.anchor = {0.5f, 1}, .offset = {105, -72}, .size = {190, 80}});
    ui::onClick(display, [manager] {
        if (RemoteConfigManager* m = manager.get()) m->DisplayData();
    });

    const Ref<SceneObject> panel(popup.root);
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
