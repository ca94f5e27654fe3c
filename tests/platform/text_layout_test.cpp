#include "platform/text/text_layout.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text/text_cache.h"

namespace twotaps::platform {
namespace {

struct NameCase {
    const char* what;
    const char* text;
    bool rightToLeft;  // the paragraph's direction
};

// Player names from around the world, as a leaderboard or the name popup shows them.
const NameCase kNames[] = {
    {"Latin with diacritics", "Zoë Ångström-Łukasiewicz ñ", false},
    {"Arabic", "محمد الأحمد", true},
    {"Hebrew with points", "שָׁלוֹם דָּוִד", true},
    {"Arabic with digits", "علي 2024", true},
    {"Devanagari", "अनुष्का शर्मा", false},
    {"Thai", "สมชาย ใจดี", false},
    {"Chinese", "王小明", false},
    {"Japanese", "さくら・サクラ桜", false},
    {"Korean", "김민준", false},
    {"emoji with skin tone", "Ana 👍🏽👋🏿", false},
    {"emoji ZWJ sequences", "👩‍💻👨‍👩‍👧‍👦🏳️‍🌈", false},
    {"Latin then Arabic", "Ali علي", false},
};

bool fallbacksInstalled() {
    for (int f = 1; f < kFontFaceCount; ++f)
        if (findFallbackFontFile(static_cast<FontFace>(f), false).empty()) return false;
    return true;
}

// Index of the run that holds byte `index` of the text.
const TextRun* runAt(const TextLine& line, size_t index) {
    for (const TextRun& r : line.runs)
        if (index >= r.begin && index < r.end) return &r;
    return nullptr;
}

TEST(TextLayout, EveryNameInTheTableIsDrawnWithoutMissingGlyphsAndInItsDirection) {
    if (!fallbacksInstalled()) GTEST_SKIP() << "the Noto fallback fonts are not installed (scripts/setup.sh)";
    for (const NameCase& name : kNames) {
        SCOPED_TRACE(name.what);
        const TextLine line = layoutLine(name.text, 32, false);
        EXPECT_EQ(line.missingGlyphs, 0);
        EXPECT_EQ(line.rightToLeft, name.rightToLeft);
        ASSERT_FALSE(line.runs.empty());
        EXPECT_GT(line.width, 0);
        // Runs tile the line from left to right.
        int x = 0;
        for (const TextRun& r : line.runs) {
            EXPECT_EQ(r.x, x);
            x += r.width;
        }
        EXPECT_EQ(x, line.width);
        SDL_Surface* surface = renderLine(line, 32, false, {255, 255, 255, 255});
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->w, line.width);
        SDL_FreeSurface(surface);
    }
}

TEST(TextLayout, RightToLeftRunsRunFromRightToLeft) {
    if (!fallbacksInstalled()) GTEST_SKIP() << "the Noto fallback fonts are not installed";
    // Two Arabic words: the first word (logically) stands on the right.
    const std::string arabic = "محمد الأحمد";
    const TextLine words = layoutLine(arabic, 32, false);
    ASSERT_TRUE(words.runs.front().rightToLeft);
    // The caret after the first letter stands near the right edge, the end of the text at the left.
    EXPECT_GT(caretOffset(arabic, 32, false, 2), words.width * 3 / 4);
    EXPECT_LT(caretOffset(arabic, 32, false, arabic.size()), words.width / 4);
    EXPECT_GT(caretOffset(arabic, 32, false, 2), caretOffset(arabic, 32, false, 4));

    // Digits inside right-to-left text: the Arabic word on the right, the number left of it, read
    // left to right.
    const std::string mixed = "علي 2024";
    const TextLine line = layoutLine(mixed, 32, false);
    const TextRun* word = runAt(line, 0);
    const TextRun* number = runAt(line, mixed.find('2'));
    ASSERT_NE(word, nullptr);
    ASSERT_NE(number, nullptr);
    EXPECT_TRUE(word->rightToLeft);
    EXPECT_FALSE(number->rightToLeft);
    EXPECT_GT(word->x, number->x);
    EXPECT_LT(caretOffset(mixed, 32, false, mixed.find('2') + 1), caretOffset(mixed, 32, false, mixed.find('4')));

    // A left-to-right paragraph with an Arabic word at its end: Latin on the left.
    const std::string latinFirst = "Ali علي";
    const TextLine ltr = layoutLine(latinFirst, 32, false);
    EXPECT_LT(runAt(ltr, 0)->x, runAt(ltr, latinFirst.size() - 1)->x);
}

TEST(TextLayout, HebrewIsMirroredAgainstTheSameLettersDrawnLeftToRight) {
    if (!fallbacksInstalled()) GTEST_SKIP() << "the Noto fallback fonts are not installed";
    // "בא": bet then alef. Drawn right to left, bet's ink is on the right half.
    const TextLine line = layoutLine("בא", 48, false);
    SDL_Surface* both = renderLine(line, 48, false, {255, 255, 255, 255});
    const TextLine betAlone = layoutLine("ב", 48, false);
    SDL_Surface* bet = renderLine(betAlone, 48, false, {255, 255, 255, 255});
    ASSERT_NE(both, nullptr);
    ASSERT_NE(bet, nullptr);
    // Compare the alpha of the right part of `both` with the bet alone.
    auto alpha = [](SDL_Surface* s, int x, int y) {
        return static_cast<int>(static_cast<const Uint32*>(s->pixels)[y * s->pitch / 4 + x] >> 24);
    };
    long rightMatch = 0, leftMatch = 0;
    const int h = std::min(both->h, bet->h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < bet->w && x < both->w; ++x) {
            const int b = alpha(bet, x, y);
            rightMatch += std::abs(alpha(both, both->w - bet->w + x, y) - b);
            leftMatch += std::abs(alpha(both, x, y) - b);
        }
    EXPECT_LT(rightMatch, leftMatch);
    SDL_FreeSurface(both);
    SDL_FreeSurface(bet);
}

TEST(TextLayout, PlainLatinTextNeedsNoFallbackAndKeepsOneRun) {
    EXPECT_FALSE(needsComplexLayout("WWWWWWWWWWWW"));
    EXPECT_FALSE(needsComplexLayout("Zoë Ångström"));
    EXPECT_TRUE(needsComplexLayout("שלום"));
    EXPECT_TRUE(needsComplexLayout("👍"));
    const TextLine line = layoutLine("Anonymous", 24, true);
    ASSERT_EQ(line.runs.size(), 1u);
    EXPECT_EQ(line.runs[0].face, FontFace::DejaVu);
    EXPECT_EQ(line.width, measureText("Anonymous", 24, true).width);
}

TEST(TextLayout, ALabelDrawnAtSizesInTurnIsTheTextOfAFontOpenedAtEachSize) {
    // One font a weight is resized from label to label; what it draws must not remember the size
    // before (its glyphs, its line height).
    auto same = [](SDL_Surface* a, SDL_Surface* b) {
        if (!a || !b || a->w != b->w || a->h != b->h) return false;
        for (int y = 0; y < a->h; ++y)
            if (std::memcmp(static_cast<const uint8_t*>(a->pixels) + y * a->pitch,
                            static_cast<const uint8_t*>(b->pixels) + y * b->pitch, static_cast<size_t>(a->w) * 4))
                return false;
        return true;
    };
    const std::pair<int, bool> sizes[] = {{20, false}, {64, true}, {41, false}, {20, false}, {64, false}, {41, true}};
    for (const auto& [size, bold] : sizes) {
        SCOPED_TRACE(std::to_string(size) + (bold ? " bold" : ""));
        const std::string text = "Score " + std::to_string(size * 37);
        measureText("Wrapped text between", size + 3, bold);  // another size of the same font in between
        SDL_Surface* drawn = renderTextSurface(text, size, bold);
        TTF_Font* fresh = TTF_OpenFont(findFontFile(bold).c_str(), size);
        ASSERT_NE(fresh, nullptr);
        TTF_SetFontHinting(fresh, TTF_HINTING_LIGHT);
        SDL_Surface* expected = TTF_RenderUTF8_Blended(fresh, text.c_str(), SDL_Color{255, 255, 255, 255});
        EXPECT_TRUE(same(drawn, expected));
        EXPECT_EQ(measureText(text, size, bold).height, TTF_FontHeight(fresh));
        SDL_FreeSurface(expected);
        SDL_FreeSurface(drawn);
        TTF_CloseFont(fresh);
    }
}

TEST(TextLayout, CharactersNoFontDrawsAreLeftOutAndNamed) {
    // Private-use and unassigned code points are in no font of the chain; the rest stays in order.
    std::string dropped;
    EXPECT_EQ(withoutMissingCharacters("Zo\u00EB \uE000\U0010FFFD!", dropped), "Zo\u00EB !");
    EXPECT_EQ(dropped, "\uE000\U0010FFFD");
    dropped.clear();
    EXPECT_EQ(withoutMissingCharacters(fallbacksInstalled() ? "王小明 👍🏽" : "Ana", dropped),
              fallbacksInstalled() ? "王小明 👍🏽" : "Ana");
    EXPECT_EQ(dropped, "");
}

TEST(TextLayout, EllipsizedNamesFitAndNeverSplitAnEmojiSequence) {
    const struct {
        const char* text;
        int width;
    } cases[] = {
        {"WWWWWWWWWWWWWWWWWWWWWWWWWWWW", 120},
        {"محمد عبد الرحمن الأحمد", 100},
        {"👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦", 60},
        {"王小明王小明王小明王小明", 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string cut = ellipsize(c.text, 24, false, c.width);
        EXPECT_LE(measureText(cut, 24, false).width, c.width);
        ASSERT_GE(cut.size(), 3u);
        EXPECT_EQ(cut.substr(cut.size() - 3), "…");
        // The kept start is a start of the text, cut before a whole cluster.
        const std::string kept = cut.substr(0, cut.size() - 3);
        EXPECT_EQ(std::string(c.text).rfind(kept, 0), 0u);
        EXPECT_NE(kept.size() >= 3 ? kept.substr(kept.size() - 3) : "", "\u200D");
    }
    EXPECT_EQ(ellipsize("Ann", 24, false, 200), "Ann");
}

}  // namespace
}  // namespace twotaps::platform
