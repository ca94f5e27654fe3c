#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace twotaps::log {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<int, Sink>> sinks;
    int nextId = 1;
    bool toStderr = true;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void write(Level level, std::string_view text) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.toStderr) {
        std::fprintf(stderr, "%s%.*s\n", level == Level::Error ? "error: " : "", static_cast<int>(text.size()),
                     text.data());
    }
    for (auto& [id, sink] : r.sinks) sink(level, text);
}

void info(std::string_view text) { write(Level::Info, text); }
void error(std::string_view text) { write(Level::Error, text); }

int addSink(Sink sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const int id = r.nextId++;
    r.sinks.emplace_back(id, std::move(sink));
    return id;
}

void removeSink(int id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.sinks, [id](const auto& entry) { return entry.first == id; });
}

void setStderrEnabled(bool enabled) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.toStderr = enabled;
}

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

Capture::Capture() : state_(new State) {
    sinkId_ = addSink([state = state_](Level level, std::string_view text) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back({level, std::string(text)});
    });
}

Capture::~Capture() {
    removeSink(sinkId_);
    delete state_;
}

std::vector<Capture::Line> Capture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<std::string> Capture::texts() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const Line& line : state_->lines) out.push_back(line.text);
    return out;
}

int Capture::count(std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    for (const Line& line : state_->lines) n += line.text == text ? 1 : 0;
    return n;
}

int Capture::countPrefix(std::string_view prefix) const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    for (const Line& line : state_->lines) n += line.text.starts_with(prefix) ? 1 : 0;
    return n;
}

void Capture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace twotaps::log
