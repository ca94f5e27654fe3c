#include "core/error.h"

#include <cstdlib>
#include <string>

#include "core/log.h"

namespace twotaps::detail {

namespace {
std::string place(const char* function, const char* file, int line) {
    return std::string(" [") + function + ", " + file + ":" + std::to_string(line) + "]";
}
}  // namespace

void logFailure(std::string_view message, const char* function, const char* file, int line) {
    log::error(std::string(message) + place(function, file, line));
}

void assertionFailed(const char* condition, std::string_view message, const char* function, const char* file,
                     int line) {
    // The process ends here: the line reaches the standard error even where tests turned it off.
    log::setStderrEnabled(true);
    log::error(std::string("assertion failed: ") + condition + ": " + std::string(message) +
               place(function, file, line));
    std::abort();
}

}  // namespace twotaps::detail
