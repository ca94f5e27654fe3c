/*
 * Turns path texts into a root key plus the segments inside it, reads and replaces nodes within
 * JSON root values, and converts those values to and from their stored text. It does no Redis
 * traffic itself: the caller reads the root values, takes the transaction function's view of them
 * from input, runs the function through runFunction and hands its result to apply, which yields
 * the new roots and the indexes that changed. snapshot then builds the outcome from whichever
 * roots the caller passes. Vectors of root values must follow the order of roots() throughout,
 * because values are matched to names by index alone.
 */
#include "platform/database_tree.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace twotaps::db::tree {

// Root "a" with inner segments "b" and "c" gives "a/b/c". This exact text is also the member name
// in valuesAt, and applyValues matches results against it.
std::string NodePath::text() const {
    std::string out = root;
    for (const std::string& segment : inner) out += "/" + segment;
    return out;
}

// The path is checked before it is split, as the first segment is taken unconditionally as the
// root. A path of one segment leaves inner empty, which stands for the whole root value.
PathResult parsePath(std::string_view path) {
    if (auto error = pathError(path)) return {std::nullopt, *error};
    std::vector<std::string> segments = splitPath(path);
    NodePath node;
    node.root = std::move(segments.front());
    node.inner.assign(std::make_move_iterator(segments.begin() + 1), std::make_move_iterator(segments.end()));
    return {std::move(node), {}};
}

// All or nothing: the first path that fails refuses the whole list, with that path quoted in the
// error.
PathsResult parsePaths(const std::vector<std::string>& paths) {
    if (paths.empty()) return {std::nullopt, "no path was given"};
    if (paths.size() > kMaxTransactionPaths)
        return {std::nullopt, "more than " + std::to_string(kMaxTransactionPaths) + " paths were given"};
    std::vector<NodePath> nodes;
    for (const std::string& path : paths) {
        PathResult parsed = parsePath(path);
        if (!parsed.path) return {std::nullopt, "\"" + path + "\": " + parsed.error};
        nodes.push_back(std::move(*parsed.path));
    }
    // A node inside another would be written twice in one commit.
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (size_t j = 0; j < nodes.size(); ++j) {
            // The prefix test works one way only, so the loops visit each pair in both orders.
            // "a/b" and "a/b/c" clash, as do two equal paths, while "a/b" and "a/c" pass. The size
            // check also keeps std::equal from reading past the end of the second list.
            if (i == j || nodes[i].root != nodes[j].root || nodes[i].inner.size() > nodes[j].inner.size()) continue;
            if (std::equal(nodes[i].inner.begin(), nodes[i].inner.end(), nodes[j].inner.begin()))
                return {std::nullopt,
                        "\"" + nodes[j].text() + "\" is given twice or lies inside \"" + nodes[i].text() + "\""};
        }
    }
    return {std::move(nodes), {}};
}

// Every path gets a member, null where the root or the node is absent.
Json valuesAt(const std::map<std::string, Json>& roots, const std::vector<NodePath>& paths) {
    Json values = Json::object();
    for (const NodePath& path : paths) {
        const auto root = roots.find(path.root);
        values[path.text()] = root == roots.end() ? Json() : valueAt(root->second, path.inner);
    }
    return values;
}

// Works on a copy, so after an error the caller's roots are untouched, even if earlier members had
// been applied. Paths that the result leaves out keep their present values.
std::optional<std::string> applyValues(std::map<std::string, Json>& roots, const std::vector<NodePath>& paths,
                                       const Json& result) {
    if (!result.is_object()) return std::string("the new values are not an object of paths");
    std::map<std::string, Json> out = roots;
    for (const auto& [key, value] : result.items()) {
        const auto path =
            std::find_if(paths.begin(), paths.end(), [&key = key](const NodePath& p) { return p.text() == key; });
        if (path == paths.end()) return "\"" + key + "\" is not one of the transaction's paths";
        if (auto error = writeError(value, path->inner.size()))
            return "the value of \"" + key + "\" cannot be stored: " + *error;
        // Each step starts from what earlier steps wrote to the same root, so results for "a/b"
        // and "a/c" both end up in the new value of "a".
        out[path->root] = withValueAt(out.count(path->root) ? out[path->root] : Json(), path->inner, value);
    }
    roots = std::move(out);
    return std::nullopt;
}

// The depth is the level at which the value will sit, counted from its root, so callers pass the
// number of inner segments. A node at kMaxDepth is still accepted. Checking this first also bounds
// the recursion.
std::optional<std::string> writeError(const Json& value, size_t depth) {
    if (depth > static_cast<size_t>(kMaxDepth)) return std::string("the value is nested too deeply");
    // JSON has no text for NaN or infinity; the library would write null in its place and the
    // number would be lost without an error.
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        return std::string("a number in the value is not finite");
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (auto error = keyError(key)) return "the key \"" + key + "\" cannot be stored: " + *error;
            if (auto error = writeError(member, depth + 1)) return error;
        }
    } else if (value.is_array()) {
        for (const Json& element : value)
            if (auto error = writeError(element, depth + 1)) return error;
    }
    return std::nullopt;
}

namespace {

// Walks down one segment per call and creates what is missing on the way; the parameter at is the
// position in inner reached so far.
void setInside(Json& node, const std::vector<std::string>& inner, size_t at, Json&& value) {
    if (at == inner.size()) {
        node = std::move(value);
        return;
    }
    const std::string& segment = inner[at];
    if (node.is_array()) {
        // For a list of two entries, "1" replaces the last entry, "2" appends one, and "5" or a
        // name falls through to the conversion into an object with the keys "0" and "1" plus the
        // new one.
        const long long index = listIndex(segment);
        if (index >= 0 && static_cast<size_t>(index) < node.size()) {
            setInside(node[static_cast<size_t>(index)], inner, at + 1, std::move(value));
            return;
        }
        if (index >= 0 && static_cast<size_t>(index) == node.size()) {
            node.push_back(nullptr);
            setInside(node.back(), inner, at + 1, std::move(value));
            return;
        }
        // A key that is not the next position turns the list into an object keyed by position.
        Json object = Json::object();
        for (size_t i = 0; i < node.size(); ++i) object[std::to_string(i)] = std::move(node[i]);
        node = std::move(object);
    }
    // A null or plain value in the way is replaced: writing v at "b", "c" over the number 5 gives
    // {"b":{"c":v}}.
    if (!node.is_object()) node = Json::object();
    setInside(node[segment], inner, at + 1, std::move(value));
}

// Empty objects and lists count as no node, just like null. False, zero and an empty string are
// values.
bool isEmptyNode(const Json& value) {
    return value.is_null() || value.is_discarded() || ((value.is_object() || value.is_array()) && value.empty());
}

/// The node at `inner` inside `root`, or null when there is none.
const Json* findNode(const Json& root, const std::vector<std::string>& inner) {
    const Json* node = &root;
    for (const std::string& segment : inner) {
        if (node->is_object()) {
            const auto it = node->find(segment);
            if (it == node->end()) return nullptr;
            node = &*it;
        } else if (node->is_array()) {
            const long long index = listIndex(segment);
            // The position just past the end is absent when reading, although setInside accepts it
            // as an append.
            if (index < 0 || static_cast<size_t>(index) >= node->size()) return nullptr;
            node = &(*node)[static_cast<size_t>(index)];
        } else {
            return nullptr;
        }
    }
    return isEmptyNode(*node) ? nullptr : node;
}

}  // namespace

Json valueAt(const Json& root, const std::vector<std::string>& inner) {
    const Json* node = findNode(root, inner);
    return node ? *node : Json();
}

// Unlike valueAt this copies no JSON. In return, holding even a small node keeps its whole root
// value in memory.
std::shared_ptr<const Json> sharedValueAt(const std::shared_ptr<const Json>& root,
                                          const std::vector<std::string>& inner) {
    const Json* node = root ? findNode(*root, inner) : nullptr;
    // The node shares the ownership of the whole root value.
    return node ? std::shared_ptr<const Json>(root, node) : nullptr;
}

// The given root is left unchanged, so the caller can compare old and new. With no inner segments
// the root is not looked at and the value replaces it entirely.
Json withValueAt(const Json& root, const std::vector<std::string>& inner, Json value) {
    if (inner.empty()) return presentValue(std::move(value));
    Json out = root;
    setInside(out, inner, 0, std::move(value));
    return presentValue(std::move(out));
}

ParseResult parseStored(std::string_view text) {
    if (text.empty()) return {Json(), {}};
    // The depth is checked on the text first: nesting beyond the limit is refused before any
    // recursive walk can run out of stack.
    int depth = 0;
    // Brackets inside strings are not nesting, and an escaped quote does not end a string. In
    // {"a":"\"["} the depth therefore reaches 1, not 2.
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[') {
            // This counts open containers, whereas writeError numbers levels from 0. A container
            // at level kMaxDepth is the one numbered kMaxDepth + 1 here, so the deepest container
            // that may be written can be read back.
            if (++depth > kMaxDepth + 1) return {std::nullopt, "the value is nested too deeply"};
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // With exceptions switched off, a syntax error yields a discarded value, tested next.
    // Unbalanced brackets are also refused here, not by the depth count.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return {std::nullopt, "the value is not valid JSON text"};
    return {presentValue(std::move(parsed)), {}};
}

namespace {

/// The text of a value delegated to the library: the forms the writer below leaves to it.
void appendDumped(std::string& out, const Json& value) {
    // The replace handler substitutes invalid UTF-8 bytes; the library's default would throw in
    // the middle of a write.
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

/// Whether the library writes `text` between quotes as it is (printable ASCII, no quote or
/// backslash).
bool plainText(const std::string& text) {
    // Bytes outside ASCII fail the range test whether char is signed (they are negative) or
    // unsigned (they exceed 0x7f).
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

void appendString(std::string& out, const std::string& text) {
    if (!plainText(text)) return appendDumped(out, Json(text));
    out += '"';
    out += text;
    out += '"';
}

/// The same text as the library's compact dump, written straight into one buffer: a list of
/// 100,000 entries is written about three times faster. Floating-point numbers and strings that
/// need escaping are left to the library, so the bytes are the same.
void appendText(std::string& out, const Json& value) {
    // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
    // room. It writes no terminator, hence the append up to its end pointer.
    char digits[24];
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                appendString(out, key);
                out += ':';
                appendText(out, member);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                appendText(out, element);
            }
            out += ']';
            return;
        }
        case Json::value_t::string:
            return appendString(out, value.get_ref<const std::string&>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: {
            // Unsigned values are read as such, since those above the int64_t maximum would come
            // out negative otherwise.
            const auto [end, ec] = value.is_number_unsigned()
                                       ? std::to_chars(digits, digits + sizeof digits, value.get<uint64_t>())
                                       : std::to_chars(digits, digits + sizeof digits, value.get<int64_t>());
            out.append(digits, end);
            return;
        }
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::null:
            out += "null";
            return;
        default:
            return appendDumped(out, value);
    }
}

}  // namespace

// Null becomes the empty text, which writeRoots turns into a DEL and parseStored reads back as
// null. An empty JSON string is not confused with it, as its text is two quotes.
std::string storedText(const Json& value) {
    if (value.is_null()) return {};
    std::string out;
    appendText(out, value);
    return out;
}

// Each root appears once, in order of first mention: "a/b", "c", "a/d" give "a", "c". The indexes
// in Applied::changed refer to this order.
std::vector<std::string> TransactionNodes::roots() const {
    std::vector<std::string> out;
    for (const NodePath& path : paths)
        if (std::find(out.begin(), out.end(), path.root) == out.end()) out.push_back(path.root);
    return out;
}

std::string TransactionNodes::where() const {
    std::string out;
    for (const NodePath& path : paths) out += (out.empty() ? "\"" : ", \"") + path.text() + "\"";
    return out;
}

namespace {

/// a == b; two lists of one length are compared at their ends first, where a list that had an
/// entry replaced or added most often differs.
bool sameJson(const Json& a, const Json& b) {
    if (a.is_array() && b.is_array() && a.size() == b.size() && !a.empty() && a.back() != b.back()) return false;
    return a == b;
}

std::map<std::string, Json> rootCopies(const std::vector<std::string>& names,
                                       const std::vector<std::shared_ptr<const Json>>& roots) {
    std::map<std::string, Json> out;
    for (size_t i = 0; i < names.size(); ++i) out[names[i]] = roots[i] ? *roots[i] : Json();
    return out;
}

}  // namespace

// With several nodes the function gets an object keyed by path text, built from copies; with one
// it gets the node itself, sharing the root's memory.
MutableData TransactionNodes::input(const std::vector<std::shared_ptr<const Json>>& roots) const {
    if (several) return MutableData(valuesAt(rootCopies(this->roots(), roots), paths));
    return MutableData(sharedValueAt(roots.front(), paths.front().inner));
}

DataSnapshot TransactionNodes::snapshot(const std::vector<std::shared_ptr<const Json>>& roots) const {
    if (several) return DataSnapshot("", valuesAt(rootCopies(this->roots(), roots), paths));
    return DataSnapshot(paths.front().key(), sharedValueAt(roots.front(), paths.front().inner));
}

// Success with an empty changed list means there is nothing to write. The new roots start as the
// pointers passed in, and only changed ones are replaced, so unchanged values stay shared.
std::optional<std::string> TransactionNodes::apply(const std::vector<std::shared_ptr<const Json>>& roots, Json result,
                                                   Applied& applied) const {
    applied.roots = roots;
    applied.changed.clear();
    if (!several) {
        const NodePath& path = paths.front();
        if (auto error = writeError(result, path.inner.size()))
            return "The transaction on " + where() + " returned a value that cannot be stored: " + *error;
        // A named null lets old refer to the existing value; a temporary in the conditional would
        // force a copy of the whole root.
        static const Json kNone;
        const Json& old = roots.front() ? *roots.front() : kNone;
        Json written = withValueAt(old, path.inner, std::move(result));
        // When the function took the value, the root passed in is null, so this compares with null
        // rather than with the stored value. readModifyWrite makes up for that with the text it
        // kept.
        if (sameJson(written, old)) return std::nullopt;
        applied.roots.front() = written.is_null() ? nullptr : std::make_shared<Json>(std::move(written));
        applied.changed.push_back(0);
        return std::nullopt;
    }
    const std::vector<std::string> names = this->roots();
    std::map<std::string, Json> written = rootCopies(names, roots);
    if (auto error = applyValues(written, paths, result))
        return "The transaction on " + where() + " returned values that cannot be stored: " + *error;
    // Comparing by root, not by path, gives one index per root: changes at "a/b" and "a/c" lead to
    // a single write of "a". A null pointer left in the new roots means the key is to be deleted.
    for (size_t i = 0; i < names.size(); ++i) {
        Json& value = written[names[i]];
        if (value == (roots[i] ? *roots[i] : Json())) continue;
        applied.roots[i] = value.is_null() ? nullptr : std::make_shared<Json>(std::move(value));
        applied.changed.push_back(i);
    }
    return std::nullopt;
}

std::string TransactionNodes::givenUp() const {
    // The first run is not a rerun, hence the extra one: with a limit of 3, the fourth lost EXEC
    // raises the count to 4 and ends the attempts.
    return "The transaction on " + where() + " was run " + std::to_string(kMaxTransactionReruns + 1) +
           " times and another writer changed " + (several ? "a value" : "the value") +
           " first every time; it was given up";
}

// Exceptions become an error text so that the caller still reaches its UNWATCH and can report the
// failure on the operation. When the function throws, result keeps what it held before.
std::optional<std::string> runFunction(const TransactionFunction& function, MutableData& data,
                                       TransactionResult& result, const std::string& where) {
    try {
        result = function(data);
        return std::nullopt;
    } catch (const std::exception& e) {
        return "The transaction function on " + where + " failed: " + e.what();
    } catch (...) {
        return "The transaction function on " + where + " failed";
    }
}

}  // namespace twotaps::db::tree
