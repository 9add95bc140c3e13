#pragma once
// PNG decoding from memory into 8-bit RGBA.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qm::plat {

struct DecodedImage {
    std::vector<std::uint8_t> rgba;  // width × height × 4, top row first
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Larger images are refused from their header, before any pixel is decoded.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 4096;

// Decodes PNG bytes (other formats are refused) or gives an error text.
std::variant<DecodedImage, std::string> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace qm::plat
