// The browser page's entry: options from the URL's query, the data directory in the page's
// persistent storage (mounted and filled by web/pre.js before main runs), then the same run as
// the desktop window's, its frames driven by the browser's animation frame.
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/page_deployment.h"
#include "app/page_options.h"
#include "app/runner.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/scene.h"
#include "core/trace.h"
#include "core/ui.h"
#include "platform/text/text_layout.h"

// clang-format off
EM_JS(char*, twotapsPageQuery, (), {
    // The query as the URL has it (ASCII: the browser %-escapes the rest); the program decodes it.
    return stringToNewUTF8(location.search);
});
EM_JS(void, twotapsSetPixelRatioCap, (float ratio), {
    Module.twotapsPixelRatioCap = ratio;
});
EM_JS(char*, twotapsStorageProblem, (), {
    return stringToNewUTF8(Module.twotapsStorageProblem || "");
});
EM_JS(char*, twotapsStorageNotes, (), {
    // What web/storage.js set aside, one line each.
    return stringToNewUTF8((Module.twotapsStorageNotes || []).join("\n"));
});
EM_JS(int, twotapsDeploymentStatus, (), {
    // What the loader's fetch of config.json got (web/loader.js): its HTTP status, 0 when none came.
    return (Module.twotapsDeployment && Module.twotapsDeployment.status) || 0;
});
EM_JS(char*, twotapsDeploymentText, (), {
    return stringToNewUTF8((Module.twotapsDeployment && Module.twotapsDeployment.text) || "");
});
EM_JS(void, twotapsShowMessage, (const char* text), {
    if (Module.twotapsShowMessage) Module.twotapsShowMessage(UTF8ToString(text));
});
EM_JS(void, twotapsConsoleLine, (const char* data, int size), {
    console.log(UTF8ToString(data, size));
});
EM_JS(void, twotapsTextRefused, (const char* kept, const char* dropped), {
    if (Module.twotapsTextInput) Module.twotapsTextInput.refused(UTF8ToString(kept), UTF8ToString(dropped));
});
EM_JS(void, twotapsSetLabel, (const char* text), {
    Module.twotapsLabel = text ? UTF8ToString(text) : null;
});
// clang-format on

namespace {

std::string taken(char* raw) {
    std::string text = raw ? raw : "";
    std::free(raw);
    return text;
}

/// The deployment file beside the page, when the server sent one (no file: nothing).
std::optional<twotaps::app::PageDeploymentResult> pageDeployment() {
    if (twotapsDeploymentStatus() != 200) return std::nullopt;
    return twotaps::app::parsePageDeployment(taken(twotapsDeploymentText()));
}

}  // namespace

/// The browser's back gesture (web/pre.js): the same as Escape in the window.
extern "C" EMSCRIPTEN_KEEPALIVE void twotaps_web_back() {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = SDLK_ESCAPE;
    event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

/// The page's text box (web/pre.js): the focused field's whole text as the player has typed it
/// there, IME composition included. Characters the page's fonts cannot draw are left out, and the
/// page says which.
extern "C" EMSCRIPTEN_KEEPALIVE void twotaps_web_text(const char* utf8) {
    using namespace twotaps;
    Engine* engine = Engine::currentOrNull();
    if (!engine || !utf8) return;
    std::string dropped;
    std::string kept = platform::withoutMissingCharacters(utf8, dropped);
    if (!dropped.empty()) twotapsTextRefused(kept.c_str(), dropped.c_str());
    engine->input().queueTypeIntoFocused(std::move(kept));
}

/// A key pressed in the page's text box: 1 Enter (the keyboard's Go / Done), 2 Escape.
extern "C" EMSCRIPTEN_KEEPALIVE void twotaps_web_text_key(int key) {
    using namespace twotaps;
    if (Engine* engine = Engine::currentOrNull()) engine->input().queueKey(key == 1 ? Key::Enter : Key::Escape);
}

/// What the current scene's label `name` says, into Module.twotapsLabel (null when there is no such
/// label): how the browser test reads the words on the screen.
extern "C" EMSCRIPTEN_KEEPALIVE void twotaps_web_label(const char* name) {
    using namespace twotaps;
    Engine* engine = Engine::currentOrNull();
    const SceneObject* object = engine && name ? engine->scene().find(name) : nullptr;
    const UiText* text = object ? object->get<UiText>() : nullptr;
    twotapsSetLabel(text ? text->text.c_str() : nullptr);
}

/// A press of the current scene's button `name`, as a tap on it would make: how the browser test
/// reaches buttons without their places on the screen.
extern "C" EMSCRIPTEN_KEEPALIVE void twotaps_web_press(const char* name) {
    using namespace twotaps;
    if (Engine* engine = Engine::currentOrNull(); engine && name) engine->input().queuePressNamed(name);
}

int main() {
    using namespace twotaps;
    app::PageOptions options = app::parsePageSearch(taken(twotapsPageQuery()));
    twotapsSetPixelRatioCap(options.maxPixelRatio);
    if (options.traceToConsole)
        trace::setSink([](std::string_view line) { twotapsConsoleLine(line.data(), static_cast<int>(line.size())); });
    for (const std::string& message : options.messages) {
        log::error(message);
        twotapsShowMessage(message.c_str());
    }
    app::Settings& s = options.settings;
    s.dataDir = "/data";
    if (const std::string problem = app::usePageDeployment(s, pageDeployment(), options.db); !problem.empty())
        log::error(problem);
    char* problem = twotapsStorageProblem();
    if (problem && *problem)
        log::error(std::string("Browser storage is unavailable (") + problem + "): the game runs without saving");
    std::free(problem);
    char* notes = twotapsStorageNotes();
    for (std::string_view rest = notes ? notes : ""; !rest.empty();) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        log::error(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    std::free(notes);
    return app::run(s, "", {});
}
