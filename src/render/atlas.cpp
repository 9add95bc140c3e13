/*
 * Paints every tile of a texture atlas procedurally, one pixel at a time. paint derives a
 * per-pixel random value r0 from hash(x, y, salt_of(tile)) and dispatches on the tile number:
 * blocks below FIRST_ITEM_TILE go to paint_block_tile, the rest to paint_other_tile. Pixels are
 * packed into 32-bit words with red in the low byte and alpha in the high byte. Atlas::make paints
 * each tile into a 256-pixel buffer, outlines item tiles and copies the buffer into the tile's
 * 16-pixel cell, 16 cells per row; solid_tile and sprite_mask read alpha back. Output depends only
 * on tile number and coordinates, so every build is identical.
 */
#include "atlas.hpp"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "noise.hpp"

namespace qm {
namespace atlas {

namespace {

// Clamps to 0–255 and then truncates, so 255.9 gives 255 and -3 gives 0.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// Red in bits 0–7, green 8–15, blue 16–23, alpha 24–31; Atlas::make unpacks in the same order and
// the alpha tests shift right by 24.
Pixel pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return static_cast<Pixel>(r) | static_cast<Pixel>(g) << 8 | static_cast<Pixel>(b) << 16 |
           static_cast<Pixel>(a) << 24;
}

// 31 × tile truncated to 16 bits; tile 4 gives 124 and tile 3 gives 93, the salts stone_px and
// dirt_px fix.
std::uint16_t salt_of(std::uint16_t tile) { return static_cast<std::uint16_t>(31u * tile); }
// Adds k with 16-bit wraparound, so each feature layer of a tile draws from its own hash stream.
std::uint16_t plus(std::uint16_t s, unsigned k) { return static_cast<std::uint16_t>(s + k); }

// N(x, y, k, a): the per-pixel noise term added to all three channels.
float noise(std::uint32_t x, std::uint32_t y, std::uint16_t s, unsigned k, float amount) {
    // Maps a hash in [0, 1) onto [-amount, amount); with amount 14 a hash of 0.75 gives +7.
    return (hash(x, y, plus(s, k)) - 0.5f) * 2.0f * amount;
}

Pixel noisy(Rgb c, std::uint32_t x, std::uint32_t y, std::uint16_t s, unsigned k, float amount) {
    return rgb(c + noise(x, y, s, k, amount));
}

// t is clamped to [0, 1], so beyond either end the distance is to the nearer endpoint; a segment
// with squared length below 0.0001 is treated as the point a.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    float t = 0.0f;
    if (len2 >= 0.0001f) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f);
    const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Distance of the pixel centre to a stroke given in centre coordinates as they stand.
float stroke(std::uint32_t x, std::uint32_t y, float ax, float ay, float bx, float by) {
    return segment_distance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, ax, ay, bx, by);
}

// Unlike stroke, on_line also shifts both ends by half a pixel, so endpoints are pixel indices:
// line(x, y, 8, 15, 8, 7, w) runs down the middle of column 8.
bool line(std::uint32_t x, std::uint32_t y, float x0, float y0, float x1, float y1, float w) {
    return on_line(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), x0, y0, x1, y1, w).on;
}

// Measured from (7.5, 7.5) using the pixel index, not its centre, so the four middle pixels (7,7),
// (8,7), (7,8) and (8,8) all lie 0.707 away.
float centre_distance(std::uint32_t x, std::uint32_t y) {
    const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
    return std::sqrt(dx * dx + dy * dy);
}

// atan2 with y growing downward, in the range (-π, π].
float centre_angle(std::uint32_t x, std::uint32_t y) {
    return std::atan2(static_cast<float>(y) - 7.5f, static_cast<float>(x) - 7.5f);
}

// True for the outermost ring of a 16 × 16 tile.
bool border(std::uint32_t x, std::uint32_t y) { return x == 0 || y == 0 || x == 15 || y == 15; }

Pixel plain(float r, float g, float b) { return rgb(r, g, b); }

// Shade of the stone grain shared by stone and the ore backgrounds.
float stone_shade(float m) { return m > 0.82f ? 0.86f : (m < 0.12f ? 1.08f : 1.0f); }

constexpr Rgb STONE{122, 124, 128};
constexpr Rgb GRASS{104, 168, 72};

// The brick layout of bricks and ember brick: 8 × 4 bricks, every second course shifted by 4.
bool brick_mortar(std::uint32_t x, std::uint32_t y) { return y % 4 == 3 || (x + (y & 4)) % 8 == 7; }

// Mortar pixels are a fixed dark red; bricks vary by ±12 around their base colour.
Pixel ember_brick(std::uint32_t x, std::uint32_t y, float r0) {
    return brick_mortar(x, y) ? plain(40, 14, 14) : jitter({92, 30, 28}, 12, r0);
}

// Six blades, each a stroke from the bottom edge at ROOT[i] up by TALL or SHORT with its top moved
// sideways by LEAN; the first blade within width wins, and other pixels are clear. Colour rises
// 1.5 % per row above 15: blade 0 at y 5 is scaled by 0.85 × (1 + 0.015 × 10) = 0.9775.
Pixel grass_blades(std::uint32_t x, std::uint32_t y, float r0, bool fern) {
    static constexpr float ROOT[6] = {3.5f, 6.5f, 8.5f, 10.5f, 13.0f, 5.5f};
    static constexpr float LEAN[6] = {-1.5f, 0.5f, 1.0f, 2.0f, 2.5f, -2.0f};
    static constexpr float TALL[6] = {11, 14, 10, 13, 9, 8};
    static constexpr float SHORT[6] = {9, 12, 8, 11, 7, 6};
    static constexpr float K[6] = {0.85f, 0.92f, 0.99f, 1.06f, 1.13f, 1.2f};
    const float width = fern ? 0.9f : 0.6f;
    const Rgb c = fern ? Rgb{60, 128, 60} : Rgb{96, 160, 64};
    for (int i = 0; i < 6; ++i) {
        const float h = fern ? SHORT[i] : TALL[i];
        if (stroke(x, y, ROOT[i], 15.5f, ROOT[i] + LEAN[i], 15.5f - h) <= width)
            return jitter(c * (K[i] * (1.0f + 0.015f * (15.0f - static_cast<float>(y)))), 10, r0);
    }
    return CLEAR;
}

// Stem and leaves are tested first, so they cover the head where they overlap. The head is a disc
// of radius 3.3 about (8.5, 5) in pixel-centre terms, with a fixed centre inside 0.35 × 3.3 ≈
// 1.16; petals darken from × 1.1 at the centre to × 0.8 at the rim.
Pixel flower(std::uint32_t x, std::uint32_t y, float r0, Rgb petal) {
    if (line(x, y, 8, 15, 8, 7, 0.6f)) return jitter({70, 130, 50}, 8, r0);
    if (line(x, y, 8, 12, 11, 10, 0.6f) || line(x, y, 8, 13, 5, 11, 0.6f)) return jitter({84, 150, 58}, 8, r0);
    const float dx = static_cast<float>(x) + 0.5f - 8.5f, dy = static_cast<float>(y) + 0.5f - 5.0f;
    const float e = std::sqrt(dx * dx + dy * dy);
    if (e > 3.3f) return CLEAR;
    if (e < 0.35f * 3.3f) return plain(250, 220, 120);
    return jitter(petal * (1.1f - 0.3f * e / 3.3f), 10, r0);
}

// Inside the opening (x 3–12, y 8–13) tile 38 draws plain dark. Tile 39 lights rows 11–13 and any
// pixel whose hash exceeds 0.5 with green 170 + 60 × hash, the rest a darker orange. Rows 7 and 14
// are the lintel and sill, the outer frame is grey, and everything else is stone grain.
Pixel furnace_front(std::uint16_t tile, std::uint32_t x, std::uint32_t y) {
    if (x >= 3 && x <= 12 && y >= 8 && y <= 13) {
        if (tile == 38) return plain(24, 22, 22);
        const float u = hash(x, y, plus(salt_of(tile), 1));
        if ((y >= 11 && y <= 13) || u > 0.5f) return rgb(250, 170 + 60 * u, 40);
        return plain(200, 80, 20);
    }
    if ((y == 7 && x >= 3 && x <= 12) || (y == 14 && x >= 2 && x <= 13)) return plain(60, 60, 64);
    if (x == 0 || x == 15 || y == 0 || y == 1 || y == 15) return plain(84, 84, 88);
    return stone_px(x, y);
}

// Columns 7–8 carry the stick from row 6 down, the flame in rows 3–5 with a pale top row, and
// nothing above; two sparks with alpha 230 sit beside the flame at row 5.
Pixel torch(std::uint32_t x, std::uint32_t y, float r0) {
    if (x == 7 || x == 8) {
        if (y >= 6) return jitter({132, 94, 52}, 8, r0);
        if (y <= 2) return CLEAR;
        if (y == 3) return plain(255, 246, 180);
        return plain(255, 196, 60);
    }
    if (y == 5 && (x == 6 || x == 9)) return rgba(255, 150, 40, 230);
    return CLEAR;
}

// Rows 0, 7, 8 and 15 are shelf wood. Each two-column book takes BOOKS[(7 × book + 3) mod 5], and
// the lower shelf numbers its books from 7 so the two rows differ. Odd columns add a label at rows
// 3 and 11 and dark gaps where the salted hash is below 0.15.
Pixel bookshelf(std::uint32_t x, std::uint32_t y, float r0) {
    static constexpr Rgb BOOKS[5] = {{150, 40, 40}, {40, 80, 140}, {60, 120, 60}, {140, 110, 50}, {100, 60, 130}};
    if (y % 8 == 0 || y % 8 == 7) return jitter({160, 120, 72}, 10, r0);
    const std::uint32_t book = x / 2 + (y >= 8 ? 7 : 0);
    const Rgb c = BOOKS[(7 * book + 3) % 5];
    if (x % 2 == 0) return jitter(c, 10, r0);
    if (y % 8 == 3) return plain(220, 200, 120);
    if (hash_term(book, y, 0x48180AB77774B005ULL) < 0.15f) return plain(22, 18, 16);
    return jitter(c, 10, r0);
}

// Colour bands come from two integer-divided diagonal coordinates summed mod 3; pixels where x + y
// is a multiple of 7 or x − y a multiple of 9 override them as bright streaks.
Pixel glowshard(std::uint32_t x, std::uint32_t y, float r0) {
    static constexpr Rgb CRYSTAL[3] = {{255, 205, 150}, {240, 160, 170}, {255, 230, 190}};
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    const int band = ((3 * xi - yi) / 7 + (xi + 2 * yi) / 5) % 3;
    if ((xi + yi) % 7 == 0 || (xi - yi) % 9 == 0) return plain(255, 250, 235);
    return jitter(CRYSTAL[band], 10, r0);
}

// Side strips at x ≤ 2 and x ≥ 13 are dark; tiles 61 and 62 share one crack and 62 adds two more,
// so each higher tile keeps the earlier cracks.
Pixel anvil_top(std::uint16_t tile, std::uint32_t x, std::uint32_t y, float r0) {
    if (x <= 2 || x >= 13) return plain(40, 42, 46);
    const bool crack = (tile >= 61 && line(x, y, 5, 2, 9, 8, 0.5f)) ||
                       (tile == 62 && (line(x, y, 11, 6, 6, 14, 0.5f) || line(x, y, 4, 10, 8, 12, 0.5f)));
    if (crack) return plain(24, 24, 28);
    return jitter({62, 64, 70}, 8, r0);
}

// Inner disc below 3.6, ring to 4.6, pale stone beyond; with eye set the disc shows a dark pupil
// inside 1.6.
Pixel sky_gate_frame_top(bool eye, std::uint32_t x, std::uint32_t y, float r0) {
    const float d = centre_distance(x, y);
    if (d < 3.6f) {
        if (!eye) return jitter({60, 70, 84}, 6, r0);
        return d < 1.6f ? plain(30, 40, 60) : plain(150, 235, 245);
    }
    if (d < 4.6f) return jitter({80, 170, 175}, 8, r0);
    return jitter({205, 212, 222}, 8, r0);
}

// Column fringe F(k): 0 to 2 per column.
std::uint32_t fringe(std::uint32_t x, std::uint16_t s, unsigned k) {
    return static_cast<std::uint32_t>(3.0f * hash(x, 0, plus(s, k)));
}

// s is this tile's salt and plus(s, k) gives each feature an independent hash; tile numbers with
// no case return clear pixels.
Pixel paint_block_tile(std::uint16_t tile, std::uint32_t x, std::uint32_t y, float r0) {
    const std::uint16_t s = salt_of(tile);
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    switch (tile) {
        // Checkerboard of 4 × 4 squares.
        case 0: return (x / 4 + y / 4) % 2 == 0 ? plain(200, 0, 200) : plain(20, 20, 20);
        case 1: {
            const float m = hash(x, y, plus(s, 2));
            const float f = m > 0.85f ? 1.15f : (m < 0.15f ? 0.82f : 1.0f);
            return jitter(GRASS * f, 12, r0);
        }
        case 2: {
            // The grass overhang is 3 to 5 rows deep per column, and its last row is shaded to 82
            // % to mark the edge against the dirt.
            const std::uint32_t edge = fringe(x, s, 1) + 3;
            if (y < edge) return jitter(GRASS * (y == edge - 1 ? 0.82f : 1.0f), 12, r0);
            return dirt_px(x, y);
        }
        case 3: return dirt_px(x, y);
        case 4: return stone_px(x, y);
        case 5: {
            // Diagonal waves lift red and green by up to 18, while blue follows r0 directly.
            const float w = std::sin(0.35f * fy + 0.8f * fx);
            const float S = (0.5f * w + 0.5f) * 18.0f;
            return rgba(44 + S, 98 + S, 196 + 18 * r0, 255);
        }
        case 6: {
            // V is clamped to [0, 1], so the channels stay within 210–255, 70–190 and 10–50.
            const float V = std::clamp(
                0.25f * r0 + 0.25f * (std::cos(0.3f * fx + 0.9f * fy) + std::sin(0.7f * fx)) + 0.5f, 0.0f, 1.0f);
            return rgb(210 + 45 * V, 70 + 120 * V, 10 + 40 * V);
        }
        case 7: return log_side_px(7, x, y, {104, 78, 46});
        case 8: return log_top_px(8, x, y, {170, 136, 82}, {104, 78, 46});
        case 9:
            // Dark streaks fill whole 3-column groups of a row where the hash exceeds 0.82.
            if (hash(x / 3, y, plus(s, 4)) > 0.82f) return jitter({48, 44, 40}, 8, r0);
            return jitter({222, 220, 210}, 10, r0);
        case 10: return log_top_px(10, x, y, {206, 186, 130}, {220, 218, 206});
        case 11: return log_side_px(11, x, y, {74, 52, 32});
        case 12: return log_top_px(12, x, y, {150, 112, 70}, {74, 52, 32});
        case 13: return leaves_px(13, x, y, {72, 140, 52}, 0.16f);
        case 14: return leaves_px(14, x, y, {118, 164, 74}, 0.18f);
        case 15: return leaves_px(15, x, y, {46, 96, 58}, 0.12f);
        case 16:
            if (hash(x / 2, y / 2, plus(s, 1)) > 0.5f) return jitter({70, 70, 74}, 14, r0);
            return jitter({34, 34, 36}, 14, r0);
        case 17: return planks_px(17, x, y, {178, 138, 82});
        case 18: return planks_px(18, x, y, {214, 194, 140});
        case 19: return planks_px(19, x, y, {124, 88, 52});
        case 20:
            // A frame and cross bars at columns and rows 5 and 10 over tile 17's plank grain.
            if (border(x, y)) return plain(100, 70, 40);
            if (x == 5 || x == 10 || y == 5 || y == 10) return plain(120, 86, 50);
            return planks_px(17, x, y, {190, 150, 92});
        case 21:
            // Rows 0–2 are a plank lid, row 3 a dark seam, then two uprights and a bar at row 9
            // over planks.
            if (y <= 2) return planks_px(17, x, y, {178, 138, 82});
            if (y == 3) return plain(92, 64, 36);
            if ((x == 3 || x == 12) && y >= 6) return plain(100, 70, 40);
            if (y == 9 && x >= 4 && x <= 11) return plain(160, 160, 168);
            return planks_px(17, x, y, {160, 122, 72});
        case 22: {
            // A sine inside a sine gives wavy horizontal bands that lighten red and green by up to
            // 8.
            const float U = (0.5f * std::sin(1.5f * std::sin(0.4f * fx) + 1.3f * fy) + 0.5f) * 8.0f;
            return jitter({218 + U, 204 + U, 150}, 10, r0);
        }
        case 23: {
            const float V = hash(x / 2, y / 2, plus(s, 3));
            if (V > 0.66f) return jitter({150, 140, 136}, 12, r0);
            if (V > 0.33f) return jitter({112, 106, 104}, 12, r0);
            return jitter({84, 80, 80}, 12, r0);
        }
        case 24: return cobble_px(24, x, y, false);
        case 25: return cobble_px(25, x, y, true);
        case 26: return ore_px(26, x, y, {36, 36, 38}, false);
        case 27: return ore_px(27, x, y, {214, 170, 136}, true);
        case 28: return ore_px(28, x, y, {246, 214, 70}, true);
        case 29: return ore_px(29, x, y, {98, 232, 222}, true);
        case 30:
            // Two bright streaks at alpha 220 over a body at alpha 190, so the tile is drawn
            // see-through.
            if (line(x, y, 2, 13, 9, 3, 0.6f) || line(x, y, 8, 14, 14, 6, 0.5f)) return rgba(236, 246, 255, 220);
            return rgba(150 + 14 * r0, 190 + 14 * r0, 240, 190);
        case 31: return jitter({238, 244, 250}, 6, r0);
        case 32:
            // Same fringe rule as tile 2, but with tile 32's salt, so the edge follows a different
            // column pattern.
            if (y >= fringe(x, s, 1) + 3) return dirt_px(x, y);
            return jitter({236, 242, 248}, 6, r0);
        case 33:
            // The largest of the two centre offsets exceeds 6.5 only on the outer ring: |0 − 7.5|
            // = 7.5 passes, |1 − 7.5| = 6.5 does not.
            if (std::max(std::fabs(fx - 7.5f), std::fabs(fy - 7.5f)) > 6.5f) return plain(40, 96, 40);
            return jitter({92, 156, 74}, 10, r0);
        case 34:
            // Columns 0 and 15 are transparent.
            if (x == 0 || x == 15) return CLEAR;
            if ((x == 3 || x == 8 || x == 12) && y % 4 == 1) return plain(232, 226, 176);
            return jitter(Rgb{80, 148, 64} * (x % 5 == 2 ? 0.82f : 1.0f), 10, r0);
        case 35:
            if (border(x, y)) return plain(200, 226, 232);
            if (line(x, y, 3, 6, 6, 3, 0.5f) || line(x, y, 4, 9, 9, 4, 0.5f)) return rgba(255, 255, 255, 200);
            return CLEAR;
        case 36: return border(x, y) ? plain(84, 84, 88) : stone_px(x, y);
        // Uses tile 24's salt and settings, so its pixels equal tile 24's.
        case 37: return cobble_px(24, x, y, false);
        case 38:
        case 39: return furnace_front(tile, x, y);
        case 40:
        case 41:
        case 42:
            // All three share the frame; 41 and 42 add a band at row 6, and 42 adds a light 2 × 4
            // latch.
            if (border(x, y) || (tile >= 41 && y == 6)) return plain(84, 56, 28);
            if (tile == 42 && x >= 7 && x <= 8 && y >= 5 && y <= 8) return plain(200, 200, 210);
            return planks_px(17, x, y, {168, 116, 56});
        case 43: return torch(x, y, r0);
        case 44: return grass_blades(x, y, r0, false);
        case 45: return grass_blades(x, y, r0, true);
        case 46: return flower(x, y, r0, {214, 48, 52});
        case 47: return flower(x, y, r0, {240, 206, 52});
        case 48: return flower(x, y, r0, {92, 120, 230});
        case 49:
            if (line(x, y, 8, 15, 8, 8, 0.6f) || line(x, y, 8, 11, 4, 5, 0.55f) || line(x, y, 8, 10, 12, 4, 0.55f) ||
                line(x, y, 5, 7, 3, 7, 0.5f) || line(x, y, 11, 6, 13, 7, 0.5f))
                return jitter({124, 90, 50}, 10, r0);
            return CLEAR;
        case 50: {
            // Rows 3 and 12 are dark lines; rows above 3 are lit to × 1.06 and rows below 12
            // dimmed to × 0.92.
            if (y == 3 || y == 12) return plain(178, 160, 110);
            const float f = y <= 2 ? 1.06f : (y >= 13 ? 0.92f : 1.0f);
            return jitter(Rgb{218, 202, 148} * f, 6, r0);
        }
        case 51: return jitter({222, 206, 152}, 6, r0);
        case 52: {
            if (brick_mortar(x, y)) return plain(196, 188, 176);
            // Each brick gets one shade in 0.9–1.1 from a hash of its brick index, with x shifted
            // by 4 on the same courses as brick_mortar, so all pixels of a brick match.
            const float V = 0.9f + 0.2f * hash((x + (y & 4)) / 8, y / 4, plus(s, 2));
            return jitter(Rgb{168, 82, 62} * V, 10, r0);
        }
        case 53: {
            // Blocks 16 wide and 8 high, every second course shifted by 8; the bottom and right
            // edges are dark, the top and left light.
            const std::uint32_t w = (x + 8 * ((y / 8) % 2)) % 16;
            if (y % 8 == 7 || w == 15) return plain(80, 80, 84);
            if (y % 8 == 0 || w == 0) return plain(150, 150, 154);
            return jitter({126, 126, 130}, 8, r0);
        }
        case 54: return jitter({160, 166, 180}, 8, r0);
        case 55: {
            // Columns 0, 1, 7, 8, 14, 15 and the two rows at each end form the frame; inside, the
            // glow fades linearly over a distance of 9 from the centre.
            const bool frame = x == 0 || x == 1 || x == 7 || x == 8 || x == 14 || x == 15 || y <= 1 || y >= 14;
            if (frame) return jitter({60, 62, 70}, 8, r0);
            const float U = std::clamp(1.0f - centre_distance(x, y) / 9.0f, 0.0f, 1.0f);
            return rgb(240 + 15 * U, 180 + 70 * U, 80 + 120 * U);
        }
        case 56: {
            const float d = centre_distance(x, y);
            // A ring between distances 4.5 and 5.6 and a cross of bars inside 4.6 share one
            // colour.
            const bool ring = d >= 4.5f && d < 5.6f;
            const bool bars = d < 4.6f && (((x == 7 || x == 8) && y >= 3 && y <= 12) ||
                                           ((y == 7 || y == 8) && x >= 3 && x <= 12));
            if (ring || bars) return plain(185, 140, 255);
            if (border(x, y)) return plain(140, 30, 40);
            return jitter({40, 32, 54}, 8, r0);
        }
        case 57:
            if (y <= 4) {
                if (y == 4 && x % 3 != 0) return plain(110, 20, 30);
                return jitter({150, 32, 44}, 10, r0);
            }
            if (y == 9 && x % 4 == 1) return plain(170, 130, 255);
            return jitter({44, 36, 58}, 8, r0);
        case 58: return jitter({34, 26, 46}, 10, r0);
        case 59: return bookshelf(x, y, r0);
        case 60:
        case 61:
        case 62: return anvil_top(tile, x, y, r0);
        case 63:
            if (y >= 5 && y <= 11 && (x < 5 || x > 10)) return CLEAR;
            if (y == 4 || y == 12) return plain(44, 46, 52);
            return jitter({70, 72, 78}, 8, r0);
        case 64: return ore_px(64, x, y, {150, 120, 255}, true);
        case 65:
            if (x % 5 == 0 || y % 5 == 0) return jitter({38, 40, 50}, 8, r0);
            if (x >= 6 && x <= 9 && y >= 6 && y <= 9) return plain(150, 60, 30);
            return CLEAR;
        case 66: {
            const float d = centre_distance(x, y);
            // Three spiral arms: the angle is tripled and twisted by 0.8 × distance, and the crest
            // of the wave is drawn white.
            const float w = 0.5f * std::sin(3.0f * centre_angle(x, y) + 0.8f * d) + 0.5f;
            if (w > 0.6f) return plain(235, 250, 255);
            if (d < 3.0f) return plain(120, 230, 225);
            return jitter({140, 175, 205}, 10, r0);
        }
        case 67: return y % 4 != 0 ? jitter({110, 140, 165}, 8, r0) : plain(225, 245, 255);
        case 68:
            if ((x == 7 || x == 8) && y >= 6 && y <= 10) return plain(90, 230, 220);
            if (x == 0 || x == 7 || x == 15 || y == 0 || y == 7 || y == 15) return jitter({54, 58, 70}, 6, r0);
            if ((x == 2 || x == 13) && (y == 2 || y == 13)) return plain(170, 175, 185);
            return jitter({86, 92, 106}, 8, r0);
        case 69: return glowshard(x, y, r0);
        case 70: {
            // A three-arm spiral in three colour bands; where the wave falls to −0.5 or below the
            // pixel is clear.
            const float w = std::sin(3.0f * centre_angle(x, y) + 0.7f * centre_distance(x, y));
            if (w > 0.55f) return plain(255, 210, 120);
            if (w > -0.1f) return plain(235, 110, 60);
            if (w > -0.5f) return plain(170, 50, 80);
            return CLEAR;
        }
        case 71:
            if (hash(x, y / 2, plus(s, 3)) > 0.9f) return plain(60, 18, 16);
            return jitter({112, 42, 36}, 16, r0);
        case 72: return jitter({96, 90, 88}, 18, r0);
        case 73: return x % 4 == 1 ? jitter({170, 150, 120}, 8, r0) : jitter({140, 120, 96}, 10, r0);
        case 74: return centre_distance(x, y) < 4.0f ? jitter({200, 180, 140}, 8, r0) : jitter({140, 120, 96}, 10, r0);
        case 75:
            // Bright cells cover 2 × 2 squares inside a 3-pixel grid, one per grid cell whose hash
            // exceeds 0.75.
            if (x % 3 != 0 && y % 3 != 0 && hash(x / 3, y / 3, plus(s, 4)) > 0.75f) return plain(200, 255, 235);
            return jitter({40, 170, 150}, 18, r0);
        case 76:
            if (hash(x / 2, y / 2, plus(s, 5)) > 0.72f || (x + 3 * y) % 11 == 0) return jitter({255, 130, 40}, 12, r0);
            return jitter({60, 34, 30}, 10, r0);
        case 77: return x % 5 == 0 ? jitter({40, 40, 46}, 6, r0) : jitter({70, 70, 78}, 10, r0);
        case 78:
            // Truncated distance selects a dark ring wherever it is a multiple of 3.
            if (static_cast<int>(centre_distance(x, y)) % 3 == 0) return jitter({50, 50, 58}, 6, r0);
            return jitter({78, 78, 86}, 8, r0);
        case 79: return ember_brick(x, y, r0);
        case 80:
            if (x >= 5 && x <= 10 && y >= 6 && y <= 9) return plain(255, 150, 60);
            if (x >= 2 && x <= 13 && y >= 3 && y <= 12) return jitter({70, 72, 80}, 8, r0);
            return jitter({92, 30, 28}, 12, r0);
        case 81:
            if (x >= 4 && x <= 11 && y >= 8 && y <= 13) return y < 11 ? plain(30, 10, 10) : plain(255, 170, 60);
            return ember_brick(x, y, r0);
        case 82: {
            const float S = 0.5f * std::sin(0.25f * fy + 0.6f * fx) + 0.5f;
            return S > 0.82f ? jitter({182, 192, 210}, 6, r0) : jitter({222, 226, 232}, 8, r0);
        }
        case 83: return jitter({110, 196, 178}, 18, r0);
        case 84:
            // Same fringe rule as tiles 2 and 32 with layer 9 of the salt; the snow colour lies
            // below the fringe here.
            if (y >= fringe(x, s, 9) + 3) return jitter({222, 226, 232}, 8, r0);
            return jitter({110, 196, 178}, 14, r0);
        case 85: {
            const int xi = static_cast<int>(x), yi = static_cast<int>(y);
            // Light diagonal streaks over two colours that alternate in 4-pixel diagonal bands of
            // x + y.
            if ((yi + 2 * xi) % 9 == 0 || (xi - 2 * yi) % 11 == 0) return plain(240, 235, 255);
            const Rgb c = ((x + y) & 4) ? Rgb{150, 130, 230} : Rgb{120, 170, 235};
            return jitter(c, 10, r0);
        }
        case 86: return (y >= 2 && y <= 4) ? jitter({80, 170, 175}, 8, r0) : jitter({205, 212, 222}, 8, r0);
        case 87: return sky_gate_frame_top(false, x, y, r0);
        case 88: return sky_gate_frame_top(true, x, y, r0);
        case 89: {
            // A two-arm spiral crest plus white stars wherever the hash exceeds 0.93.
            const float w = std::sin(2.0f * centre_angle(x, y) + 0.9f * centre_distance(x, y));
            if (w > 0.8f) return plain(220, 240, 255);
            if (hash(x, y, plus(s, 21)) > 0.93f) return plain(255, 255, 255);
            return jitter({30, 50, 110}, 10, r0);
        }
        default: return CLEAR;
    }
}

// ---- Items, creatures and overlays ----

// Armour palettes by material (main, dark, light): leather, gold, iron, diamond, Sunforge.
constexpr std::array<std::array<Rgb, 3>, 5> ARMOR_PALETTES{{
    {Rgb{140, 92, 54}, Rgb{92, 58, 32}, Rgb{176, 122, 78}},
    {Rgb{232, 192, 62}, Rgb{168, 124, 30}, Rgb{255, 236, 140}},
    {Rgb{196, 200, 206}, Rgb{128, 132, 140}, Rgb{238, 240, 244}},
    {Rgb{84, 214, 208}, Rgb{38, 136, 140}, Rgb{170, 248, 240}},
    {Rgb{255, 150, 60}, Rgb{170, 70, 30}, Rgb{255, 220, 150}},
}};
// material indexes the array directly: armour tiles 121–136 give 0–3, 151–154 give 4, and layer
// tiles 169–173 give 0–4.
const std::array<Rgb, 3>& armor_palette(unsigned material) { return ARMOR_PALETTES[material]; }

// wood, stone, iron, diamond, Sunforge
constexpr Rgb TOOL_HEADS[5] = {{170, 130, 74}, {140, 140, 146}, {222, 222, 228}, {96, 226, 216}, {255, 150, 60}};

constexpr Rgb HUMANOID_SKIN{112, 140, 96};
constexpr Rgb RIB{60, 200, 190};
constexpr Rgb MEMBRANE{96, 104, 118};

// A disc about (8, 9) in pixel-centre terms whose radius varies from 4.75 to 6.25 in 3 × 3 blocks,
// giving a ragged edge; shading falls from × 1.25 at the centre to × 0.75 at the rim.
Pixel lump(std::uint16_t s, std::uint32_t x, std::uint32_t y, float r0, Rgb c) {
    const float dx = static_cast<float>(x) + 0.5f - 8.0f, dy = static_cast<float>(y) + 0.5f - 8.5f;
    const float e = std::sqrt(dx * dx + dy * dy);
    const float ragged = 5.5f + 1.5f * (hash(x / 3, y / 3, plus(s, 1)) - 0.5f);
    if (e > ragged) return CLEAR;
    return jitter(c * (1.25f - 0.5f * e / ragged), 10, r0);
}

// Rows 6–11 only; both edges move in by 0.4 per row going up, so row 11 spans x 2–14 and row 6
// spans x 4–12. The top two rows are lit to × 1.18.
Pixel ingot(std::uint32_t x, std::uint32_t y, float r0, Rgb c) {
    if (y < 6 || y > 11) return CLEAR;
    const float u = 0.4f * static_cast<float>(11 - y), fx = static_cast<float>(x);
    if (fx < u + 2.0f || fx > 14.0f - u) return CLEAR;
    return jitter(c * (y <= 7 ? 1.18f : 0.92f), 6, r0);
}

Pixel diamond_gem(std::uint32_t x, std::uint32_t y, float r0) {
    if (y < 4 || y > 12) return CLEAR;
    const bool crown = y <= 6;
    const float half = crown ? 5.5f : 5.5f - 0.9f * (static_cast<float>(y) + 0.5f - 7.0f);
    if (std::fabs(static_cast<float>(x) + 0.5f - 8.0f) > half) return CLEAR;
    const float f = crown ? 1.2f : (x <= 7 ? 1.0f : 0.8f);
    return jitter(Rgb{90, 220, 210} * f, 8, r0);
}

// Stem and leaf are tested first. The body is two overlapping discs of radius 4.6 at x 6.5 and
// 9.5, shaded by the distance to the first disc when inside it, else the second; (5, 7) is a fixed
// white highlight.
Pixel apple(std::uint32_t x, std::uint32_t y, float r0, Rgb c) {
    if (line(x, y, 8, 2, 9, 5, 0.5f)) return plain(100, 70, 40);
    if (line(x, y, 9, 3, 12, 2, 0.6f)) return plain(80, 150, 60);
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float d1 = std::hypot(px - 6.5f, py - 9.5f), d2 = std::hypot(px - 9.5f, py - 9.5f);
    constexpr float R = 4.6f;
    if (d1 > R && d2 > R) return CLEAR;
    const float t = d1 <= R ? d1 : d2;
    if (x == 5 && y == 7) return plain(255, 255, 255);
    return jitter(c * (1.15f - 0.35f * t / R), 8, r0);
}

// tile − 114 indexes INNER and RIM, so only tiles 114–118 may call it. The body is an ellipse with
// half-axes 6 and 4.5, with the rim where the normalised radius squared exceeds 0.7; the bone
// stroke is tested only outside it.
Pixel meat(std::uint16_t tile, std::uint32_t x, std::uint32_t y, float r0) {
    static constexpr Rgb INNER[5] = {{236, 140, 140}, {196, 120, 70}, {196, 50, 50}, {122, 70, 40}, {120, 120, 70}};
    static constexpr Rgb RIM[5] = {{250, 220, 210}, {232, 196, 140}, {240, 210, 200}, {180, 140, 90}, {150, 100, 80}};
    const unsigned i = tile - 114u;
    const float ex = (static_cast<float>(x) + 0.5f - 8.0f) / 6.0f, ey = (static_cast<float>(y) + 0.5f - 8.5f) / 4.5f;
    const float e = ex * ex + ey * ey;
    if (e <= 1.0f) return e > 0.7f ? jitter(RIM[i], 8, r0) : jitter(INNER[i], 12, r0);
    if (tile != 118 && line(x, y, 13, 5, 15, 3, 0.7f)) return plain(240, 236, 220);  // rotten flesh has no bone
    return CLEAR;
}

// Pages fill columns 11–12 and the spine column 3; enchanted covers add light dots where x + y is
// a multiple of 6.
Pixel book(std::uint32_t x, std::uint32_t y, float r0, bool enchanted) {
    if (x < 3 || x > 12 || y < 2 || y > 13) return CLEAR;
    if (x >= 11) return plain(235, 228, 205);
    if (x == 3) return enchanted ? jitter({66, 30, 96}, 6, r0) : jitter({90, 54, 30}, 6, r0);
    if (!enchanted) return jitter({150, 90, 50}, 10, r0);
    if ((x + y) % 6 == 0) return plain(210, 180, 255);
    return jitter({110, 50, 160}, 10, r0);
}

// Light on every pixel where x + y is a multiple of 4, giving diagonal stripes along the rod.
Pixel gale_rod_px(std::uint32_t x, std::uint32_t y, float r0) {
    return (x + y) % 4 == 0 ? plain(225, 245, 255) : jitter({120, 150, 175}, 8, r0);
}

// A bright core inside 2, spokes along the middle columns, middle rows and the main diagonal
// beyond 3, and a clear area past 6.2.
Pixel storm_core(std::uint32_t x, std::uint32_t y, float r0) {
    const float d = centre_distance(x, y);
    if (d > 6.2f) return CLEAR;
    if (d < 2.0f) return plain(150, 255, 240);
    if (d > 3.0f && (x == 7 || x == 8 || y == 7 || y == 8 || x == y)) return plain(210, 230, 240);
    return jitter({44, 54, 72}, 8, r0);
}

// A ring between distances 2 and 3.4 about (4.5, 4.5), a diagonal shaft, and two teeth in a second
// colour.
Pixel vault_key(std::uint32_t x, std::uint32_t y, float r0) {
    const float e = std::hypot(static_cast<float>(x) - 4.5f, static_cast<float>(y) - 4.5f);
    if (e >= 2.0f && e < 3.4f) return plain(205, 210, 220);
    if (line(x, y, 6, 6, 13, 13, 0.8f)) return jitter({185, 190, 200}, 6, r0);
    if (line(x, y, 11, 11, 13, 9, 0.6f) || line(x, y, 9, 9, 11, 7, 0.6f)) return plain(90, 230, 220);
    return CLEAR;
}

// The shaft is tested first; the head is a disc of squared radius 7 about (10.5, 5.5), lit orange
// on its upper-left side where dx + dy < −1.
Pixel ember_striker(std::uint32_t x, std::uint32_t y, float r0) {
    if (line(x, y, 3, 13, 9, 7, 0.9f)) return jitter({190, 192, 198}, 8, r0);
    const float dx = static_cast<float>(x) - 10.5f, dy = static_cast<float>(y) - 5.5f;
    if (dx * dx + dy * dy < 7.0f) return dx + dy < -1.0f ? plain(255, 150, 50) : jitter({40, 38, 40}, 6, r0);
    return CLEAR;
}

// A 10 × 5 bar with its four corners cut; the top row and two pixels of the left edge are
// highlights.
Pixel sunforge_ingot(std::uint32_t x, std::uint32_t y, float r0) {
    if (x < 3 || x > 12 || y < 6 || y > 10) return CLEAR;
    if ((x == 3 || x == 12) && (y == 6 || y == 10)) return CLEAR;
    if (y == 6 || (x == 4 && (y == 7 || y == 8))) return plain(255, 230, 160);
    return jitter({255, 140, 50}, 10, r0);
}

// X folds x < 8 onto 15 − x, so both wings come from one half; the two columns with w < 1 (x 7 and
// 8) form the body. The top edge falls 0.45 per column outward, and the bottom edge is scalloped
// by the sine term.
Pixel stormwings_icon(std::uint32_t x, std::uint32_t y, float r0) {
    const std::uint32_t X = x >= 8 ? x : 15 - x;
    const float w = static_cast<float>(X) - 7.5f;
    if (w < 1.0f) return (y >= 4 && y <= 11) ? jitter({46, 50, 58}, 8, r0) : CLEAR;
    const float top = 4.6f - 0.45f * w;
    const float bottom = 12.8f - 0.75f * w - 1.3f * std::fabs(std::sin(1.9f * w));
    const float py = static_cast<float>(y) + 0.5f;
    if (py < top || py > bottom) return CLEAR;
    if (line(X, y, 8.5f, 4.5f, 14.5f, 1.8f, 0.55f) || line(X, y, 8.5f, 6.5f, 13.5f, 7.5f, 0.55f) ||
        line(X, y, 8.5f, 8, 11.5f, 11.2f, 0.55f))
        return jitter(RIB, 14, r0);
    if (py < top + 1.0f || py > bottom - 1.0f) return jitter({64, 70, 82}, 8, r0);
    return jitter(MEMBRANE, 12, r0);
}

// Three ribs fan out from the top-left corner; the lower edge is scalloped by up to 2.2 pixels and
// its last 1.2 pixels are darker.
Pixel wing_membrane(std::uint32_t x, std::uint32_t y, float r0) {
    const float edge = 15.0f - 2.2f * std::fabs(std::sin(0.75f * (static_cast<float>(x) + 0.5f)));
    const float py = static_cast<float>(y) + 0.5f;
    if (py > edge) return CLEAR;
    if (line(x, y, 0.5f, 0.5f, 15.5f, 3, 0.5f) || line(x, y, 0.5f, 0.5f, 14, 9, 0.5f) ||
        line(x, y, 0.5f, 0.5f, 7, 14, 0.5f))
        return jitter(RIB, 14, r0);
    if (y == 0 || py > edge - 1.2f) return jitter({62, 68, 80}, 8, r0);
    return jitter(MEMBRANE, 12, r0);
}

// Material 0 is drawn as stitched hide, every other column of rows 3 and 12 darkened; the others
// get a dark border, four rivets and a light band in rows 4–5.
Pixel armor_layer(unsigned material, std::uint32_t x, std::uint32_t y, float r0) {
    const auto& [main, dark, light] = armor_palette(material);
    if (material == 0) {
        if ((y == 3 || y == 12) && x % 2 == 0) return rgb(dark * 0.7f);  // stitching
        return jitter(main, 14, r0);
    }
    if (border(x, y)) return jitter(dark, 6, r0);
    if ((x == 2 || x == 13) && (y == 2 || y == 13)) return rgb(light);  // rivets
    if (y == 4 || y == 5) return jitter(light, 8, r0);
    return jitter(main, 10, r0);
}

// A disc of radius 6.5 about (8, 8) in pixel-centre terms, colour fading with the square of the
// normalised radius; past 0.86 it becomes a darker rim, and a highlight sits at offset (−2.2,
// −2.4).
Pixel xp_orb(std::uint32_t x, std::uint32_t y, float r0) {
    const float dx = static_cast<float>(x) + 0.5f - 8.0f, dy = static_cast<float>(y) + 0.5f - 8.0f;
    const float v = std::sqrt(dx * dx + dy * dy) / 6.5f;
    if (v > 1.0f) return CLEAR;
    if (std::hypot(dx + 2.2f, dy + 2.4f) < 1.4f) return plain(255, 255, 235);
    const float v2 = v * v;
    const Rgb c{250 - 180 * v2, 250 - 60 * v2, 150 - 90 * v2};
    if (v > 0.86f) return rgb(0.6f * c.r, 0.6f * c.g, 0.5f * c.b);
    return jitter(c, 6, r0);
}

// Cracks are random walks from the centre; the walks do not depend on the stage, so each stage
// only adds cracks and steps to the one before.
Pixel breaking_stage(unsigned stage, std::uint32_t x, std::uint32_t y) {
    constexpr std::uint64_t HEADING = 0x8FBE6864FB00B765ULL;
    constexpr std::uint64_t TURN = 0x527116A222D5C3B4ULL;
    constexpr float TAU = 6.28318530717958647692f;
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    // Stage 0 has 3 cracks and stage 9 has 30; crack i takes stage / 2 + 3 + i mod 4 steps of 1.6
    // pixels, so stage 4, crack 5 walks 2 + 3 + 1 = 6 steps.
    const unsigned cracks = 3 * (stage + 1);
    for (unsigned i = 0; i < cracks; ++i) {
        float a = TAU * hash_term(i, 0, HEADING);
        float cx = 8.0f, cy = 8.0f;
        const unsigned steps = stage / 2 + 3 + i % 4;
        for (unsigned j = 0; j < steps; ++j) {
            const float nx = cx + 1.6f * std::cos(a), ny = cy + 1.6f * std::sin(a);
            // The first segment within 0.55 of the pixel centre wins and marks it with alpha 200.
            if (segment_distance(px, py, cx, cy, nx, ny) <= 0.55f) return rgba(20, 20, 20, 200);
            cx = nx;
            cy = ny;
            // Each step turns by up to ±0.7 radians.
            a += 1.4f * (hash_term(i, j, TURN) - 0.5f);
        }
    }
    return CLEAR;
}

// The ranges are checked before the switch and take precedence over it; unlisted tile numbers give
// clear pixels.
Pixel paint_other_tile(std::uint16_t tile, std::uint32_t x, std::uint32_t y, float r0) {
    const std::uint16_t s = salt_of(tile);
    // Tiles 91–106 are four kinds for each of four materials, with i / 4 choosing the head colour
    // and i % 4 the kind; 147–150 are the four kinds with TOOL_HEADS[4].
    if ((tile >= 91 && tile <= 106) || (tile >= 147 && tile <= 150)) {
        const unsigned i = tile >= 147 ? tile - 147u : tile - 91u;
        const Rgb head = tile >= 147 ? TOOL_HEADS[4] : TOOL_HEADS[i / 4];
        return tool_px(x, y, static_cast<std::uint8_t>(i % 4), head, r0);
    }
    // i % 4 is the slot and i / 4 the palette; subtracting 135 turns tiles 151–154 into i 16–19,
    // so i / 4 is 4.
    if ((tile >= 121 && tile <= 136) || (tile >= 151 && tile <= 154)) {
        const unsigned i = tile - (tile >= 151 ? 135u : 121u);  // Sunforge is material 4
        return armor_icon_px(static_cast<std::uint8_t>(i % 4), armor_palette(i / 4), x, y, r0);
    }
    if (tile >= 114 && tile <= 118) return meat(tile, x, y, r0);
    if (tile >= 169 && tile <= 173) return armor_layer(tile - 169u, x, y, r0);
    // Tiles 175–184 are crack stages 0–9.
    if (tile >= 175 && tile <= 184) return breaking_stage(tile - 175u, x, y);
    switch (tile) {
        case 90: return line(x, y, 4, 12, 11, 3, 0.75f) ? jitter({136, 96, 52}, 10, r0) : CLEAR;
        case 107: return lump(s, x, y, r0, {40, 40, 44});
        case 108: return lump(s, x, y, r0, {58, 46, 36});
        case 109: return ingot(x, y, r0, {210, 210, 216});
        case 110: return ingot(x, y, r0, {246, 208, 64});
        case 111: return diamond_gem(x, y, r0);
        case 112: return apple(x, y, r0, {206, 36, 40});
        case 113: return apple(x, y, r0, {246, 206, 64});
        case 119: {
            if (y < 2 || y > 14) return CLEAR;
            // One pixel per row, where x equals the truncated position of a sine wave, gives a
            // thin wavy thread in rows 2–14.
            const auto sx = static_cast<std::int32_t>(3.0f * std::sin(0.8f * static_cast<float>(y)) + 8.0f);
            return static_cast<std::int32_t>(x) == sx ? plain(236, 236, 236) : CLEAR;
        }
        case 120:
            // A square from 3 to 12 with two opposite corners cut off by x + y ≤ 7 and x + y ≥ 23.
            if (x >= 3 && x <= 12 && y >= 3 && y <= 12 && x + y > 7 && x + y < 23) return jitter({150, 92, 52}, 12, r0);
            return CLEAR;
        case 137: return book(x, y, r0, false);
        case 138: return book(x, y, r0, true);
        case 139: {
            if (y < 2 || y > 14) return CLEAR;
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // A diamond from a weighted sum of offsets limited to 6; the upper-left quarter is a
            // highlight.
            if (0.8f * std::fabs(fy - 8.0f) + 1.4f * std::fabs(fx - 7.5f) > 6.0f) return CLEAR;
            if (y < 8 && x <= 7) return plain(220, 200, 255);
            return jitter({150, 115, 250}, 12, r0);
        }
        case 140: {
            const float d = centre_distance(x, y);
            if (d > 6.5f) return CLEAR;
            const float w = 0.5f * std::sin(2.0f * centre_angle(x, y) + 0.9f * d) + 0.5f;
            if (w > 0.55f) return plain(245, 250, 255);
            if (d < 5.6f) return jitter({175, 205, 230}, 8, r0);
            return plain(120, 150, 180);
        }
        case 141: return line(x, y, 3, 13, 12, 2, 1.1f) ? gale_rod_px(x, y, r0) : CLEAR;
        case 142: {
            const float hx = static_cast<float>(x) + 0.5f - 11.0f, hy = static_cast<float>(y) + 0.5f - 4.5f;
            // A round head of squared radius 13 about (11, 4.5) is tested before the shaft.
            if (hx * hx + hy * hy < 13.0f) return (x + y) % 3 == 0 ? plain(120, 220, 225) : jitter({92, 98, 112}, 10, r0);
            return line(x, y, 2, 14, 9, 7, 0.8f) ? gale_rod_px(x, y, r0) : CLEAR;
        }
        case 143: return storm_core(x, y, r0);
        case 144: return vault_key(x, y, r0);
        case 145: return ember_striker(x, y, r0);
        case 146: return sunforge_ingot(x, y, r0);
        case 155: {
            const float d = centre_distance(x, y);
            if (d > 5.6f) return CLEAR;
            if (std::sin(2.0f * centre_angle(x, y) + d) > 0.6f) return plain(230, 225, 245);
            return jitter({120, 110, 150}, 10, r0);
        }
        case 156: {
            const float d = centre_distance(x, y);
            if (d > 6.0f) return CLEAR;
            if (d < 1.6f) return plain(20, 30, 40);
            if (d < 3.4f) return plain(80, 220, 210);
            if (d <= 5.0f) return jitter({230, 236, 240}, 6, r0);
            return plain(200, 230, 245);
        }
        case 157: return stormwings_icon(x, y, r0);
        case 158: return jitter(HUMANOID_SKIN, 12, r0);
        case 159: {
            const bool eye_cols = (x >= 3 && x <= 5) || (x >= 10 && x <= 12);
            if ((x == 4 || x == 11) && y == 7) return plain(210, 60, 40);
            if ((y == 6 || y == 7) && eye_cols) return plain(30, 34, 28);
            if ((y == 11 && x >= 5 && x <= 10) || (y == 12 && (x == 6 || x == 9))) return plain(52, 60, 44);
            return jitter(HUMANOID_SKIN, 12, r0);
        }
        case 160:
            if (hash(x, y / 2, plus(s, 2)) > 0.9f) return jitter(HUMANOID_SKIN, 10, r0);
            return jitter({118, 84, 58}, 12, r0);
        case 161: return jitter({62, 62, 70}, 10, r0);
        case 162: return hash(x, y, plus(s, 3)) > 0.8f ? jitter({70, 58, 50}, 8, r0) : jitter({42, 36, 34}, 8, r0);
        case 163: {
            const Pixel eye = plain(220, 40, 40);
            // Eight fixed pixels are placed on the skin; face_px returns the first entry matching
            // the pixel.
            const std::array<FaceFeature, 8> f{{{4, 6, eye},
                                                {5, 6, eye},
                                                {10, 6, eye},
                                                {11, 6, eye},
                                                {2, 7, plain(160, 30, 30)},
                                                {13, 7, plain(160, 30, 30)},
                                                {6, 8, plain(200, 30, 30)},
                                                {9, 8, plain(200, 30, 30)}}};
            return face_px(tile, x, y, {42, 36, 34}, f, 8);
        }
        case 164: return jitter({238, 166, 164}, 8, r0);
        case 165: {
            if (x >= 5 && x <= 10 && y >= 9 && y <= 12) {
                if (y == 11 && (x == 6 || x == 9)) return plain(130, 70, 70);
                return jitter({248, 186, 184}, 6, r0);
            }
            // Only four entries are given and count 4 keeps face_px from reading the
            // value-initialised rest.
            const std::array<FaceFeature, 8> f{{{3, 6, plain(255, 255, 255)},
                                                {12, 6, plain(255, 255, 255)},
                                                {4, 6, plain(30, 30, 30)},
                                                {11, 6, plain(30, 30, 30)}}};
            return face_px(tile, x, y, {238, 166, 164}, f, 4);
        }
        case 166: {
            // Built once on first use; noise above 0.1 at a quarter scale gives the light patches.
            static const Perlin hide(5);
            if (hide.noise2(static_cast<float>(x) / 4.0f, static_cast<float>(y) / 4.0f) > 0.1f)
                return jitter({236, 232, 226}, 8, r0);
            return jitter({96, 64, 44}, 10, r0);
        }
        case 167: {
            if (x >= 4 && x <= 11 && y >= 10 && y <= 14) {
                if (y == 12 && (x == 5 || x == 10)) return plain(40, 30, 30);
                return jitter({210, 190, 180}, 6, r0);
            }
            const std::array<FaceFeature, 8> f{{{3, 6, plain(240, 240, 240)},
                                                {12, 6, plain(240, 240, 240)},
                                                {4, 6, plain(20, 20, 20)},
                                                {11, 6, plain(20, 20, 20)}}};
            return face_px(tile, x, y, {96, 64, 44}, f, 4);
        }
        case 168: return wing_membrane(x, y, r0);
        case 174: return xp_orb(x, y, r0);
        case 185: return plain(255, 255, 255);
        case 186: {
            // Alpha falls linearly from 150 at the centre to 0 at distance 8, truncated, so a
            // pixel at distance 4 gets 75.
            const float fade = std::clamp(1.0f - centre_distance(x, y) / 8.0f, 0.0f, 1.0f);
            return rgba(0, 0, 0, std::trunc(150.0f * fade));
        }
        default: return CLEAR;
    }
}

}  // namespace

// Mixes both coordinates and a 64-bit salt term with shift, xor and multiply steps, keeps the top
// 24 bits and scales by 2^-24. The result lies in [0, 1) with 16,777,216 possible values, and the
// same inputs always give the same value.
float hash_term(std::uint32_t x, std::uint32_t y, std::uint64_t salt_term) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^
                      static_cast<std::uint64_t>(y) * 0x165667B19E3779F9ULL ^ salt_term;
    h ^= h >> 30;
    h ^= 0xA71A5ULL;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    return static_cast<float>(h >> 40) * (1.0f / 16777216.0f);
}

// Spreads the 16-bit salt over 64 bits by multiplication before mixing, so nearby salts give
// unrelated streams.
float hash(std::uint32_t x, std::uint32_t y, std::uint16_t salt) {
    return hash_term(x, y, static_cast<std::uint64_t>(salt) * 0xC2B2AE3D27D4EB4FULL);
}

Pixel rgb(float r, float g, float b) { return pack(channel(r), channel(g), channel(b), 255); }

Pixel rgba(float r, float g, float b, float a) { return pack(channel(r), channel(g), channel(b), channel(a)); }

// Shifts the base by (r − 0.5) × 2 × amount: r 0.5 leaves it unchanged, and r 0 lowers it by the
// full amount.
Pixel jitter(Rgb base, float amount, float r) { return rgb(base + (r - 0.5f) * 2.0f * amount); }

// Both ends are shifted by half a pixel to match the pixel-centre point; the distance is returned
// alongside the hit.
LineHit on_line(std::int32_t x, std::int32_t y, float x0, float y0, float x1, float y1, float width) {
    const float d = segment_distance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, x0 + 0.5f,
                                     y0 + 0.5f, x1 + 0.5f, y1 + 0.5f);
    return {d <= width, d};
}

// The grain is hashed over 3 × 2 blocks, so shade changes in small patches while the noise varies
// per pixel.
Pixel stone_px(std::uint32_t x, std::uint32_t y) {
    // Every stone surface shares tile 4's grain.
    constexpr std::uint16_t s = 124;
    return noisy(STONE * stone_shade(hash(x / 3, y / 2, s + 5)), x, y, s, 0, 14);
}

// About 6 % of pixels each become light or dark specks, chosen by a hash (salt + 9) separate from
// the noise stream.
Pixel dirt_px(std::uint32_t x, std::uint32_t y) {
    constexpr std::uint16_t s = 93;
    const float r = hash(x, y, s + 9);
    if (r > 0.94f) return plain(150, 120, 92);
    if (r < 0.06f) return plain(86, 58, 38);
    return noisy({121, 85, 58}, x, y, s, 0, 16);
}

// Stones are the cells of nine fixed centres, with distances wrapping around the 16-pixel tile so
// neighbouring tiles join seamlessly. Pixels whose nearest and second-nearest centres differ by
// less than 0.9 form the mortar. Each stone's shade comes from its index: stone 0 gets 0.85, stone
// 5 gets 0.85 + 0.3 × |sin 1.85| ≈ 1.14.
Pixel cobble_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, bool moss) {
    static constexpr float CENTRES[9][2] = {{2.5f, 2.5f},  {8, 1.5f},     {13.5f, 3},  {4, 8},         {10, 7.5f},
                                            {14.5f, 10}, {2, 13.5f}, {7.5f, 13}, {12.5f, 14.5f}};
    const std::uint16_t s = salt_of(salt_tile);
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    // Both start huge so the first centres fill them; d2 ends as the second-smallest distance.
    float d1 = 1e9f, d2 = 1e9f;
    int nearest = 0;
    for (int i = 0; i < 9; ++i) {
        float dx = std::fabs(px - CENTRES[i][0]), dy = std::fabs(py - CENTRES[i][1]);
        // Toroidal distance: an offset of 14 counts as 2.
        dx = std::min(dx, 16.0f - dx);
        dy = std::min(dy, 16.0f - dy);
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < d1) {
            d2 = d1;
            d1 = d;
            nearest = i;
        } else if (d < d2) {
            d2 = d;
        }
    }
    if (d2 - d1 < 0.9f) return plain(70, 70, 74);
    const float f = std::fabs(std::sin(0.37f * static_cast<float>(nearest))) * 0.3f + 0.85f;
    // Moss replaces stone in 2 × 2 blocks whose hash exceeds 0.55, only when moss is set.
    const Rgb base = (moss && hash(x / 2, y / 2, plus(s, 8)) > 0.55f) ? Rgb{78, 112, 60} : STONE;
    return noisy(base * f, x, y, s, 0, 10);
}

// The five blobs are tested in order and the first hit wins: core pixels take the gem colour,
// brighter in the quarter up and left of the blob centre. With halo set, pixels inside the larger
// radius take a fixed grey; everything else takes the stone grain with this tile's salt.
Pixel ore_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb gem, bool halo) {
    struct Blob {
        float cx, cy, core, halo;
    };
    static constexpr Blob BLOBS[5] = {
        {4, 4, 1.7f, 2.5f}, {11, 3.5f, 1.4f, 2.2f}, {7.5f, 8.5f, 1.9f, 2.7f}, {3.5f, 12, 1.5f, 2.3f}, {12, 11.5f, 1.6f, 2.4f}};
    const std::uint16_t s = salt_of(salt_tile);
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    for (const Blob& b : BLOBS) {
        const float dx = px - b.cx, dy = py - b.cy;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < b.core) {
            // Lit from the top left.
            const float f = (px < b.cx && py < b.cy) ? 1.18f : 0.92f;
            return noisy(gem * f, x, y, s, 2, 12);
        }
        if (halo && d < b.halo) return noisy({85.4f, 86.8f, 89.6f}, x, y, s, 3, 8);
    }
    // Same formula as stone_px but with this tile's own salt, so the grain differs from plain
    // stone.
    return noisy(STONE * stone_shade(hash(x / 3, y / 2, plus(s, 5))), x, y, s, 0, 14);
}

Pixel leaves_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb colour, float density) {
    const std::uint16_t s = salt_of(salt_tile);
    // Roughly a density fraction of pixels are holes, e.g. 0.16 leaves about 16 % clear.
    if (hash(x, y, plus(s, 3)) < density) return CLEAR;
    const float m = hash(x / 2, y / 2, plus(s, 7));
    const float f = m > 0.7f ? 1.15f : (m >= 0.25f ? 0.95f : 0.78f);
    return noisy(colour * f, x, y, s, 0, 14);
}

// Boards are 4 rows high with a dark row at y % 4 == 3 and one seam column per board at (7 × board
// + 3) mod 16, which gives columns 3, 10, 1 and 8 for boards 0–3.
Pixel planks_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb colour) {
    const std::uint16_t s = salt_of(salt_tile);
    const std::uint32_t board = y / 4;
    if (y % 4 == 3) return rgb(colour * 0.62f);
    if (x == (7 * board + 3) % 16) return rgb(colour * 0.7f);
    const float g = std::sin(3.0f * static_cast<float>(board) + 0.9f * static_cast<float>(x));
    const float f = (0.5f * g + 0.5f) * 0.12f + 0.94f;
    return noisy(colour * f, x, y, s, 0, 8);
}

Pixel log_side_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb bark) {
    const std::uint16_t s = salt_of(salt_tile);
    if (hash(x / 2, y / 3, plus(s, 6)) > 0.93f) return rgb(bark * 0.6f);
    // o depends only on x, so each column keeps one shade along its whole height, forming vertical
    // bark streaks.
    const float o = hash(x, 0, plus(s, 4));
    const float f = o > 0.7f ? 0.72f : (o < 0.2f ? 1.1f : 1.0f);
    return noisy(bark * f, x, y, s, 0, 10);
}

Pixel log_top_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb ring, Rgb bark) {
    const std::uint16_t s = salt_of(salt_tile);
    if (border(x, y)) return noisy(bark, x, y, s, 0, 10);
    // Rings alternate every 1 / 1.1 ≈ 0.91 pixels of distance from the centre.
    const int i = static_cast<int>(1.1f * centre_distance(x, y));
    return noisy(ring * (i % 2 == 0 ? 1.0f : 0.86f), x, y, s, 1, 6);
}

// All four kinds share a handle colour and head shading driven by the same noise n taken from r.
// Kind 0 is a diagonal blade with a guard, kinds 1 and 2 share a handle with an arced or a
// triangular head, and kind 3 has a round head; other kinds are clear.
Pixel tool_px(std::uint32_t x, std::uint32_t y, std::uint8_t kind, Rgb head, float r) {
    const float n = (r - 0.5f) * 2.0f;
    const Pixel handle = rgb(Rgb{128, 88, 46} + 10 * n);
    auto head_px = [&](float f) { return rgb(head * f + 8 * n); };
    switch (kind) {
        case 0: {
            const float blade = stroke(x, y, 13.5f, 2.5f, 6.5f, 9.5f);
            if (blade <= 1.25f) return head_px(blade <= 0.5f ? 1.2f : 0.92f);
            if (stroke(x, y, 3.5f, 8.5f, 7.5f, 12.5f) <= 0.8f) return plain(90, 64, 34);
            if (stroke(x, y, 5.5f, 10.5f, 2.5f, 13.5f) <= 0.8f) return handle;
            if (x == 1 && y == 14) return head_px(1.0f);
            return CLEAR;
        }
        case 1:
        case 2: {
            if (stroke(x, y, 3.5f, 13.5f, 10.5f, 6.5f) <= 0.8f) return handle;
            if (kind == 1) {
                const bool on_head = stroke(x, y, 3.5f, 4.5f, 8.5f, 2.5f) <= 1.0f ||
                                     stroke(x, y, 8.5f, 2.5f, 13.5f, 7.5f) <= 1.0f ||
                                     stroke(x, y, 13.5f, 7.5f, 14.5f, 12.5f) <= 0.9f ||
                                     stroke(x, y, 3.5f, 4.5f, 2.5f, 6.5f) <= 0.9f;
                if (on_head) return head_px(y < 4 ? 1.15f : 0.95f);
                return CLEAR;
            }
            if (x >= 8 && x <= 13 && y >= 2 && y <= 8 && y < x && x + y >= 11) return head_px(x > 11 ? 1.2f : 0.95f);
            return CLEAR;
        }
        case 3: {
            if (stroke(x, y, 2.5f, 14.5f, 9.5f, 7.5f) <= 0.8f) return handle;
            const float dx = static_cast<float>(x) - 11.0f, dy = static_cast<float>(y) - 5.0f;
            if (x + y > 12 && std::sqrt(dx * dx + dy * dy) < 3.2f) return head_px(x > 11 ? 1.15f : 0.95f);
            return CLEAR;
        }
        default: return CLEAR;
    }
}

// u folds columns 8–15 onto 7–0, so each slot's shape is written for one half and comes out
// symmetric. Glints fall where x + y is 0, 5 or 10; rows below 11 are shaded dark.
Pixel armor_icon_px(std::uint8_t slot, const std::array<Rgb, 3>& palette, std::uint32_t x, std::uint32_t y, float r) {
    const float n = (r - 0.5f) * 2.0f;
    const std::uint32_t u = x < 8 ? x : 15 - x;
    bool kept = false;
    switch (slot) {
        case 0: kept = (y == 3 && u > 4) || (y >= 4 && y <= 8 && u >= 3) || (y >= 9 && y <= 11 && u >= 3 && u <= 5); break;
        case 1:
            kept = (y >= 2 && y <= 3 && u >= 1 && u <= 5) || (y >= 4 && y <= 6 && u >= 1) || (y >= 7 && y <= 13 && u >= 3);
            break;
        case 2: kept = (y >= 2 && y <= 4 && u >= 3) || (y >= 5 && y <= 13 && u >= 3 && u <= 6); break;
        case 3: kept = (y >= 7 && y <= 10 && u >= 2 && u <= 5) || (y >= 11 && y <= 13 && u >= 1 && u <= 6); break;
        default: break;
    }
    if (!kept) return CLEAR;
    const Pixel glint = rgb(palette[2] + 6 * n);
    const Pixel body = rgb(palette[0] + 10 * n);
    if (slot == 0 && y == 3) return x == 7 ? glint : body;
    if (x + y <= 11 && (x + y) % 5 == 0) return glint;
    if (y > 11 || (slot == 1 && u == 3 && y > 8)) return rgb(palette[1] + 6 * n);
    return body;
}

// count is clamped to 0–8 and the first matching feature wins; other pixels are skin jittered by
// the tile's own hash, the same value paint uses as r0.
Pixel face_px(std::uint16_t salt_tile, std::uint32_t x, std::uint32_t y, Rgb skin,
              const std::array<FaceFeature, 8>& features, int count) {
    const int used = std::clamp(count, 0, 8);
    for (int i = 0; i < used; ++i) {
        const FaceFeature& f = features[static_cast<std::size_t>(i)];
        if (f.x == x && f.y == y) return f.colour;
    }
    return jitter(skin, 10, hash(x, y, salt_of(salt_tile)));
}

// r0 is computed once per pixel and handed down, so every painter reads the same hash for that
// pixel.
Pixel paint(std::uint16_t tile, std::uint32_t x, std::uint32_t y) {
    const float r0 = hash(x, y, salt_of(tile));
    if (tile < FIRST_ITEM_TILE) return paint_block_tile(tile, x, y, r0);
    return paint_other_tile(tile, x, y, r0);
}

// Reads from a copy so new outline pixels are not treated as solid. Fully transparent pixels next
// to one with alpha of at least 201 become a dark outline with alpha 170, which is below 201, so
// the outline never grows a second ring.
void outline(std::array<Pixel, 256>& tile) {
    const std::array<Pixel, 256> src = tile;
    auto solid = [&](int x, int y) {
        return x >= 0 && x < 16 && y >= 0 && y < 16 && (src[static_cast<std::size_t>(y * 16 + x)] >> 24) >= 201;
    };
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            Pixel& p = tile[static_cast<std::size_t>(y * 16 + x)];
            if ((p >> 24) != 0) continue;
            if (solid(x - 1, y) || solid(x + 1, y) || solid(x, y - 1) || solid(x, y + 1)) p = pack(24, 20, 18, 170);
        }
    }
}

}  // namespace atlas

// Built on first call by painting every non-item tile and requiring all 256 pixels to have alpha
// of at least 128; item tiles, numbers from TILE_COUNT on and numbers of 256 or more report false.
bool atlas::solid_tile(std::uint16_t tile) {
    static const std::bitset<256> solid = [] {
        std::bitset<256> out;
        for (std::uint16_t n = 0; n < TILE_COUNT; ++n) {
            if (n >= FIRST_ITEM_TILE && n <= LAST_ITEM_TILE) continue;
            bool all = true;
            for (std::uint32_t i = 0; i < 256 && all; ++i) all = (paint(n, i % 16, i / 16) >> 24) >= 128;
            out[n] = all;
        }
        return out;
    }();
    return tile < 256 && solid[tile];
}

Atlas Atlas::make() {
    Atlas a;
    a.image.width = atlas::SIZE;
    a.image.height = atlas::SIZE;
    // The image starts zeroed, so cells past TILE_COUNT stay transparent.
    a.image.pixels.assign(static_cast<std::size_t>(atlas::SIZE) * atlas::SIZE * 4, 0);
    std::array<atlas::Pixel, 256> buf{};
    for (int n = 0; n < atlas::TILE_COUNT; ++n) {
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 16; ++x) buf[y * 16 + x] = atlas::paint(static_cast<std::uint16_t>(n), x, y);
        // Only item tiles get the outline; block tiles keep their painted edges.
        if (n >= atlas::FIRST_ITEM_TILE && n <= atlas::LAST_ITEM_TILE) atlas::outline(buf);
        // Tile n goes to cell column n mod 16 and row n / 16, so tile 37 starts at pixel (80, 32).
        const int ox = 16 * (n % 16), oy = 16 * (n / 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const atlas::Pixel p = buf[static_cast<std::size_t>(y * 16 + x)];
                std::uint8_t* dst = &a.image.pixels[(static_cast<std::size_t>(oy + y) * atlas::SIZE + ox + x) * 4];
                dst[0] = static_cast<std::uint8_t>(p);
                dst[1] = static_cast<std::uint8_t>(p >> 8);
                dst[2] = static_cast<std::uint8_t>(p >> 16);
                dst[3] = static_cast<std::uint8_t>(p >> 24);
            }
        }
    }
    return a;
}

SpriteMask Atlas::sprite_mask(std::span<const std::uint8_t> image, std::uint16_t tile) {
    SpriteMask mask{};
    constexpr std::size_t FULL = static_cast<std::size_t>(atlas::SIZE) * atlas::SIZE * 4;
    // Returns all false for a tile of 256 or more or an image smaller than a full atlas.
    if (tile >= 256 || image.size() < FULL) return mask;
    const int ox = 16 * (tile % 16), oy = 16 * (tile / 16);
    // True where alpha exceeds 200, so the 170-alpha item outlines stay outside the mask.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            mask[static_cast<std::size_t>(y * 16 + x)] =
                image[(static_cast<std::size_t>(oy + y) * atlas::SIZE + ox + x) * 4 + 3] > 200;
    return mask;
}

}  // namespace qm
