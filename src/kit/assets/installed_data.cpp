#include "kit/assets/installed_data.h"

#include <SDL.h>

namespace twotaps::app {

std::filesystem::path installedFontDirectory() {
#ifdef TWOTAPS_DATA_FROM_BIN
    // The data folder relative to the program's folder ("../share/twotaps"), or absolute.
    const std::filesystem::path data(TWOTAPS_DATA_FROM_BIN);
    if (data.is_absolute()) return data / "fonts";
    char* base = SDL_GetBasePath();
    if (!base) return {};
    const std::filesystem::path program(base);
    SDL_free(base);
    return (program / data / "fonts").lexically_normal();
#else
    return {};
#endif
}

}  // namespace twotaps::app
