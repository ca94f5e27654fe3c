/*
 * Finds and opens the DejaVu fonts, renders UTF-8 text to SDL surfaces and keeps the resulting
 * textures for reuse. `Fonts` holds one font per weight and resizes it on request, so a font
 * pointer is good only until the next request for that weight. `renderTextSurface` sanitizes the
 * text, then picks SDL_ttf's own call or the text layout; the cache and the core-texture functions
 * both build on it. `TextCache::get` stamps each entry with the current frame, and `endFrame`,
 * called once after drawing, uses those stamps to free old pictures.
 */
#include "platform/text/text_cache.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "platform/text/text_layout.h"

namespace twotaps::platform {

namespace {

// Far beyond any label; keeps a pasted novel from asking for a texture wider than the renderer can hold.
constexpr size_t kLongestText = 4096;
// Sizes are clamped to 1 up to this: a request for 600 is drawn at 512, one for 0 at 1.
constexpr int kLargestFont = 512;
// Frames an unused text texture is kept (a few seconds at 60 frames per second).
constexpr uint64_t kKeepFrames = 240;

// Built on first use, so a folder can be added at any point of the start-up. Callers get the list
// itself, not a copy.
std::vector<std::filesystem::path>& fontDirectories() {
    static std::vector<std::filesystem::path> directories;
    return directories;
}

std::filesystem::path programDirectory() {
    char* base = SDL_GetBasePath();
    if (!base) return {};
    std::filesystem::path p(base);
    // SDL allocates the path string and leaves freeing it to the caller.
    SDL_free(base);
    return p;
}

// One left-to-right DejaVu run with every glyph present: SDL_ttf's own call draws it the same.
bool isPlainLine(const TextLine& line) {
    return line.runs.size() <= 1 && !line.rightToLeft && line.missingGlyphs == 0 &&
           (line.runs.empty() || (line.runs[0].face == FontFace::DejaVu && !line.runs[0].rightToLeft));
}

}  // namespace

void addFontDirectory(const std::filesystem::path& directory) {
    auto& dirs = fontDirectories();
    // Folders are searched in the order they were added, and adding one twice keeps its first
    // place.
    if (std::find(dirs.begin(), dirs.end(), directory) == dirs.end()) dirs.push_back(directory);
}

std::vector<std::filesystem::path> fontSearchFolders() {
    std::vector<std::filesystem::path> folders;
    if (const std::filesystem::path exe = programDirectory(); !exe.empty()) {
        folders.push_back(exe);
        folders.push_back(exe / "fonts");
    }
    for (const auto& d : fontDirectories()) folders.push_back(d);
    return folders;
}

std::filesystem::path findFontFile(bool bold) {
    const char* file = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    std::vector<std::filesystem::path> candidates;
    for (const auto& d : fontSearchFolders()) candidates.push_back(d / file);
    candidates.push_back(std::filesystem::path("/usr/share/fonts/truetype/dejavu") / file);
    for (const auto& c : candidates) {
        // With an error code, an unreadable folder counts as "not here" instead of throwing, and
        // the search goes on to the next candidate.
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec)) return c;
    }
    return {};
}

// Fonts ------------------------------------------------------------------------------------------

Fonts& Fonts::instance() {
    static Fonts fonts;
    return fonts;
}

Fonts::Fonts() {
    if (TTF_Init() != 0) {
        log::error(std::string("Text: SDL_ttf could not start (") + TTF_GetError() + "); labels are not drawn");
        return;
    }
    // Stays false when SDL_ttf did not start: `get` then returns null for each request, and the
    // destructor skips TTF_Quit.
    initialised_ = true;
}

Fonts::~Fonts() {
    if (!initialised_) return;
    // Fonts have to be closed while SDL_ttf is still running, so before TTF_Quit.
    for (Weight& weight : weights_)
        if (weight.font) TTF_CloseFont(weight.font);
    TTF_Quit();
}

TTF_Font* Fonts::get(int pixelSize, bool bold) {
    Weight& weight = weights_[bold ? 1 : 0];
    // A weight whose file could not be opened is not tried again, which also keeps the log to one
    // line for it.
    if (!initialised_ || weight.failed) return nullptr;
    pixelSize = std::clamp(pixelSize, 1, kLargestFont);
    if (weight.font) {
        if (weight.size != pixelSize && TTF_SetFontSize(weight.font, pixelSize) != 0) {
            log::error("Text: DejaVu Sans could not be set to " + std::to_string(pixelSize) + " px (" + TTF_GetError() +
                       "); that text is not drawn");
            // Requested sizes are at least 1, so 0 matches none of them and the next call sets the
            // size anew instead of trusting an unknown one.
            weight.size = 0;
            return nullptr;
        }
        weight.size = pixelSize;
        return weight.font;
    }
    const std::filesystem::path path = findFontFile(bold);
    weight.font = path.empty() ? nullptr : TTF_OpenFont(path.c_str(), pixelSize);
    if (!weight.font) {
        weight.failed = true;
        log::error(std::string("Text: no usable ") + (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf") +
                   (path.empty() ? std::string(" found next to the program or in the font folders")
                                 : " at " + path.string() + " (" + TTF_GetError() + ")") +
                   "; labels in this weight are not drawn");
        return nullptr;
    }
    TTF_SetFontHinting(weight.font, TTF_HINTING_LIGHT);
    weight.size = pixelSize;
    return weight.font;
}

// Asking for the metrics of one glyph makes FreeType load it; the numbers themselves are not used.
// The size 24 does not bind later callers, since `get` resizes the font.
void prepareFonts() {
    for (const bool bold : {false, true})
        if (TTF_Font* font = Fonts::instance().get(24, bold)) {
            int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
            TTF_GlyphMetrics32(font, 'a', &minX, &maxX, &minY, &maxY, &advance);
        }
}

// Rendering --------------------------------------------------------------------------------------

SDL_Surface* renderTextSurface(std::string_view text, int pixelSize, bool bold, int wrapWidth, TextAlign align,
                               Colour32 colour) {
    if (text.empty()) return nullptr;
    TTF_Font* font = Fonts::instance().get(pixelSize, bold);
    if (!font) return nullptr;
    // The limit is in bytes and may cut through a character, so the cut comes before the
    // sanitizing, which then deals with the torn end.
    std::string clean = sanitizeUtf8(text.substr(0, std::min(text.size(), kLongestText)));
    // Holds the requested colour at full opacity, whatever the name says; the colour's own alpha
    // is applied to the finished pixels further down.
    const SDL_Color white{colour.r, colour.g, colour.b, 255};
    SDL_Surface* surface = nullptr;
    const bool wrapped = wrapWidth > 0 || clean.find('\n') != std::string::npos;
    const bool complex = needsComplexLayout(clean);
    TextLine line;
    // The layout may find that the line is a single plain run after all; `isPlainLine` then sends
    // it to SDL_ttf's direct call below.
    if (complex && !wrapped) line = layoutLine(clean, pixelSize, bold);
    if (complex && wrapped) {
        surface = renderWrapped(clean, pixelSize, bold, wrapWidth, align, colour);
    } else if (complex && !isPlainLine(line)) {
        surface = renderLine(line, pixelSize, bold, colour);
    } else if (wrapped) {
        font = Fonts::instance().get(pixelSize, bold);  // at this size again, whatever the layout asked for
        TTF_SetFontWrappedAlign(font, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                      : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                  : TTF_WRAPPED_ALIGN_CENTER);
        // A width of 0 breaks only at newlines. The clamp matters because -1 cast to Uint32 would
        // become a wrap width of 4294967295.
        surface =
            TTF_RenderUTF8_Blended_Wrapped(font, clean.c_str(), white, static_cast<Uint32>(std::max(0, wrapWidth)));
    } else {
        font = Fonts::instance().get(pixelSize, bold);
        surface = TTF_RenderUTF8_Blended(font, clean.c_str(), white);
    }
    // Text made only of spaces and newlines may well give no surface, so that is not logged as an
    // error.
    if (!surface && clean.find_first_not_of(" \n") != std::string::npos) {
        log::error(std::string("Text: could not render a label of ") + std::to_string(clean.size()) + " bytes (" +
                   TTF_GetError() + ")");
    }
    if (!surface) return nullptr;
    // The renderer draws in ARGB8888; converting once here keeps every later copy a plain blit.
    if (surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
        // The source is freed whether or not the conversion worked, so a failed one leaves nothing
        // behind.
        SDL_FreeSurface(surface);
        surface = converted;
        if (!surface) return nullptr;
    }
    // Scales each pixel's alpha and leaves its red, green and blue alone: a glyph edge of 200 with
    // a colour alpha of 128 becomes 200 * 128 / 255 = 100.
    if (colour.a < 255) {
        SDL_LockSurface(surface);
        for (int y = 0; y < surface->h; ++y) {
            // The pitch is in bytes and can exceed four times the width, so rows are found by byte
            // offset, not by counting pixels.
            auto* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
            for (int x = 0; x < surface->w; ++x) {
                const Uint32 a = (row[x] >> 24) * colour.a / 255;
                row[x] = (row[x] & 0x00FFFFFFu) | (a << 24);
            }
        }
        SDL_UnlockSurface(surface);
    }
    return surface;
}

namespace {

// Expects text that is already sanitized. Returns it unchanged when there is no font or measuring
// fails, so a label shows its full text instead of nothing.
std::string ellipsizeUncached(const std::string& clean, int pixelSize, bool bold, int maxWidth) {
    TTF_Font* font = Fonts::instance().get(pixelSize, bold);
    if (!font || clean.empty()) return clean;
    if (needsComplexLayout(clean)) return ellipsizeLine(clean, pixelSize, bold, maxWidth);
    int width = 0, count = 0;
    if (TTF_SizeUTF8(font, clean.c_str(), &width, nullptr) == 0 && width <= maxWidth) return clean;
    int dots = 0;
    TTF_SizeUTF8(font, "…", &dots, nullptr);
    // Measures how many characters fit once the ellipsis has its share: with 100 pixels and dots
    // 12 wide, 88 are left. The clamp covers limits narrower than the ellipsis itself.
    if (TTF_MeasureUTF8(font, clean.c_str(), std::max(0, maxWidth - dots), &width, &count) != 0) return clean;
    // `count` is in characters: walk that many UTF-8 sequences.
    size_t bytes = 0;
    // Each round takes a lead byte and then its continuation bytes (binary 10xxxxxx). For "né" and
    // a count of 2, `bytes` goes from 1 to 3, never stopping inside the "é".
    for (int i = 0; i < count && bytes < clean.size(); ++i) {
        ++bytes;
        while (bytes < clean.size() && (static_cast<unsigned char>(clean[bytes]) & 0xC0) == 0x80) ++bytes;
    }
    // The cut can fall just after a space; trimming gives "New…" and not "New …".
    std::string out(trim(std::string_view(clean).substr(0, bytes)));
    return out + "…";
}

}  // namespace

std::string ellipsize(std::string_view text, int pixelSize, bool bold, int maxWidth) {
    // Labels ask again every frame they are drawn: remember the last few hundred answers.
    static std::unordered_map<std::string, std::string> answers;
    std::string clean = sanitizeUtf8(text.substr(0, std::min(text.size(), kLongestText)));
    std::string key = clean;
    key.push_back('\0');
    // The weight letter also keeps the two numbers apart: without it, size 12 with width 34 and
    // size 123 with width 4 would both end in "1234".
    key.append(std::to_string(pixelSize)).push_back(bold ? 'b' : 'r');
    key.append(std::to_string(maxWidth));
    if (auto it = answers.find(key); it != answers.end()) return it->second;
    // Clearing everything at 512 answers bounds the memory without tracking ages; labels still on
    // screen are simply worked out again. The map is shared by all callers and has no lock.
    if (answers.size() >= 512) answers.clear();
    std::string out = ellipsizeUncached(clean, pixelSize, bold, maxWidth);
    answers.emplace(std::move(key), out);
    return out;
}

TextSize measureText(std::string_view text, int pixelSize, bool bold) {
    const std::string clean = sanitizeUtf8(text.substr(0, std::min(text.size(), kLongestText)));
    TTF_Font* font = Fonts::instance().get(pixelSize, bold);
    if (!font || clean.empty()) return {};
    // Takes the same decision as `renderTextSurface`, so text that needs fallback fonts or
    // reordering is measured by the layout that will draw it.
    if (needsComplexLayout(clean)) {
        const TextLine line = layoutLine(clean, pixelSize, bold);
        return {line.width, line.height()};
    }
    int w = 0, h = 0;
    TTF_SizeUTF8(font, clean.c_str(), &w, &h);
    return {w, h};
}

// The renderer is not owned here, but destroying it would free its textures too, so the cache has
// to be destroyed first.
TextCache::~TextCache() {
    for (auto& [key, e] : entries_)
        if (e.image.texture) SDL_DestroyTexture(e.image.texture);
}

// The returned pointer leads into the map. Adding other texts does not move it, but `endFrame` may
// erase the entry, so fetch it again each frame instead of keeping it.
const TextImage* TextCache::get(std::string_view text, int pixelSize, bool bold, int wrapWidth, TextAlign align,
                                Colour32 colour) {
    if (text.empty()) return nullptr;
    std::string key;
    key.reserve(text.size() + 16);
    key.append(text);
    key.push_back('\0');
    key.append(std::to_string(pixelSize)).push_back(bold ? 'b' : 'r');
    key.append(std::to_string(wrapWidth)).push_back(static_cast<char>('0' + static_cast<int>(align)));
    // The colour goes in as raw bytes. It comes last, so a zero byte in it cannot be mistaken for
    // the separator after the text.
    key.append(reinterpret_cast<const char*>(&colour), sizeof colour);
    if (auto it = entries_.find(key); it != entries_.end()) {
        it->second.lastUsed = frame_;
        return it->second.image.texture ? &it->second.image : nullptr;
    }
    ++renders_;
    Entry entry;
    entry.lastUsed = frame_;
    if (SDL_Surface* surface = renderTextSurface(text, pixelSize, bold, wrapWidth, align, colour)) {
        entry.image.texture = SDL_CreateTextureFromSurface(renderer_, surface);
        entry.image.width = surface->w;
        entry.image.height = surface->h;
        // Entries without a texture count 0 pixels: they do not weigh on the budget, and only the
        // age sweep in `endFrame` removes them.
        if (entry.image.texture) entry.pixels = static_cast<int64_t>(surface->w) * surface->h;
        SDL_FreeSurface(surface);
        if (entry.image.texture) {
            SDL_SetTextureBlendMode(entry.image.texture, SDL_BLENDMODE_BLEND);
            // Labels grow and shrink with tweened panels: smooth, not blocky, while they do.
            SDL_SetTextureScaleMode(entry.image.texture, SDL_ScaleModeLinear);
        } else
            log::error(std::string("Text: could not make a texture for a label (") + SDL_GetError() + ")");
    }
    // A text that failed is remembered too, so it is not tried again every frame.
    pixels_ += entry.pixels;
    auto [it, inserted] = entries_.emplace(std::move(key), entry);
    return it->second.image.texture ? &it->second.image : nullptr;
}

// Keeps `pixels_` equal to the sum over the remaining entries, and moves the caller's iterator on
// to the next one so that a loop can carry on from there.
void TextCache::erase(std::unordered_map<std::string, Entry>::iterator& it) {
    if (it->second.image.texture) SDL_DestroyTexture(it->second.image.texture);
    pixels_ -= it->second.pixels;
    it = entries_.erase(it);
}

void TextCache::endFrame() {
    // Texts drawn in the frame just ended carry this number, while `frame_` already names the next
    // one.
    const uint64_t finished = frame_++;
    // Over the budget, the least recently used texts go, never one the frame just drawn uses: a
    // score drawn at phone sizes is close to a megabyte a value, and it changes with every block.
    if (pixels_ > kBudgetPixels) {
        std::vector<std::pair<uint64_t, const std::string*>> byAge;
        for (const auto& [key, e] : entries_)
            if (e.lastUsed < finished && e.pixels > 0) byAge.emplace_back(e.lastUsed, &key);
        // Oldest first. Texts last used in the same frame are ordered by key address, which means
        // in no particular order.
        std::sort(byAge.begin(), byAge.end());
        std::vector<std::string> keys;
        int64_t left = pixels_;
        for (const auto& [age, key] : byAge) {
            // With a budget of 2,073,600 and 2,300,000 held, dropping the oldest entry of 200,000
            // leaves 2,100,000, still too many; the next, of 100,000, brings it to 2,000,000 and
            // the loop stops.
            if (left <= kBudgetPixels) break;
            left -= entries_.at(*key).pixels;
            keys.push_back(*key);
        }
        // Works from copied keys, so nothing here points into entries that are being erased.
        for (const std::string& key : keys) {
            auto it = entries_.find(key);
            erase(it);
        }
    }
    // The age sweep runs only every 60th frame, so an unused entry goes 241 to 300 frames after
    // its last use: one from frame 59 is freed at 300, one from frame 60 at 360. A remembered
    // failure ages out the same way and may then be tried again.
    if (frame_ % 60 != 0) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (frame_ - it->second.lastUsed > kKeepFrames)
            erase(it);
        else
            ++it;
    }
}

// Core textures ----------------------------------------------------------------------------------

std::shared_ptr<Texture> renderTextTexture(std::string_view text, int pixelSize, bool bold, Colour32 colour) {
    SDL_Surface* surface = renderTextSurface(text, pixelSize, bold);
    if (!surface) return nullptr;
    // Rendered white; the colour and its alpha are applied per pixel below.
    auto texture = std::make_shared<Texture>(std::string(text), surface->w, surface->h);
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            // Only the alpha channel is read, as glyph coverage. A coverage of 128 with a colour
            // alpha of 128 is stored as 64.
            const uint8_t coverage = static_cast<uint8_t>(row[x] >> 24);
            texture->setPixel(x, y, {colour.r, colour.g, colour.b, static_cast<uint8_t>(coverage * colour.a / 255)});
        }
    }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return texture;
}

bool drawTextInto(Texture& target, std::string_view text, int pixelSize, bool bold, Colour32 colour, int x, int y,
                  int width, int height) {
    std::shared_ptr<Texture> glyphs = renderTextTexture(text, pixelSize, bold, colour);
    if (!glyphs) return false;
    // Text larger than the rectangle gets a negative offset and loses about the same on both
    // sides: in a width of 100, glyphs 60 wide start at 20, and glyphs 140 wide at -20.
    const int ox = x + (width - glyphs->width) / 2;
    const int oy = y + (height - glyphs->height) / 2;
    for (int gy = 0; gy < glyphs->height; ++gy)
        for (int gx = 0; gx < glyphs->width; ++gx) {
            const int tx = ox + gx, ty = oy + gy;
            if (tx < x || ty < y || tx >= x + width || ty >= y + height) continue;
            const Colour32 s = glyphs->pixel(gx, gy);
            // Besides saving work, this keeps `outA` above zero for the division in `blend`.
            if (s.a == 0) continue;
            const Colour32 d = target.pixel(tx, ty);
            const float a = static_cast<float>(s.a) / 255.0f;
            const float da = static_cast<float>(d.a) / 255.0f;
            // Source-over with colours not premultiplied by alpha, hence the division by `outA`.
            // White at alpha 128 over opaque black gives grey 128 at full opacity; over a fully
            // transparent pixel `outA` equals `a`, so the text colour comes through unchanged.
            const float outA = a + da * (1.0f - a);
            auto blend = [&](uint8_t sc, uint8_t dc) {
                return static_cast<uint8_t>(
                    (static_cast<float>(sc) * a + static_cast<float>(dc) * da * (1.0f - a)) / outA + 0.5f);
            };
            target.setPixel(
                tx, ty,
                {blend(s.r, d.r), blend(s.g, d.g), blend(s.b, d.b), static_cast<uint8_t>(outA * 255.0f + 0.5f)});
        }
    // One call after the loop covers the whole drawing; when the text cannot be rendered, the
    // early return leaves `target` untouched.
    target.touch();
    return true;
}

}  // namespace twotaps::platform
