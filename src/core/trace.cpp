/*
 * Builds JSON text piece by piece and sends trace events as single JSON lines to one installed
 * sink. A TraceEvent checks at construction whether tracing is on, collects fields in its own
 * JsonWriter, and hands over the finished line in its destructor. The sink, clock and log
 * registration live in one process-wide state; the mutex guards the sink, while the on flag and
 * the clock are atomics read without it. Forwarded log lines take the same path through a
 * callback.
 */
#include "core/trace.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "core/log.h"
#include "core/text.h"

namespace twotaps {

void JsonWriter::separator() {
    // The flag means that a finished value stands just before. Clearing it here keeps the first
    // member after an opening bracket, and the value after a key, free of a comma.
    if (needComma_) out_ += ',';
    needComma_ = false;
}

JsonWriter& JsonWriter::beginObject() {
    separator();
    out_ += '{';
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    out_ += '}';
    // The closed object is itself a finished value in its parent, so a following sibling needs a
    // comma.
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separator();
    out_ += '[';
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_ += ']';
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separator();
    appendEscaped(out_, name);
    out_ += ':';
    return *this;
}

JsonWriter& JsonWriter::value(bool v) { return raw(v ? "true" : "false"); }

JsonWriter& JsonWriter::value(int64_t v) { return raw(std::to_string(v)); }

// JSON has no infinities and no NaN: they are written as null.
JsonWriter& JsonWriter::value(float v) { return std::isfinite(v) ? raw(shortestFloat(v)) : null(); }

JsonWriter& JsonWriter::value(double v) { return std::isfinite(v) ? raw(shortestDouble(v)) : null(); }

JsonWriter& JsonWriter::value(std::string_view v) {
    separator();
    appendEscaped(out_, v);
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(Vector2 v) { return beginArray().value(v.x).value(v.y).endArray(); }
JsonWriter& JsonWriter::value(Vector3 v) { return beginArray().value(v.x).value(v.y).value(v.z).endArray(); }
JsonWriter& JsonWriter::value(Colour32 v) {
    return beginArray().value(int(v.r)).value(int(v.g)).value(int(v.b)).value(int(v.a)).endArray();
}

JsonWriter& JsonWriter::null() { return raw("null"); }

JsonWriter& JsonWriter::raw(std::string_view json) {
    separator();
    out_ += json;
    needComma_ = true;
    return *this;
}

void JsonWriter::appendEscaped(std::string& out, std::string_view text) {
    const std::string clean = sanitizeUtf8(text);
    out += '"';
    for (char c : clean) {
        // Compared as unsigned because char may be signed: UTF-8 bytes from 0x80 up would then be
        // negative, pass the < 0x20 test and be escaped.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

namespace trace {

namespace {

struct State {
    std::mutex mutex;
    std::function<void(std::string_view)> sink;
    std::atomic<bool> enabled{false};
    std::atomic<int64_t> frame{0};
    std::atomic<double> time{0.0};
    bool forwardLog = true;
    int logSinkId = 0;
};

State& state() {
    static State s;
    return s;
}

void writeLine(std::string_view line) {
    State& s = state();
    // Held during the sink call so that threads deliver their lines one at a time. The mutex is
    // not recursive, so a sink must not write trace lines or call setSink.
    std::lock_guard lock(s.mutex);
    if (s.sink) s.sink(line);
}

void forwardLogLine(log::Level level, std::string_view text) {
    TraceEvent("log").add("level", level == log::Level::Error ? "error" : "info").add("text", text);
}

}  // namespace

void setSink(std::function<void(std::string_view)> sink) {
    State& s = state();
    const bool on = static_cast<bool>(sink);
    {
        std::lock_guard lock(s.mutex);
        s.sink = std::move(sink);
    }
    s.enabled = on;
    // An id of 0 means not registered. Replacing one sink by another therefore keeps the existing
    // log callback, and log lines are not doubled.
    if (on && s.forwardLog && s.logSinkId == 0) s.logSinkId = log::addSink(forwardLogLine);
    if (!on && s.logSinkId != 0) {
        log::removeSink(s.logSinkId);
        s.logSinkId = 0;
    }
}

bool enabled() { return state().enabled.load(std::memory_order_relaxed); }

void setClock(int64_t frame, double scaledTime) {
    state().frame = frame;
    state().time = scaledTime;
}

void setLogForwarding(bool on) {
    State& s = state();
    // Remembered even while no sink is set; setSink reads it later and registers the log callback
    // then.
    s.forwardLog = on;
    if (!on && s.logSinkId != 0) {
        log::removeSink(s.logSinkId);
        s.logSinkId = 0;
    } else if (on && s.enabled && s.logSinkId == 0) {
        s.logSinkId = log::addSink(forwardLogLine);
    }
}

}  // namespace trace

void tracePanel(std::string_view name, bool shown) { TraceEvent("panel").add("name", name).add("shown", shown); }

TraceEvent::TraceEvent(std::string_view event) : active_(trace::enabled()) {
    if (!active_) return;
    auto& s = trace::state();
    // The time is narrowed to float so that it prints short: 0.30000000000000004 is written as
    // 0.3.
    writer_.beginObject()
        .field("frame", s.frame.load())
        .field("t", static_cast<float>(s.time.load()))
        .field("event", event);
}

TraceEvent::~TraceEvent() {
    // Uses the choice stored at construction, so the object is closed exactly when it was opened.
    // If the sink was cleared in between, writeLine drops the line.
    if (!active_) return;
    writer_.endObject();
    trace::writeLine(writer_.text());
}

}  // namespace twotaps
