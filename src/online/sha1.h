#pragma once

#include <string>
#include <string_view>

namespace twotaps::online {

/// SHA-1 of `bytes` as 40 lowercase hex digits: how a rules server derives a device's public
/// identifier from its secret (the game computes the same only to find its own row).
std::string sha1Hex(std::string_view bytes);

}  // namespace twotaps::online
