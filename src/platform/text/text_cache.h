#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/colour.h"
#include "core/texture.h"
#include "core/ui.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
using TTF_Font = struct _TTF_Font;

namespace twotaps::platform {

/// Adds a folder to look for the font files in, after the program's own folder and before the
/// system's font folder (the app passes the folder the build copies the fonts to).
void addFontDirectory(const std::filesystem::path& directory);
/// The DejaVu Sans file (regular or bold) to use: next to the program (or in its "fonts"
/// folder), then in the added folders, then in /usr/share/fonts/truetype/dejavu. Empty if none.
std::filesystem::path findFontFile(bool bold);

/// DejaVu Sans at the pixel sizes asked for: one font of each weight, opened once and set to the
/// size asked for at each call. SDL_ttf draws a resized font exactly as one opened at that size,
/// and the face's first glyph, when FreeType's hinter analyses the whole face (0.3 ms, most of
/// the cost of a font's first text), is then paid once a weight instead of once a size. Main
/// thread only.
class Fonts {
public:
    static Fonts& instance();
    /// The font of that weight at `pixelSize`, until the next call for that weight at another
    /// size; null (one log line per weight) when no font file can be opened.
    TTF_Font* get(int pixelSize, bool bold);
    ~Fonts();

private:
    Fonts();
    struct Weight {
        TTF_Font* font = nullptr;
        int size = 0;
        bool failed = false;
    };
    Weight weights_[2];
    bool initialised_ = false;
};

/// Opens both weights of Fonts and has FreeType analyse each face (its first glyph), which the
/// first text of each weight otherwise waits for. For a thread of the program's start while the
/// main thread draws no text yet: Fonts is the main thread's again once that thread is waited for.
void prepareFonts();

/// Renders UTF-8 text (invalid bytes shown as U+FFFD) in `colour` on transparent ARGB8888 pixels
/// with SDL_ttf; `wrapWidth` > 0 wraps lines at that many pixels (0: only at line breaks). Text
/// that needs more than one left-to-right DejaVu run goes through the text layout (bidirectional
/// order, shaping per run, fallback fonts: text_layout.h). Null when the text is empty or cannot
/// be drawn. The caller frees the surface.
SDL_Surface* renderTextSurface(std::string_view text, int pixelSize, bool bold, int wrapWidth = 0,
                               TextAlign align = TextAlign::Center, Colour32 colour = {255, 255, 255, 255});

/// The longest start of `text` that, followed by "…", is at most `maxWidth` pixels wide (whole
/// characters, and whole emoji sequences, only); the text itself when it fits. Remembers its
/// last few hundred answers (labels ask every frame).
std::string ellipsize(std::string_view text, int pixelSize, bool bold, int maxWidth);

/// Width and height in pixels of a line of text as it is drawn (layout and fallbacks included).
struct TextSize {
    int width = 0;
    int height = 0;
};
TextSize measureText(std::string_view text, int pixelSize, bool bold);

/// The folders searched for font files before the system's: the program's own folder, its
/// "fonts" folder, then the added folders.
std::vector<std::filesystem::path> fontSearchFolders();

/// A picture of text in the texture cache.
struct TextImage {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
};

/// Textures of rendered text for one SDL renderer. A text is rendered again only when its
/// content, size, weight, wrap width, alignment or colour change (the colour is baked in: SDL's
/// software renderer tints pictures through a slow path). Entries not used for a few seconds of
/// frames are freed, and the least recently used go early when the pictures pass kBudgetPixels;
/// a text used in the frame just ended stays.
class TextCache {
public:
    /// Pixels of text pictures kept before the least recently used go early (one 1080 × 1920 screen).
    static constexpr int64_t kBudgetPixels = 1080LL * 1920;

    explicit TextCache(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    /// The picture of the text, or null when there is nothing to draw.
    const TextImage* get(std::string_view text, int pixelSize, bool bold, int wrapWidth = 0,
                         TextAlign align = TextAlign::Center, Colour32 colour = {255, 255, 255, 255});
    /// Ends a frame: frees what has not been used for a while, and what is over the budget.
    void endFrame();
    size_t size() const { return entries_.size(); }
    /// Pixels of the text pictures held.
    int64_t pixels() const { return pixels_; }
    /// Number of texts rendered since the cache was made (tests check that nothing re-renders).
    uint64_t renders() const { return renders_; }

private:
    struct Entry {
        TextImage image;
        uint64_t lastUsed = 0;
        int64_t pixels = 0;
    };
    void erase(std::unordered_map<std::string, Entry>::iterator& it);

    SDL_Renderer* renderer_;
    std::unordered_map<std::string, Entry> entries_;
    int64_t pixels_ = 0;
    uint64_t frame_ = 0;
    uint64_t renders_ = 0;
};

/// Renders text into a new RGBA core texture just large enough for it, in `colour` (the digit
/// sheet and other generated pictures). Null when it cannot be drawn (a log line says why).
std::shared_ptr<Texture> renderTextTexture(std::string_view text, int pixelSize, bool bold,
                                           Colour32 colour = {255, 255, 255, 255});
/// Draws text centred in the rectangle (x, y, width, height) of `target` (pixels from its top-left
/// corner), blending over what is there. False when the text cannot be drawn.
bool drawTextInto(Texture& target, std::string_view text, int pixelSize, bool bold, Colour32 colour, int x, int y,
                  int width, int height);

}  // namespace twotaps::platform
