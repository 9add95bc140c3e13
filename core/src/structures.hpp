#pragma once
// Structures: where each kind stands (one candidate per square region of chunks), their block layouts,
// and the loot their chests roll when first opened. Nothing is cached: a structure is rebuilt from the
// dimension seed for every chunk it touches, so each chunk gets the same part whatever the order.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "blocks.hpp"
#include "items.hpp"

namespace qm {

enum class StructureKind : std::uint8_t {
    Dungeon = 0,
    Tower = 1,
    Shrine = 2,
    GaleVault = 3,
    EmberForge = 4,
    SkyRuin = 5,
};

namespace structures {

inline constexpr int KIND_COUNT = 6;

struct KindInfo {
    std::uint8_t dimension;   // 0 overworld, 1 Underglow, 2 Skyreach
    std::int32_t region;      // region side in chunks
    std::uint64_t salt;
    std::int32_t reach;       // chunks beyond a chunk that are searched for regions
    std::int32_t half_extent; // blocks from the origin that the layout may write
};

inline constexpr std::array<KindInfo, KIND_COUNT> KINDS{{
    {0, 4, 0xD00001, 1, 5},
    {0, 10, 0x700002, 1, 4},
    {0, 12, 0x5A0003, 1, 6},
    {0, 24, 0x6A0004, 2, 26},
    {1, 12, 0xEB0005, 1, 10},
    {2, 6, 0x5B0006, 1, 6},
}};

constexpr const KindInfo& info(StructureKind k) { return KINDS[static_cast<std::size_t>(k)]; }

// Spawner cage types.
inline constexpr std::uint8_t SPAWN_ZOMBIE = 0;
inline constexpr std::uint8_t SPAWN_SPIDER = 1;
inline constexpr std::uint8_t SPAWN_GALE = 2;
inline constexpr std::uint8_t SPAWN_EMBER_GUARD = 3;

}  // namespace structures

// One structure's origin, turn and seed; recomputed on demand, never stored.
struct Placement {
    std::uint64_t seed = 0;
    std::int32_t x = 0, y = 0, z = 0;
    std::uint8_t rotation = 0;  // quarter turns
    StructureKind kind = StructureKind::Dungeon;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// A chest written into the chunk, with the seed its loot is rolled from.
struct ChestEntry {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint64_t seed = 0;
    StructureKind kind = StructureKind::Dungeon;
    friend bool operator==(const ChestEntry&, const ChestEntry&) = default;
};

// A Spawner Cage written into the chunk.
struct SpawnerEntry {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint8_t type = 0;
    friend bool operator==(const SpawnerEntry&, const SpawnerEntry&) = default;
};

struct StructureLists {
    std::vector<ChestEntry> chests;
    std::vector<SpawnerEntry> spawners;
};

namespace structures {

// Writes the part of one placement's layout that falls into chunk (cx, cz), rows 1 to 127 only,
// appending the chests and cages it wrote. `blocks` holds at least CHUNK_CELLS cells.
void build(const Placement& p, std::int32_t cx, std::int32_t cz, std::span<Block> blocks, StructureLists& out);

// The 27 slots of a structure chest; the same kind and seed always give the same chest.
std::array<Slot, 27> chest_loot(StructureKind kind, std::uint64_t seed);

}  // namespace structures

}  // namespace qm
