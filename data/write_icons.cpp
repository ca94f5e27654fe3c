// Writes the program's icon at the given sizes into a hicolor icon theme folder:
//   twotaps_write_icons DIR NAME SIZE... [--maskable SIZE...]
//     →  DIR/SIZExSIZE/apps/NAME.png, and DIR/SIZExSIZE/apps/NAME-maskable.png for the sizes
//        after --maskable (the icon a phone's launcher crops to its own shape)
// Run by the build (the web build runs it under Node for the page's manifest); the icon is drawn
// by the program's own asset code.
#include <SDL.h>
#include <SDL_image.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/assets/app_icon.h"

namespace {

bool writePng(const twotaps::Texture& picture, const std::filesystem::path& path) {
    // The surface borrows the picture's pixels instead of copying them, so the picture must
    // outlive it. Rows are tightly packed at 4 bytes a pixel: a 48-pixel-wide icon has a pitch of
    // 192.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(picture.rgba.data()), picture.width, picture.height, 32,
                                           picture.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return false;
    // The result is kept so that the surface is freed whether or not the save succeeds.
    const bool saved = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: twotaps_write_icons DIR NAME SIZE... [--maskable SIZE...]\n", stderr);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    const std::string name(argv[2]);
    auto shape = twotaps::app::assets::IconShape::Rounded;
    for (int i = 3; i < argc; ++i) {
        const std::string_view text(argv[i]);
        if (text == "--maskable") {
            shape = twotaps::app::assets::IconShape::Maskable;
            continue;
        }
        int size = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), size);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || size < 1 || size > 4096) {
            std::fprintf(stderr, "twotaps_write_icons: \"%s\" is not a size in pixels\n", argv[i]);
            return 2;
        }
        const std::string sized = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = dir / sized / "apps";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const bool maskable = shape == twotaps::app::assets::IconShape::Maskable;
        const std::filesystem::path file = folder / (name + (maskable ? "-maskable.png" : ".png"));
        if (ec || !writePng(*twotaps::app::assets::appIcon(size, shape), file)) {
            std::fprintf(stderr, "twotaps_write_icons: cannot write %s (%s)\n", file.c_str(), SDL_GetError());
            return 1;
        }
    }
    return 0;
}
