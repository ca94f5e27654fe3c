/*
 * Creates a window's SDL renderer and keeps a small JSON note of how that went, so a machine whose
 * OpenGL runs on the CPU pays for finding out once. A usable note that says software leads
 * straight to that renderer. Otherwise SDL picks one, the OpenGL driver's name is read from its
 * live context, and an emulated driver is replaced by the software renderer. A driver hint
 * bypasses both the note and the replacement.
 */
#include "platform/render/window_renderer.h"

#include <SDL.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/log.h"

namespace twotaps::platform::render {

namespace {

constexpr auto kChoiceLasts = std::chrono::hours(24 * 30);

// The name of the OpenGL driver behind `renderer` (its context is current), or "".
std::string openGlDriver(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    // The prefix test also accepts SDL's OpenGL ES renderers. For other renderers the empty result
    // tells the caller to keep what it has.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !std::string_view(info.name).starts_with("opengl")) return "";
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    // Looked up at run time through SDL, so nothing here links against OpenGL. It needs the
    // context that creating the renderer made current.
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : "";
}

bool emulatesGpu(const std::string& openGl) {
    return openGl.find("llvmpipe") != std::string::npos || openGl.find("softpipe") != std::string::npos;
}

int softwareDriverIndex() {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        // The index is the one SDL_CreateRenderer expects. -1 means no software driver, and
        // callers must test for it, because SDL reads -1 as "choose for me".
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string_view(info.name) == "software") return i;
    }
    return -1;
}

std::string videoDriver() {
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

// What `file` remembers for this video driver, when it is recent enough: {"renderer": "software" or
// "opengl", "videoDriver", "openGl": the OpenGL driver's name}.
std::optional<nlohmann::json> remembered(const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;
    const files::ReadResult read = files::readFile(file, files::kSmallFileLimit);
    // A missing file is the normal first start, so it returns without the error that a damaged one
    // logs below.
    if (read.status == files::ReadStatus::Missing) return std::nullopt;
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    // If the file's time cannot be read, the age test is skipped and the choice still counts.
    if (!ec && std::filesystem::file_time_type::clock::now() - written > kChoiceLasts) return std::nullopt;
    nlohmann::json choice = read ? nlohmann::json::parse(*read.bytes, nullptr, false) : nlohmann::json();
    // parse runs without exceptions and gives a non-object for bad input. is_object must come
    // first, because value() throws on anything else. A missing key falls back to null and fails
    // is_string.
    if (!choice.is_object() || !choice.value("renderer", nlohmann::json()).is_string() ||
        !choice.value("videoDriver", nlohmann::json()).is_string() ||
        !choice.value("openGl", nlohmann::json()).is_string()) {
        log::error("Renderer: " + file.string() + " cannot be used (" +
                   (read ? std::string("not a renderer choice") : read.error) + "); the renderer is chosen again");
        return std::nullopt;
    }
    if (choice["videoDriver"] != videoDriver()) return std::nullopt;
    return choice;
}

void remember(const std::filesystem::path& file, const std::optional<nlohmann::json>& before,
              const std::string& renderer, const std::string& openGl) {
    if (file.empty()) return;
    const nlohmann::json choice = {{"renderer", renderer}, {"videoDriver", videoDriver()}, {"openGl", openGl}};
    // Skipping an identical choice leaves the file's time alone, so its 30 days keep running from
    // the earlier write.
    if (before == choice) return;
    if (auto error = files::writeAtomic(file, choice.dump() + "\n"))
        log::error("Renderer: the choice could not be remembered (" + *error + ")");
}

}  // namespace

SDL_Renderer* createWindowRenderer(SDL_Window* window, const std::filesystem::path& choiceFile) {
    const bool driverGiven = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    const int software = softwareDriverIndex();
    const std::optional<nlohmann::json> before = driverGiven ? std::nullopt : remembered(choiceFile);
    if (before && (*before)["renderer"] == "software" && software >= 0)
        if (SDL_Renderer* renderer = SDL_CreateRenderer(window, software, SDL_RENDERER_TARGETTEXTURE)) {
            log::info("Renderer: SDL's software renderer, as chosen before (OpenGL ran on " +
                      (*before)["openGl"].get<std::string>() + ", no GPU; remembered in " + choiceFile.string() + ")");
            return renderer;
        }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    // Retried without flags, for drivers that offer neither vsync nor target textures.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer || driverGiven) return renderer;
    const std::string openGl = openGlDriver(renderer);
    if (openGl.empty()) return renderer;
    if (!emulatesGpu(openGl) || software < 0) {
        if (before) remember(choiceFile, before, "opengl", openGl);  // only a choice to correct is written
        return renderer;
    }
    // SDL allows one renderer per window, so the OpenGL one must go before the software one is
    // made.
    SDL_DestroyRenderer(renderer);
    log::info("Renderer: OpenGL runs on " + openGl + " (no GPU): SDL's software renderer draws instead");
    renderer = SDL_CreateRenderer(window, software, SDL_RENDERER_TARGETTEXTURE);
    if (renderer) remember(choiceFile, before, "software", openGl);
    return renderer;
}

}  // namespace twotaps::platform::render
