#pragma once
// The Skyreach: floating Cloudstone islands around a central one, and the wind streams that cross them.
// Everything here is a pure function of the Skyreach dimension seed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "blocks.hpp"

namespace qm {

enum class Biome : std::uint8_t;

namespace skyreach {

// One wind stream: a horizontal tube along (dir_x, dir_z) from its start, with an updraft below the start.
struct Stream {
    float dir_x = 0;
    float dir_z = 0;
    float x = 0;
    float z = 0;
    float y = 0;
    friend bool operator==(const Stream&, const Stream&) = default;
};

inline constexpr std::int32_t STREAM_CELL = 36;  // blocks per side of a stream grid cell

// Island density: the cell is solid when this is above 0.
bool is_solid(std::uint64_t seed, std::int32_t x, std::int32_t y, std::int32_t z);

// Fills a chunk's blocks (at least CHUNK_CELLS) and biomes (at least CHUNK_COLUMNS).
// Too short a buffer is a programming error and stops the process.
void generate(std::uint64_t seed, std::int32_t cx, std::int32_t cz, std::span<Block> blocks, std::span<Biome> biomes);

// One above the highest solid cell at or below 125; none over open sky.
std::optional<std::int32_t> surface(std::uint64_t seed, std::int32_t x, std::int32_t z);

// Streams whose start lies within `radius` of (x, z), by grid cell (z outer, x inner).
std::vector<Stream> streams_near(std::uint64_t seed, float x, float z, float radius);

// The push of the first stream that reaches (x, y, z): along a tube or up an updraft.
std::optional<std::array<float, 3>> wind_at(std::uint64_t seed, float x, float y, float z);

}  // namespace skyreach

}  // namespace qm
