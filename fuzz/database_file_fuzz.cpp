// database.json, the in-process database's file: whatever it holds, the database opens (a
// damaged file is set aside), and a listener sees what the file holds under its key.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/main_thread_queue.h"
#include "fuzz_support.h"
#include "platform/db/database_memory.h"
#include "platform/db/database_tree.h"

namespace {

std::filesystem::path directory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    twotaps::fuzz::quietLog();
    // scripts/fuzz.sh gives each run a TMPDIR of its own and removes it afterwards.
    const char* temporary = std::getenv("TMPDIR");
    directory =
        std::filesystem::path(temporary ? temporary : "/tmp") / ("twotaps-fuzz-database-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    using db::Json;
    const std::filesystem::path file = directory / db::MemoryDatabase::kFileName;
    std::filesystem::remove(directory / "database.json.corrupt");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const db::tree::ParseResult parsed = db::tree::parseStored(fuzz::textOf(data, size));
    std::optional<Json> expected;
    if (parsed.value && parsed.value->is_object()) expected = parsed.value->value("score", Json());

    MainThreadQueue queue;
    std::optional<db::ValueEvent> seen;
    {
        db::MemoryDatabase database(queue, directory);
        database.addValueListener(db::Query(&database, "score"), [&](const db::ValueEvent& event) { seen = event; });
        database.addValueListener(db::Query(&database, "Leaders", std::string("score")), [](const db::ValueEvent&) {});
        for (int i = 0; i < 8 && !queue.empty(); ++i) queue.drain();
    }
    queue.drain();
    fuzz::check(seen.has_value() && !seen->error, "the listener hears the file's value");
    if (expected) fuzz::check(seen->snapshot.value() == *expected, "the listener sees what the file holds");
    if (!parsed.value) fuzz::check(!seen->snapshot.exists(), "a damaged file starts empty");
    return 0;
}
