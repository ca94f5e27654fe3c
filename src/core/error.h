#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

/// The three ways to say "it failed" (docs/ARCHITECTURE.md, "Errors"):
///  - an expected failure (a file, a parse, the network, the player's input) is a return value:
///    `Result<T>` (the value or the reason) or `Status` (nothing, or the reason);
///  - misuse at run time that the frame loop survives (a scene without the piece a component
///    needs, a call in the wrong state) is a guard: `TWOTAPS_FAIL_IF(condition, message)` logs the
///    message with the function, file and line and returns from the function,
///    `TWOTAPS_FAIL_IF_V(condition, value, message)` returns `value`;
///  - a broken invariant, which nothing can go on from, is `TWOTAPS_ASSERT(condition, message)`:
///    it logs the same way and aborts, in every build (release included, unlike `assert`).

namespace twotaps {

/// Why an operation failed, in words for a log line or a message to the player.
struct Failure {
    std::string reason;
};

/// The failure an operation returns: `return fail("cannot read " + path.string());`.
inline Failure fail(std::string reason) { return Failure{std::move(reason)}; }

/// The outcome of an operation that can fail in an expected way: its value, or the reason.
///
///     Result<InputScript> script = InputScript::load(path);
///     if (!script) return failInput(script.error());
///     script->install(engine);
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}                   // NOLINT: `return value;`
    Result(Failure failure) : error_(std::move(failure.reason)) {}  // NOLINT: `return fail(...);`

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    /// The value; only when ok().
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    /// The reason it failed; empty when ok().
    const std::string& error() const { return error_; }
    /// The value, or `fallback` when it failed.
    T valueOr(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }

private:
    std::optional<T> value_;
    std::string error_;
};

/// The outcome of an operation that gives nothing back but can fail: `return {};` is success.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), error_(std::move(failure.reason)) {}  // NOLINT

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    /// The reason it failed; empty when ok().
    const std::string& error() const { return error_; }

private:
    bool failed_ = false;
    std::string error_;
};

using Status = Result<void>;

namespace detail {
/// Logs "MESSAGE [FUNCTION, FILE:LINE]" as an error line (the guards' line).
void logFailure(std::string_view message, const char* function, const char* file, int line);
/// Logs "assertion failed: CONDITION: MESSAGE [FUNCTION, FILE:LINE]" and aborts.
[[noreturn]] void assertionFailed(const char* condition, std::string_view message, const char* function,
                                  const char* file, int line);
}  // namespace detail

}  // namespace twotaps

/// Misuse at run time: when `condition` holds, logs `message` (text, evaluated only then) with the
/// function, file and line, and returns from the calling function.
#define TWOTAPS_FAIL_IF(condition, message)                                         \
    do {                                                                            \
        if (condition) [[unlikely]] {                                               \
            ::twotaps::detail::logFailure((message), __func__, __FILE__, __LINE__); \
            return;                                                                 \
        }                                                                           \
    } while (false)

/// The same for a function that returns a value: returns `value` (the safe answer).
#define TWOTAPS_FAIL_IF_V(condition, value, message)                                \
    do {                                                                            \
        if (condition) [[unlikely]] {                                               \
            ::twotaps::detail::logFailure((message), __func__, __FILE__, __LINE__); \
            return value;                                                           \
        }                                                                           \
    } while (false)

/// A broken invariant: when `condition` does not hold, logs it and aborts. On in every build.
#define TWOTAPS_ASSERT(condition, message)                                                           \
    do {                                                                                             \
        if (!(condition)) [[unlikely]]                                                               \
            ::twotaps::detail::assertionFailed(#condition, (message), __func__, __FILE__, __LINE__); \
    } while (false)
