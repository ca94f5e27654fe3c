#pragma once

namespace twotaps {

/// Margins at the screen's edges that the user interface keeps clear of (a notch or a camera
/// cut-out, the gesture bar, rounded corners). The engine keeps them in canvas units; the window
/// and the command line give them in points or pixels.
struct SafeArea {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    bool operator==(const SafeArea&) const = default;
};

}  // namespace twotaps
