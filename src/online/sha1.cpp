/*
 * Computes SHA-1 in one pass: sha1Hex pads a copy of the input to whole 64-byte blocks, block
 * folds each in turn into five running words, and those words are printed as hex.
 */
#include "online/sha1.h"

#include <array>
#include <cstdint>

namespace twotaps::online {

namespace {

// `n` must stay within 1 to 31, as a shift by 32 is undefined; rotl(0x80000001, 1) gives 3.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void block(std::array<uint32_t, 5>& h, const unsigned char* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f = 0, k = 0;
        if (i < 20)
            f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40)
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60)
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else
            f = b ^ c ^ d, k = 0xCA62C1D6;
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        // The order matters: each variable takes its neighbour's old value before that is
        // overwritten.
        e = d, d = c, c = rotl(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

}  // namespace

std::string sha1Hex(std::string_view bytes) {
    std::array<uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string padded(bytes);
    const uint64_t bits = uint64_t{bytes.size()} * 8;
    // Three bytes become 4 with the marker, 56 with zeros and 64 with the length; 56 bytes need a
    // second block.
    padded += '\x80';
    while (padded.size() % 64 != 56) padded += '\0';
    for (int i = 7; i >= 0; --i) padded += static_cast<char>((bits >> (8 * i)) & 0xff);
    for (size_t i = 0; i < padded.size(); i += 64) block(h, reinterpret_cast<const unsigned char*>(padded.data() + i));
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (const uint32_t word : h)
        for (int i = 7; i >= 0; --i) out += hex[(word >> (4 * i)) & 15u];
    return out;
}

}  // namespace twotaps::online
