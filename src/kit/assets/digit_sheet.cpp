/*
 * Produces the texture holding the ten digits, building it once through digitSheet() and then
 * sharing it. renderDigitSheet() looks for the font file, renders with SDL_ttf when it is found,
 * and falls back to bars drawn in code when the search or the rendering yields nothing. Both
 * renderers create their texture through newSheet(), so column n holds digit n whichever one ran.
 * Failures on the font path are logged and passed on as an empty path or a null pointer, which is
 * how the fallback gets triggered.
 */
#include "kit/assets/digit_sheet.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "kit/assets/installed_data.h"

namespace twotaps::app {

namespace {

constexpr const char* kFontFile = "DejaVuSans-Bold.ttf";
constexpr const char* kSystemFontDir = "/usr/share/fonts/truetype/dejavu";
// Clear space on each side of a glyph, so neighbouring cells never bleed into each other.
constexpr int kCellPadding = 2;

std::shared_ptr<Texture> newSheet(int cellWidth, int cellHeight) {
    return std::make_shared<Texture>("digit_sheet", cellWidth * kDigitSheetColumns, cellHeight);
}

/// Copies a 32-bit RGBA surface into `sheet` with its top-left corner at (left, top).
void blit(SDL_Surface& glyph, Texture& sheet, int left, int top) {
    for (int y = 0; y < glyph.h; ++y) {
        // Rows are stepped by pitch, not by width times 4, because SDL may pad each row.
        const auto* row = static_cast<const uint8_t*>(glyph.pixels) + static_cast<ptrdiff_t>(y) * glyph.pitch;
        for (int x = 0; x < glyph.w; ++x) {
            const uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;
            sheet.setPixel(left + x, top + y, Colour32{p[0], p[1], p[2], p[3]});
        }
    }
}

// Returns null when SDL_ttf cannot start, the font cannot be opened or a single digit fails; a
// partly filled sheet is never returned. SDL_ttf is started and stopped within the call, so the
// font must be closed before TTF_Quit.
std::shared_ptr<Texture> renderWithFont(const std::filesystem::path& fontPath, int pointSize) {
    if (TTF_Init() != 0) {
        log::error(std::string("digit sheet: SDL_ttf could not start: ") + TTF_GetError());
        return nullptr;
    }
    std::shared_ptr<Texture> sheet;
    if (TTF_Font* font = TTF_OpenFont(fontPath.c_str(), pointSize)) {
        std::array<SDL_Surface*, kDigitSheetColumns> glyphs{};
        bool rendered = true;
        for (int digit = 0; digit < kDigitSheetColumns; ++digit) {
            const char text[2] = {static_cast<char>('0' + digit), '\0'};
            SDL_Surface* raw = TTF_RenderUTF8_Blended(font, text, SDL_Color{255, 255, 255, 255});
            // blit() reads bytes in the order R, G, B, A, which this format guarantees on either
            // endianness; the blended surface uses another layout.
            glyphs[digit] = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
            if (raw) SDL_FreeSurface(raw);
            // The loop carries on after a failure, so every entry ends up as a surface or null for
            // the clean-up below.
            rendered = rendered && glyphs[digit];
        }
        if (rendered) {
            int widest = 0;
            for (SDL_Surface* g : glyphs) widest = std::max(widest, g->w);
            // The widest digit sets the width for all. If it is 45 pixels, cells are 49 wide, and
            // a 41-pixel glyph for digit 3 starts at 3 * 49 + (49 - 41) / 2 = 151.
            const int cellWidth = widest + 2 * kCellPadding;
            const int cellHeight = std::max(TTF_FontHeight(font), 1);
            sheet = newSheet(cellWidth, cellHeight);
            for (int digit = 0; digit < kDigitSheetColumns; ++digit) {
                SDL_Surface* g = glyphs[digit];
                SDL_LockSurface(g);
                blit(*g, *sheet, digit * cellWidth + (cellWidth - g->w) / 2, (cellHeight - g->h) / 2);
                SDL_UnlockSurface(g);
            }
        } else {
            log::error(std::string("digit sheet: could not render the digits: ") + TTF_GetError());
        }
        // Runs after success and failure alike; the sheet has its own copy of the pixels by now.
        for (SDL_Surface* g : glyphs)
            if (g) SDL_FreeSurface(g);
        TTF_CloseFont(font);
    } else {
        log::error("digit sheet: could not open " + fontPath.string() + ": " + TTF_GetError());
    }
    TTF_Quit();
    return sheet;
}

/// Seven-segment figures: the sheet still has ten distinct, readable digits without a font.
std::shared_ptr<Texture> renderSevenSegment(int pointSize) {
    // The floor of 16 keeps the bars apart at tiny sizes. At 64 the cell is 38 by 64 with a stroke
    // of 6, so left is 6, right 26, top 6, middle 29 and bottom 52, leaving one stroke clear at
    // each outer edge.
    const int cellHeight = std::max(pointSize, 16);
    const int cellWidth = cellHeight * 3 / 5;
    auto sheet = newSheet(cellWidth, cellHeight);
    const int stroke = std::max(cellHeight / 10, 2);
    const int left = stroke, right = cellWidth - 2 * stroke;
    const int top = stroke, middle = (cellHeight - stroke) / 2, bottom = cellHeight - 2 * stroke;
    struct Bar {
        int x, y, w, h;
    };
    // Segments a (top), b (top right), c (bottom right), d (bottom), e (bottom left), f (top left), g (middle).
    const std::array<Bar, 7> bars{{{left, top, right - left + stroke, stroke},
                                   {right, top, stroke, middle - top + stroke},
                                   {right, middle, stroke, bottom - middle + stroke},
                                   {left, bottom, right - left + stroke, stroke},
                                   {left, middle, stroke, bottom - middle + stroke},
                                   {left, top, stroke, middle - top + stroke},
                                   {left, middle, right - left + stroke, stroke}}};
    constexpr std::array<uint8_t, kDigitSheetColumns> segments{0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                               0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    for (int digit = 0; digit < kDigitSheetColumns; ++digit)
        for (int s = 0; s < 7; ++s) {
            // Bit s of a digit's mask switches bars[s] on, so the order of the bars and the bits
            // must stay in step.
            if (!(segments[digit] & (1 << s))) continue;
            const Bar& b = bars[s];
            for (int y = b.y; y < b.y + b.h; ++y)
                for (int x = b.x; x < b.x + b.w; ++x)
                    sheet->setPixel(digit * cellWidth + x, y, Colour32{255, 255, 255, 255});
        }
    return sheet;
}

}  // namespace

std::filesystem::path findDigitFont() {
    std::vector<std::filesystem::path> folders;
    if (char* base = SDL_GetBasePath()) {
        folders.emplace_back(base);
        // SDL allocates this string, and the caller has to free it; the path made above is a copy.
        SDL_free(base);
    }
    if (std::filesystem::path installed = installedFontDirectory(); !installed.empty())
        folders.push_back(std::move(installed));
#ifdef TWOTAPS_FONT_DIR
    folders.emplace_back(TWOTAPS_FONT_DIR);
#endif
    folders.emplace_back(kSystemFontDir);
    for (const auto& folder : folders) {
        std::error_code ec;
        std::filesystem::path candidate = folder / kFontFile;
        // With the error code passed in, a folder that is missing or unreadable counts as not
        // having the font instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

std::shared_ptr<Texture> renderDigitSheet(int pointSize) {
    pointSize = std::max(pointSize, 1);
    const std::filesystem::path font = findDigitFont();
    std::shared_ptr<Texture> sheet;
    if (font.empty())
        log::error(std::string("digit sheet: ") + kFontFile + " not found; drawing seven-segment digits");
    else
        sheet = renderWithFont(font, pointSize);
    if (!sheet) {
        // A missing font was already reported above, so this line only follows a failed rendering.
        if (!font.empty()) log::error("digit sheet: drawing seven-segment digits instead");
        sheet = renderSevenSegment(pointSize);
    }
    return sheet;
}

std::shared_ptr<Texture> digitSheet() {
    // Initialising a local static happens once, so later calls cost no rendering and return the
    // same texture.
    static const std::shared_ptr<Texture> sheet = renderDigitSheet();
    return sheet;
}

}  // namespace twotaps::app
