#include "core/device.h"

#include <atomic>
#include <random>

#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"

namespace twotaps::device {

namespace {
struct State {
    std::filesystem::path directory = std::filesystem::temp_directory_path() / "twotaps-data";
    std::string identifier;
    uint64_t seed = 0;
    std::atomic<bool> reachable{true};
};
State& state() {
    static State s;
    return s;
}

std::string newIdentifier(uint64_t seed) {
    Random r(seed != 0 ? seed ^ 0x9e3779b97f4a7c15ULL
                       : std::random_device{}() * 0x100000001ULL + std::random_device{}());
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) id += hex[r.nextU32() & 15u];
    return id;
}

bool plausible(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}
}  // namespace

const std::filesystem::path& dataDirectory() { return state().directory; }

void setDataDirectory(const std::filesystem::path& directory) {
    state().directory = directory;
    state().identifier.clear();
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) log::error("Data directory " + directory.string() + " cannot be created: " + ec.message());
}

void setIdentifierSeed(uint64_t seedForNew) { state().seed = seedForNew; }

namespace {

/// The kept identifier, or a new one (kept when the file can be written).
std::string loadOrMakeIdentifier(const State& s) {
    const std::filesystem::path file = s.directory / "device-id";
    const files::ReadResult read = files::readFile(file, files::kSmallFileLimit);
    std::string id = read ? std::string(trim(*read.bytes)) : std::string();
    if (plausible(id)) return id;
    id = newIdentifier(s.seed);
    if (read.status == files::ReadStatus::Unreadable) {
        // Perhaps a passing fault: the kept identifier must survive it, so this run uses its own.
        log::error("Device identifier file " + file.string() + " cannot be read (" + read.error +
                   "); it is left as it is and this run uses an identifier of its own");
        return id;
    }
    if (read.status != files::ReadStatus::Missing) {
        const std::string why = read ? std::string("not an identifier") : read.error;
        if (!files::setAside(file)) {
            log::error("Device identifier file " + file.string() + " is damaged (" + why +
                       ") and could not be set aside as device-id.corrupt; it is left as it is and this run uses an "
                       "identifier of its own");
            return id;
        }
        log::error("Device identifier file " + file.string() + " is damaged (" + why + "); a new identifier is made");
    }
    if (auto error = files::writeAtomic(file, id)) log::error("Device identifier cannot be saved: " + *error);
    return id;
}

}  // namespace

const std::string& identifier() {
    State& s = state();
    if (s.identifier.empty()) s.identifier = loadOrMakeIdentifier(s);
    return s.identifier;
}

bool networkReachable() { return state().reachable.load(); }
void setNetworkReachable(bool reachable) { state().reachable = reachable; }

void quit() {
    if (Engine* engine = Engine::currentOrNull()) engine->requestQuit();
}

}  // namespace twotaps::device
