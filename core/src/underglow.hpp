#pragma once
// The Underglow: a closed cavern of Emberstone over a lava sea, between bedrock floor and ceiling.

#include <cstdint>
#include <optional>
#include <span>

#include "blocks.hpp"
#include "noise.hpp"

namespace qm {

enum class Biome : std::uint8_t;

struct UnderglowGen {
    Perlin coarse;  // seed ^ 0xB16
    Perlin fine;    // seed ^ 0x5A11
    std::uint64_t seed = 0;

    explicit UnderglowGen(std::uint64_t seed);

    // Cavern density; a cell is rock when it is above ROCK_LEVEL. Decorations are not included.
    float density(std::int32_t x, std::int32_t y, std::int32_t z) const;
    bool is_rock(std::int32_t x, std::int32_t y, std::int32_t z) const;

    // Standing height over the lowest floor with three open cells above it (from the density alone).
    std::optional<std::int32_t> find_floor(std::int32_t x, std::int32_t z) const;

    // Fills a chunk's blocks (at least CHUNK_CELLS) and biomes (at least CHUNK_COLUMNS).
    // Too short a buffer is a programming error and stops the process.
    void generate(std::int32_t cx, std::int32_t cz, std::span<Block> blocks, std::span<Biome> biomes) const;

    static constexpr float ROCK_LEVEL = 0.32f;
    static constexpr std::int32_t LAVA_TOP = 32;  // highest lava cell
};

}  // namespace qm
