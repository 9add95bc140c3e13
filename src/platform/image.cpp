#include "image.hpp"

#include <cstring>
#include <limits>

#include <stb/stb_image.h>

namespace qm::plat {

namespace {

std::uint32_t big_endian(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

std::variant<DecodedImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < sizeof SIGNATURE || std::memcmp(bytes.data(), SIGNATURE, sizeof SIGNATURE) != 0)
        return std::string("not a PNG image");
    // The size comes from the first chunk, which must be the header; nothing is decoded before this check.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::string("unreadable PNG header");
    const std::uint32_t header_w = big_endian(bytes.data() + 16), header_h = big_endian(bytes.data() + 20);
    if (header_w > MAX_IMAGE_SIDE || header_h > MAX_IMAGE_SIDE) return std::string("image larger than 4096 x 4096");
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::string("image file too large");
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
