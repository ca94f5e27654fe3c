#include "platform/db/copy_on_write.h"

namespace twotaps::db {

namespace {

/// The deleter that marks a value make() made (std::get_deleter finds it).
struct MadeChangeable {
    void operator()(const Json* value) const { delete value; }
};

}  // namespace

std::shared_ptr<const Json> CopyOnWrite::make(Json value) {
    return std::shared_ptr<const Json>(new Json(std::move(value)), MadeChangeable{});
}

bool CopyOnWrite::changeable(const std::shared_ptr<const Json>& value) {
    return value && std::get_deleter<MadeChangeable>(value) != nullptr;
}

CopyOnWrite::Changed CopyOnWrite::change(const std::shared_ptr<const Json>& value,
                                         const std::function<void(Json&)>& inPlace,
                                         const std::function<Json(const Json&)>& copied) {
    if (changeable(value) && value.use_count() == 1) {
        // Taking a reference and letting it go (an atomic read-modify-write of the count) orders
        // whatever another thread did with the value before it let go before this change.
        std::shared_ptr<const Json>(value).reset();
        // make() made the value as a changeable Json: only its shares are const.
        inPlace(const_cast<Json&>(*value));
        return {value, true};
    }
    return {make(copied(*value)), false};
}

}  // namespace twotaps::db
