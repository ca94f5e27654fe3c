#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"

namespace twotaps::db::tree {

/// A path split into its root key and the segments inside the root key's value.
struct NodePath {
    std::string root;
    std::vector<std::string> inner;
    /// The full path in its plain form ("Leaders/3/score"), for messages.
    std::string text() const;
    /// The node's own key: the last segment (the root key for a root node).
    const std::string& key() const { return inner.empty() ? root : inner.back(); }
};

/// Whether two shared values (null: no value) are equal.
inline bool sameValue(const std::shared_ptr<const Json>& a, const std::shared_ptr<const Json>& b) {
    return a == b || (a && b && *a == *b);
}

/// The node a path names, or why it names none (the reason goes into an error event or a
/// failed task).
struct PathResult {
    std::optional<NodePath> path;
    std::string error;
};
PathResult parsePath(std::string_view path);

/// The nodes of a transaction over several paths, or why they cannot be one (none, too many, a
/// bad path, a path given twice or inside another).
struct PathsResult {
    std::optional<std::vector<NodePath>> paths;
    std::string error;
};
PathsResult parsePaths(const std::vector<std::string>& paths);

/// What a transaction over several paths sees: {path text: value (null when absent)}, read from
/// the presented values of their root keys (`roots`, by root key; a key left out holds nothing).
Json valuesAt(const std::map<std::string, Json>& roots, const std::vector<NodePath>& paths);

/// Writes a multi-path transaction's result into `roots`: each member names one of `paths`
/// (null deletes). Returns why it cannot be stored (not an object, an unknown path, a bad value),
/// or nothing after writing it.
std::optional<std::string> applyValues(std::map<std::string, Json>& roots, const std::vector<NodePath>& paths,
                                       const Json& result);

/// Why `value` cannot be written at a node `depth` levels below the root key (a bad key, a number
/// that is not finite, nested too deeply), or nothing when it can.
std::optional<std::string> writeError(const Json& value, size_t depth);

/// The value at `inner` inside a presented root value; null when absent.
Json valueAt(const Json& root, const std::vector<std::string>& inner);
/// The same without a copy: the node inside a shared root value, sharing it (null when absent).
std::shared_ptr<const Json> sharedValueAt(const std::shared_ptr<const Json>& root,
                                          const std::vector<std::string>& inner);

/// The root value after writing `value` at `inner` inside it (null deletes), presented. Scalars on
/// the way are replaced by objects; a list position one past the end appends. A write of the
/// whole root value (`inner` empty) moves `value` and copies nothing.
Json withValueAt(const Json& root, const std::vector<std::string>& inner, Json value);

/// Reads a stored value's JSON text, presented; an empty text is no value. Nothing and the reason
/// when the text is not JSON or is nested too deeply.
struct ParseResult {
    std::optional<Json> value;
    std::string error;
};
ParseResult parseStored(std::string_view text);

/// The JSON text a value is stored as (compact; empty for no value).
std::string storedText(const Json& value);

/// Why `change` cannot be made to `current` (a node's value, `depth` levels below the root key;
/// null counts as the empty list): the value is not a list, a position is not in it or is given
/// twice, an appended value cannot be stored. Nothing when it can: the removed positions are
/// sorted then, and the appended values presented.
std::optional<std::string> changeError(const Json& current, ListChange& change, size_t depth);
/// Whether `list` after a checked `change` is a list as it is presented: not empty, not ending in
/// a null.
bool keepsForm(const Json& list, const ListChange& change);
/// The list `current` with a checked `change` made, copying the children it keeps.
Json changedList(const Json& current, ListChange change);
/// The same made to `list` itself (a list nothing else views).
void changeInPlace(Json& list, ListChange change);

/// Where each child of `list` starts in `text`, then the text's length; nothing unless `text` is
/// exactly the list's stored text (what storedText writes).
std::optional<std::vector<size_t>> childOffsets(const Json& list, std::string_view text);
/// The stored text of a list after a checked change, made from the list's stored text and its
/// childOffsets: the children kept are copied as text, not written out again.
struct SplicedText {
    std::string text;
    std::vector<size_t> offsets;
};
SplicedText splicedText(std::string_view text, const std::vector<size_t>& offsets, const ListChange& change);

/// The nodes of one transaction and the form in which its function sees them: the node's value
/// itself (one path), or with `several` an object of path → value. The same steps serve both
/// back-ends; root values are passed in the order of roots() (null: no value).
struct TransactionNodes {
    std::vector<NodePath> paths;
    bool several = false;

    /// The root keys involved, each once, in the order of the paths.
    std::vector<std::string> roots() const;
    /// The paths for messages: "\"a\"" or "\"a\", \"b/c\"".
    std::string where() const;
    /// What the function gets; one node is shared with `roots`, not copied.
    MutableData input(const std::vector<std::shared_ptr<const Json>>& roots) const;
    /// The snapshot a finished transaction reports for these root values.
    DataSnapshot snapshot(const std::vector<std::shared_ptr<const Json>>& roots) const;

    /// The root values after the function's `result`, and which of them it changed.
    struct Applied {
        std::vector<std::shared_ptr<const Json>> roots;
        std::vector<size_t> changed;
    };
    /// Why the result cannot be stored (the whole failure text), or nothing after filling `applied`.
    std::optional<std::string> apply(const std::vector<std::shared_ptr<const Json>>& roots, Json result,
                                     Applied& applied) const;
    /// The failure text of a transaction that lost to other writers every time.
    std::string givenUp() const;
};

/// Runs a transaction function into `result`. An error it raises comes back as the failure's
/// text ("The transaction function on WHERE failed: ..."); nothing when it returned.
std::optional<std::string> runFunction(const TransactionFunction& function, MutableData& data,
                                       TransactionResult& result, const std::string& where);
/// Turns a result that is a change to the node's list (in `roots`, as read) into the whole new
/// value, copying the list. The failure text when the change cannot be made (a transaction over
/// several paths gets an object, not a list).
std::optional<std::string> resolveChange(const TransactionNodes& nodes,
                                         const std::vector<std::shared_ptr<const Json>>& roots,
                                         TransactionResult& result);

}  // namespace twotaps::db::tree
