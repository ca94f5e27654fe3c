#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/colour.h"
#include "core/vector.h"

namespace twotaps {

/// Builds compact JSON text by hand so that floats print as the shortest text that reads back
/// as the same 32-bit float, vectors as [x, y, z] and Colour32 values as [r, g, b, a].
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(bool v);
    JsonWriter& value(int v) { return value(static_cast<int64_t>(v)); }
    JsonWriter& value(int64_t v);
    JsonWriter& value(float v);
    JsonWriter& value(double v);
    JsonWriter& value(std::string_view v);
    JsonWriter& value(const char* v) { return value(std::string_view(v)); }
    JsonWriter& value(const std::string& v) { return value(std::string_view(v)); }
    JsonWriter& value(Vector2 v);
    JsonWriter& value(Vector3 v);
    JsonWriter& value(Colour32 v);
    JsonWriter& null();
    /// Inserts already-formed JSON text.
    JsonWriter& raw(std::string_view json);

    template <class T>
    JsonWriter& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    static void appendEscaped(std::string& out, std::string_view text);

private:
    void separator();
    std::string out_;
    bool needComma_ = false;
};

namespace trace {

/// Where trace lines go; one call per complete line (without the line end). Null turns tracing off.
void setSink(std::function<void(std::string_view line)> sink);
bool enabled();
/// The engine's clock as trace lines report it: frame number from 0, scaled game time in seconds.
void setClock(int64_t frame, double scaledTime);
/// Turns every log line into a "log" event (on by default while a sink is set). Its `text` is the
/// line exactly as the log wrote it to stderr: control characters already written as escapes
/// (log::printable), then JSON-escaped like any other string.
void setLogForwarding(bool on);

}  // namespace trace

/// A panel or popup was shown or hidden: {"event":"panel","name":NAME,"shown":BOOL}.
void tracePanel(std::string_view name, bool shown);

/// One trace line: {"frame":N,"t":T,"event":NAME, ...fields}. Written when it goes out of scope.
/// Costs nothing when no trace is being written.
class TraceEvent {
public:
    explicit TraceEvent(std::string_view event);
    ~TraceEvent();
    TraceEvent(const TraceEvent&) = delete;
    TraceEvent& operator=(const TraceEvent&) = delete;

    template <class T>
    TraceEvent& add(std::string_view name, const T& v) {
        if (active_) writer_.field(name, v);
        return *this;
    }
    TraceEvent& addNull(std::string_view name) {
        if (active_) writer_.key(name).null();
        return *this;
    }
    /// Adds a field whose value `build` writes (objects, arrays).
    TraceEvent& addWith(std::string_view name, const std::function<void(JsonWriter&)>& build) {
        if (active_) {
            writer_.key(name);
            build(writer_);
        }
        return *this;
    }
    bool active() const { return active_; }

private:
    bool active_;
    JsonWriter writer_;
};

}  // namespace twotaps
