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
    /// `about`, hidden at start: a dim overlay holding the card with the server's gem number
    /// (`about.numberServer`, RemoteConfigManager's numberServer) and the buttons `about.fetch`
    /// (FetchData), `about.display` (DisplayData) and `about.close`.
    SceneObject* panel = nullptr;
};

/// Adds remote configuration and push messages to the scene being built: the objects
/// "RemoteConfigManager" and "CloudMessagingController" (every scene, so that messages are
/// logged whatever is on screen), and, when `aboutParent` is given, the "About" button under it
/// (top right) with the about panel on a canvas of its own over everything else.
RemoteParts addRemoteSceneParts(Scene& scene, SceneObject* aboutParent);

}  // namespace twotaps::app
