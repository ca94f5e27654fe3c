#include "platform/render/image_library.h"

#include <SDL.h>

#include <mutex>

namespace twotaps::platform::render {

namespace {

// The library's name as Debian's package installs it (its soname).
constexpr const char* kImageFile = "libSDL2_image-2.0.so.0";

}  // namespace

SavePngRw savePngRw(std::string* error) {
    static std::once_flag once;
    static SavePngRw found = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        // Kept for the process once loaded.
        void* library = SDL_LoadObject(kImageFile);
        if (library) found = reinterpret_cast<SavePngRw>(SDL_LoadFunction(library, "IMG_SavePNG_RW"));
        if (!found) {
            const char* why = SDL_GetError();
            failure = std::string(kImageFile) + (library ? " has no IMG_SavePNG_RW" : " cannot be loaded") +
                      (why && *why ? std::string(" (") + why + ")" : "");
        }
    });
    if (!found && error) *error = failure;
    return found;
}

}  // namespace twotaps::platform::render
