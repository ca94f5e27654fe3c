// Push messages as they arrive on their channel: any text is a message or refused with a reason;
// a message encodes as text that decodes to the same message.
#include "core/text.h"
#include "fuzz_support.h"
#include "platform/remote/push_client.h"

namespace {

bool sameMessage(const twotaps::push::PushMessage& a, const twotaps::push::PushMessage& b) {
    return a.from == b.from && a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    const std::string_view text = fuzz::textOf(data, size);
    const push::Decoded decoded = push::decodeMessage(text);
    if (decoded.message) {
        const std::string encoded = push::encodeMessage(*decoded.message);
        if (encoded.size() <= push::kMaxMessageBytes) {
            const push::Decoded back = push::decodeMessage(encoded);
            fuzz::check(back.message && sameMessage(*back.message, *decoded.message), "a message reads back");
        }
    } else {
        fuzz::check(!decoded.error.empty(), "a refusal says why");
    }

    // A message made of the input's parts (sender, then key, value, ...): what is sent is read.
    const std::vector<std::string> parts = fuzz::splitAtNul(text);
    push::PushMessage message;
    message.from = sanitizeUtf8(parts[0]);
    for (size_t i = 1; i + 1 < parts.size(); i += 2) {
        const std::string key = sanitizeUtf8(parts[i]);
        bool seen = false;
        for (const auto& pair : message.data) seen = seen || pair.first == key;
        if (!seen) message.data.emplace_back(key, sanitizeUtf8(parts[i + 1]));
    }
    const std::string encoded = push::encodeMessage(message);
    if (encoded.size() <= push::kMaxMessageBytes) {
        const push::Decoded back = push::decodeMessage(encoded);
        fuzz::check(back.message && sameMessage(*back.message, message), "a sent message is read as sent");
    }
    return 0;
}
