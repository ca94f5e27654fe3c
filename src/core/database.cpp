#include "core/database.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>

namespace twotaps::db {

const char* statusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available: return "Available";
        case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
        case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
        case DependencyStatus::UnavailablePermission: return "UnavailablePermission";
        case DependencyStatus::UnavailableUpdating: return "UnavailableUpdating";
        case DependencyStatus::UnavailableUpdaterequired: return "UnavailableUpdaterequired";
        case DependencyStatus::UnavailableOther: return "UnavailableOther";
    }
    return "UnavailableOther";
}

std::optional<std::string> keyError(std::string_view key) {
    if (key.empty()) return std::string("a key cannot be empty");
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return std::string("a key cannot hold a control character");
        if (c == '/' || c == '.' || c == '#' || c == '$' || c == '[' || c == ']')
            return std::string("a key cannot hold '") + c + "'";
    }
    return std::nullopt;
}

std::vector<std::string> splitPath(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::vector<std::string> segments;
    if (path.empty()) return segments;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        segments.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments;
}

std::optional<std::string> pathError(std::string_view path) {
    const std::vector<std::string> segments = splitPath(path);
    if (segments.empty()) return std::string("the database root cannot be used directly; use a child such as \"score\"");
    if (segments.size() > static_cast<size_t>(kMaxDepth)) return std::string("the path is nested too deeply");
    for (const std::string& segment : segments)
        if (auto error = keyError(segment)) return "invalid path: " + *error;
    return std::nullopt;
}

namespace {

/// The list position a key names ("0", "12"), or -1 when it is not one in plain form.
long long listIndex(const std::string& key) {
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return -1;
    long long value = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (ec != std::errc() || end != key.data() + key.size() || value < 0 || value > INT_MAX) return -1;
    return value;
}

/// The key as a 32-bit integer in plain form ("-3", "0", "17"), if it is one.
std::optional<long long> integerKey(const std::string& key) {
    if (key.empty() || key.size() > 11) return std::nullopt;
    const bool negative = key[0] == '-';
    const std::string_view digits = std::string_view(key).substr(negative ? 1 : 0);
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || (negative && digits == "0")) return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (ec != std::errc() || end != key.data() + key.size() || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return value;
}

bool isEmptyNode(const Json& value) {
    return value.is_null() || value.is_discarded() || ((value.is_object() || value.is_array()) && value.empty());
}

/// Where a value sorts among its siblings in an ordered query.
int typeRank(const Json& value) {
    if (value.is_null()) return 0;
    if (value.is_boolean()) return value.get<bool>() ? 2 : 1;
    if (value.is_number()) return 3;
    if (value.is_string()) return 4;
    return 5;
}

int compareOrderValues(const Json& a, const Json& b) {
    const int rankA = typeRank(a);
    const int rankB = typeRank(b);
    if (rankA != rankB) return rankA < rankB ? -1 : 1;
    if (rankA == 3 || rankA == 4) {
        if (a < b) return -1;
        if (b < a) return 1;
    }
    return 0;
}

const Json& nullJson() {
    static const Json kNull;
    return kNull;
}

/// The value at a relative path inside a presented value, or null.
const Json& valueAt(const Json& value, const std::vector<std::string>& segments) {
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
    if (numberA && numberB) return *numberA < *numberB ? -1 : (*numberA > *numberB ? 1 : 0);
    if (numberA) return -1;
    if (numberB) return 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

Json presentValue(const Json& stored) {
    if (stored.is_object()) {
        Json object = Json::object();
        for (const auto& [key, member] : stored.items()) {
            Json presented = presentValue(member);
            if (!presented.is_null()) object[key] = std::move(presented);
        }
        if (object.empty()) return nullptr;
        // An object keyed exactly "0".."n-1" is a list.
        bool isList = true;
        for (const auto& [key, member] : object.items()) {
            const long long index = listIndex(key);
            if (index < 0 || static_cast<size_t>(index) >= object.size()) {
                isList = false;
                break;
            }
        }
        if (!isList) return object;
        Json list = Json::array();
        for (size_t i = 0; i < object.size(); ++i) list.push_back(std::move(object[std::to_string(i)]));
        return list;
    }
    if (stored.is_array()) {
        Json list = Json::array();
        for (const Json& element : stored) list.push_back(presentValue(element));
        while (!list.empty() && list.back().is_null()) list.erase(list.size() - 1);
        if (list.empty()) return nullptr;
        return list;
    }
    if (stored.is_discarded()) return nullptr;
    return stored;
}

DataSnapshot::DataSnapshot(std::string key, Json value, std::vector<DataSnapshot> orderedChildren, bool ordered)
    : key_(std::move(key)), value_(std::move(value)), ordered_(std::move(orderedChildren)), isOrdered_(ordered) {
    if (value_.is_discarded()) value_ = nullptr;
}

DataSnapshot DataSnapshot::of(std::string key, const Json& stored, const std::optional<std::string>& orderByChild) {
    DataSnapshot snapshot(std::move(key), presentValue(stored));
    if (!orderByChild) return snapshot;
    std::vector<DataSnapshot> children = snapshot.children();
    const std::vector<std::string> orderPath = splitPath(*orderByChild);
    // children() is already in key order, so a stable sort by value leaves ties by key.
    std::stable_sort(children.begin(), children.end(), [&orderPath](const DataSnapshot& a, const DataSnapshot& b) {
        return compareOrderValues(valueAt(a.value(), orderPath), valueAt(b.value(), orderPath)) < 0;
    });
    snapshot.ordered_ = std::move(children);
    snapshot.isOrdered_ = true;
    return snapshot;
}

size_t DataSnapshot::childCount() const {
    if (isOrdered_) return ordered_.size();
    if (!value_.is_object() && !value_.is_array()) return 0;
    return static_cast<size_t>(std::count_if(value_.begin(), value_.end(), [](const Json& v) { return !isEmptyNode(v); }));
}

std::vector<DataSnapshot> DataSnapshot::children() const {
    if (isOrdered_) return ordered_;
    std::vector<DataSnapshot> out;
    if (value_.is_array()) {
        for (size_t i = 0; i < value_.size(); ++i)
            if (!isEmptyNode(value_[i])) out.emplace_back(std::to_string(i), value_[i]);
    } else if (value_.is_object()) {
        for (const auto& [key, member] : value_.items())
            if (!isEmptyNode(member)) out.emplace_back(key, member);
        std::stable_sort(out.begin(), out.end(),
                         [](const DataSnapshot& a, const DataSnapshot& b) { return compareKeys(a.key(), b.key()) < 0; });
    }
    return out;
}

DataSnapshot DataSnapshot::child(const std::string& path) const {
    const std::vector<std::string> segments = splitPath(path);
    if (segments.empty()) return *this;
    const Json& found = valueAt(value_, segments);
    return DataSnapshot(segments.back(), isEmptyNode(found) ? Json() : found);
}

ListenerId Query::addValueListener(ValueListener listener) const {
    if (!database_) return 0;
    return database_->addValueListener(*this, std::move(listener));
}

void Query::removeValueListener(ListenerId id) const {
    if (database_) database_->removeValueListener(id);
}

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

namespace {
std::atomic<Database*> gInstance{nullptr};
}

Database* Database::instance() { return gInstance.load(); }
void Database::setInstance(Database* database) { gInstance.store(database); }

}  // namespace twotaps::db
