#pragma once

#include <functional>
#include <memory>

#include "core/database.h"

namespace twotaps::db {

/// Values that are shared as unchangeable (the snapshots that listeners read on any thread) and
/// yet may be changed in place by their maker once nothing else holds them: copy on write for
/// the long lists a client keeps (a leaderboard submission changes one entry of a list of
/// thousands). A value is changeable only when make() made it, which is how it is known to have
/// been made as a changeable object.
class CopyOnWrite {
public:
    /// A new shared value that change() may later change in place.
    [[nodiscard]] static std::shared_ptr<const Json> make(Json value);
    /// Whether `value` was made by make().
    [[nodiscard]] static bool changeable(const std::shared_ptr<const Json>& value);

    struct Changed {
        std::shared_ptr<const Json> value;
        bool inPlace = false;
    };
    /// `value` changed: in place with `inPlace` when make() made it and `value` is its only
    /// reference (whatever another thread did with it before letting go happens before the
    /// change), otherwise a new value made by `copied` from it (its other holders keep it as it
    /// was). `value` itself is not released: the caller holds the value as before.
    [[nodiscard]] static Changed change(const std::shared_ptr<const Json>& value,
                                        const std::function<void(Json&)>& inPlace,
                                        const std::function<Json(const Json&)>& copied);
};

}  // namespace twotaps::db
