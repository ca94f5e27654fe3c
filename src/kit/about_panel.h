#pragma once

namespace twotaps {
class CloudMessagingController;
class RemoteConfigManager;
class Scene;
class SceneObject;
}  // namespace twotaps

namespace twotaps::app {

/// What addRemoteSceneParts added.
struct RemoteParts {
    RemoteConfigManager* remoteConfig = nullptr;
    CloudMessagingController* messaging = nullptr;
    /// `about.open`; null unless a parent for it was given.
    SceneObject* button = nullptr;
    /// `about`, hidden at start: a dim overlay holding the card with the app's name and version,
    /// `about.close`, and the developer controls (`about.developer`): the server's gem number
    /// (`about.numberServer`, RemoteConfigManager's numberServer) and the buttons `about.fetch`
    /// (FetchData) and `about.display` (DisplayData).
    SceneObject* panel = nullptr;
};

/// Adds remote configuration and push messages to the scene being built: the objects
/// "RemoteConfigManager" and "CloudMessagingController" (every scene, so that messages are
/// logged whatever is on screen), and, when `aboutParent` is given, the "About" button under it
/// (top right) with the about panel on a canvas of its own over everything else. Its developer
/// controls are there only with `developer` (`twotaps --developer`); players see the app's name,
/// its version and the close button.
RemoteParts addRemoteSceneParts(Scene& scene, SceneObject* aboutParent, bool developer = false);

}  // namespace twotaps::app
