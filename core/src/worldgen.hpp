#pragma once
// The generator of one dimension: overworld terrain, biomes and the spawn search.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "blocks.hpp"
#include "noise.hpp"
#include "structures.hpp"
#include "underglow.hpp"

namespace qm {

// Biome byte of a column.
enum class Biome : std::uint8_t {
    Ocean = 0,
    Beach = 1,
    Plains = 2,
    Forest = 3,
    BirchForest = 4,
    Desert = 5,
    Taiga = 6,
    SnowyTundra = 7,
    Mountains = 8,
};

// Foliage tint of each biome, by biome byte, as RGB.
inline constexpr std::uint8_t BIOME_TINT[9][3] = {{230, 250, 230}, {255, 255, 255}, {255, 255, 255},
                                                  {226, 250, 214}, {255, 252, 210}, {240, 230, 170},
                                                  {200, 232, 214}, {196, 222, 214}, {214, 236, 214}};

enum class TreeKind : std::uint8_t {
    Oak = 0,
    LargeOak = 1,
    Birch = 2,
    Pine = 3,
    Cactus = 4,
};

// Terrain height (6..120) and biome of one world column.
struct Column {
    std::int32_t height = 0;
    Biome biome = Biome::Ocean;
};

inline constexpr std::size_t CHUNK_CELLS = 32768;  // 16 x 16 x 128, index y*256 + z*16 + x
inline constexpr std::size_t CHUNK_COLUMNS = 256;  // index z*16 + x
inline constexpr std::int32_t SEA_LEVEL = 48;      // highest water cell

struct WorldGen {
    // Present only in the Underglow's generator.
    std::optional<UnderglowGen> underglow;
    std::uint64_t seed = 0;
    std::array<Perlin, 12> tables{};
    std::uint8_t dimension = 0;  // 0 overworld, 1 Underglow, 2 Skyreach

    // An overworld generator; the world sets the dimension afterwards.
    explicit WorldGen(std::uint64_t seed);

    Column column(std::int32_t x, std::int32_t z) const;

    // Block position (x, y, z) of the first dry, moderate column on rings around the origin.
    std::array<std::int32_t, 3> find_spawn() const;

    // Fills a chunk's blocks (at least CHUNK_CELLS) and biomes (at least CHUNK_COLUMNS).
    // Too short a buffer is a programming error and stops the process.
    void generate(std::int32_t cx, std::int32_t cz, std::span<Block> blocks, std::span<Biome> biomes) const;

    // Structures of this generator's dimension (structures.cpp).
    // The one candidate of a kind in region (rx, rz), when its site suits it.
    std::optional<Placement> placement(StructureKind kind, std::int32_t rx, std::int32_t rz) const;
    // Whether the four corners at distance r differ from the centre's height by 3 at most.
    bool flat_enough(std::int32_t x, std::int32_t z, std::int32_t r) const;
    std::vector<Placement> structures_touching(std::int32_t cx, std::int32_t cz) const;
    // Writes every structure part that falls into the chunk; called after generate().
    StructureLists build_structures(std::int32_t cx, std::int32_t cz, std::span<Block> blocks) const;

private:
    // Heights and biomes of the chunk's columns and a one-column border, index (z + 1)*18 + (x + 1).
    using ColumnGrid = std::array<Column, 18 * 18>;

    void fill_terrain(std::int32_t x0, std::int32_t z0, const ColumnGrid& grid, Block* blocks, Biome* biomes) const;
    void carve_caves(std::int32_t x0, std::int32_t z0, const ColumnGrid& grid, Block* blocks) const;
    void place_ores(std::int32_t cx, std::int32_t cz, Block* blocks) const;
    void place_lumen_ore(std::int32_t cx, std::int32_t cz, Block* blocks) const;
    void place_glowshard(std::int32_t cx, std::int32_t cz, Block* blocks) const;
    void grow_trees(std::int32_t cx, std::int32_t cz, const ColumnGrid& grid, Block* blocks) const;
    void place_plants(std::int32_t x0, std::int32_t z0, const ColumnGrid& grid, Block* blocks) const;
};

}  // namespace qm
