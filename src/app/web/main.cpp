// The browser page's entry: options from the URL's query, the data directory in the page's
// persistent storage (mounted and filled by web/pre.js before main runs), then the same run as
// the desktop window's, its frames driven by the browser's animation frame.
#include <SDL.h>
#include <emscripten.h>

#include <string>
#include <utility>
#include <vector>

#include "app/page_options.h"
#include "app/runner.h"
#include "core/log.h"
#include "core/trace.h"

// clang-format off
EM_JS(char*, twotapsPageQuery, (), {
    // "name\nvalue\n" for each query pair, decoded by the browser.
    var text = "";
    new URLSearchParams(location.search).forEach(function(value, name) { text += name + "\n" + value + "\n"; });
    return stringToNewUTF8(text);
});
EM_JS(char*, twotapsStorageProblem, (), {
    return stringToNewUTF8(Module.twotapsStorageProblem || "");
});
EM_JS(void, twotapsShowMessage, (const char* text), {
    if (Module.twotapsShowMessage) Module.twotapsShowMessage(UTF8ToString(text));
});
EM_JS(void, twotapsConsoleLine, (const char* data, int size), {
    console.log(UTF8ToString(data, size));
});
// clang-format on

namespace {

std::vector<std::pair<std::string, std::string>> pageQuery() {
    char* raw = twotapsPageQuery();
    const std::string text = raw ? raw : "";
    std::free(raw);
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nameEnd = text.find('\n', at);
        const size_t valueEnd = text.find('\n', nameEnd + 1);
        if (nameEnd == std::string::npos || valueEnd == std::string::npos) break;
        pairs.emplace_back(text.substr(at, nameEnd - at), text.substr(nameEnd + 1, valueEnd - nameEnd - 1));
        at = valueEnd + 1;
    }
    return pairs;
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

int main() {
    using namespace twotaps;
    app::PageOptions options = app::parsePageOptions(pageQuery());
    if (options.traceToConsole)
        trace::setSink([](std::string_view line) { twotapsConsoleLine(line.data(), static_cast<int>(line.size())); });
    for (const std::string& message : options.messages) {
        log::error(message);
        twotapsShowMessage(message.c_str());
    }
    app::Settings& s = options.settings;
    s.dataDir = "/data";
    char* problem = twotapsStorageProblem();
    if (problem && *problem)
        log::error(std::string("Browser storage is unavailable (") + problem + "): the game runs without saving");
    std::free(problem);
    return app::run(s, "", {});
}
