// The procedural texture atlas: 16 × 16 tiles of 16 × 16 RGBA pixels, painted once at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vertex.hpp"

namespace qm {

namespace atlas {

inline constexpr int TILE_COUNT = 187;
inline constexpr int SIZE = 256;
// Item icons get a one-pixel dark outline.
inline constexpr int FIRST_ITEM_TILE = 90;
inline constexpr int LAST_ITEM_TILE = 157;

// Pixel value: red in the lowest byte, then green, blue, alpha (bytes in memory read R, G, B, A).
using Pixel = std::uint32_t;
inline constexpr Pixel CLEAR = 0;

struct Rgb {
    float r, g, b;
};
constexpr Rgb operator*(Rgb c, float f) { return {c.r * f, c.g * f, c.b * f}; }
constexpr Rgb operator+(Rgb c, float v) { return {c.r + v, c.g + v, c.b + v}; }

// Pixel hash in [0, 1): coordinates and a 16-bit salt (the salt term is salt · 0xC2B2AE3D27D4EB4F).
float hash(std::uint32_t x, std::uint32_t y, std::uint16_t salt);
// The same hash with a fixed 64-bit salt term.
float hash_term(std::uint32_t x, std::uint32_t y, std::uint64_t salt_term);

Pixel rgb(float r, float g, float b);
Pixel rgba(float r, float g, float b, float a);
inline Pixel rgb(Rgb c) { return rgb(c.r, c.g, c.b); }
Pixel jitter(Rgb base, float amount, float r);

struct LineHit {
    bool on;
    float distance;
};
LineHit on_line(std::int32_t x, std::int32_t y, float x0, float y0, float x1, float y1, float width);

Pixel stone_px(std::uint32_t x, std::uint32_t y);
Pixel dirt_px(std::uint32_t x, std::uint32_t y);
Pixel cobble_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, bool moss);
Pixel ore_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb gem, bool halo);
Pixel leaves_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb colour, float density);
Pixel planks_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb colour);
Pixel log_side_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb bark);
Pixel log_top_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb ring, Rgb bark);
// kind: 0 sword, 1 pickaxe, 2 axe, 3 shovel.
Pixel tool_px(std::uint32_t x, std::uint32_t y, std::uint8_t kind, Rgb head, float r);
// slot: 0 helm, 1 chestplate, 2 leggings, 3 boots; palette: main, dark, light.
Pixel armor_icon_px(std::uint8_t slot, const std::array<Rgb, 3>& palette, std::uint32_t x, std::uint32_t y, float r);

struct FaceFeature {
    std::uint8_t x, y;
    Pixel colour;
};
Pixel face_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb skin,
              const std::array<FaceFeature, 8>& features, int count);

// Colour of pixel (x, y) of a tile; a pure function of its arguments.
Pixel paint(std::uint16_t tile, std::uint32_t x, std::uint32_t y);

// Outlines the opaque shape of an item tile in place.
void outline(std::array<Pixel, 256>& tile);

// Whether every pixel of a block tile is at least half opaque, so that the alpha cut never removes a
// sample of it. False for item tiles and past the last tile.
bool solid_tile(std::uint16_t tile);

}  // namespace atlas

struct Atlas {
    struct Image {
        std::vector<std::uint8_t> pixels;  // 256 × 256 × RGBA, top row first
        std::uint16_t width = 0;
        std::uint16_t height = 0;
    };
    Image image;

    // Paints every tile; the GPU texture is made from `image` by the renderer's owner.
    static Atlas make();

    // Flags of the pixels whose alpha is above 200; all clear for tiles past the last painted one.
    static SpriteMask sprite_mask(std::span<const std::uint8_t> image, std::uint16_t tile);
};

}  // namespace qm
