#include "mesher.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "blocks.hpp"
#include "world.hpp"

namespace qm {

namespace {

constexpr int G = Mesher::GRID;
constexpr int LAYER = Mesher::LAYER;
constexpr int TOP_Y = Mesher::HEIGHT - 1;

constexpr std::uint8_t AIR = 0;
constexpr std::uint8_t GRASS_BLOCK = 1;
constexpr std::uint8_t WATER = 4;
constexpr std::uint8_t OAK_LEAVES = 6;
constexpr std::uint8_t BIRCH_LEAVES = 18;
constexpr std::uint8_t PINE_NEEDLES = 20;
constexpr std::uint8_t ICE = 22;
constexpr std::uint8_t CACTUS = 23;
constexpr std::uint8_t GLASS = 24;
constexpr std::uint8_t FURNACE = 25;
constexpr std::uint8_t TORCH = 26;
constexpr std::uint8_t TALL_GRASS = 27;
constexpr std::uint8_t RED_TULIP = 28;
constexpr std::uint8_t BUTTERCUP = 29;
constexpr std::uint8_t LAVA = 30;
constexpr std::uint8_t CHEST = 34;
constexpr std::uint8_t DEAD_BUSH = 36;
constexpr std::uint8_t FURNACE_LIT = 42;
constexpr std::uint8_t BLUEBELL = 43;
constexpr std::uint8_t FERN = 44;
constexpr std::uint8_t KINDS = blocks::COUNT;

// The blocks light passes through and faces show through.
constexpr std::uint8_t SEE_THROUGH[] = {0, 4, 6, 18, 20, 22, 23, 24, 26, 27, 28, 29, 30, 36, 43, 44, 47, 48, 49, 51, 54, 65, 68};
constexpr std::pair<std::uint8_t, std::uint8_t> ATTENUATION[] = {{4, 2}, {6, 1}, {18, 1}, {20, 1}, {22, 1}};
constexpr std::pair<std::uint8_t, std::uint8_t> EMISSION[] = {{26, 14}, {30, 15}, {40, 15}, {42, 13}, {45, 7},
                                                              {50, 3},  {53, 8},  {54, 11}, {58, 12}, {59, 5},
                                                              {65, 13}, {67, 6},  {68, 12}};

// Adding this to a byte below the lowest emitting id leaves its top bit clear.
constexpr std::uint8_t FIRST_EMITTER = 26;
// Groups of eight cells are read as words, and a byte's place in a word found from its bits.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t BELOW_EMITTERS = 0x0101010101010101ULL * (0x80 - FIRST_EMITTER);
static_assert(std::all_of(std::begin(EMISSION), std::end(EMISSION), [](auto e) { return e.first >= FIRST_EMITTER; }));

constexpr float AO_FACTOR[4] = {0.48f, 0.66f, 0.83f, 1.0f};
constexpr Rgba8 WHITE{255, 255, 255, 255};
// Face shades of the shapes that are not cubes.
constexpr std::uint8_t PLANT_SHADE = 235, TORCH_FOOT_SHADE = 220;

constexpr bool is_liquid(std::uint8_t b) { return b == WATER || b == LAVA; }
constexpr bool is_plant(std::uint8_t b) {
    return b == TALL_GRASS || b == RED_TULIP || b == BUTTERCUP || b == DEAD_BUSH || b == BLUEBELL || b == FERN;
}
// Bytes past the last kind read as Air.
constexpr bool is_air(std::uint8_t b) { return b == AIR || b >= KINDS; }

struct TileFrame {
    float ua, va, ub, vb;
};

TileFrame frame_of(std::uint16_t tile) {
    const UvRect r = tile_rect(tile);
    return {r[0], r[1], r[2], r[3]};
}

std::uint8_t light_byte(int level) { return static_cast<std::uint8_t>(level * 17); }

// The box round both parts' vertices; all zero when there are none.
std::array<float, 6> bounds_of(const QuadBuffer& solid, const QuadBuffer& water) {
    std::array<float, 6> b = solid.box;
    for (std::size_t a = 0; a < 3; ++a) {
        b[a] = std::min(b[a], water.box[a]);
        b[a + 3] = std::max(b[a + 3], water.box[a + 3]);
    }
    if (b[0] > b[3]) return {};
    return b;
}

}  // namespace

Mesher::Mesher()
    : blocks(CELLS, 0), sky(CELLS, 0), block_light(CELLS, 0), tops(LAYER, 0) {
    queue.cells.reserve(65536);
    emitters_.reserve(4096);
    links_stack_.reserve(4096);
    for (int b = 0; b < KINDS; ++b) {
        const auto id = static_cast<std::uint8_t>(b);
        opaque[id] = !mesher::is_see_through(id);
        for (auto [k, v] : ATTENUATION)
            if (k == id) attenuation[id] = v;
        for (auto [k, v] : EMISSION)
            if (k == id) emission[id] = v;
    }
}

bool BuildInput::capture(const World& world, std::int32_t cx, std::int32_t cz) {
    if (!world.has_all_neighbours(cx, cz)) return false;
    this->cx = cx;
    this->cz = cz;
    biomes.resize(NEIGHBOURHOOD * CHUNK_COLUMNS);
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dx = -1; dx <= 1; ++dx) {
            const Chunk* c = world.chunk(cx + dx, cz + dz);
            const auto k = static_cast<std::size_t>((dz + 1) * 3 + dx + 1);
            blocks[k] = c->blocks;
            std::copy(c->biomes.begin(), c->biomes.end(), biomes.begin() + std::ptrdiff_t(k * CHUNK_COLUMNS));
        }
    }
    // Only furnaces, chests and torches read an orientation byte. Worlds hold few of them, so the map is
    // searched while it is small and the chunk's cells once it is not.
    meta.clear();
    if (world.meta.size() <= CHUNK_COLUMNS) {
        for (const auto& [p, m] : world.meta) {
            if (m != 0 && chunk_coord(p.x) == cx && chunk_coord(p.z) == cz && p.y >= 0 && p.y < WORLD_HEIGHT)
                meta.emplace_back(static_cast<std::uint16_t>(cell_index(local_coord(p.x), p.y, local_coord(p.z))), m);
        }
        std::sort(meta.begin(), meta.end());
        return true;
    }
    // Unpacked a section at a time: this runs on the main thread for every mesh job.
    std::array<std::uint8_t, SectionCells<Block>::SECTION> cells;
    for (std::size_t s = 0; s < CHUNK_SECTIONS; ++s) {
        blocks[4].copy_section(s, cells.data());
        for (std::size_t j = 0; j < cells.size(); ++j) {
            const std::uint8_t b = cells[j];
            if (b != FURNACE && b != FURNACE_LIT && b != CHEST && b != TORCH) continue;
            const std::size_t i = s * cells.size() + j;
            const int x = static_cast<int>(i % 16), z = static_cast<int>(i / 16 % 16), y = static_cast<int>(i / 256);
            if (const std::uint8_t m = world.meta_at({cx * 16 + x, y, cz * 16 + z}); m != 0)
                meta.emplace_back(static_cast<std::uint16_t>(i), m);
        }
    }
    return true;
}

std::uint8_t BuildInput::meta_at(int cell) const {
    const auto it = std::lower_bound(meta.begin(), meta.end(), std::pair<std::uint16_t, std::uint8_t>{static_cast<std::uint16_t>(cell), 0});
    return it != meta.end() && it->first == cell ? it->second : 0;
}

void Mesher::fill(const BuildInput& input) {
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dx = -1; dx <= 1; ++dx) {
            const auto k = static_cast<std::size_t>((dz + 1) * 3 + dx + 1);
            const int ox = (dx + 1) * 16, oz = (dz + 1) * 16;
            for (int s = 0; s < HEIGHT / 16; ++s)
                input.blocks[k].copy_rows(std::size_t(s), &blocks[index(ox, s * 16, oz)], G, LAYER);
        }
    }
    solid_rows();
    for (int z = -1; z <= 16; ++z) {
        for (int x = -1; x <= 16; ++x) {
            const int dx = x < 0 ? -1 : (x > 15 ? 1 : 0);
            const int dz = z < 0 ? -1 : (z > 15 ? 1 : 0);
            const auto k = static_cast<std::size_t>((dz + 1) * 3 + dx + 1);
            const auto b = static_cast<std::uint8_t>(
                input.biomes[k * CHUNK_COLUMNS + static_cast<std::size_t>((z - 16 * dz) * 16 + (x - 16 * dx))]);
            biomes[static_cast<std::size_t>((z + 1) * 18 + (x + 1))] = std::min<std::uint8_t>(b, 8);
        }
    }
    for (int z = 0; z < 16; ++z) {
        for (int x = 0; x < 16; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dz = 0; dz < 3; ++dz)
                for (int dx = 0; dx < 3; ++dx)
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] += BIOME_TINT[biomes[static_cast<std::size_t>((z + dz) * 18 + (x + dx))]][ch];
            column_tint_[static_cast<std::size_t>(z * 16 + x)] = {static_cast<std::uint8_t>(sum[0] / 9),
                                                                  static_cast<std::uint8_t>(sum[1] / 9),
                                                                  static_cast<std::uint8_t>(sum[2] / 9), 255};
        }
    }
}

void Mesher::light_grid() {
    // Sky columns, walked a whole layer at a time from the top so memory is read in order.
    std::array<std::uint8_t, LAYER> level;
    level.fill(15);
    std::fill(tops.begin(), tops.end(), -1);
    emitters_.clear();
    int y = TOP_Y;
    // Layers above every block are full sky without block light.
    for (; y >= 0; --y) {
        const std::size_t base = static_cast<std::size_t>(y) * LAYER;
        std::uint64_t any = 0;
        for (std::size_t i = 0; i < LAYER; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, &blocks[base + i], 8);
            any |= w;
        }
        if (any != 0) break;
        std::memset(&sky[base], 15, LAYER);
        std::memset(&block_light[base], 0, LAYER);
    }
    // Local copies keep the byte stores below from forcing reloads of the tables and pointers.
    std::array<std::uint8_t, 256> loss, emit;
    for (int b = 0; b < 256; ++b) {
        loss[static_cast<std::size_t>(b)] = opaque[static_cast<std::size_t>(b)] ? 15 : attenuation[static_cast<std::size_t>(b)];
        emit[static_cast<std::size_t>(b)] = emission[static_cast<std::size_t>(b)];
    }
    const std::uint8_t* grid = blocks.data();
    std::uint8_t* sky_out = sky.data();
    std::uint8_t* block_out = block_light.data();
    std::int32_t* top = tops.data();
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    std::array<std::uint64_t, LAYER / 8> roofless;  // the top bit of each byte of a column without a top yet
    roofless.fill(HIGH);
    for (; y >= 0; --y) {
        const std::size_t base = static_cast<std::size_t>(y) * LAYER;
        for (std::size_t c0 = 0; c0 < LAYER; c0 += 8) {
            const std::size_t p0 = base + c0;
            std::uint64_t cells, levels;
            std::memcpy(&cells, grid + p0, 8);
            std::memcpy(&levels, &level[c0], 8);
            if (cells == 0 && levels == 0x0F0F0F0F0F0F0F0FULL) {
                // Open air under full sky.
                std::memcpy(sky_out + p0, &levels, 8);
                std::memset(block_out + p0, 0, 8);
                continue;
            }
            if (levels == 0) {
                // No sky reaches these columns any more, and a column only darkens below a block, so their
                // tops are known. Only emitters matter, and every emitting block id is at least
                // FIRST_EMITTER, so eight smaller bytes need no look-up.
                std::memset(sky_out + p0, 0, 8);
                if ((((cells + BELOW_EMITTERS) | cells) & 0x8080808080808080ULL) == 0) {
                    std::memset(block_out + p0, 0, 8);
                    continue;
                }
                for (std::size_t p = p0; p < p0 + 8; ++p) {
                    const std::uint8_t e = emit[grid[p]];
                    block_out[p] = e;
                    if (e != 0) emitters_.push_back(static_cast<std::uint32_t>(p));
                }
                continue;
            }
            // Eight columns at once; only each block's loss needs a look-up. Levels and losses are at
            // most 15, so with the top bit of each level byte set no byte borrows from the next, and that
            // bit stays set where the level covers the loss.
            std::uint8_t loss8[8];
            for (std::size_t i = 0; i < 8; ++i) loss8[i] = loss[grid[p0 + i]];
            std::uint64_t losses;
            std::memcpy(&losses, loss8, 8);
            const std::uint64_t diff = (levels | HIGH) - losses;
            const std::uint64_t covered = diff & HIGH;
            levels = diff & (covered - (covered >> 7));
            std::memcpy(&level[c0], &levels, 8);
            std::memcpy(sky_out + p0, &levels, 8);
            if ((((cells + BELOW_EMITTERS) | cells) & HIGH) == 0) {
                std::memset(block_out + p0, 0, 8);
            } else {
                for (std::size_t p = p0; p < p0 + 8; ++p) {
                    const std::uint8_t e = emit[grid[p]];
                    block_out[p] = e;
                    if (e != 0) emitters_.push_back(static_cast<std::uint32_t>(p));
                }
            }
            // The first non-Air cell from the top of each column still without one.
            std::uint64_t fresh = (((cells & ~HIGH) + ~HIGH) | cells) & HIGH & roofless[c0 / 8];
            roofless[c0 / 8] &= ~fresh;
            for (; fresh != 0; fresh &= fresh - 1) top[c0 + static_cast<std::size_t>(std::countr_zero(fresh) / 8)] = y;
        }
    }
    for (auto& t : tops) t = std::max(t, 0);

    seed_sky();
    flood(queue, sky, blocks, opaque, attenuation);

    queue.clear();
    for (std::uint32_t p : emitters_) queue.push(p);
    flood(queue, block_light, blocks, opaque, attenuation);
}

// Queues the cells whose sky spreads sideways: a lit cell beside a darker see-through one. Straight down
// the column pass has lit every cell already, and above the highest block every cell is full sky.
void Mesher::seed_sky() {
    const int highest = std::min(*std::max_element(tops.begin(), tops.end()) + 1, TOP_Y);
    queue.clear();
    const std::uint8_t* level = sky.data();
    auto word = [&](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, level + at, 8);
        return w;
    };
    // The top bit of each byte where the neighbours' level in `n` is below this cell's in `w` less one.
    // Levels are at most 15, so no byte borrows from the next.
    constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x80 * ONES;
    auto darker = [](std::uint64_t w, std::uint64_t n) { return ((w | HIGH) - (n + 2 * ONES)) & HIGH; };
    // Eight cells at a time (a row is 48 wide, so a group never leaves its row). The words one cell left or
    // right reach into the next row at its ends; that only adds cells for the exact test below.
    for (int ly = 0; ly <= highest; ++ly) {
        const std::size_t base = static_cast<std::size_t>(ly) * LAYER;
        for (std::size_t c0 = 0, p0 = base; c0 < static_cast<std::size_t>(LAYER); c0 += 8, p0 += 8) {
            const std::uint64_t w = word(p0);
            if ((w & 0xFEFEFEFEFEFEFEFEULL) == 0) continue;  // nothing to give
            std::uint64_t found = HIGH;
            if (p0 > 0 && p0 + 9 <= static_cast<std::size_t>(CELLS)) {
                found = darker(w, word(p0 - 1)) | darker(w, word(p0 + 1));
                if (c0 >= static_cast<std::size_t>(G)) found |= darker(w, word(p0 - G));
                if (c0 + G < static_cast<std::size_t>(LAYER)) found |= darker(w, word(p0 + G));
            }
            for (; found != 0; found &= found - 1) {
                const std::size_t c = c0 + static_cast<std::size_t>(std::countr_zero(found) / 8);
                const int x = static_cast<int>(c % G), z = static_cast<int>(c / G);
                const auto p = static_cast<std::uint32_t>(base + c);
                const int e = level[p];
                if (e <= 1) continue;
                auto dim = [&](std::uint32_t n) { return opaque[blocks[n]] == 0 && level[n] < e - 1; };
                if ((x > 0 && dim(p - 1)) || (x < G - 1 && dim(p + 1)) || (z > 0 && dim(p - G)) || (z < G - 1 && dim(p + G)))
                    queue.push(p);
            }
        }
    }
}

namespace {

// The grid edges a column lies on: bit 0 x = 0, bit 1 x = 47, bit 2 z = 0, bit 3 z = 47.
constexpr std::array<std::uint8_t, LAYER> COLUMN_EDGES = [] {
    std::array<std::uint8_t, LAYER> t{};
    for (int c = 0; c < LAYER; ++c) {
        const int x = c % G, z = c / G;
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((x == 0) | (x == G - 1) << 1 | (z == 0) << 2 | (z == G - 1) << 3);
    }
    return t;
}();

}  // namespace

void Mesher::flood(FloodQueue& q, std::span<std::uint8_t> light, std::span<const std::uint8_t> grid,
                   const std::array<std::uint8_t, 256>& opaque, const std::array<std::uint8_t, 256>& attenuation) {
    // What a step into each block costs; through an opaque one more than any level, so nothing passes.
    std::array<std::uint8_t, 256> cost;
    for (std::size_t b = 0; b < cost.size(); ++b) cost[b] = opaque[b] ? 16 : static_cast<std::uint8_t>(1 + attenuation[b]);
    while (!q.empty()) {
        const std::uint32_t p = q.pop();
        const int e = light[p];
        if (e < 2) continue;
        const std::uint8_t edges = COLUMN_EDGES[p % LAYER];
        auto visit = [&](std::uint32_t n) {
            const int v = e - cost[grid[n]];
            if (light[n] < v) {
                light[n] = static_cast<std::uint8_t>(v);
                q.push(n);
            }
        };
        if (!(edges & 1)) visit(p - 1);
        if (!(edges & 2)) visit(p + 1);
        if (!(edges & 4)) visit(p - G);
        if (!(edges & 8)) visit(p + G);
        if (p >= static_cast<std::uint32_t>(LAYER)) visit(p - LAYER);
        if (p < static_cast<std::uint32_t>(CELLS - LAYER)) visit(p + LAYER);
    }
}

namespace {

// Grid index steps of the cells around one face corner, measured from the face cell F.
struct CornerSteps {
    std::int32_t side1, side2, diagonal;
    int side2_dy;
};

constexpr std::int32_t step(const int* d, int scale) { return scale * (d[1] * LAYER + d[2] * G + d[0]); }

constexpr std::array<std::array<CornerSteps, 4>, 6> CORNER_STEPS = [] {
    constexpr int SIGNS[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::array<std::array<CornerSteps, 4>, 6> t{};
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
            const int su = SIGNS[k][0], sv = SIGNS[k][1];
            const std::int32_t s1 = step(FACE_U[f], su), s2 = step(FACE_V[f], sv);
            t[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)] = {s1, s2, s1 + s2, sv * FACE_V[f][1]};
        }
    }
    return t;
}();

}  // namespace

namespace {

// Grid index steps of the eight cells round a face cell, at (u, v) = (i % 3 − 1, i / 3 − 1) along the face's
// U and V (the middle, the face cell itself, is 0).
constexpr std::array<std::array<std::int32_t, 9>, 6> RING_STEPS = [] {
    std::array<std::array<std::int32_t, 9>, 6> t{};
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 9; ++i)
            t[static_cast<std::size_t>(f)][static_cast<std::size_t>(i)] = step(FACE_U[f], i % 3 - 1) + step(FACE_V[f], i / 3 - 1);
    return t;
}();

// Level sums ×17 divided by the number of cells summed (1..4), as the corner average rounds.
constexpr std::array<std::array<std::uint8_t, 64>, 5> AVERAGE_17 = [] {
    std::array<std::array<std::uint8_t, 64>, 5> t{};
    for (int n = 1; n <= 4; ++n)
        for (int sum = 0; sum < 64; ++sum)
            t[static_cast<std::size_t>(n)][static_cast<std::size_t>(sum)] = static_cast<std::uint8_t>(sum * 17 / n);
    return t;
}();

// The corners of a face whose cell and ring lie inside the grid: per corner the number of cells whose light
// counts (the face cell and the open ones, 1..4; the occlusion is one less) and their levels' sum, sky in the
// low byte and block in the next. Each of the nine cells is read once; one copy per face, so that the steps
// are constants.
struct RingSums {
    std::uint32_t n[4], sum[4];
};

template <int FACE>
RingSums ring_sums(const Mesher& m, std::uint32_t f) {
    constexpr const auto& steps = RING_STEPS[FACE];
    std::uint32_t level[9], shut[9];
#pragma GCC unroll 9
    for (std::size_t i = 0; i < 9; ++i) {
        const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(f) + steps[i]);
        shut[i] = m.opaque[m.blocks[c]];
        level[i] = (m.sky[c] | static_cast<std::uint32_t>(m.block_light[c]) << 8) & (shut[i] - 1);
    }
    level[4] = m.sky[f] | static_cast<std::uint32_t>(m.block_light[f]) << 8;
    // Corner k's side 1 lies along U, side 2 along V and the diagonal between them. Behind two opaque sides
    // the diagonal counts as opaque and adds no light.
    static constexpr std::size_t SIDE1[4] = {3, 5, 5, 3}, SIDE2[4] = {1, 1, 7, 7}, DIAGONAL[4] = {0, 2, 8, 6};
    RingSums r;
#pragma GCC unroll 4
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint32_t o1 = shut[SIDE1[k]], o2 = shut[SIDE2[k]];
        const std::uint32_t hidden = o1 & o2;
        r.n[k] = 4 - o1 - o2 - (shut[DIAGONAL[k]] | hidden);
        r.sum[k] = level[4] + level[SIDE1[k]] + level[SIDE2[k]] + (level[DIAGONAL[k]] & (hidden - 1));
    }
    return r;
}

template <int FACE>
FaceLight ring_light(const Mesher& m, std::uint32_t f) {
    const RingSums r = ring_sums<FACE>(m, f);
    FaceLight out;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& average = AVERAGE_17[r.n[k]];
        out[k] = {average[r.sum[k] & 0xFF], average[r.sum[k] >> 8], static_cast<std::uint8_t>(r.n[k] - 1)};
    }
    return out;
}

}  // namespace

FaceLight Mesher::face_light_within(std::uint32_t f, int face) const {
    switch (face) {
        case 0: return ring_light<0>(*this, f);
        case 1: return ring_light<1>(*this, f);
        case 2: return ring_light<2>(*this, f);
        case 3: return ring_light<3>(*this, f);
        case 4: return ring_light<4>(*this, f);
        default: return ring_light<5>(*this, f);
    }
}

FaceLight Mesher::face_light(int x, int y, int z, int face) const {
    const int* N = FACE_NORMAL[face];
    const int fy = y + N[1];
    // Side faces reach a row above and below the face cell, top and bottom faces stay in its layer.
    const bool within = is_side_face(face) ? fy > 0 && fy < TOP_Y : fy >= 0 && fy <= TOP_Y;
    if (within) return face_light_within(index(x + N[0], fy, z + N[2]), face);
    // Side 1 always shares F's height (U is horizontal); side 2 and the diagonal may leave the world.
    const bool f_inside = fy >= 0 && fy <= TOP_Y;
    const std::int32_t f = f_inside ? static_cast<std::int32_t>(index(x + N[0], fy, z + N[2])) : 0;
    FaceLight out{};
    for (std::size_t k = 0; k < 4; ++k) {
        const CornerSteps& st = CORNER_STEPS[static_cast<std::size_t>(face)][k];
        int o1 = 0, S = 0, B = 0, n = 1;
        if (f_inside) {
            const auto s1 = static_cast<std::uint32_t>(f + st.side1);
            o1 = opaque[blocks[static_cast<std::size_t>(s1)]];
            S = sky[static_cast<std::size_t>(f)];
            B = block_light[static_cast<std::size_t>(f)];
            if (!o1) {
                S += sky[s1];
                B += block_light[s1];
                ++n;
            }
        } else if (fy < 0) {
            o1 = 1;
        } else {
            S = 30;  // the face cell and side 1 are open sky
            n = 2;
        }
        const int s2y = fy + st.side2_dy;
        bool occlusion = true;
        int o2 = 0, od = 0;
        if (s2y > TOP_Y) {
            S += 30;
            n += 2;
        } else if (s2y < 0) {
            o2 = 1;
            od = 1;
            occlusion = o1 == 0;
        } else {
            // With F outside the world, side 2 is too (V is horizontal on top and bottom faces).
            const auto s2 = static_cast<std::uint32_t>(f + st.side2);
            o2 = opaque[blocks[s2]];
            if (!o2) {
                S += sky[s2];
                B += block_light[s2];
                ++n;
            }
            if (o1 && o2) {
                occlusion = false;  // the diagonal is hidden behind both sides
            } else {
                const auto d = static_cast<std::uint32_t>(f + st.diagonal);
                od = opaque[blocks[d]];
                if (!od) {
                    S += sky[d];
                    B += block_light[d];
                    ++n;
                }
            }
        }
        out[k] = {static_cast<std::uint8_t>(S * 17 / n), static_cast<std::uint8_t>(B * 17 / n),
                  static_cast<std::uint8_t>(occlusion ? 3 - o1 - o2 - od : 0)};
    }
    return out;
}

namespace mesher {

bool is_see_through(std::uint8_t block) {
    return std::find(std::begin(SEE_THROUGH), std::end(SEE_THROUGH), block) != std::end(SEE_THROUGH);
}

namespace {

// Per face: each corner's place on the unit cell before the V extent (origin + a·U), and V.
struct FaceGeometry {
    float corner[4][3];
    float v[3];
};

constexpr std::array<FaceGeometry, 6> FACE_GEOMETRY = [] {
    std::array<FaceGeometry, 6> g{};
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                g[static_cast<std::size_t>(f)].corner[k][i] =
                    static_cast<float>(FACE_ORIGIN[f][i] + CORNER_AV[k][0] * FACE_U[f][i]);
        for (int i = 0; i < 3; ++i) g[static_cast<std::size_t>(f)].v[i] = static_cast<float>(FACE_V[f][i]);
    }
    return g;
}();

// Shade byte by face and occlusion level.
const std::array<std::array<std::uint8_t, 4>, 6> SHADE_BYTES = [] {
    std::array<std::array<std::uint8_t, 4>, 6> t{};
    for (std::size_t f = 0; f < 6; ++f)
        for (std::size_t ao = 0; ao < 4; ++ao)
            t[f][ao] = static_cast<std::uint8_t>(std::clamp(FACE_SHADE[f] * AO_FACTOR[ao] * 255.0f, 0.0f, 255.0f));
    return t;
}();

}  // namespace

std::span<const std::uint8_t> shade_bytes() {
    static const std::vector<std::uint8_t> list = [] {
        std::vector<std::uint8_t> all = {PLANT_SHADE, TORCH_FOOT_SHADE, 255};
        for (const auto& face : SHADE_BYTES) all.insert(all.end(), face.begin(), face.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }();
    return list;
}

namespace {

// Fills in one face's quad; true when it is to be split along corners 1 and 3.
bool face_quad(Vertex (&quad)[4], float x, float y, float z, int face, std::uint16_t tile, const FaceLight& light,
               Rgba8 tint, std::uint8_t flag, float y0, float y1, std::array<float, 3> offset) {
    const TileFrame t = frame_of(tile);
    const bool side = is_side_face(face);
    const FaceGeometry& g = FACE_GEOMETRY[static_cast<std::size_t>(face)];
    const float base[3] = {x, y - (face == 3 && y1 < 1.0f ? 1.0f - y1 : 0.0f), z};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const int a = CORNER_AV[k][0], v = CORNER_AV[k][1];
        const float vp = side ? (v ? y1 : y0) : static_cast<float>(v);
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            quad[k].pos[static_cast<std::size_t>(i)] =
                base[i] + g.corner[k][i] + vp * g.v[i] + offset[static_cast<std::size_t>(i)];
        quad[k].uv[0] = a ? t.ub : t.ua;
        quad[k].uv[1] = side ? t.vb - vp * (t.vb - t.va) : (v ? t.vb : t.va);
        const CornerLight& c = light[static_cast<std::size_t>(k)];
        quad[k].light = {c.sky, c.block, SHADE_BYTES[static_cast<std::size_t>(face)][std::min<std::size_t>(c.ao, 3)], flag};
        quad[k].tint = tint;
    }
    // Split along the brighter diagonal so occlusion gradients stay smooth.
    return light[0].ao + light[2].ao < light[1].ao + light[3].ao;
}

}  // namespace

void emit_face(MeshPart& part, float x, float y, float z, int face, std::uint16_t tile, const FaceLight& light,
               Rgba8 tint, std::uint8_t flag, float y0, float y1, std::array<float, 3> offset) {
    Vertex quad[4];
    const bool other = face_quad(quad, x, y, z, face, tile, light, tint, flag, y0, y1, offset);
    push_quad(part.vertices, part.indices, quad, other);
}

}  // namespace mesher

namespace {

// A whole cube face (no extent, no offset) has every corner on the cell grid, so its corners are the cell's
// place plus whole numbers, and its texture rows those the general face computes for V at 0 and 1.
struct CubeFrame {
    float ua, ub, va, vb;
    float v_up;  // vb − 1·(vb − va), which need not round to va
};

const std::array<CubeFrame, 256> CUBE_FRAMES = [] {
    std::array<CubeFrame, 256> t{};
    for (std::size_t tile = 0; tile < t.size(); ++tile) {
        const TileFrame f = frame_of(static_cast<std::uint16_t>(tile));
        t[tile] = {f.ua, f.ub, f.va, f.vb, f.vb - 1.0f * (f.vb - f.va)};
    }
    return t;
}();

// Each kind's tile per face, for kinds without a front.
constexpr std::array<std::array<std::uint16_t, 6>, 256> FACE_TILES = [] {
    std::array<std::array<std::uint16_t, 6>, 256> t{};
    for (std::size_t b = 0; b < t.size(); ++b)
        for (int f = 0; f < 6; ++f)
            t[b][static_cast<std::size_t>(f)] = blocks::tile_for(blocks::from_byte(static_cast<std::uint8_t>(b)), f);
    return t;
}();

constexpr std::array<std::int32_t, 6> NORMAL_STEPS = [] {
    std::array<std::int32_t, 6> t{};
    for (int f = 0; f < 6; ++f) t[static_cast<std::size_t>(f)] = step(FACE_NORMAL[f], 1);
    return t;
}();

constexpr std::array<std::array<std::array<float, 3>, 4>, 6> CUBE_CORNERS = [] {
    std::array<std::array<std::array<float, 3>, 4>, 6> t{};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                t[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
                    static_cast<float>(FACE_ORIGIN[f][i] + CORNER_AV[k][0] * FACE_U[f][i] + CORNER_AV[k][1] * FACE_V[f][i]);
    return t;
}();

// The low and high corner of each cube face's box on the unit cell.
constexpr std::array<std::array<std::array<float, 3>, 2>, 6> CUBE_FACE_BOX = [] {
    std::array<std::array<std::array<float, 3>, 2>, 6> t{};
    for (std::size_t f = 0; f < 6; ++f)
        for (std::size_t i = 0; i < 3; ++i) {
            t[f][0][i] = std::min({CUBE_CORNERS[f][0][i], CUBE_CORNERS[f][1][i], CUBE_CORNERS[f][2][i], CUBE_CORNERS[f][3][i]});
            t[f][1][i] = std::max({CUBE_CORNERS[f][0][i], CUBE_CORNERS[f][1][i], CUBE_CORNERS[f][2][i], CUBE_CORNERS[f][3][i]});
        }
    return t;
}();

// One whole cube face whose face cell and ring lie inside the grid, lit and written straight into its quad.
template <int FACE>
void cube_face(const Mesher& m, QuadBuffer& out, std::uint32_t f, float fx, float fy, float fz, const CubeFrame& t,
               Rgba8 tint, std::uint8_t flag) {
    const RingSums r = ring_sums<FACE>(m, f);
    const auto& n = r.n;
    const auto& sum = r.sum;
    // Occlusion is n − 1, so comparing the counts splits the quad as comparing occlusions does.
    Vertex* quad = out.add(n[0] + n[2] < n[1] + n[3]);
    constexpr const auto& lo = CUBE_FACE_BOX[FACE][0];
    constexpr const auto& hi = CUBE_FACE_BOX[FACE][1];
    out.cover({fx + lo[0], fy + lo[1], fz + lo[2]}, {fx + hi[0], fy + hi[1], fz + hi[2]});
    constexpr bool side = is_side_face(FACE);
    const auto& shade = mesher::SHADE_BYTES[FACE];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < 4; ++k) {
        constexpr const auto& corners = CUBE_CORNERS[FACE];
        const bool a = CORNER_AV[k][0] != 0, v = CORNER_AV[k][1] != 0;
        const auto& average = AVERAGE_17[n[k]];
        quad[k] = Vertex{{fx + corners[k][0], fy + corners[k][1], fz + corners[k][2]},
                         {a ? t.ub : t.ua, side ? (v ? t.v_up : t.vb) : (v ? t.vb : t.va)},
                         {average[sum[k] & 0xFF], average[sum[k] >> 8], shade[n[k] - 1], flag},
                         tint};
    }
}

}  // namespace

void Mesher::cube(const BuildInput& input, int x, int y, int z, std::uint8_t b) {
    const int gx = x + 16, gz = z + 16;
    const std::uint8_t flag = (b == OAK_LEAVES || b == BIRCH_LEAVES || b == PINE_NEEDLES) ? 1 : 0;
    const Block kind = blocks::from_byte(b);
    const bool has_front = b == FURNACE || b == FURNACE_LIT || b == CHEST;
    std::uint8_t facing = 0;
    if (has_front) {
        const std::uint8_t m = input.meta_at(cell_index(x, y, z));
        facing = (m == 0 || m == 1 || m == 4 || m == 5) ? m : 5;
    }
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    const std::uint32_t p = index(gx, y, gz);
    const auto& tiles = FACE_TILES[b];
    const bool tinted_kind = b == OAK_LEAVES || b == BIRCH_LEAVES;
    const Rgba8 column_tint = column_tint_[static_cast<std::size_t>(z * 16 + x)];
    auto face = [&]<int F>() {
        constexpr std::int32_t dy = FACE_NORMAL[F][1];
        if (y + dy < 0) return;
        if (y + dy <= TOP_Y) {
            const std::uint8_t nb = blocks[p + static_cast<std::uint32_t>(NORMAL_STEPS[F])];
            if (opaque[nb]) return;
            if ((b == ICE || b == GLASS) && nb == b) return;
        }
        const std::uint16_t tile = has_front ? blocks::tile_for(kind, F, facing) : tiles[F];
        const bool tinted = (b == GRASS_BLOCK && F == 3) || tinted_kind;
        const Rgba8 tint = tinted ? column_tint : WHITE;
        // Side faces reach a row above and below the face cell, top and bottom faces stay in its layer.
        const bool within = is_side_face(F) ? y > 0 && y < TOP_Y : y + dy >= 0 && y + dy <= TOP_Y;
        if (within && tile < CUBE_FRAMES.size()) {
            cube_face<F>(*this, solid_, p + static_cast<std::uint32_t>(NORMAL_STEPS[F]), fx, fy, fz, CUBE_FRAMES[tile], tint,
                         flag);
            return;
        }
        Vertex quad[4];
        solid_.push(quad, mesher::face_quad(quad, fx, fy, fz, F, tile, face_light(gx, y, gz, F), tint, flag, 0.0f, 1.0f,
                                            {0.0f, 0.0f, 0.0f}));
    };
    face.template operator()<0>();
    face.template operator()<1>();
    face.template operator()<2>();
    face.template operator()<3>();
    face.template operator()<4>();
    face.template operator()<5>();
}

void Mesher::liquid(int x, int y, int z, std::uint8_t b) {
    const int gx = x + 16, gz = z + 16;
    const bool water = b == WATER;
    const std::uint8_t above = y < TOP_Y ? blocks[index(gx, y + 1, gz)] : AIR;
    const float height = (y < TOP_Y && is_liquid(above)) ? 1.0f : 0.875f;
    const std::uint16_t tile = water ? 5 : 6;
    const std::uint8_t flag = water ? 3 : 4;
    auto open = [&](std::uint8_t nb) { return opaque[nb] == 0 && !is_liquid(nb); };
    for (int f = 0; f < 6; ++f) {
        bool draw;
        if (f == 2) {
            draw = y > 0 && is_air(blocks[index(gx, y - 1, gz)]);
        } else if (f == 3) {
            draw = y == TOP_Y || open(above);
        } else {
            draw = open(blocks[index(gx + FACE_NORMAL[f][0], y, gz + FACE_NORMAL[f][2])]);
        }
        if (!draw) continue;
        FaceLight light = face_light(gx, y, gz, f);
        if (!water) {
            for (CornerLight& c : light) {
                c.block = 255;
                c.ao = 3;
            }
        }
        const Rgba8 tint = water ? Rgba8{255, 255, 255, WATER_ALPHA} : WHITE;
        Vertex quad[4];
        const bool other = mesher::face_quad(quad, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), f,
                                             tile, light, tint, flag, 0.0f, height, {0.0f, 0.0f, 0.0f});
        (water ? water_ : solid_).push(quad, other);
    }
}

void Mesher::cactus(int x, int y, int z) {
    const int gx = x + 16, gz = z + 16;
    const blocks::Tiles tiles = blocks::tiles(Block::Cactus);
    auto open = [&](int ny) {
        if (ny < 0) return false;
        if (ny > TOP_Y) return true;
        const std::uint8_t nb = blocks[index(gx, ny, gz)];
        return opaque[nb] == 0 && nb != CACTUS;
    };
    for (int f = 0; f < 6; ++f) {
        std::array<float, 3> offset{0.0f, 0.0f, 0.0f};
        std::uint16_t tile = tiles.side;
        if (f == 2 || f == 3) {
            if (!open(y + FACE_NORMAL[f][1])) continue;
            tile = f == 2 ? tiles.bottom : tiles.top;
        } else {
            for (int i = 0; i < 3; ++i)
                offset[static_cast<std::size_t>(i)] = -static_cast<float>(FACE_NORMAL[f][i]) / 16.0f;
        }
        Vertex quad[4];
        const bool other = mesher::face_quad(quad, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), f,
                                             tile, face_light(gx, y, gz, f), WHITE, 0, 0.0f, 1.0f, offset);
        solid_.push(quad, other);
    }
}

void Mesher::torch(std::uint8_t meta, int x, int y, int z) {
    float dx = 0.0f, dz = 0.0f;
    switch (meta) {
        case 1: dx = -0.32f; break;
        case 2: dx = 0.32f; break;
        case 3: dz = -0.32f; break;
        case 4: dz = 0.32f; break;
        default: break;
    }
    // A wall torch stands near its wall and leans away from it.
    const float base = meta != 0 ? 0.2f : 0.0f;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    const float bottom[3] = {fx + 0.5f + 1.3f * dx, fy + base, fz + 0.5f + 1.3f * dz};
    const float top[3] = {fx + 0.5f + 0.6f * dx, fy + base + 0.8125f, fz + 0.5f + 0.6f * dz};
    constexpr float h = 1.0f / 16.0f;
    static constexpr float OFFS[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};

    const TileFrame t = frame_of(43);
    const float du = t.ub - t.ua, dv = t.vb - t.va;
    const float u_lo = t.ua + du * 7.0f / 16.0f, u_hi = t.ua + du * 9.0f / 16.0f;
    const float v_top = t.va + dv * 3.0f / 16.0f, v_cap = t.va + dv * 5.0f / 16.0f;
    const std::uint8_t own_sky = light_byte(sky[index(x + 16, y, z + 16)]);
    auto vert = [&](const float* c, const float* o, float u, float v, std::uint8_t shade) {
        return Vertex{{c[0] + o[0], c[1], c[2] + o[1]}, {u, v}, {own_sky, 255, shade, 5}, WHITE};
    };
    for (int k = 1; k <= 4; ++k) {
        const float* A = OFFS[k - 1];
        const float* B = OFFS[k % 4];
        const Vertex quad[4] = {vert(bottom, B, u_hi, t.vb, TORCH_FOOT_SHADE), vert(bottom, A, u_lo, t.vb, TORCH_FOOT_SHADE),
                                vert(top, A, u_lo, v_top, 255), vert(top, B, u_hi, v_top, 255)};
        solid_.push(quad);
    }
    static constexpr float CAP[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
    const Vertex cap[4] = {vert(top, CAP[0], u_lo, v_cap, 255), vert(top, CAP[1], u_hi, v_cap, 255),
                           vert(top, CAP[2], u_hi, v_top, 255), vert(top, CAP[3], u_lo, v_top, 255)};
    solid_.push(cap);
}

void Mesher::plant(int x, int y, int z, std::uint8_t b) {
    // The offset depends only on the position inside the chunk, so every chunk repeats the pattern.
    std::uint64_t h = static_cast<std::uint64_t>(x + 16) * 0x9E3779B97F4A7C15ULL ^
                      static_cast<std::uint64_t>(z + 16) * 0xC2B2AE3D27D4EB4FULL ^
                      static_cast<std::uint64_t>(y) * 0x165667B19E3779F9ULL;
    h ^= h >> 30;
    h ^= 0x9A55ULL;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    const float ox = (static_cast<float>(h & 15) / 15.0f - 0.5f) * 0.3f;
    const float oz = (static_cast<float>((h >> 4) & 15) / 15.0f - 0.5f) * 0.3f;
    const float x0 = static_cast<float>(x) + ox + 0.15f, x1 = static_cast<float>(x) + ox + 0.85f;
    const float z0 = static_cast<float>(z) + oz + 0.15f, z1 = static_cast<float>(z) + oz + 0.85f;
    const float y0 = static_cast<float>(y), y1 = y0 + 1.0f;

    const std::uint32_t cell = index(x + 16, y, z + 16);
    const std::uint8_t s = light_byte(sky[cell]), bl = light_byte(block_light[cell]);
    const std::uint8_t sway = b == DEAD_BUSH ? 0 : 2;
    const Rgba8 tint = (b == TALL_GRASS || b == FERN) ? column_tint_[static_cast<std::size_t>(z * 16 + x)] : WHITE;
    const TileFrame t = frame_of(blocks::tiles(blocks::from_byte(b)).side);
    const float ends[4][4] = {{x0, z0, x1, z1}, {x1, z1, x0, z0}, {x1, z0, x0, z1}, {x0, z1, x1, z0}};
    for (const auto& e : ends) {
        const Vertex quad[4] = {
            Vertex{{e[0], y0, e[1]}, {t.ua, t.vb}, {s, bl, PLANT_SHADE, 0}, tint},
            Vertex{{e[2], y0, e[3]}, {t.ub, t.vb}, {s, bl, PLANT_SHADE, 0}, tint},
            Vertex{{e[2], y1, e[3]}, {t.ub, t.va}, {s, bl, PLANT_SHADE, sway}, tint},
            Vertex{{e[0], y1, e[1]}, {t.ua, t.va}, {s, bl, PLANT_SHADE, sway}, tint},
        };
        solid_.push(quad);
    }
}

void Mesher::mesh_section(const BuildInput& input, std::uint32_t section) {
    solid_.clear();
    water_.clear();
    const int y_lo = static_cast<int>(section) * 16;
    for (int y = y_lo; y < y_lo + 16; ++y) {
        for (int z = 0; z < 16; ++z) {
            const std::uint8_t* row = &blocks[index(16, y, z + 16)];
            const std::uint32_t* solid = &solid_rows_[static_cast<std::size_t>(y * 18 + z + 1)];
            // Most cells sit inside solid ground and show no face: an opaque cell among six opaque ones.
            const std::uint32_t own = solid[0] >> 1 & 0xFFFF;
            std::uint32_t buried = 0;
            if (y > 0 && y < TOP_Y)
                buried = own & solid[0] & solid[0] >> 2 & solid[-1] >> 1 & solid[1] >> 1 & solid[-18] >> 1 & solid[18] >> 1;
            std::uint32_t visit = own & ~buried;
            // A row of see-through cells that are all Air (byte 0) holds nothing to draw.
            if (own != 0xFFFF) {
                std::uint64_t lo, hi;
                std::memcpy(&lo, row, 8);
                std::memcpy(&hi, row + 8, 8);
                if ((lo | hi) != 0) visit |= ~own & 0xFFFF;
            }
            for (; visit != 0; visit &= visit - 1) {
                const int x = std::countr_zero(visit);
                const std::uint8_t b = row[x];
                if (is_air(b)) continue;
                if (is_liquid(b)) {
                    liquid(x, y, z, b);
                } else if (b == CACTUS) {
                    cactus(x, y, z);
                } else if (b == TORCH) {
                    torch(input.meta_at(cell_index(x, y, z)), x, y, z);
                } else if (is_plant(b)) {
                    plant(x, y, z, b);
                } else {
                    cube(input, x, y, z, b);
                }
            }
        }
    }
}

// Which cells of the centre chunk and its one-cell border are opaque, a row at a time, and the see-through
// rows of the centre chunk that the links flood and the occluders start from.
void Mesher::solid_rows() {
    for (int y = 0; y < HEIGHT; ++y) {
        for (int z = 0; z < 18; ++z) {
            const std::uint8_t* row = &blocks[index(15, y, 15 + z)];
            // Rows of one block throughout (open air, deep rock) are the common case.
            std::uint64_t a, b, c;
            std::memcpy(&a, row, 8);
            std::memcpy(&b, row + 8, 8);
            std::memcpy(&c, row + 10, 8);
            std::uint32_t m = 0;
            if (a == b && a == c && a == 0x0101010101010101ULL * row[0]) {
                m = opaque[row[0]] ? 0x3FFFF : 0;
            } else {
                for (unsigned x = 0; x < 18; ++x) m |= std::uint32_t(opaque[row[x]]) << x;
            }
            solid_rows_[static_cast<std::size_t>(y * 18 + z)] = m;
            if (z >= 1 && z <= 16) open_rows_[static_cast<std::size_t>(y * 16 + z - 1)] = std::uint16_t(~m >> 1);
        }
    }
}

// Floods each group of see-through cells of the section and links every pair of faces the group touches.
// A row of 16 cells is flooded at once: within a row a group takes whole runs of open cells.
FaceLinks Mesher::section_links(std::uint32_t section) {
    const std::uint16_t* open = &open_rows_[std::size_t(section) * 256];  // row y·16 + z of the section
    unsigned all = 0xFFFF, any = 0;
    for (std::size_t r = 0; r < 256; ++r) {
        all &= open[r];
        any |= open[r];
    }
    if (any == 0) return {};
    if (all == 0xFFFF) return ALL_LINKED;
    // The runs of `row` that hold a cell of `seed`.
    auto runs = [](unsigned seed, unsigned row) {
        for (;;) {
            const unsigned grown = (seed | seed << 1 | seed >> 1) & row;
            if (grown == seed) return seed;
            seed = grown;
        }
    };
    FaceLinks links{};
    std::array<std::uint16_t, 256>& seen = seen_rows_;
    seen.fill(0);
    for (unsigned start = 0; start < 256; ++start) {
        for (;;) {
            const unsigned left = open[start] & ~unsigned(seen[start]);
            if (left == 0) break;
            std::uint8_t touched = 0;
            // Cells join the group a run at a time; a row is pushed again whenever it gains some.
            auto take = [&](unsigned r, unsigned cells) {
                seen[r] = std::uint16_t(seen[r] | cells);
                const unsigned y = r >> 4, z = r & 15;
                touched |= std::uint8_t((cells & 1) | (cells >> 15 & 1) << 1 | (y == 0) << 2 | (y == 15) << 3 |
                                        (z == 0) << 4 | (z == 15) << 5);
                links_stack_.push_back(std::uint16_t(r));
            };
            links_stack_.clear();
            take(start, runs(left & (~left + 1), open[start]));
            while (!links_stack_.empty()) {
                const unsigned r = links_stack_.back();
                links_stack_.pop_back();
                // Bits of earlier groups in seen[r] only reach cells those groups have already taken.
                const unsigned from = seen[r];
                auto reach = [&](unsigned n) {
                    const unsigned fresh = from & open[n] & ~unsigned(seen[n]);
                    if (fresh != 0) take(n, runs(fresh, open[n] & ~unsigned(seen[n])));
                };
                if ((r & 15) > 0) reach(r - 1);
                if ((r & 15) < 15) reach(r + 1);
                if (r >= 16) reach(r - 16);
                if (r < 240) reach(r + 16);
            }
            for (int f = 0; f < 6; ++f)
                if (touched >> f & 1) links[std::size_t(f)] |= touched;
        }
    }
    return links;
}

std::optional<ChunkMeshes> Mesher::build(World& world, std::int32_t cx, std::int32_t cz) {
    Chunk* chunk = world.chunk(cx, cz);
    if (chunk == nullptr || !input_.capture(world, cx, cz)) return std::nullopt;
    input_.sections = chunk->meshed ? chunk->dirty : 0xFF;
    ChunkMeshes result = build(input_);
    store_light(chunk->light);
    chunk->lit = true;
    chunk->meshed = true;
    chunk->dirty = 0;
    return result;
}

ChunkMeshes Mesher::build(const BuildInput& input) {
    fill(input);
    light_grid();
    ChunkMeshes result;
    result.sections.reserve(8);
    result.cx = input.cx;
    result.cz = input.cz;
    for (std::uint32_t s = 0; s < 8; ++s) {
        if ((input.sections >> s & 1) == 0) continue;
        mesh_section(input, s);
        SectionMesh& m = result.sections.emplace_back();
        m.section = s;
        m.links = section_links(s);
        solid_.copy_to(m.solid);
        water_.copy_to(m.water);
        m.bounds = bounds_of(solid_, water_);
    }
    result.occluders = occluders();
    return result;
}

namespace {

// Transposes an 8 × 8 bit square kept as eight bytes: bit c of byte r goes to bit r of byte c.
constexpr std::uint64_t transpose8(std::uint64_t m) {
    std::uint64_t t = (m ^ (m >> 7)) & 0x00AA00AA00AA00AAULL;
    m ^= t ^ (t << 7);
    t = (m ^ (m >> 14)) & 0x0000CCCC0000CCCCULL;
    m ^= t ^ (t << 14);
    t = (m ^ (m >> 28)) & 0x00000000F0F0F0F0ULL;
    return m ^ t ^ (t << 28);
}

}  // namespace

// The opaque cells of each centre column as bits over y, turned from the rows eight by eight cells at once.
ChunkOccluders Mesher::occluders() const {
    std::array<std::array<std::uint64_t, 2>, 256> mask{};
    for (std::size_t z = 0; z < 16; ++z) {
        for (std::size_t y0 = 0; y0 < static_cast<std::size_t>(HEIGHT); y0 += 8) {
            std::uint64_t square[2] = {0, 0};  // columns x < 8, then the rest; byte i is row y0 + i
            for (std::size_t i = 0; i < 8; ++i) {
                const auto solid = static_cast<std::uint16_t>(~open_rows_[(y0 + i) * 16 + z]);
                square[0] |= std::uint64_t(solid & 0xFF) << (8 * i);
                square[1] |= std::uint64_t(solid >> 8) << (8 * i);
            }
            for (std::size_t half = 0; half < 2; ++half) {
                const std::uint64_t columns = transpose8(square[half]);  // byte j is column 8·half + j
                for (std::size_t j = 0; j < 8; ++j)
                    mask[z * 16 + 8 * half + j][y0 / 64] |= (columns >> (8 * j) & 0xFF) << (y0 % 64);
            }
        }
    }
    return occlusion::chunk_occluders(mask);
}

void Mesher::store_light(SectionCells<std::uint8_t>& out) const {
    std::array<std::uint8_t, SectionCells<std::uint8_t>::SECTION> section;
    for (int s = 0; s < CHUNK_SECTIONS; ++s) {
        for (int y = 0; y < 16; ++y) {
            for (int z = 0; z < 16; ++z) {
                const std::uint32_t g = index(16, s * 16 + y, z + 16);
                std::uint8_t* dst = &section[static_cast<std::size_t>(y * 256 + z * 16)];
                // Eight cells a word: levels are at most 15, so shifting a whole word moves no bit
                // into the next byte.
                for (int half = 0; half < 16; half += 8) {
                    std::uint64_t s8, b8;
                    std::memcpy(&s8, &sky[g + static_cast<std::uint32_t>(half)], 8);
                    std::memcpy(&b8, &block_light[g + static_cast<std::uint32_t>(half)], 8);
                    const std::uint64_t both = s8 << 4 | b8;
                    std::memcpy(dst + half, &both, 8);
                }
            }
        }
        out.assign_section(static_cast<std::size_t>(s), section);
    }
}

}  // namespace qm
