/*
 * Turns stored JSON into the form listeners see, and holds the path, key and ordering rules that
 * queries and references rely on. A stored value passes through presentValue, which drops empty
 * nodes and turns index-keyed objects into arrays; a DataSnapshot then shares the result, and its
 * children point into that same value instead of copying it. An ordered snapshot also keeps a
 * sorted list of raw pointers into the value, so the value must not change once a snapshot holds
 * it. Query and DatabaseReference carry a database pointer and a path and forward their work to
 * the Database.
 */
#include "core/database.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "core/log.h"

namespace twotaps::db {

const char* statusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailableDisabled:
            return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid:
            return "UnavailableInvalid";
        case DependencyStatus::UnavailableMissing:
            return "UnavailableMissing";
        case DependencyStatus::UnavailablePermission:
            return "UnavailablePermission";
        case DependencyStatus::UnavailableUpdating:
            return "UnavailableUpdating";
        case DependencyStatus::UnavailableUpdaterequired:
            return "UnavailableUpdaterequired";
        case DependencyStatus::UnavailableOther:
            return "UnavailableOther";
    }
    // Reached when the value matches no enumerator, for example after a cast from an integer. The
    // switch has no default, so a compiler that checks enum switches can point out a newly added
    // status.
    return "UnavailableOther";
}

std::optional<std::string> keyError(std::string_view key) {
    if (key.empty()) return std::string("a key cannot be empty");
    for (const char c : key) {
        // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up could be negative
        // and be refused as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return std::string("a key cannot hold a control character");
        if (c == '/' || c == '.' || c == '#' || c == '$' || c == '[' || c == ']') {
            // Built in steps: g++ 12 warns of a false overread on `string + char + "'"` in some
            // unity batches.
            std::string reason = "a key cannot hold '";
            reason += c;
            reason += '\'';
            return reason;
        }
    }
    return std::nullopt;
}

// Inner empty segments are kept: "/a//b/" gives "a", "", "b". pathError depends on this to refuse
// doubled slashes.
std::vector<std::string> splitPath(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::vector<std::string> segments;
    if (path.empty()) return segments;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        segments.emplace_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments;
}

// Reports the first problem found, in the order root, depth, then segments from left to right.
// Exactly kMaxDepth segments still pass.
std::optional<std::string> pathError(std::string_view path) {
    const std::vector<std::string> segments = splitPath(path);
    if (segments.empty())
        return std::string("the database root cannot be used directly; use a child such as \"score\"");
    if (segments.size() > static_cast<size_t>(kMaxDepth)) return std::string("the path is nested too deeply");
    for (const std::string& segment : segments)
        if (auto error = keyError(segment)) return "invalid path: " + *error;
    return std::nullopt;
}

// Ten digits are enough for INT_MAX and cannot overflow a long long, so the range check after
// parsing is reliable: "12" gives 12, while "012" and "3000000000" give -1.
long long listIndex(std::string_view key) {
    // Digits only: from_chars would also read "-0" as position 0.
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0') || key[0] == '-') return -1;
    long long value = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    // from_chars stops at the first character it cannot use, so "12a" parses as 12; comparing
    // `end` with the key's end refuses it.
    if (ec != std::errc() || end != key.data() + key.size() || value < 0 || value > INT_MAX) return -1;
    return value;
}

namespace {

/// The key as a 32-bit integer in plain form ("-3", "0", "17"), if it is one.
std::optional<long long> integerKey(const std::string& key) {
    // Eleven characters is the length of "-2147483648", the longest 32-bit integer in plain form.
    if (key.empty() || key.size() > 11) return std::nullopt;
    const bool negative = key[0] == '-';
    const std::string_view digits = std::string_view(key).substr(negative ? 1 : 0);
    // Refuses "-", "-0", "007" and "-05". Each number then has one accepted spelling, so
    // compareKeys cannot find two different keys equal.
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || (negative && digits == "0")) return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (ec != std::errc() || end != key.data() + key.size() || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return value;
}

// Looks at the node itself, not below it: {"a": null} is not empty here. presentInPlace removes
// such shells beforehand by working from the leaves up.
bool isEmptyNode(const Json& value) {
    return value.is_null() || value.is_discarded() || ((value.is_object() || value.is_array()) && value.empty());
}

// These two ranks have names because the ordered sort compares the values themselves within them;
// other ranks leave ties to key order.
constexpr int kNumberRank = 3;
constexpr int kTextRank = 4;

/// Where a value sorts among its siblings in an ordered query: values of a lower rank first;
/// numbers and texts are then ordered among themselves.
int typeRank(const Json& value) {
    if (value.is_null()) return 0;
    if (value.is_boolean()) return value.get<bool>() ? 2 : 1;
    if (value.is_number()) return kNumberRank;
    if (value.is_string()) return kTextRank;
    return 5;
}

// A static object, so functions that return a reference can hand out null without referring to a
// dead temporary.
const Json& nullJson() {
    static const Json kNull;
    return kNull;
}

/// The value at a relative path inside a presented value, or null.
const Json& valueAt(const Json& value, const std::vector<std::string>& segments) {
    // Walks by pointer and copies nothing, so the result is valid only as long as `value` is,
    // unless it is the shared null. No segments gives `value` itself; a path that continues below
    // a scalar gives null.
    const Json* node = &value;
    for (const std::string& segment : segments) {
        if (node->is_object()) {
            const auto it = node->find(segment);
            if (it == node->end()) return nullJson();
            node = &*it;
        } else if (node->is_array()) {
            const long long index = listIndex(segment);
            if (index < 0 || static_cast<size_t>(index) >= node->size()) return nullJson();
            node = &(*node)[static_cast<size_t>(index)];
        } else {
            return nullJson();
        }
    }
    return *node;
}

}  // namespace

int compareKeys(const std::string& a, const std::string& b) {
    const std::optional<long long> numberA = integerKey(a);
    const std::optional<long long> numberB = integerKey(b);
    // Numbers compare by value, so "2" comes before "10", which plain byte order would reverse. A
    // key such as "02" is not in plain form and sorts among the texts.
    if (numberA && numberB) return *numberA < *numberB ? -1 : (*numberA > *numberB ? 1 : 0);
    if (numberA) return -1;
    if (numberB) return 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

namespace {

/// Presents `value` where it lies, moving its members instead of copying them.
void presentInPlace(Json& value) {
    if (value.is_object()) {
        auto& object = value.get_ref<Json::object_t&>();
        for (auto it = object.begin(); it != object.end();) {
            // The member is presented before it is tested, so emptiness travels upwards: in {"a":
            // {"b": null}} b is erased, a becomes null and is erased in turn, and the whole value
            // becomes null.
            presentInPlace(it->second);
            it = it->second.is_null() ? object.erase(it) : std::next(it);
        }
        if (object.empty()) {
            value = nullptr;
            return;
        }
        // An object keyed exactly "0".."n-1" is a list: n distinct keys, each a position below n.
        const bool isList = std::all_of(object.begin(), object.end(), [size = object.size()](const auto& member) {
            const long long index = listIndex(member.first);
            return index >= 0 && static_cast<size_t>(index) < size;
        });
        if (!isList) return;
        Json::array_t list(object.size());
        // The map iterates in byte order, with "10" before "2", so each member is placed by its
        // parsed index and not by its turn.
        for (auto& [key, member] : object) list[static_cast<size_t>(listIndex(key))] = std::move(member);
        // This replaces the object that `object` refers to, so that reference must not be used
        // afterwards.
        value = std::move(list);
        return;
    }
    if (value.is_array()) {
        auto& list = value.get_ref<Json::array_t&>();
        // Elements that become null keep their place, since removing them would shift later
        // positions; only the tail is trimmed: [1, null, 3, null] becomes [1, null, 3].
        for (Json& element : list) presentInPlace(element);
        while (!list.empty() && list.back().is_null()) list.pop_back();
        if (list.empty()) value = nullptr;
        return;
    }
    // A discarded value is what the JSON library yields for a failed parse without exceptions; it
    // is treated as no value. Other scalars stay as they are.
    if (value.is_discarded()) value = nullptr;
}

}  // namespace

// The explicit copy is a temporary and so selects the overload that works in place; passing
// `stored` itself would call this function again without end.
Json presentValue(const Json& stored) { return presentValue(Json(stored)); }

Json presentValue(Json&& stored) {
    Json value = std::move(stored);
    presentInPlace(value);
    return value;
}

// Null and discarded values leave the pointer empty. An empty object is kept, so exists() is true
// for it unless the caller presented the value first.
DataSnapshot::DataSnapshot(std::string key, Json value) : key_(std::move(key)) {
    if (!value.is_null() && !value.is_discarded()) value_ = std::make_shared<const Json>(std::move(value));
}

DataSnapshot::DataSnapshot(std::string key, std::shared_ptr<const Json> value)
    : key_(std::move(key)), value_(std::move(value)) {
    if (value_ && value_->is_discarded()) value_.reset();
}

DataSnapshot DataSnapshot::of(std::string key, const Json& stored, const std::optional<std::string>& orderByChild) {
    Json presented = presentValue(stored);
    // A node that presents as null gets an empty pointer, which makes exists() false.
    return ofPresented(std::move(key),
                       presented.is_null() ? nullptr : std::make_shared<const Json>(std::move(presented)),
                       orderByChild);
}

DataSnapshot DataSnapshot::ofPresented(std::string key, std::shared_ptr<const Json> presented,
                                       const std::optional<std::string>& orderByChild) {
    DataSnapshot snapshot(std::move(key), std::move(presented));
    // Without an order `ordered_` stays null, and children() sorts by key on each call.
    if (!orderByChild) return snapshot;
    std::vector<ChildRef> children = snapshot.childrenByKey();
    // The order key may itself be a path such as "stats/score". An empty one has no segments, so
    // the children are ordered by their own values.
    const std::vector<std::string> orderPath = splitPath(*orderByChild);
    // Each child's value to order by, and its kind, are looked up once, not at every comparison.
    struct OrderKey {
        int rank;
        const Json* value;
        size_t child;
    };
    std::vector<OrderKey> order;
    order.reserve(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        // The stored address stays valid during the sort: it lies inside the shared value or is
        // the static null.
        const Json& value = valueAt(*children[i].value, orderPath);
        order.push_back({typeRank(value), &value, i});
    }
    // The children come in key order, so a stable sort by value leaves ties by key.
    std::stable_sort(order.begin(), order.end(), [](const OrderKey& a, const OrderKey& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        // For the other ranks this is false both ways, which marks a tie and keeps key order. With
        // a: {score: 5}, b: {} and c: {score: 2}, ordering by score gives b, c, a.
        return (a.rank == kNumberRank || a.rank == kTextRank) && *a.value < *b.value;
    });
    std::vector<ChildRef> ordered;
    ordered.reserve(children.size());
    // Each index occurs once in `order`, so no child is moved from twice.
    for (const OrderKey& key : order) ordered.push_back(std::move(children[key.child]));
    snapshot.ordered_ = std::make_shared<const std::vector<ChildRef>>(std::move(ordered));
    return snapshot;
}

const Json& DataSnapshot::value() const { return value_ ? *value_ : nullJson(); }

// Empty elements do not count: [1, null, 3] has two children. The ordered list was built without
// them, so its size can be used directly.
size_t DataSnapshot::childCount() const {
    if (ordered_) return ordered_->size();
    const Json& value = this->value();
    if (!value.is_object() && !value.is_array()) return 0;
    return static_cast<size_t>(
        std::count_if(value.begin(), value.end(), [](const Json& v) { return !isEmptyNode(v); }));
}

// List children keep their original positions as keys, so [1, null, 3] gives "0" and "2". The
// pointers refer into the shared value and are usable only while it lives.
std::vector<DataSnapshot::ChildRef> DataSnapshot::childrenByKey() const {
    std::vector<ChildRef> out;
    const Json& value = this->value();
    if (value.is_array()) {
        out.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i)
            if (!isEmptyNode(value[i])) out.push_back({std::to_string(i), &value[i]});
    } else if (value.is_object()) {
        out.reserve(value.size());
        for (const auto& [key, member] : value.items())
            if (!isEmptyNode(member)) out.push_back({key, &member});
        // The object's own order is by bytes; this puts integer keys first, in numeric order.
        // Lists are already in position order.
        std::stable_sort(out.begin(), out.end(),
                         [](const ChildRef& a, const ChildRef& b) { return compareKeys(a.key, b.key) < 0; });
    }
    return out;
}

std::vector<DataSnapshot> DataSnapshot::children() const {
    // A named local, because `refs` may refer to it for the rest of the function. The snapshots
    // made from it carry no order, so grandchildren come by key.
    const std::vector<ChildRef> byKey = ordered_ ? std::vector<ChildRef>() : childrenByKey();
    const std::vector<ChildRef>& refs = ordered_ ? *ordered_ : byKey;
    std::vector<DataSnapshot> out;
    out.reserve(refs.size());
    // Each child shares the whole value and points at its own part of it.
    for (const ChildRef& ref : refs) out.emplace_back(ref.key, std::shared_ptr<const Json>(value_, ref.value));
    return out;
}

DataSnapshot DataSnapshot::child(const std::string& path) const {
    const std::vector<std::string> segments = splitPath(path);
    // Returns the snapshot itself, including any query order; a child reached by a real path loses
    // that order.
    if (segments.empty()) return *this;
    const Json& found = valueAt(value(), segments);
    if (isEmptyNode(found)) return DataSnapshot(segments.back(), std::shared_ptr<const Json>());
    // The pointer shares ownership of the whole value while pointing at one part, so even a small
    // child keeps the entire parent value in memory.
    return DataSnapshot(segments.back(), std::shared_ptr<const Json>(value_, &found));
}

// The reference may dangle after setValue, which swaps the pointer and can free the old value.
const Json& MutableData::value() const { return value_ ? *value_ : nullJson(); }

ListenerId Query::addValueListener(ValueListener listener) const { return addValueListener(std::move(listener), {}); }

ListenerId Query::addValueListener(ValueListener listener, ValuePreparer prepare) const {
    // Without a database the listener is dropped and 0 is returned.
    if (!database_) return 0;
    return database_->addValueListener(*this, std::move(listener), std::move(prepare));
}

void prepareEvent(const ValuePreparer& prepare, ValueEvent& event) {
    // An error event carries no value to prepare, so the listener gets it with `prepared`
    // untouched.
    if (!prepare || event.error) return;
    try {
        // If this throws, the assignment does not happen and the exception ends here, so the event
        // can still be delivered.
        event.prepared = prepare(event);
    } catch (const std::exception& e) {
        log::error(std::string("A database listener could not prepare the value of \"") + event.snapshot.key() +
                   "\": " + e.what());
    } catch (...) {
        log::error("A database listener could not prepare the value of \"" + event.snapshot.key() + "\"");
    }
}

void Query::removeValueListener(ListenerId id) const {
    if (database_) database_->removeValueListener(id);
}

// Exactly one slash joins the parts: "a/" with "/b" gives "a/b", and an empty side adds none. The
// result is not checked with pathError here.
DatabaseReference DatabaseReference::child(const std::string& path) const {
    std::string joined = path_;
    while (!joined.empty() && joined.back() == '/') joined.pop_back();
    std::string_view rest = path;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (!joined.empty() && !rest.empty()) joined += '/';
    joined += rest;
    return DatabaseReference(database_, joined);
}

// A reference without a database gives a task that never completes (as for a client that
// never connects).
Task<Unit> DatabaseReference::setValue(Json value) const {
    if (!database_) return {};
    return database_->setValue(path_, std::move(value));
}

Task<TransactionOutcome> DatabaseReference::runTransaction(TransactionFunction function) const {
    if (!database_) return {};
    return database_->runTransaction(path_, std::move(function));
}

}  // namespace twotaps::db
