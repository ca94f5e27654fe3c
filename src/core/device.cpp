/*
 * Keeps two texts for the device, an identifier and a secret, each in its own file under the data
 * directory. Both are loaded on first use and cached: a valid file is used as it is, a missing one
 * is created, and a damaged one is set aside before a new text is written. When the old file
 * cannot be read or set aside, the identifier falls back to one for this run, while the secret
 * stays empty. setDataDirectory clears both caches, so calling it after first use can change the
 * texts.
 */
#include "core/device.h"

#include <atomic>
#include <random>

#include "core/files.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"

namespace twotaps {

namespace {

// A non-zero seed alone determines the generator's seed; zero draws on the system's random source
// instead.
std::string newIdentifier(uint64_t seed) {
    Random r(seed != 0 ? seed ^ 0x9e3779b97f4a7c15ULL
                       : std::random_device{}() * 0x100000001ULL + std::random_device{}());
    static const char* hex = "0123456789abcdef";
    std::string id;
    // Each draw supplies one hex digit from its low four bits, giving 32 digits.
    for (int i = 0; i < 32; ++i) id += hex[r.nextU32() & 15u];
    return id;
}

// Wider than what newIdentifier makes: a kept identifier with capitals or hyphens, up to 128
// characters, is accepted and not replaced.
bool plausible(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}
}  // namespace

Device::Device() : directory_(std::filesystem::temp_directory_path() / "twotaps-data") {}

void Device::setDataDirectory(const std::filesystem::path& directory) {
    directory_ = directory;
    // The next call then reads from the new directory. References handed out earlier refer to
    // these same strings and see them emptied.
    identifier_.clear();
    secret_.clear();
    std::error_code ec;
    // The error_code form reports failure without throwing. The directory stays selected even
    // then, and a directory that already exists is no error.
    std::filesystem::create_directories(directory, ec);
    if (ec) log::error("Data directory " + directory.string() + " cannot be created: " + ec.message());
}

namespace {

/// The kept identifier, or a new one (kept when the file can be written).
std::string loadOrMakeIdentifier(const std::filesystem::path& directory, uint64_t seed) {
    const std::filesystem::path file = directory / "device-id";
    const files::ReadResult read = files::readFile(file, files::kSmallFileLimit);
    // Trimming lets a trailing newline pass. A failed read leaves the text empty, which plausible
    // refuses.
    std::string id = read ? std::string(trim(*read.bytes)) : std::string();
    if (plausible(id)) return id;
    id = newIdentifier(seed);
    if (read.status == files::ReadStatus::Unreadable) {
        // Perhaps a passing fault: the kept identifier must survive it, so this run uses its own.
        log::error("Device identifier file " + file.string() + " cannot be read (" + read.error +
                   "); it is left as it is and this run uses an identifier of its own");
        return id;
    }
    // What remains is a file that was read but holds no identifier, or one refused for another
    // reason. It must be set aside before the write below, which would otherwise replace it.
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
    // A failed save is only logged: this run keeps the identifier, and the next one has to make
    // its own again.
    if (auto error = files::writeAtomic(file, id)) log::error("Device identifier cannot be saved: " + *error);
    return id;
}

}  // namespace

const std::string& Device::identifier() {
    // Empty means not loaded yet. The loader never returns an empty text, so the file is consulted
    // once per directory.
    if (identifier_.empty()) identifier_ = loadOrMakeIdentifier(directory_, seed_);
    return identifier_;
}

namespace {

// Accepts exactly the form newSecret writes, so capital hex digits count as damage.
bool isSecret(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Draws from the system's random source directly, so the device's seed has no influence. Each
// 32-bit draw gives eight digits, so eight draws fill the 64.
std::string newSecret() {
    std::random_device device;
    static const char* hex = "0123456789abcdef";
    std::string secret;
    while (secret.size() < 64) {
        uint32_t bits = device();
        for (int i = 0; i < 8; ++i, bits >>= 4) secret += hex[bits & 15u];
    }
    return secret;
}

/// The kept secret, or a new one (kept when the file can be written). Its text never reaches a
/// log line.
std::string loadOrMakeSecret(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / "device-secret";
    const files::ReadResult read = files::readFile(file, files::kSmallFileLimit);
    if (read && isSecret(trim(*read.bytes))) return std::string(trim(*read.bytes));
    if (read.status == files::ReadStatus::Unreadable) {
        log::error("Device secret file " + file.string() + " cannot be read (" + read.error +
                   "); it is left as it is and this run sends no score to a rules server");
        // Empty stands for no secret; unlike the identifier, no temporary one is made up.
        return {};
    }
    if (read.status != files::ReadStatus::Missing) {
        if (!files::setAside(file)) {
            log::error("Device secret file " + file.string() +
                       " is damaged and could not be set aside; it is left as it is and this run sends no score to "
                       "a rules server");
            return {};
        }
        log::error("Device secret file " + file.string() + " is damaged; a new secret is made");
    }
    std::string secret = newSecret();
    if (auto error = files::writeAtomic(file, secret)) log::error("Device secret cannot be saved: " + *error);
    return secret;
}

}  // namespace

const std::string& Device::secret() {
    // An empty result is not remembered as loaded, so after a failure each later call tries the
    // file again.
    if (secret_.empty()) secret_ = loadOrMakeSecret(directory_);
    return secret_;
}

}  // namespace twotaps
