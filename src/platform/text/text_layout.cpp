/*
 * Turns UTF-8 text into runs that each use one font, direction and script, then measures them and
 * draws them on ARGB surfaces. Everything goes through layoutLine: it decodes the bytes, gets a
 * level for each character, splits the line into runs, reorders them and places them from left to
 * right. Wrapping, shortening and caret placement repeat that layout to measure candidates. Runs
 * hold byte offsets into the sanitized TextLine::text, not into the caller's string. Fonts are
 * cached and shared, and carry direction and script as state, so prepare and restore must bracket
 * each use.
 */
#include "platform/text/text_layout.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "core/log.h"
#include "core/text.h"
#include "platform/text/text_cache.h"

#if TWOTAPS_HAVE_FRIBIDI
#include <fribidi.h>
#endif

namespace twotaps::platform {

namespace {

// Colour emoji come as bitmaps of one size: the font is opened at it and its runs scaled down.
constexpr int kEmojiStrike = 109;

// A code point with its half-open byte range, so that decisions made per character can be turned
// back into slices of the UTF-8 text.
struct Char {
    char32_t cp = 0;
    size_t begin = 0;
    size_t end = 0;
};

// Takes the length from the lead byte alone and does not validate, so callers pass text that went
// through sanitizeUtf8. Example: E2 82 AC starts with 0x2, becomes 0x82 after the second byte and
// 0x20AC after the third.
std::vector<Char> decode(std::string_view s) {
    std::vector<Char> out;
    for (size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        const size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 4;
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (size_t k = 1; k < len && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        // The end is clamped so that a sequence cut short by the end of the string cannot give a
        // range past it.
        out.push_back({cp, i, std::min(s.size(), i + len)});
        i += len;
    }
    return out;
}

bool in(char32_t c, char32_t a, char32_t b) { return c >= a && c <= b; }

// Called only in builds without FriBidi, where it stands in for real bidi classes.
[[maybe_unused]] bool isRtlLetter(char32_t c) {
    return in(c, 0x0590, 0x08FF) || in(c, 0xFB1D, 0xFDFF) || in(c, 0xFE70, 0xFEFF) || in(c, 0x10800, 0x10FFF) ||
           in(c, 0x1E800, 0x1EFFF);
}

// Characters that belong to the character before them: joiners, variation selectors, skin tones,
// emoji tags, the keycap, combining marks.
bool extendsPrevious(char32_t c) {
    return c == 0x200D || c == 0x20E3 || in(c, 0xFE00, 0xFE0F) || in(c, 0x1F3FB, 0x1F3FF) || in(c, 0xE0020, 0xE007F) ||
           in(c, 0x0300, 0x036F) || in(c, 0x1AB0, 0x1AFF) || in(c, 0x20D0, 0x20FF);
}

bool isEmoji(char32_t c) { return in(c, 0x1F000, 0x1FAFF) || in(c, 0x1F1E6, 0x1F1FF); }

// Symbols DejaVu draws in black and white, drawn as emoji when an emoji selector or joiner follows.
bool isEmojiCapable(char32_t c) { return in(c, 0x2190, 0x2BFF) || c == 0x00A9 || c == 0x00AE || in(c, 0x2000, 0x206F); }

struct Script {
    FontFace face;
    const char* tag;
};

// Picks the preferred face and the shaper's script tag from the code point alone; whether the face
// really has the glyph is checked in chooseFace. A null tag means the character has no script of
// its own and can join a run of any script.
Script scriptOf(char32_t c) {
    if (in(c, 0x0590, 0x05FF) || in(c, 0xFB1D, 0xFB4F)) return {FontFace::Hebrew, "Hebr"};
    if (in(c, 0x0600, 0x08FF) || in(c, 0xFB50, 0xFDFF) || in(c, 0xFE70, 0xFEFF)) return {FontFace::Arabic, "Arab"};
    if (in(c, 0x0900, 0x097F) || in(c, 0xA8E0, 0xA8FF)) return {FontFace::Devanagari, "Deva"};
    if (in(c, 0x0E00, 0x0E7F)) return {FontFace::Thai, "Thai"};
    if (in(c, 0x1100, 0x11FF) || in(c, 0x3130, 0x318F) || in(c, 0xAC00, 0xD7AF)) return {FontFace::Cjk, "Hang"};
    if (in(c, 0x3040, 0x309F)) return {FontFace::Cjk, "Hira"};
    // Must come before the Hani test: the halfwidth kana at 0xFF66 to 0xFF9F also lie inside its
    // 0xFF00 to 0xFFEF range.
    if (in(c, 0x30A0, 0x30FF) || in(c, 0x31F0, 0x31FF) || in(c, 0xFF66, 0xFF9F)) return {FontFace::Cjk, "Kana"};
    if (in(c, 0x2E80, 0x2FDF) || in(c, 0x3000, 0x303F) || in(c, 0x3400, 0x9FFF) || in(c, 0xF900, 0xFAFF) ||
        in(c, 0xFF00, 0xFFEF) || in(c, 0x20000, 0x3FFFF))
        return {FontFace::Cjk, "Hani"};
    if (isEmoji(c)) return {FontFace::Emoji, "Zyyy"};
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || in(c, 0x00C0, 0x024F) || in(c, 0x1E00, 0x1EFF))
        return {FontFace::DejaVu, "Latn"};
    if (in(c, 0x0370, 0x03FF)) return {FontFace::DejaVu, "Grek"};
    if (in(c, 0x0400, 0x052F)) return {FontFace::DejaVu, "Cyrl"};
    return {FontFace::DejaVu, nullptr};  // common: digits, spaces, punctuation, symbols
}

// Gives a bare file name that findFallbackFontFile joins to each folder; DejaVu gets an empty one
// because it is looked up elsewhere.
[[maybe_unused]] const char* faceFile(FontFace face, bool bold) {
    switch (face) {
        case FontFace::Arabic:
            return bold ? "NotoSansArabic-Bold.ttf" : "NotoSansArabic-Regular.ttf";
        case FontFace::Hebrew:
            return bold ? "NotoSansHebrew-Bold.ttf" : "NotoSansHebrew-Regular.ttf";
        case FontFace::Devanagari:
            return bold ? "NotoSansDevanagari-Bold.ttf" : "NotoSansDevanagari-Regular.ttf";
        case FontFace::Thai:
            return bold ? "NotoSansThai-Bold.ttf" : "NotoSansThai-Regular.ttf";
        case FontFace::Cjk:
            return bold ? "NotoSansCJK-Bold.ttc" : "NotoSansCJK-Regular.ttc";
        case FontFace::Emoji:
            return "NotoColorEmoji.ttf";
        case FontFace::DejaVu:
            break;
    }
    return "";
}

// Fallback faces, each opened on first use at each size, kept for the program's life.
class Fallbacks {
public:
    static Fallbacks& instance() {
        static Fallbacks fallbacks;
        return fallbacks;
    }
    ~Fallbacks() {
        for (auto& [key, font] : fonts_)
            if (font) TTF_CloseFont(font);
    }
    // The returned font stays owned by the cache, so callers must not close it. DejaVu comes from
    // Fonts and is not stored here, which keeps the destructor from closing it. Null means the
    // face is unavailable.
    TTF_Font* get(FontFace face, int pixelSize, bool bold) {
        if (face == FontFace::DejaVu) return Fonts::instance().get(pixelSize, bold);
        // Emoji requests of every size and weight collapse to one key, so a single font serves
        // them all and TextRun::scale makes up the difference.
        if (face == FontFace::Emoji) pixelSize = kEmojiStrike, bold = false;
        const auto key = std::make_tuple(static_cast<int>(face), pixelSize, bold);
        if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
        TTF_Font* font = nullptr;
        const std::filesystem::path path = findFallbackFontFile(face, bold);
        // Index 0 is the first face of a .ttc collection, and the sole face of an ordinary font
        // file.
        if (!path.empty()) font = TTF_OpenFontIndex(path.c_str(), pixelSize, 0);
        if (!path.empty() && !font)
            log::error("Text: the fallback font " + path.string() + " could not be opened (" + TTF_GetError() +
                       "); its script is drawn with DejaVu Sans");
        if (font) TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
        // Null is stored too, so a face that is absent or fails to open is searched for and logged
        // once per key, not on each character.
        fonts_.emplace(key, font);
        return font;
    }

private:
    Fallbacks() { Fonts::instance(); }  // made first, so it closes its fonts before SDL_ttf stops
    std::map<std::tuple<int, int, bool>, TTF_Font*> fonts_;
};

// A null font counts as one without the glyph, so callers can pass the result of get() unchecked.
bool provides(TTF_Font* font, char32_t c) { return font && TTF_GlyphIsProvided32(font, static_cast<Uint32>(c)); }

// The face that draws character `i`: its script's face when that has the glyph, else DejaVu, else
// the first fallback that has it.
FontFace chooseFace(const std::vector<Char>& chars, size_t i, FontFace previous, int size, bool bold, bool* missing) {
    const char32_t c = chars[i].cp;
    *missing = false;
    // A mark keeps the face of its base even without a glyph check: another face would split the
    // cluster into two runs and the shaper could not combine it.
    if (i > 0 && extendsPrevious(c)) return previous;
    // Spaces stay in the face of the word before them, so a phrase in one script is not cut into a
    // run per word.
    if (c == ' ' && i > 0 && provides(Fallbacks::instance().get(previous, size, bold), c)) return previous;
    FontFace wanted = scriptOf(c).face;
    const char32_t next = i + 1 < chars.size() ? chars[i + 1].cp : 0;
    // Looks one character ahead: U+2764 followed by U+FE0F, or the digit 1 followed by U+20E3,
    // goes to the emoji face, and the follower then inherits it through the rule above. A joiner
    // alone is not enough for a letter, because joiners also occur in ordinary words.
    if (wanted == FontFace::DejaVu && (next == 0xFE0F || next == 0x20E3 || (next == 0x200D && isEmojiCapable(c))))
        wanted = FontFace::Emoji;
    Fallbacks& fonts = Fallbacks::instance();
    if (provides(fonts.get(wanted, size, bold), c)) return wanted;
    if (wanted != FontFace::DejaVu && provides(fonts.get(FontFace::DejaVu, size, bold), c)) return FontFace::DejaVu;
    // Starts at 1 because DejaVu, value 0, has already been tried; the enum order is the order of
    // preference. ASCII is excluded, so a control character does not open every fallback font.
    for (int f = 1; f < kFontFaceCount; ++f) {
        const auto face = static_cast<FontFace>(f);
        if (face != wanted && c > 0x7F && provides(fonts.get(face, size, bold), c)) return face;
    }
    *missing = c >= 0x20;
    // The character is left to DejaVu; control characters below 0x20 can end here too, but are not
    // reported as missing.
    return FontFace::DejaVu;
}

// Returns one embedding level per character, even for left-to-right and odd for right-to-left, and
// sets *rtl on each path.
std::vector<uint8_t> bidiLevels(const std::vector<Char>& chars, bool* rtl) {
    std::vector<uint8_t> levels(chars.size(), 0);
#if TWOTAPS_HAVE_FRIBIDI
    std::vector<FriBidiChar> text(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) text[i] = chars[i].cp;
    const auto n = static_cast<FriBidiStrIndex>(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> out(chars.size());
    fribidi_get_bidi_types(text.data(), n, types.data());
    fribidi_get_bracket_types(text.data(), n, types.data(), brackets.data());
    // A neutral base asks FriBidi to take the direction from the first strong character; it writes
    // the resolved direction back into base, which is read below.
    FriBidiParType base = FRIBIDI_PAR_ON;
    // Zero signals failure. The levels are still all 0 then, so the line is laid out as plain
    // left-to-right text.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, out.data()) == 0) {
        *rtl = false;
        return levels;
    }
    for (size_t i = 0; i < chars.size(); ++i) levels[i] = static_cast<uint8_t>(out[i]);
    *rtl = FRIBIDI_IS_RTL(base);
#else
    // Without FriBidi: right-to-left letters (and the spaces between them) form right-to-left runs.
    *rtl = false;
    // The first character with a script decides: digits before a Hebrew word are skipped and the
    // line is right-to-left, while a Latin letter before it ends the search.
    for (const Char& c : chars)
        if (isRtlLetter(c.cp)) {
            *rtl = true;
            break;
        } else if (scriptOf(c.cp).tag)
            break;
    for (size_t i = 0; i < chars.size(); ++i) levels[i] = isRtlLetter(chars[i].cp) ? 1 : 0;
    // Without this, each space at level 0 would split a right-to-left phrase and its words would
    // appear in the wrong order. The bounds leave out the first and last characters, which lack a
    // neighbour.
    for (size_t i = 1; i + 1 < chars.size(); ++i)
        if (chars[i].cp == ' ' && levels[i - 1] == 1 && levels[i + 1] == 1) levels[i] = 1;
#endif
    return levels;
}

// The level is needed only until reorder has run; after that just the TextRun is kept.
struct LogicalRun {
    TextRun run;
    uint8_t level = 0;
};

// Splits the line into runs of one level, face and script (common characters join their run).
std::vector<LogicalRun> itemize(const std::vector<Char>& chars, const std::vector<uint8_t>& levels, int size, bool bold,
                                int* missing) {
    // Runs come out in logical order, touch each other and cover every byte of the text. With a
    // CJK face installed, "Hi 你" gives two runs: "Hi " in DejaVu, tagged Latn, and "你" in Cjk,
    // tagged Hani.
    std::vector<LogicalRun> runs;
    FontFace previous = FontFace::DejaVu;
    for (size_t i = 0; i < chars.size(); ++i) {
        bool lost = false;
        const FontFace face = chooseFace(chars, i, previous, size, bold, &lost);
        *missing += lost ? 1 : 0;
        const char* tag = scriptOf(chars[i].cp).tag;
        LogicalRun* last = runs.empty() ? nullptr : &runs.back();
        // Level and face must match even for marks, since a run is shaped in one call with one
        // font and direction. The script test is looser: a character without a tag, or a run still
        // tagged "Zyyy", accepts the other side.
        const bool joins = last && last->level == levels[i] && last->run.face == face &&
                           (!tag || std::string_view(last->run.script) == "Zyyy" ||
                            std::string_view(last->run.script) == tag || extendsPrevious(chars[i].cp));
        if (joins) {
            last->run.end = chars[i].end;
            // A run opened by neutral characters takes the first real script it meets: "(abc"
            // starts as "Zyyy" and becomes "Latn" at the a, after which a Greek letter starts a
            // new run.
            if (tag && std::string_view(last->run.script) == "Zyyy") last->run.script = tag;
        } else {
            LogicalRun r;
            r.level = levels[i];
            r.run.begin = chars[i].begin;
            r.run.end = chars[i].end;
            r.run.face = face;
            r.run.rightToLeft = (levels[i] & 1) != 0;
            r.run.script = tag ? tag : "Zyyy";
            runs.push_back(r);
        }
        previous = face;
    }
    return runs;
}

// Reverses every stretch of runs at or above each level, from the highest down to the lowest odd one.
void reorder(std::vector<LogicalRun>& runs) {
    // With no odd level, lowestOdd stays at 255 and the loop below does nothing.
    uint8_t highest = 0, lowestOdd = 255;
    for (const auto& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level & 1) lowestOdd = std::min(lowestOdd, r.level);
    }
    // Example: runs A B C at levels 1, 2, 1. Level 2 reverses B alone, then level 1 reverses all
    // three into C B A. Going from high to low matters, because inner stretches must be turned
    // before the outer ones that contain them.
    for (int level = highest; level >= lowestOdd && level > 0; --level)
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
}

// Direction and script are set on the shared font object, so each successful call needs a
// restore() after the last shaping call, or later text in that font inherits them.
TTF_Font* prepare(const TextRun& run, int size, bool bold) {
    TTF_Font* font = Fallbacks::instance().get(run.face, size, bold);
    if (!font) return nullptr;
    TTF_SetFontDirection(font, run.rightToLeft ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
    TTF_SetFontScriptName(font, run.script);
    return font;
}

// Puts a font back as plain SDL_ttf text expects it (left to right, script guessed).
void restore(TTF_Font* font) {
    TTF_SetFontDirection(font, TTF_DIRECTION_LTR);
    TTF_SetFontScriptName(font, "Zzzz");
}

// Shapes the whole slice in one call, so kerning, ligatures and joined letters count in the width.
// A run without a font measures 0. caretOffset also passes shortened runs here.
int measureRun(const std::string& text, const TextRun& run, int size, bool bold) {
    TTF_Font* font = prepare(run, size, bold);
    if (!font) return 0;
    int w = 0;
    const std::string part = text.substr(run.begin, run.end - run.begin);
    TTF_SizeUTF8(font, part.c_str(), &w, nullptr);
    restore(font);
    return static_cast<int>(std::lround(static_cast<float>(w) * run.scale));
}

// Pixels above and below the baseline that a run needs. Fallback fonts reserve room for marks
// stacked far above and below (Noto Sans Arabic: twice DejaVu's line): their glyphs' own ink
// decides, so that a name in Arabic is no taller on a label than one in Latin letters.
std::pair<int, int> runExtent(const std::string& text, const TextRun& run, TTF_Font* font) {
    // TTF_FontDescent is negative below the baseline, hence the sign change. The scale matters for
    // emoji, whose font metrics belong to the fixed strike size.
    if (run.face == FontFace::DejaVu || run.face == FontFace::Emoji)
        return {static_cast<int>(std::lround(TTF_FontAscent(font) * run.scale)),
                static_cast<int>(std::lround(-TTF_FontDescent(font) * run.scale))};
    int top = 0, bottom = 0;
    for (const Char& c : decode(std::string_view(text).substr(run.begin, run.end - run.begin))) {
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        if (TTF_GlyphMetrics32(font, static_cast<Uint32>(c.cp), &minx, &maxx, &miny, &maxy, &advance) != 0) continue;
        // One pixel of margin is added on each side: maxy 14 and miny -5 give 15 above and 6
        // below. Ink that lies wholly above the baseline cannot push bottom under 0.
        top = std::max(top, maxy + 1);
        bottom = std::max(bottom, -miny + 1);
    }
    return {top, bottom};
}

}  // namespace

std::filesystem::path findFallbackFontFile(FontFace face, bool bold) {
#if TWOTAPS_FONT_FALLBACK
    if (face == FontFace::DejaVu) return findFontFile(bold);
    const char* file = faceFile(face, bold);
    std::vector<std::filesystem::path> folders = fontSearchFolders();
    // The system folders are appended last, so a file in one of the earlier folders wins.
    folders.emplace_back("/usr/share/fonts/truetype/noto");
    folders.emplace_back("/usr/share/fonts/opentype/noto");
    for (const auto& folder : folders) {
        std::error_code ec;
        // The error_code overload makes an unreadable folder count as not having the file, where
        // the other overload would throw.
        if (std::filesystem::is_regular_file(folder / file, ec)) return folder / file;
    }
    return {};
#else
    return face == FontFace::DejaVu ? findFontFile(bold) : std::filesystem::path();
#endif
}

bool needsComplexLayout(std::string_view text) {
    // Everything below U+0590 (Latin, Greek, Cyrillic, their combining marks) is DejaVu's, left to right.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0xD6) return true;
    return false;
}

// Walks the text with the same chooseFace and the same carried-over face as itemize, so both agree
// on what is missing.
std::string withoutMissingCharacters(std::string_view text, std::string& dropped) {
    const std::string clean = sanitizeUtf8(text);
    std::string kept;
    FontFace previous = FontFace::DejaVu;
    const std::vector<Char> chars = decode(clean);
    for (size_t i = 0; i < chars.size(); ++i) {
        bool lost = false;
        // Any size answers whether a face has the glyph; 24 px is one the labels already opened.
        previous = chooseFace(chars, i, previous, 24, false, &lost);
        (lost ? dropped : kept) += clean.substr(chars[i].begin, chars[i].end - chars[i].begin);
    }
    return kept;
}

// Empty text returns a line with no runs and zero height. Otherwise the order is fixed: levels
// feed the runs, the runs are reordered, and only then can x positions be added up, because they
// follow visual order.
TextLine layoutLine(std::string_view text, int pixelSize, bool bold) {
    TextLine line;
    line.text = sanitizeUtf8(text);
    const std::vector<Char> chars = decode(line.text);
    if (chars.empty()) return line;
    const std::vector<uint8_t> levels = bidiLevels(chars, &line.rightToLeft);
    std::vector<LogicalRun> runs = itemize(chars, levels, pixelSize, bold, &line.missingGlyphs);
    reorder(runs);
    TTF_Font* base = Fonts::instance().get(pixelSize, bold);
    const int baseHeight = base ? TTF_FontHeight(base) : pixelSize;
    // DejaVu's metrics are the minimum, so lines of one size share a height unless a fallback run
    // needs more. The descent is the height less the ascent, so the two add up to the font height.
    line.ascent = base ? TTF_FontAscent(base) : pixelSize;
    line.descent = base ? baseHeight - line.ascent : 0;
    for (LogicalRun& r : runs) {
        TextRun& run = r.run;
        TTF_Font* font = Fallbacks::instance().get(run.face, pixelSize, bold);
        // Must be set before measuring, since measureRun and runExtent multiply by it. A base
        // height of 28 and an emoji font height of 128 give 25.2 / 128, about 0.2.
        if (run.face == FontFace::Emoji && font)
            run.scale = static_cast<float>(baseHeight) * 0.9f / static_cast<float>(std::max(1, TTF_FontHeight(font)));
        run.x = line.width;
        run.width = measureRun(line.text, run, pixelSize, bold);
        line.width += run.width;
        if (font) {
            const auto [ascent, descent] = runExtent(line.text, run, font);
            line.ascent = std::max(line.ascent, ascent);
            line.descent = std::max(line.descent, descent);
        }
        line.runs.push_back(run);
    }
    return line;
}

// Fonts are fetched again by size and weight, so both must be the values given to layoutLine or
// the stored positions will not match the glyphs.
SDL_Surface* renderLine(const TextLine& line, int pixelSize, bool bold, Colour32 colour) {
    if (line.runs.empty() || line.width <= 0 || line.height() <= 0) return nullptr;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, line.width, line.height(), 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return nullptr;
    SDL_FillRect(out, nullptr, 0);
    // Glyphs are drawn fully opaque; the alpha of `colour` only chooses the silhouette step at the
    // end and is not written into the pixels.
    const SDL_Color ink{colour.r, colour.g, colour.b, 255};
    for (const TextRun& run : line.runs) {
        TTF_Font* font = prepare(run, pixelSize, bold);
        if (!font) continue;
        const std::string part = line.text.substr(run.begin, run.end - run.begin);
        SDL_Surface* s = TTF_RenderUTF8_Blended(font, part.c_str(), ink);
        const int ascent = static_cast<int>(std::lround(TTF_FontAscent(font) * run.scale));
        restore(font);
        if (!s) continue;
        // The stretch works between 32-bit surfaces of one format, so the glyphs are brought to
        // the target's format first.
        SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(s);
        if (!argb) continue;
        // Copies colour and alpha as they are. Blending onto transparent black would multiply the
        // edge colours by their alpha and darken the outlines.
        SDL_SetSurfaceBlendMode(argb, SDL_BLENDMODE_NONE);
        // Lines up the baselines. For faces measured by ink, the font's ascent can exceed the
        // line's: 20 - 30 gives y = -10, and the blit clips those rows above the ink.
        SDL_Rect dst{run.x, line.ascent - ascent, run.width,
                     static_cast<int>(std::lround(static_cast<float>(argb->h) * run.scale))};
        if (run.scale != 1.0f)
            SDL_SoftStretchLinear(argb, nullptr, out, &dst);
        else
            SDL_BlitSurface(argb, nullptr, out, &dst);
        SDL_FreeSurface(argb);
    }
    // Colour glyphs in faint ink (a shadow) become silhouettes of that ink.
    if (colour.a < 128) {
        SDL_LockSurface(out);
        for (int y = 0; y < out->h; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(out->pixels) + y * out->pitch);
            const Uint32 rgb = (Uint32{colour.r} << 16) | (Uint32{colour.g} << 8) | Uint32{colour.b};
            // Keeps each pixel's alpha, which holds the glyph's shape, and replaces just its
            // colour.
            for (int x = 0; x < out->w; ++x) row[x] = (row[x] & 0xFF000000u) | rgb;
        }
        SDL_UnlockSurface(out);
    }
    return out;
}

SDL_Surface* renderWrapped(std::string_view text, int pixelSize, bool bold, int wrapWidth, TextAlign align,
                           Colour32 colour) {
    // Greedy word wrap: each line is laid out on its own.
    std::vector<TextLine> lines;
    size_t start = 0;
    // The <= lets empty text, or text after a final newline, still produce a line; start then
    // becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos) stop = text.size();
        const std::string_view paragraph = text.substr(start, stop - start);
        size_t from = 0;
        while (true) {
            size_t cut = paragraph.size();
            TextLine line = layoutLine(paragraph.substr(from), pixelSize, bold);
            // Starts from all the remaining text and gives up one word at a time, laying out again
            // at each step. If "one two" fits, "one two three" is cut from 13 to 7 and the next
            // line starts at 8, past the space.
            while (wrapWidth > 0 && line.width > wrapWidth) {
                const size_t space = paragraph.rfind(' ', cut - 1);
                // A single word wider than the limit stays whole, so the surface can be wider than
                // wrapWidth.
                if (space == std::string_view::npos || space <= from) break;
                cut = space;
                line = layoutLine(paragraph.substr(from, cut - from), pixelSize, bold);
            }
            lines.push_back(std::move(line));
            if (cut >= paragraph.size()) break;
            from = cut + 1;
        }
        start = stop + 1;
    }
    int width = 0, height = 0;
    // An empty line has height 0 and counts as one pixel; the drawing loop must advance y by the
    // same amount to match the allocated height.
    for (const auto& l : lines) width = std::max(width, l.width), height += std::max(l.height(), 1);
    if (width <= 0 || height <= 0) return nullptr;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return nullptr;
    SDL_FillRect(out, nullptr, 0);
    int y = 0;
    for (const auto& l : lines) {
        if (SDL_Surface* s = renderLine(l, pixelSize, bold, colour)) {
            const int x = align == TextAlign::Left ? 0 : align == TextAlign::Right ? width - s->w : (width - s->w) / 2;
            SDL_Rect dst{x, y, s->w, s->h};
            SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(s, nullptr, out, &dst);
            SDL_FreeSurface(s);
        }
        y += std::max(l.height(), 1);
    }
    return out;
}

std::string ellipsizeLine(std::string_view text, int pixelSize, bool bold, int maxWidth) {
    std::string clean = sanitizeUtf8(text);
    if (layoutLine(clean, pixelSize, bold).width <= maxWidth) return clean;
    // Cut only before a character that starts a new cluster (never inside an emoji sequence).
    std::vector<size_t> cuts;
    const std::vector<Char> chars = decode(clean);
    // A character after a joiner is part of the same emoji, so no cut is allowed there either.
    for (size_t i = 1; i < chars.size(); ++i)
        if (!extendsPrevious(chars[i].cp) && chars[i - 1].cp != 0x200D) cuts.push_back(chars[i].begin);
    size_t lo = 0, hi = cuts.size();  // the answer keeps cuts[0 .. lo) worth of text
    // n counts cut points, with 0 for the ellipsis alone. For "abcd" the cuts are 1, 2, 3 and n =
    // 2 gives "ab…". Trimming keeps a space from standing before the ellipsis.
    auto shortened = [&](size_t n) {
        return n == 0 ? std::string("…") : std::string(trim(std::string_view(clean).substr(0, cuts[n - 1]))) + "…";
    };
    while (lo < hi) {
        // Rounds up so that the search ends: with lo = 0 and hi = 1, rounding down would pick 0
        // again and again.
        const size_t mid = (lo + hi + 1) / 2;
        if (layoutLine(shortened(mid), pixelSize, bold).width <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    // When not even one cluster fits, this is the ellipsis alone, whatever maxWidth is.
    return shortened(lo);
}

int caretOffset(std::string_view text, int pixelSize, bool bold, size_t index) {
    const TextLine line = layoutLine(text, pixelSize, bold);
    if (line.runs.empty()) return 0;
    // The index is applied to the sanitized text, so it matches the caller's bytes only as long as
    // sanitizing changed none before it.
    index = std::min(index, line.text.size());
    for (const TextRun& run : line.runs) {
        // The caret sits after the character before it, or before the first one.
        const bool after = index > run.begin && index <= run.end;
        // An index on the border of two runs belongs to the one that ends there, so index 0 needs
        // its own case: no run ends at 0.
        const bool first = index == 0 && run.begin == 0;
        if (!after && !first) continue;
        TextRun part = run;
        part.end = index;
        const int prefix = index > run.begin ? measureRun(line.text, part, pixelSize, bold) : 0;
        // Right-to-left text grows from the right edge: with x = 40, width = 60 and a prefix of 20
        // the caret is at 80, against 60 in a left-to-right run.
        return run.rightToLeft ? run.x + run.width - prefix : run.x + prefix;
    }
    return line.width;
}

}  // namespace twotaps::platform
