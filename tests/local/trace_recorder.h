#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/trace.h"

namespace twotaps::testing {

/// Collects the trace lines written while it lives.
class TraceRecorder {
public:
    TraceRecorder() {
        trace::setSink([this](std::string_view line) { lines_.push_back(nlohmann::json::parse(line)); });
    }
    ~TraceRecorder() { trace::setSink(nullptr); }
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    /// The events called `event`, in order.
    std::vector<nlohmann::json> events(const std::string& event) const {
        std::vector<nlohmann::json> out;
        for (const auto& line : lines_)
            if (line.value("event", "") == event) out.push_back(line);
        return out;
    }
    /// The `name` fields of the events called `event`.
    std::vector<std::string> names(const std::string& event) const {
        std::vector<std::string> out;
        for (const auto& line : events(event)) out.push_back(line.value("name", ""));
        return out;
    }
    void clear() { lines_.clear(); }

private:
    std::vector<nlohmann::json> lines_;
};

}  // namespace twotaps::testing
