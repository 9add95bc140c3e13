/*
 * Fills Underglow chunks from two Perlin fields that give each cell a density. Cells above
 * ROCK_LEVEL become Emberstone, open cells at or below LAVA_TOP become lava, and bedrock rows
 * close the bottom and top. generate first lays this base rock for the whole chunk, then decorates
 * each column with ash, magma crust, glowcaps, shards and cinder columns. Each random choice comes
 * from point_hash of the seed, the position and a salt. density, is_rock and find_floor evaluate
 * the same density formula for single cells, without bedrock or decoration.
 */
#include "underglow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "noise_axis.hpp"
#include "worldgen.hpp"

namespace qm {

namespace {

using noise_axis::Axis;

// Density from the two noise values; the ramps close the cavern towards the floor and the ceiling.
inline float combine(float coarse, float fine, std::int32_t y) {
    // The floor ramp adds 0.9 for every 26 rows below 44, and the ceiling ramp adds 1.3 for every
    // 24 rows above 92. At y 18 the first adds 0.9 and at y 116 the second adds 1.3, pushing the
    // cell towards rock. Between 44 and 92 only the noise decides.
    const float fy = static_cast<float>(y);
    return coarse + 0.35f * fine + 0.9f * std::max(0.0f, (44.0f - fy) / 26.0f) +
           1.3f * std::max(0.0f, (fy - 92.0f) / 24.0f);
}

// Random value for one cell; the salt keeps the draws of different decorations at the same cell
// apart.
inline float draw(std::uint64_t seed, std::int32_t x, std::int32_t y, std::int32_t z, std::uint64_t salt) {
    return unit24(point_hash(seed, x, y, z, salt));
}

// Adds in unsigned arithmetic, so coordinates near the int32 limits wrap instead of overflowing.
inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Reports a too-short buffer and aborts instead of writing past it.
[[noreturn]] void short_buffer() {
    std::fputs("UnderglowGen::generate: chunk buffer too short\n", stderr);
    std::abort();
}

// Highest row that decoration scans or writes; caps are held low enough that their top layer ends
// at row 120 or lower.
constexpr std::int32_t DECOR_TOP = 121;
constexpr std::int32_t ASH_TOP = 37;  // floors at or below lie on the lava shore

}  // namespace

UnderglowGen::UnderglowGen(std::uint64_t s) : coarse(s ^ 0xB16), fine(s ^ 0x5A11), seed(s) {}

// Samples the coarse field at 42 blocks across and 26 up, and the fine field at 13 and 9. generate
// uses the same divisors through its precomputed axes.
float UnderglowGen::density(std::int32_t x, std::int32_t y, std::int32_t z) const {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    return combine(coarse.noise3(fx / 42.0f, fy / 26.0f, fz / 42.0f), fine.noise3(fx / 13.0f, fy / 9.0f, fz / 13.0f),
                   y);
}

bool UnderglowGen::is_rock(std::int32_t x, std::int32_t y, std::int32_t z) const {
    return density(x, y, z) > ROCK_LEVEL;
}

std::optional<std::int32_t> UnderglowGen::find_floor(std::int32_t x, std::int32_t z) const {
    // Rock flags of rows 33..119, the span every candidate looks at.
    constexpr std::int32_t LO = 33, HI = 119;
    std::array<bool, HI - LO + 1> rock{};
    for (std::int32_t y = LO; y <= HI; ++y) rock[static_cast<std::size_t>(y - LO)] = is_rock(x, y, z);
    const auto at = [&](std::int32_t y) { return rock[static_cast<std::size_t>(y - LO)]; };
    // Scans upward from row 33, so the lowest floor wins and the lava rows at or below 32 are
    // never a floor. For rock at 50 with 51 to 53 open, the result is 51. Rows 117 to 119 are read
    // only as headroom.
    for (std::int32_t f = 33; f <= 116; ++f) {
        if (at(f) && !at(f + 1) && !at(f + 2) && !at(f + 3)) return f + 1;
    }
    // No rock cell in rows 33 to 116 has three open rows above it.
    return std::nullopt;
}

void UnderglowGen::generate(std::int32_t cx, std::int32_t cz, std::span<Block> blocks,
                            std::span<Biome> biomes) const {
    // Both spans are checked before any write. Only the first CHUNK_CELLS and CHUNK_COLUMNS
    // entries are used, so a longer buffer keeps its tail untouched.
    if (blocks.size() < CHUNK_CELLS || biomes.size() < CHUNK_COLUMNS) short_buffer();
    std::fill(blocks.begin(), blocks.begin() + CHUNK_CELLS, Block::Air);
    // Every Underglow column gets the Desert biome.
    std::fill(biomes.begin(), biomes.begin() + CHUNK_COLUMNS, Biome::Desert);

    // Block origin of the chunk, multiplied in unsigned so large chunk coordinates wrap.
    const std::int32_t x0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(cx) * 16u);
    const std::int32_t z0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(cz) * 16u);
    Block* const cells = blocks.data();
    const auto at = [cells](std::int32_t x, std::int32_t y, std::int32_t z) -> Block& {
        // Cells are stored layer by layer: y * 256 selects the 16 by 16 layer, then z * 16 selects
        // the row and x the cell.
        return cells[y * 256 + z * 16 + x];
    };

    // Row parts of both noise lookups, shared by every column.
    std::array<Axis, 128> rows_a, rows_b;
    // Precomputes all 128 rows, though the density loop reads only rows 2 to 122.
    for (std::int32_t y = 0; y < 128; ++y) {
        rows_a[static_cast<std::size_t>(y)] = Axis::at(static_cast<float>(y) / 26.0f);
        rows_b[static_cast<std::size_t>(y)] = Axis::at(static_cast<float>(y) / 9.0f);
    }

    // Base rock.
    for (std::int32_t z = 0; z < 16; ++z) {
        for (std::int32_t x = 0; x < 16; ++x) {
            const std::int32_t wx = wrap_add(x0, x), wz = wrap_add(z0, z);
            const float fx = static_cast<float>(wx), fz = static_cast<float>(wz);
            const Axis ax = Axis::at(fx / 42.0f), az = Axis::at(fz / 42.0f);
            const Axis bx = Axis::at(fx / 13.0f), bz = Axis::at(fz / 13.0f);

            at(x, 0, z) = Block::Bedrock;
            at(x, 127, z) = Block::Bedrock;
            // Each of these rows becomes bedrock where its draw is below 0.6, giving ragged bands
            // under and over the cavern.
            for (std::int32_t y : {1, 2, 124, 125, 126}) {
                if (draw(seed, wx, y, wz, 0) < 0.6f) at(x, y, z) = Block::Bedrock;
            }
            // Row 1 and rows 123 to 126 are always solid: whatever is not bedrock becomes
            // Emberstone, so the lava sea has a floor and the cavern a roof.
            if (at(x, 1, z) != Block::Bedrock) at(x, 1, z) = Block::Emberstone;
            for (std::int32_t y = 123; y <= 126; ++y) {
                if (at(x, y, z) != Block::Bedrock) at(x, y, z) = Block::Emberstone;
            }
            // Rows 2 to 122 follow the density: rock above ROCK_LEVEL, lava in open cells up to
            // LAVA_TOP, and air above that. A cell already drawn as bedrock keeps it.
            for (std::int32_t y = 2; y <= 122; ++y) {
                Block& c = at(x, y, z);
                if (c == Block::Bedrock) continue;
                const auto i = static_cast<std::size_t>(y);
                const float d = combine(noise_axis::noise3(coarse, ax, rows_a[i], az), noise_axis::noise3(fine, bx, rows_b[i], bz), y);
                if (d > ROCK_LEVEL) c = Block::Emberstone;
                else if (y <= LAVA_TOP) c = Block::Lava;
            }
        }
    }

    // Decoration, one column after another: a cap reaching into a later column is already there when it is scanned.
    for (std::int32_t z = 0; z < 16; ++z) {
        for (std::int32_t x = 0; x < 16; ++x) {
            const std::int32_t wx = wrap_add(x0, x), wz = wrap_add(z0, z);
            // Stem height for any cap in this column, the same for every floor in it. A draw of
            // 0.5 gives 5, and draws below 1 give 3 to 6.
            const auto stem = static_cast<std::int32_t>(4.0f * draw(seed, wx, 0, wz, 0x6C)) + 3;

            // Scans top down, so stems and caps written above a floor lie in rows already passed
            // and are never taken as floors themselves.
            for (std::int32_t y = DECOR_TOP; y >= 3; --y) {
                Block& c = at(x, y, z);
                // Only exposed floors are decorated, meaning Emberstone with air directly above.
                if (c != Block::Emberstone || at(x, y + 1, z) != Block::Air) continue;
                // Floors at or below ASH_TOP turn to ash sand one or two cells deep. At row 3 the
                // cell below is skipped, so row 2 is left alone.
                if (y <= ASH_TOP) {
                    c = Block::AshSand;
                    if (y == 3) break;
                    if (at(x, y - 1, z) == Block::Emberstone) at(x, y - 1, z) = Block::AshSand;
                    continue;
                }
                // A higher floor whose draw is below 0.08 becomes magma crust and gets no cap.
                if (draw(seed, wx, y, wz, 0x3A) < 0.08f) {
                    c = Block::MagmaCrust;
                    continue;
                }
                // Caps stay two columns inside the chunk so they never cross its border.
                if (x < 2 || x > 13 || z < 2 || z > 13) continue;
                // The cap draw is salted with the row, so each floor of a column rolls on its own.
                if (draw(seed, wx, 0, wz, 240 + static_cast<std::uint64_t>(y)) >= 0.025f) continue;
                // Skips any cap whose top layer, at y + stem + 2, would pass row 120. With a stem
                // of 6 the floor must be at 112 or lower.
                if (stem + y + 3 > DECOR_TOP) continue;
                bool clear = true;
                // The whole stem must be open air, or no cap grows. This keeps caps from cutting
                // into rock or into an earlier cap.
                for (std::int32_t k = 1; k <= stem && clear; ++k) clear = at(x, y + k, z) == Block::Air;
                if (!clear) continue;
                for (std::int32_t k = 1; k <= stem; ++k) at(x, y + k, z) = Block::GlowcapStem;
                // The lower cap layer is a 5 by 5 square without its four corners, and the upper
                // layer is a 3 by 3 square. Both fill only air, so where caps overlap, an earlier
                // one is left intact.
                for (std::int32_t dz = -2; dz <= 2; ++dz) {
                    for (std::int32_t dx = -2; dx <= 2; ++dx) {
                        const bool corner = std::abs(dx) == 2 && std::abs(dz) == 2;
                        Block& low = at(x + dx, y + stem + 1, z + dz);
                        if (!corner && low == Block::Air) low = Block::Glowcap;
                        if (std::abs(dx) <= 1 && std::abs(dz) <= 1) {
                            Block& high = at(x + dx, y + stem + 2, z + dz);
                            if (high == Block::Air) high = Block::Glowcap;
                        }
                    }
                }
            }

            // Shards hang from ceilings from row 36 up. An air cell under Emberstone whose draw is
            // below 0.03 grows 1 to 3 Glowshard cells downward, into air only.
            for (std::int32_t y = 36; y <= DECOR_TOP; ++y) {
                if (at(x, y, z) != Block::Air || at(x, y + 1, z) != Block::Emberstone) continue;
                if (draw(seed, wx, y, wz, 0xC1) >= 0.03f) continue;
                const auto n = static_cast<std::int32_t>(3.0f * draw(seed, wx, y, wz, 0xC2)) + 1;
                for (std::int32_t k = 0; k < n; ++k) {
                    Block& c = at(x, y - k, z);
                    if (c == Block::Air) c = Block::Glowshard;
                }
            }

            // A rare cinder column fills every air and lava cell of the column from row 3 to
            // DECOR_TOP. Rock, caps and shards stay in place.
            if (draw(seed, wx, 0, wz, 0xC0) < 0.006f) {
                for (std::int32_t y = 3; y <= DECOR_TOP; ++y) {
                    Block& c = at(x, y, z);
                    if (c == Block::Air || c == Block::Lava) c = Block::CinderColumn;
                }
            }
        }
    }
}

}  // namespace qm
