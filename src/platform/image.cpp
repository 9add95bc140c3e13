#include "image.hpp"

#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <stb/stb_image.h>

namespace qm::plat {

namespace {

std::uint32_t big_endian(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Bytes of the filtered scanlines of a width × height image (one filter byte per line), or 0 when
// the image has no pixels.
std::uint64_t scanline_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bits_per_pixel) {
    if (width == 0 || height == 0) return 0;
    return height * (1 + (width * bits_per_pixel + 7) / 8);
}

// What the pixel data of the header inflates to, or nothing for a header no decoder accepts.
std::optional<std::uint64_t> inflated_size(const std::uint8_t* header) {
    const std::uint64_t w = big_endian(header), h = big_endian(header + 4);
    const int depth = header[8], colour = header[9], interlace = header[12];
    int channels = 0;
    switch (colour) {
        case 0: channels = 1; break;
        case 2: channels = 3; break;
        case 3: channels = 1; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return std::nullopt;
    }
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return std::nullopt;
    const std::uint64_t bits = std::uint64_t(channels) * std::uint64_t(depth);
    if (interlace == 0) return scanline_bytes(w, h, bits);
    if (interlace != 1) return std::nullopt;
    // The seven passes of the interlaced layout: origin and step on each axis.
    static constexpr int X0[7] = {0, 4, 0, 2, 0, 1, 0}, Y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        const std::uint64_t pw = w > std::uint64_t(X0[p]) ? (w - X0[p] + DX[p] - 1) / DX[p] : 0;
        const std::uint64_t ph = h > std::uint64_t(Y0[p]) ? (h - Y0[p] + DY[p] - 1) / DY[p] : 0;
        total += scanline_bytes(pw, ph, bits);
    }
    return total;
}

// Checks that every chunk lies inside the file and that the pixel data inflates to no more than the
// header's size allows, before the decoder sizes anything from what the file claims.
std::string check_chunks(std::span<const std::uint8_t> bytes) {
    const std::optional<std::uint64_t> expected = inflated_size(bytes.data() + 16);
    if (!expected) return "unreadable PNG header";
    std::vector<std::uint8_t> compressed;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        if (bytes.size() - at < 12) return "truncated PNG";
        const std::uint32_t length = big_endian(bytes.data() + at);
        if (length > bytes.size() - at - 12) return "truncated PNG";
        const std::uint8_t* type = bytes.data() + at + 4;
        const std::uint8_t* data = type + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) compressed.insert(compressed.end(), data, data + length);
        ended = std::memcmp(type, "IEND", 4) == 0;
        at += 12 + std::size_t(length);
    }
    // A little slack: some writers leave a few spare bytes after the last line.
    const std::uint64_t limit = *expected + *expected / 8 + 65536;
    if (compressed.size() > std::size_t(std::numeric_limits<int>::max()) ||
        limit > std::uint64_t(std::numeric_limits<int>::max()))
        return "image file too large";
    const std::unique_ptr<char[]> inflated(new char[limit]);
    if (stbi_zlib_decode_buffer(inflated.get(), int(limit), reinterpret_cast<const char*>(compressed.data()),
                                int(compressed.size())) < 0)
        return "PNG decoding failed: pixel data larger than the image or damaged";
    return {};
}

}  // namespace

std::variant<DecodedImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < sizeof SIGNATURE || std::memcmp(bytes.data(), SIGNATURE, sizeof SIGNATURE) != 0)
        return std::string("not a PNG image");
    // The size comes from the first chunk, which must be the header; nothing is decoded before this check.
    if (bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::string("unreadable PNG header");
    const std::uint32_t header_w = big_endian(bytes.data() + 16), header_h = big_endian(bytes.data() + 20);
    if (header_w > MAX_IMAGE_SIDE || header_h > MAX_IMAGE_SIDE) return std::string("image larger than 4096 x 4096");
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::string("image file too large");
    if (std::string bad = check_chunks(bytes); !bad.empty()) return bad;
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &channels)) return std::string("unreadable PNG header");
    if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) != header_w || static_cast<std::uint32_t>(h) != header_h)
        return std::string("unreadable PNG header");
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), len, &w, &h, &channels, 4);
    if (pixels == nullptr) {
        const char* why = stbi_failure_reason();
        return std::string("PNG decoding failed: ") + (why ? why : "unknown error");
    }
    DecodedImage image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
    return image;
}

}  // namespace qm::plat
