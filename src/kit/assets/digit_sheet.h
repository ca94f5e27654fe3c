#pragma once

#include <filesystem>
#include <memory>

#include "core/texture.h"

namespace twotaps::app {

/// The digit sheet has one row of this many equal cells; cell index = digit.
inline constexpr int kDigitSheetColumns = 10;
/// Point size the digits are rendered at (the cell is the font's line height tall).
inline constexpr int kDigitSheetPointSize = 64;

/// The app's digit sheet, rendered on first use and shared afterwards (main thread). Never null:
/// without the font the digits are drawn as seven-segment figures, with one error line.
std::shared_ptr<Texture> digitSheet();

/// Renders a fresh sheet: "0".."9" in white DejaVu Sans Bold on a clear background, each centred
/// in its cell. Falls back to seven-segment figures when the font cannot be found or opened.
std::shared_ptr<Texture> renderDigitSheet(int pointSize = kDigitSheetPointSize);

/// DejaVuSans-Bold.ttf next to the executable, else in the build's font folder, else in the
/// system's DejaVu folder; empty when none has it.
std::filesystem::path findDigitFont();

}  // namespace twotaps::app
