#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace twotaps::fuzz {

/// Stops the run as a crash (the fuzzer keeps the input) when a property does not hold.
inline void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

/// The input's bytes as text.
inline std::string_view textOf(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

/// The input cut at NUL bytes (command lines, several texts in one input).
inline std::vector<std::string> splitAtNul(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t nul = text.find('\0', start);
        if (nul == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            break;
        }
        parts.emplace_back(text.substr(start, nul - start));
        start = nul + 1;
    }
    return parts;
}

/// Log lines are produced by the millions while fuzzing: keep them off stderr.
inline void quietLog() { log::setStderrEnabled(false); }

}  // namespace twotaps::fuzz
