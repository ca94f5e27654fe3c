#pragma once

#include <filesystem>

namespace twotaps::app {

/// Where the fonts installed with the program are, found from the program's own folder so that
/// an installed copy runs from any working directory (`PREFIX/share/twotaps/fonts` beside
/// `PREFIX/bin/twotaps`, as `cmake --install` lays them out). Empty when the program's folder
/// is unknown; the folder need not exist (a build tree has none).
std::filesystem::path installedFontDirectory();

}  // namespace twotaps::app
