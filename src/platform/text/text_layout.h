#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/colour.h"
#include "core/ui.h"

struct SDL_Surface;
using TTF_Font = struct _TTF_Font;

namespace twotaps::platform {

/// The fonts a line of text may draw from: DejaVu Sans first, then one face per script that
/// DejaVu draws badly or not at all, and colour emoji. The fallbacks are opened only when a text
/// needs them (the first frame opens DejaVu alone).
enum class FontFace : uint8_t { DejaVu, Arabic, Hebrew, Devanagari, Thai, Cjk, Emoji };
inline constexpr int kFontFaceCount = 7;

/// The file of a fallback face (regular or bold; the emoji face has one weight): next to the
/// program, in the added font folders, then in Debian's Noto folders. Empty when it is not
/// installed, or when the build leaves the fallbacks out (TWOTAPS_FONT_FALLBACK off).
std::filesystem::path findFallbackFontFile(FontFace face, bool bold);

/// One run of a laid-out line: characters of one embedding level, one font and one script.
struct TextRun {
    size_t begin = 0;  ///< byte range of the run in the line's UTF-8 text (logical order)
    size_t end = 0;
    FontFace face = FontFace::DejaVu;
    bool rightToLeft = false;
    const char* script = "Zyyy";  ///< ISO 15924 tag given to the shaper
    int x = 0;                    ///< left edge in pixels from the line's left (visual order)
    int width = 0;                ///< pixels, after scaling (emoji are scaled to the line)
    float scale = 1.0f;           ///< drawn size / font size (below 1 only for bitmap emoji)
};

/// A line of text after bidirectional reordering and font fallback, measured at one pixel size.
struct TextLine {
    std::string text;           ///< the UTF-8 text laid out (invalid bytes replaced)
    std::vector<TextRun> runs;  ///< in visual order, left to right
    int width = 0;              ///< pixels
    int ascent = 0;             ///< pixels above the baseline (the tallest run's)
    int descent = 0;            ///< pixels below it
    int missingGlyphs = 0;      ///< characters no font of the chain has (drawn as boxes)
    bool rightToLeft = false;   ///< the paragraph's base direction
    int height() const { return ascent + descent; }
};

/// True when `text` needs more than one plain left-to-right DejaVu run (right-to-left letters,
/// scripts DejaVu does not shape, emoji). Plain text keeps SDL_ttf's own single-call path.
bool needsComplexLayout(std::string_view text);

/// `text` without the characters that no font of the chain can draw (they would show as boxes),
/// which are appended to `dropped`. Main thread only (it may open fonts).
std::string withoutMissingCharacters(std::string_view text, std::string& dropped);

/// Lays one line out: FriBidi levels (when the build has FriBidi; otherwise Hebrew and Arabic
/// letters alone are right-to-left), runs split by level, face and script, runs reordered.
/// Main thread only (it opens fonts).
TextLine layoutLine(std::string_view text, int pixelSize, bool bold);

/// Draws a laid-out line in `colour` on transparent ARGB8888 pixels (colour emoji keep their
/// colours unless the ink is fainter than half, as shadows are). Null when nothing can be drawn.
/// The caller frees the surface.
SDL_Surface* renderLine(const TextLine& line, int pixelSize, bool bold, Colour32 colour);

/// Draws `text` wrapped at `wrapWidth` pixels (0: only at line breaks), lines aligned by `align`.
SDL_Surface* renderWrapped(std::string_view text, int pixelSize, bool bold, int wrapWidth, TextAlign align,
                           Colour32 colour);

/// The longest start of `text` (whole clusters) that, followed by "…", is at most `maxWidth`
/// pixels wide as laid out; the text itself when it fits.
std::string ellipsizeLine(std::string_view text, int pixelSize, bool bold, int maxWidth);

/// Pixels from the left of the drawn line to the caret standing before byte `index` of `text`
/// (a character boundary): after the previous character's visual edge in its run's direction.
int caretOffset(std::string_view text, int pixelSize, bool bold, size_t index);

}  // namespace twotaps::platform
