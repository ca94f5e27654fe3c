/*
 * Reads and writes nodes inside JSON root values and turns those values to and from their stored
 * text. A path is first parsed into a NodePath, whose inner segments the lookups and writes then
 * follow down from the root value. A transaction runs from input through runFunction and, when the
 * result is a list change, resolveChange, to apply, which hands back new root values and leaves
 * the ones passed in untouched. A list change must go through changeError first, because the
 * functions that carry it out rely on its sorted positions. Nothing is kept between calls, so root
 * values must be passed in the order of roots() at every step.
 */
#include "platform/db/database_tree.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "platform/db/copy_on_write.h"

namespace twotaps::db::tree {

std::string NodePath::text() const {
    std::string out = root;
    for (const std::string& segment : inner) out += "/" + segment;
    return out;
}

// "Leaders/3/score" gives the root "Leaders" and the inner segments "3" and "score"; a path of one
// segment gives an empty inner. Taking front() needs at least one segment, so pathError has to run
// before the split.
PathResult parsePath(std::string_view path) {
    if (auto error = pathError(path)) return {std::nullopt, *error};
    std::vector<std::string> segments = splitPath(path);
    NodePath node;
    node.root = std::move(segments.front());
    node.inner.assign(std::make_move_iterator(segments.begin() + 1), std::make_move_iterator(segments.end()));
    return {std::move(node), {}};
}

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
            // Skipping the longer inner path keeps std::equal within bounds and leaves that pair
            // to the turn when i and j are swapped. Whole segments are compared, so "a/b" clashes
            // with "a/b/c" but not with "a/bc", and a root node clashes with everything under its
            // root key.
            if (i == j || nodes[i].root != nodes[j].root || nodes[i].inner.size() > nodes[j].inner.size()) continue;
            if (std::equal(nodes[i].inner.begin(), nodes[i].inner.end(), nodes[j].inner.begin()))
                return {std::nullopt,
                        "\"" + nodes[j].text() + "\" is given twice or lies inside \"" + nodes[i].text() + "\""};
        }
    }
    return {std::move(nodes), {}};
}

Json valuesAt(const std::map<std::string, Json>& roots, const std::vector<NodePath>& paths) {
    Json values = Json::object();
    for (const NodePath& path : paths) {
        const auto root = roots.find(path.root);
        // Every path gets a member, null when absent, under the same text() that applyValues later
        // looks up.
        values[path.text()] = root == roots.end() ? Json() : valueAt(root->second, path.inner);
    }
    return values;
}

std::optional<std::string> applyValues(std::map<std::string, Json>& roots, const std::vector<NodePath>& paths,
                                       const Json& result) {
    if (!result.is_object()) return std::string("the new values are not an object of paths");
    // The writes go to a copy, so a bad member found late leaves `roots` as it was, with none of
    // the earlier members applied.
    std::map<std::string, Json> out = roots;
    for (const auto& [key, value] : result.items()) {
        // A path the result does not mention is not visited, so its node keeps its value; deleting
        // takes an explicit null.
        const auto path =
            std::find_if(paths.begin(), paths.end(), [&key = key](const NodePath& p) { return p.text() == key; });
        if (path == paths.end()) return "\"" + key + "\" is not one of the transaction's paths";
        if (auto error = writeError(value, path->inner.size()))
            return "the value of \"" + key + "\" cannot be stored: " + *error;
        // Each write starts from `out`, not from `roots`, so that two paths under one root key add
        // up: after "a/x", the write of "a/y" still holds the new x.
        out[path->root] = withValueAt(out.count(path->root) ? out[path->root] : Json(), path->inner, value);
    }
    roots = std::move(out);
    return std::nullopt;
}

std::optional<std::string> writeError(const Json& value, size_t depth) {
    // Depth counts from the root key, so a value written at "a/b/c" starts at 2 and its members
    // are at 3. Testing it before going down also bounds the recursion.
    if (depth > static_cast<size_t>(kMaxDepth)) return std::string("the value is nested too deeply");
    // JSON has no form for NaN or infinity, and the library would write them as null, so the
    // stored value would differ from the one given.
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

std::optional<std::string> changeError(const Json& current, ListChange& change, size_t depth) {
    if (!current.is_null() && !current.is_array()) return std::string("the value is not a list");
    // Sorting puts equal positions side by side for the duplicate test below and gives forKept the
    // order it needs. For a list of 3, {2, 0, 2} becomes {0, 2, 2} and is refused as removing 2
    // twice. Positions refer to the list before the change; for a null value the size is 0, so any
    // removal is refused while appending is allowed.
    std::sort(change.removed.begin(), change.removed.end());
    const size_t size = current.is_array() ? current.size() : 0;
    for (size_t i = 0; i < change.removed.size(); ++i) {
        if (change.removed[i] >= size)
            return "the list has no position " + std::to_string(change.removed[i]) + " to remove";
        if (i > 0 && change.removed[i] == change.removed[i - 1])
            return "the position " + std::to_string(change.removed[i]) + " is removed twice";
    }
    for (Json& value : change.appended) {
        // An appended value sits one level below the list, hence depth + 1. It is checked as given
        // and then replaced by its presented form inside `change`, so later steps can use it as it
        // is.
        if (auto error = writeError(value, depth + 1)) return "an appended value cannot be stored: " + *error;
        value = presentValue(std::move(value));
    }
    return std::nullopt;
}

namespace {

/// Calls `keep(i)` for each position of a list of `size` children that `removed` (sorted) leaves.
template <typename Keep>
void forKept(size_t size, const std::vector<size_t>& removed, Keep&& keep) {
    // One pass with a single cursor, which is why `removed` must be sorted, distinct and in range:
    // size 5 with {1, 3} keeps 0, 2 and 4. With {3, 1} the cursor would stay on 1 after passing 3,
    // and child 1 would be kept.
    auto next = removed.begin();
    for (size_t i = 0; i < size; ++i) {
        if (next != removed.end() && *next == i) {
            ++next;
            continue;
        }
        keep(i);
    }
}

}  // namespace

// Must be asked before the change is made, since `list` is read with its old positions. When
// something is appended, the last appended value alone decides, as it becomes the end of the list.
bool keepsForm(const Json& list, const ListChange& change) {
    if (!change.appended.empty()) return !change.appended.back().is_null();
    // The last child kept: the last position that is not removed.
    size_t last = list.size();
    auto removed = change.removed.rbegin();
    // Steps back over removals at the end only: with 5 children and {1, 3, 4} removed, `last` goes
    // 5, 4, 3 and stops, and child 2 is tested. If every child is removed it reaches 0 and the
    // answer is false.
    while (last > 0 && removed != change.removed.rend() && *removed == last - 1) {
        --last;
        ++removed;
    }
    return last > 0 && !list[last - 1].is_null();
}

Json changedList(const Json& current, ListChange change) {
    Json out = Json::array();
    if (current.is_array()) {
        // The subtraction cannot wrap, because a checked change removes distinct positions that
        // are in the list.
        out.get_ref<Json::array_t&>().reserve(current.size() - change.removed.size() + change.appended.size());
        forKept(current.size(), change.removed, [&](size_t i) { out.push_back(current[i]); });
    }
    for (Json& value : change.appended) out.push_back(std::move(value));
    // The list is returned as it stands, even when empty or ending in a null; in a transaction,
    // apply presents it through withValueAt.
    return out;
}

void changeInPlace(Json& list, ListChange change) {
    // get_ref throws when the value is not an array, so a null that counts as the empty list
    // elsewhere cannot be passed here.
    Json::array_t& children = list.get_ref<Json::array_t&>();
    size_t kept = 0;
    forKept(children.size(), change.removed, [&](size_t i) {
        // `kept` never runs ahead of `i`, so a move lands only on a slot already removed or moved
        // from. With [a, b, c, d] and {1} removed, c goes to 1 and d to 2, and the resize to 3
        // drops the emptied tail. The test avoids moving a child onto itself.
        if (kept != i) children[kept] = std::move(children[i]);
        ++kept;
    });
    children.resize(kept);
    for (Json& value : change.appended) children.push_back(std::move(value));
}

namespace {

// Descends one segment per call, creating what is missing, and moves the value in at the end. A
// null is written like any other value; taking it out of the tree is left to presentValue in
// withValueAt.
void setInside(Json& node, const std::vector<std::string>& inner, size_t at, Json&& value) {
    if (at == inner.size()) {
        node = std::move(value);
        return;
    }
    const std::string& segment = inner[at];
    if (node.is_array()) {
        const long long index = listIndex(segment);
        if (index >= 0 && static_cast<size_t>(index) < node.size()) {
            setInside(node[static_cast<size_t>(index)], inner, at + 1, std::move(value));
            return;
        }
        if (index >= 0 && static_cast<size_t>(index) == node.size()) {
            // The null is a placeholder for the next call, which replaces it with the value or,
            // when segments remain, turns it into an object.
            node.push_back(nullptr);
            setInside(node.back(), inner, at + 1, std::move(value));
            return;
        }
        // A key that is not the next position turns the list into an object keyed by position.
        Json object = Json::object();
        // Writing v at "5" in [x, y] first gives {"0": x, "1": y}, and the code below then adds
        // "5": v.
        for (size_t i = 0; i < node.size(); ++i) object[std::to_string(i)] = std::move(node[i]);
        node = std::move(object);
    }
    // A scalar or null met on the way has no members, so it gives way to an empty object;
    // node[segment] then adds a missing member as null.
    if (!node.is_object()) node = Json::object();
    setInside(node[segment], inner, at + 1, std::move(value));
}

bool isEmptyNode(const Json& value) {
    return value.is_null() || value.is_discarded() || ((value.is_object() || value.is_array()) && value.empty());
}

/// The node at `inner` inside `root`, or null when there is none.
const Json* findNode(const Json& root, const std::vector<std::string>& inner) {
    // The pointer aims into `root` and copies nothing, so it holds only while that value lives and
    // is not changed.
    const Json* node = &root;
    for (const std::string& segment : inner) {
        if (node->is_object()) {
            const auto it = node->find(segment);
            if (it == node->end()) return nullptr;
            node = &*it;
        } else if (node->is_array()) {
            const long long index = listIndex(segment);
            if (index < 0 || static_cast<size_t>(index) >= node->size()) return nullptr;
            node = &(*node)[static_cast<size_t>(index)];
        } else {
            return nullptr;
        }
    }
    // A node that exists but is null or an empty container is reported as absent, so callers have
    // one case to handle.
    return isEmptyNode(*node) ? nullptr : node;
}

}  // namespace

Json valueAt(const Json& root, const std::vector<std::string>& inner) {
    const Json* node = findNode(root, inner);
    return node ? *node : Json();
}

// An absent node gives a null pointer, not a pointer to a JSON null. Holding even a small node
// keeps the whole root value in memory.
std::shared_ptr<const Json> sharedValueAt(const std::shared_ptr<const Json>& root,
                                          const std::vector<std::string>& inner) {
    const Json* node = root ? findNode(*root, inner) : nullptr;
    // The node shares the ownership of the whole root value.
    return node ? std::shared_ptr<const Json>(root, node) : nullptr;
}

Json withValueAt(const Json& root, const std::vector<std::string>& inner, Json value) {
    if (inner.empty()) return presentValue(std::move(value));
    // The whole root value is copied because the one passed in may be shared with listeners or
    // snapshots. The whole copy is then presented, not just the new value, since a deletion leaves
    // its null inside the parent.
    Json out = root;
    setInside(out, inner, 0, std::move(value));
    return presentValue(std::move(out));
}

ParseResult parseStored(std::string_view text) {
    // The counterpart of storedText, which writes no value as an empty text; the result holds a
    // null, not an error.
    if (text.empty()) return {Json(), {}};
    // The depth is checked on the text first: nesting beyond the limit is refused before any
    // recursive walk can run out of stack.
    int depth = 0;
    // Brackets inside strings must not count as nesting, so the scan tracks quotes. A backslash
    // shields the next character: in "a\"[" the middle quote does not end the string, and the
    // bracket stays part of it.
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
            // The outermost container counts as 1 here but is at depth 0 in writeError, so
            // containers at depths 0 to kMaxDepth make kMaxDepth + 1 open brackets. Both limits
            // therefore accept the same nesting.
            if (++depth > kMaxDepth + 1) return {std::nullopt, "the value is nested too deeply"};
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // The last argument turns exceptions off, so bad text comes back as a discarded value.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return {std::nullopt, "the value is not valid JSON text"};
    return {presentValue(std::move(parsed)), {}};
}

namespace {

/// The text of a value delegated to the library: the forms the writer below leaves to it.
void appendDumped(std::string& out, const Json& value) {
    // Compact, with non-ASCII text left unescaped; the replace handler substitutes invalid UTF-8
    // where the default would throw.
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

/// Whether the library writes `text` between quotes as it is (printable ASCII, no quote or
/// backslash).
bool plainText(const std::string& text) {
    // Bytes of non-ASCII text fail one of the two range tests whether char is signed or not, so
    // they go to the library, which checks their UTF-8.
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
    // The longest 64-bit integers, signed or unsigned, take 20 characters, so to_chars cannot run
    // out of room and its error code is not looked at.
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
            // Unsigned numbers are read as such because those above the int64_t maximum would come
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

// Writes each child again and compares it with the text, so a match is proved rather than assumed.
// The list [1,"ab"] stored in 8 characters gives {1, 3, 8}. As the last entry is one past the
// closing bracket, child i ends at offsets[i + 1] - 1 for the last child too.
std::optional<std::vector<size_t>> childOffsets(const Json& list, std::string_view text) {
    if (!list.is_array() || list.empty() || text.size() < 2 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    std::vector<size_t> offsets;
    offsets.reserve(list.size() + 1);
    std::string child;
    size_t at = 1;
    for (const Json& element : list.get_ref<const Json::array_t&>()) {
        child.clear();
        appendText(child, element);
        if (text.compare(at, child.size(), child) != 0) return std::nullopt;
        offsets.push_back(at);
        at += child.size();
        // Each child is followed by a comma, the last by the closing bracket.
        if (at >= text.size() || text[at] != (offsets.size() == list.size() ? ']' : ',')) return std::nullopt;
        ++at;
    }
    // Catches text left over after the list: for the list [1] and the text "[1]]" the loop ends at
    // 3, but the length is 4.
    if (at != text.size()) return std::nullopt;
    offsets.push_back(text.size());
    return offsets;
}

// With "[1,22,3]", offsets {1, 3, 6, 8}, child 0 removed and 4 appended, the run "22,3" is copied
// in one piece and the result is "[22,3,4]" with offsets {1, 4, 6, 8}. The offsets must belong to
// this very text and hold at least the final length entry.
SplicedText splicedText(std::string_view text, const std::vector<size_t>& offsets, const ListChange& change) {
    SplicedText out;
    const size_t size = offsets.size() - 1;
    out.text.reserve(text.size() + 64 * change.appended.size());
    out.offsets.reserve(size - change.removed.size() + change.appended.size() + 1);
    out.text += '[';
    // Runs of children kept side by side are copied at once, with their commas.
    size_t runStart = 0;
    size_t runEnd = 0;
    const auto flush = [&] {
        if (runStart == runEnd) return;
        if (out.text.size() > 1) out.text += ',';
        // Taken after the comma is written, so that it measures from where the run will land. It
        // wraps below zero when the run moves left, and the unsigned addition wraps it back: in
        // the example 1 - 3 is added to 3 and 6, giving 1 and 4.
        const size_t shift = out.text.size() - offsets[runStart];
        for (size_t i = runStart; i < runEnd; ++i) out.offsets.push_back(offsets[i] + shift);
        out.text.append(text.substr(offsets[runStart], offsets[runEnd] - 1 - offsets[runStart]));
    };
    forKept(size, change.removed, [&](size_t i) {
        // A gap before `i` ends the current run. When child 0 is removed the first run is still
        // empty, and flush does nothing.
        if (i != runEnd) {
            flush();
            runStart = i;
        }
        runEnd = i + 1;
    });
    // The last run has no gap after it to trigger its copy.
    flush();
    for (const Json& value : change.appended) {
        if (out.text.size() > 1) out.text += ',';
        out.offsets.push_back(out.text.size());
        appendText(out.text, value);
    }
    out.text += ']';
    // The closing entry keeps the form childOffsets gives, so the result can be spliced again.
    // Removing everything yields "[]", not the empty text of no value; keepsForm tells that case
    // apart.
    out.offsets.push_back(out.text.size());
    return out;
}

std::string storedText(const Json& value) {
    if (value.is_null()) return {};
    std::string out;
    appendText(out, value);
    return out;
}

std::vector<std::string> TransactionNodes::roots() const {
    std::vector<std::string> out;
    // The paths "a/x", "b" and "a/y" give {a, b}; these positions are the indexes used in the root
    // vectors and in Applied::changed.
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
    // The shortcut can only answer "different"; equality is still decided by the full comparison.
    if (a.is_array() && b.is_array() && a.size() == b.size() && !a.empty() && a.back() != b.back()) return false;
    return a == b;
}

std::map<std::string, Json> rootCopies(const std::vector<std::string>& names,
                                       const std::vector<std::shared_ptr<const Json>>& roots) {
    std::map<std::string, Json> out;
    // Pairs the two vectors by index and copies each value in full; a null pointer becomes a JSON
    // null.
    for (size_t i = 0; i < names.size(); ++i) out[names[i]] = roots[i] ? *roots[i] : Json();
    return out;
}

}  // namespace

MutableData TransactionNodes::input(const std::vector<std::shared_ptr<const Json>>& roots) const {
    // `this->` is needed because the parameter hides the method of the same name.
    if (several) return MutableData(valuesAt(rootCopies(this->roots(), roots), paths));
    return MutableData(sharedValueAt(roots.front(), paths.front().inner));
}

DataSnapshot TransactionNodes::snapshot(const std::vector<std::shared_ptr<const Json>>& roots) const {
    if (several) return DataSnapshot("", valuesAt(rootCopies(this->roots(), roots), paths));
    return DataSnapshot(paths.front().key(), sharedValueAt(roots.front(), paths.front().inner));
}

std::optional<std::string> TransactionNodes::apply(const std::vector<std::shared_ptr<const Json>>& roots, Json result,
                                                   Applied& applied) const {
    // Starting from the old pointers lets unchanged roots stay shared, and clearing `changed` lets
    // one Applied serve several runs.
    applied.roots = roots;
    applied.changed.clear();
    if (!several) {
        const NodePath& path = paths.front();
        if (auto error = writeError(result, path.inner.size()))
            return "The transaction on " + where() + " returned a value that cannot be stored: " + *error;
        // A lasting null to refer to, so that `old` can be bound without copying the root value.
        static const Json kNone;
        const Json& old = roots.front() ? *roots.front() : kNone;
        Json written = withValueAt(old, path.inner, std::move(result));
        // Writing back an equal value succeeds with `changed` empty, so the caller can tell that
        // there is nothing to store.
        if (sameJson(written, old)) return std::nullopt;
        applied.roots.front() = written.is_null() ? nullptr : CopyOnWrite::make(std::move(written));
        applied.changed.push_back(0);
        return std::nullopt;
    }
    const std::vector<std::string> names = this->roots();
    std::map<std::string, Json> written = rootCopies(names, roots);
    if (auto error = applyValues(written, paths, result))
        return "The transaction on " + where() + " returned values that cannot be stored: " + *error;
    for (size_t i = 0; i < names.size(); ++i) {
        Json& value = written[names[i]];
        if (value == (roots[i] ? *roots[i] : Json())) continue;
        // Null is stored as a null pointer, the form in which the next step expects an absent
        // root.
        applied.roots[i] = value.is_null() ? nullptr : CopyOnWrite::make(std::move(value));
        applied.changed.push_back(i);
    }
    return std::nullopt;
}

std::string TransactionNodes::givenUp() const {
    // The first run is not a re-run, hence the + 1.
    return "The transaction on " + where() + " was run " + std::to_string(kMaxTransactionReruns + 1) +
           " times and another writer changed " + (several ? "a value" : "the value") +
           " first every time; it was given up";
}

std::optional<std::string> runFunction(const TransactionFunction& function, MutableData& data,
                                       TransactionResult& result, const std::string& where) {
    try {
        // If the function throws, `result` is not assigned, so it may be used only when nothing is
        // returned.
        result = function(data);
        return std::nullopt;
    } catch (const std::exception& e) {
        return "The transaction function on " + where + " failed: " + e.what();
    } catch (...) {
        return "The transaction function on " + where + " failed";
    }
}

// Belongs between runFunction and apply, which reads only `value`. The roots must be the ones the
// function saw, since the change's positions refer to that list.
std::optional<std::string> resolveChange(const TransactionNodes& nodes,
                                         const std::vector<std::shared_ptr<const Json>>& roots,
                                         TransactionResult& result) {
    if (!result.change) return std::nullopt;
    const std::string failure = "The transaction on " + nodes.where() + " returned a change that cannot be made: ";
    if (nodes.several) return failure + "the value is not a list";
    const std::shared_ptr<const Json> node = sharedValueAt(roots.front(), nodes.paths.front().inner);
    static const Json kNone;
    const Json& current = node ? *node : kNone;
    // This check also sorts the positions, so it has to come before changedList.
    if (auto error = changeError(current, *result.change, nodes.paths.front().inner.size())) return failure + *error;
    result.value = changedList(current, std::move(*result.change));
    // The change has been moved from and now lives in `value`; clearing it makes the result an
    // ordinary one.
    result.change.reset();
    return std::nullopt;
}

}  // namespace twotaps::db::tree
