#pragma once
// One dimension's loaded state: chunks, the edits made since generation, block metadata,
// furnaces and chests, structure bookkeeping, and the queries and small block updates built on them.

#include "blocks.hpp"
#include "items.hpp"
#include "section_cells.hpp"
#include "worldgen.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace qm {

inline constexpr int WORLD_HEIGHT = 128;
inline constexpr int CHUNK_SECTIONS = 8;  // 16 rows each

struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

struct BlockPos {
    std::int32_t x = 0, y = 0, z = 0;
    friend bool operator==(const BlockPos&, const BlockPos&) = default;
};

struct ChunkPos {
    std::int32_t x = 0, z = 0;
    friend bool operator==(const ChunkPos&, const ChunkPos&) = default;
};

struct BlockPosHash {
    std::size_t operator()(const BlockPos& p) const noexcept;
};
struct ChunkPosHash {
    std::size_t operator()(const ChunkPos& p) const noexcept;
};

// Floor division by 16 (x = -1 lies in chunk -1); an arithmetic shift rounds toward minus infinity.
constexpr std::int32_t chunk_coord(std::int32_t v) { return v >> 4; }
constexpr int local_coord(std::int32_t v) { return static_cast<int>(v & 15); }
constexpr int cell_index(int lx, int y, int lz) { return y * 256 + lz * 16 + lx; }
constexpr ChunkPos chunk_of(BlockPos p) { return {chunk_coord(p.x), chunk_coord(p.z)}; }

// floor() converted to 32 bits with saturation; NaN gives 0.
std::int32_t floor_i32(double v);

// One generated 16 x 16 x 128 column. The world only ever sets `dirty` bits; the mesher
// fills `light`, sets `lit` and `meshed` and clears `dirty`.
struct Chunk {
    // Index y*256 + lz*16 + lx. Edits from a server may leave a byte above the last kind here;
    // read cells through blocks::from_byte (World::get does).
    SectionCells<Block> blocks{Block::Air};
    SectionCells<std::uint8_t> light;  // sky << 4 | block; all 0 until lit
    std::array<Biome, CHUNK_COLUMNS> biomes{};                                  // index lz*16 + lx
    bool lit = false;
    bool meshed = false;
    std::uint8_t dirty = 0xFF;  // bit s asks for section s to be rebuilt
};

// Block entity of a furnace or a chest.
struct Container {
    struct Furnace {
        Slot input;
        Slot fuel;
        Slot output;
        float burn_left = 0;  // burns while above 0; may end slightly below 0
        float burn_max = 0;   // burning time of the last fuel item, for the flame gauge
        float cook = 0;       // smelting progress of the current input item
    };
    struct Chest {
        std::array<Slot, 27> slots{};
    };

    std::variant<Furnace, Chest> data;

    static Container new_chest() { return Container{Chest{}}; }
    static Container new_furnace() { return Container{Furnace{}}; }

    Furnace* furnace() { return std::get_if<Furnace>(&data); }
    const Furnace* furnace() const { return std::get_if<Furnace>(&data); }
    Chest* chest() { return std::get_if<Chest>(&data); }
    const Chest* chest() const { return std::get_if<Chest>(&data); }

    // Advances a furnace; present only when it started (true) or stopped (false) burning in this call.
    std::optional<bool> tick(float dt);
    // What spills out when the block is broken: chest slots in order, or input, fuel, output.
    std::vector<Item> contents() const;
};

inline constexpr float SMELT_SECONDS = 5.0f;

namespace items {

// The furnace's output for an input kind; none when the kind cannot be smelted.
std::optional<ItemKind> smelt_result(ItemKind kind);
// Burning seconds of one fuel item; none when the kind is not fuel.
std::optional<float> fuel_value(ItemKind kind);

}  // namespace items

// Saved or received edits of one chunk: packed cells (cell index << 8 | block).
struct ChunkEdits {
    std::int32_t cx = 0;
    std::int32_t cz = 0;
    std::vector<std::uint32_t> cells;
};

// A packed cell at or above this value names no cell.
inline constexpr std::uint32_t PACKED_CELL_LIMIT = 0x800000;
// What the edit lists of one world may hold, saved or received; readers refuse more.
inline constexpr std::size_t MAX_EDIT_CHUNKS = 4u << 20;
inline constexpr std::size_t MAX_CHUNK_EDIT_CELLS = 65536;  // every 16-bit cell index once
inline constexpr std::size_t MAX_EDIT_CELLS = 16u << 20;
// Server edits held for chunks that are not loaded stop here, so a hostile server cannot grow memory without bound.
inline constexpr std::size_t REMOTE_EDIT_CAP = 1'000'000;

struct BlockChange {
    BlockPos pos;
    Block block = Block::Air;
    friend bool operator==(const BlockChange&, const BlockChange&) = default;
};

struct PendingLoot {
    std::uint64_t seed = 0;
    std::uint8_t kind = 0;  // the structure kind's byte
};

struct Light {
    std::uint8_t sky = 15;
    std::uint8_t block = 0;
    friend bool operator==(const Light&, const Light&) = default;
};

// The block a ray meets first: `face` is the face it entered through (0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z).
struct RayHit {
    std::uint8_t face = 0;
    BlockPos cell;
    float distance = 0;
    Block block = Block::Air;
};

using CellEdits = std::unordered_map<std::uint16_t, std::uint8_t>;

// A chunk as the generator makes it, before the world's edits: a pure function of the generator and the
// chunk's coordinates, so any thread may make it while the world itself stays on its own thread.
struct GeneratedChunk {
    std::int32_t cx = 0;
    std::int32_t cz = 0;
    Chunk chunk;
    StructureLists found;
};

struct World {
    WorldGen gen;
    std::unordered_map<ChunkPos, Chunk, ChunkPosHash> chunks;
    // Last block written to every cell changed since generation; survives unloading.
    std::unordered_map<ChunkPos, CellEdits, ChunkPosHash> edits;
    // Orientation bytes of placed blocks; absent reads as 0.
    std::unordered_map<BlockPos, std::uint8_t, BlockPosHash> meta;
    std::unordered_map<BlockPos, Container, BlockPosHash> containers;
    std::unordered_map<BlockPos, PendingLoot, BlockPosHash> pending_loot;
    // Spawner type: 0 zombie, 1 spider, 2 gale, 3 ember guard.
    std::unordered_map<BlockPos, std::uint8_t, BlockPosHash> spawners;
    std::vector<ChunkPos> unloaded;
    // Present only in multiplayer; every local change through set() is appended.
    std::optional<std::vector<BlockChange>> change_log;
    std::uint32_t mined = 0;
    std::uint32_t placed = 0;
    // Cells that server edits added to the edit map for chunks that were not loaded.
    std::size_t remote_deferred = 0;

    // An overworld.
    explicit World(std::uint64_t seed);
    // A world for dimension 0 (overworld), 1 (Underglow) or 2 (Skyreach).
    static World new_in(std::uint64_t seed, std::uint8_t dimension);

    Block get(std::int32_t x, std::int32_t y, std::int32_t z) const;
    Block get(BlockPos p) const { return get(p.x, p.y, p.z); }
    bool set(BlockPos p, Block block);
    void set_remote(BlockPos p, std::uint8_t block);
    std::uint8_t meta_at(BlockPos p) const;

    void generate_chunk(std::int32_t cx, std::int32_t cz);
    static GeneratedChunk make_chunk(const WorldGen& gen, std::int32_t cx, std::int32_t cz);
    // Adds a made chunk with this world's edits; nothing when the chunk is already loaded.
    void insert_chunk(GeneratedChunk&& made);
    void load_packed_edits(const std::vector<ChunkEdits>& list);
    void unload_far(Vec3 centre, std::int32_t radius);
    void unload_chunk(std::int32_t cx, std::int32_t cz);
    std::vector<ChunkPos> wanted_chunks(Vec3 centre, std::int32_t radius) const;
    bool has_all_neighbours(std::int32_t cx, std::int32_t cz) const;
    bool is_loaded(std::int32_t x, std::int32_t z) const;
    Container& ensure_chest(BlockPos p);

    const Chunk* chunk(std::int32_t cx, std::int32_t cz) const;
    Chunk* chunk(std::int32_t cx, std::int32_t cz);

    // Queries.
    std::optional<RayHit> raycast(Vec3 origin, Vec3 direction, float reach) const;
    bool collides(Vec3 min, Vec3 max) const;
    Light light_at(std::int32_t x, std::int32_t y, std::int32_t z) const;
    Biome biome_at(std::int32_t x, std::int32_t z) const;
    std::optional<std::int32_t> surface_y(std::int32_t x, std::int32_t z) const;

    // Block updates.
    std::vector<BlockPos> settle_falling(BlockPos p);
    void fill_from_water(BlockPos p);
    std::vector<BlockPos> unsupported_around(BlockPos p) const;
    void tick_containers(float dt);
};

namespace world {

// No collision box: air, liquids, torches, plants and portals.
bool is_passable(Block b);
// Rays pass through air and liquids only.
bool is_targetable(Block b);

}  // namespace world

}  // namespace qm
