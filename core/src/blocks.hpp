/*
 * Lists every block kind as one byte and keeps, in a table indexed by that byte, each kind's
 * display name, mining hardness and top, side and bottom tile numbers. Every lookup goes through
 * from_byte, so a value past the last kind reads Air's row instead of running off the table.
 * tile_for, icon_tile and particle_tile build on the same rows and add the exceptions: a front
 * tile for the furnace, lit furnace and chest, a front-facing icon, and dirt crumbs for grass.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm {

// One byte per world cell; the same number is the item kind of the block.
enum class Block : std::uint8_t {
    Air = 0,
    GrassBlock = 1,
    Dirt = 2,
    Stone = 3,
    Water = 4,
    OakLog = 5,
    OakLeaves = 6,
    Bedrock = 7,
    OakPlanks = 8,
    CraftingTable = 9,
    Sand = 10,
    Gravel = 11,
    Cobblestone = 12,
    CoalOre = 13,
    IronOre = 14,
    GoldOre = 15,
    DiamondOre = 16,
    BirchLog = 17,
    BirchLeaves = 18,
    PineLog = 19,
    PineNeedles = 20,
    SnowyGrass = 21,
    Ice = 22,
    Cactus = 23,
    Glass = 24,
    Furnace = 25,
    Torch = 26,
    TallGrass = 27,
    RedTulip = 28,
    Buttercup = 29,
    Lava = 30,
    Sandstone = 31,
    Bricks = 32,
    StoneBricks = 33,
    Chest = 34,
    SnowBlock = 35,
    DeadBush = 36,
    BirchPlanks = 37,
    PinePlanks = 38,
    Clay = 39,
    Lantern = 40,
    MossyCobblestone = 41,
    FurnaceLit = 42,  // the burning furnace; shares the name "Furnace"
    Bluebell = 43,
    Fern = 44,
    EnchantingTable = 45,
    Bookshelf = 46,
    Anvil = 47,
    ChippedAnvil = 48,
    DamagedAnvil = 49,
    LumenOre = 50,
    SpawnerCage = 51,
    VaultDoor = 52,
    Glowshard = 53,
    GlowPortal = 54,
    Emberstone = 55,
    AshSand = 56,
    GlowcapStem = 57,
    Glowcap = 58,
    MagmaCrust = 59,
    CinderColumn = 60,
    EmberBrick = 61,
    ForgeBench = 62,
    Cloudstone = 63,
    Skymoss = 64,
    StormPylon = 65,
    SkyGateFrame = 66,
    SkyGateFrameFilled = 67,  // holds a Gale Eye; shares the name "Sky Gate Frame"
    SkyGate = 68,
};

namespace blocks {

// Must equal the number of Block values (Air at 0 through SkyGate at 68) and the rows of TABLE; a
// new kind needs a row in the matching position.
inline constexpr int COUNT = 69;

// A stored byte above the last kind reads as Air.
constexpr Block from_byte(std::uint8_t b) { return b < COUNT ? static_cast<Block>(b) : Block::Air; }
constexpr std::uint8_t to_byte(Block b) { return static_cast<std::uint8_t>(b); }

// Face numbers of a cell.
inline constexpr int FACE_NEG_X = 0;
inline constexpr int FACE_POS_X = 1;
inline constexpr int FACE_BOTTOM = 2;
inline constexpr int FACE_TOP = 3;
inline constexpr int FACE_NEG_Z = 4;
inline constexpr int FACE_POS_Z = 5;

// Tile numbers of one kind's three face groups, widened from the bytes the table stores.
struct Tiles {
    std::uint16_t top;
    std::uint16_t side;
    std::uint16_t bottom;
    friend constexpr bool operator==(const Tiles&, const Tiles&) = default;
};

namespace detail {

// One table row; the tile numbers fit a byte here and are widened to 16 bits when handed out
// through Tiles.
struct Info {
    std::string_view name;
    float hardness;  // seconds of base mining effort; -1 cannot be mined
    std::uint8_t top;
    std::uint8_t side;
    std::uint8_t bottom;
};

// One row per kind in enum order, so the row index is the block's byte: row 3 is Stone, and rows
// 25 and 42 are the two furnaces. Hardness 0 breaks at once and -1 never; the two Sky Gate Frame
// rows differ only in their top tile (87 and 88).
inline constexpr std::array<Info, COUNT> TABLE{{
    {"Air", -1.0f, 0, 0, 0},
    {"Grass Block", 0.6f, 1, 2, 3},
    {"Dirt", 0.5f, 3, 3, 3},
    {"Stone", 1.5f, 4, 4, 4},
    {"Water", -1.0f, 5, 5, 5},
    {"Oak Log", 2.0f, 8, 7, 8},
    {"Oak Leaves", 0.25f, 13, 13, 13},
    {"Bedrock", -1.0f, 16, 16, 16},
    {"Oak Planks", 2.0f, 17, 17, 17},
    {"Crafting Table", 2.5f, 20, 21, 17},
    {"Sand", 0.5f, 22, 22, 22},
    {"Gravel", 0.6f, 23, 23, 23},
    {"Cobblestone", 2.0f, 24, 24, 24},
    {"Coal Ore", 3.0f, 26, 26, 26},
    {"Iron Ore", 3.0f, 27, 27, 27},
    {"Gold Ore", 3.0f, 28, 28, 28},
    {"Diamond Ore", 3.0f, 29, 29, 29},
    {"Birch Log", 2.0f, 10, 9, 10},
    {"Birch Leaves", 0.25f, 14, 14, 14},
    {"Pine Log", 2.0f, 12, 11, 12},
    {"Pine Needles", 0.25f, 15, 15, 15},
    {"Snowy Grass", 0.6f, 31, 32, 3},
    {"Ice", 0.5f, 30, 30, 30},
    {"Cactus", 0.4f, 33, 34, 33},
    {"Glass", 0.35f, 35, 35, 35},
    {"Furnace", 3.5f, 36, 37, 36},
    {"Torch", 0.0f, 43, 43, 43},
    {"Tall Grass", 0.0f, 44, 44, 44},
    {"Red Tulip", 0.0f, 46, 46, 46},
    {"Buttercup", 0.0f, 47, 47, 47},
    {"Lava", -1.0f, 6, 6, 6},
    {"Sandstone", 0.8f, 51, 50, 51},
    {"Bricks", 2.0f, 52, 52, 52},
    {"Stone Bricks", 2.0f, 53, 53, 53},
    {"Chest", 2.5f, 40, 41, 40},
    {"Snow Block", 0.25f, 31, 31, 31},
    {"Dead Bush", 0.0f, 49, 49, 49},
    {"Birch Planks", 2.0f, 18, 18, 18},
    {"Pine Planks", 2.0f, 19, 19, 19},
    {"Clay", 0.6f, 54, 54, 54},
    {"Lantern", 0.35f, 55, 55, 55},
    {"Mossy Cobblestone", 2.0f, 25, 25, 25},
    {"Furnace", 3.5f, 36, 37, 36},
    {"Bluebell", 0.0f, 48, 48, 48},
    {"Fern", 0.0f, 45, 45, 45},
    {"Enchanting Table", 5.0f, 56, 57, 58},
    {"Bookshelf", 1.5f, 17, 59, 17},
    {"Anvil", 5.0f, 60, 63, 63},
    {"Chipped Anvil", 5.0f, 61, 63, 63},
    {"Damaged Anvil", 5.0f, 62, 63, 63},
    {"Lumen Ore", 3.0f, 64, 64, 64},
    {"Spawner Cage", 5.0f, 65, 65, 65},
    {"Vault Door", -1.0f, 68, 68, 68},
    {"Glowshard", 3.0f, 69, 69, 69},
    {"Glow Portal", 0.0f, 70, 70, 70},
    {"Emberstone", 1.2f, 71, 71, 71},
    {"Ash Sand", 0.5f, 72, 72, 72},
    {"Glowcap Stem", 2.0f, 74, 73, 74},
    {"Glowcap", 0.8f, 75, 75, 75},
    {"Magma Crust", 1.8f, 76, 76, 76},
    {"Cinder Column", 1.8f, 78, 77, 78},
    {"Ember Brick", 2.5f, 79, 79, 79},
    {"Forge Bench", 2.0f, 80, 81, 79},
    {"Cloudstone", 1.4f, 82, 82, 82},
    {"Skymoss", 0.6f, 83, 84, 82},
    {"Storm Pylon", 1.0f, 85, 85, 85},
    {"Sky Gate Frame", -1.0f, 87, 86, 82},
    {"Sky Gate Frame", -1.0f, 88, 86, 82},
    {"Sky Gate", -1.0f, 89, 89, 89},
}};

// The round trip through from_byte sends a Block holding an out-of-range value, such as a cast
// 200, to Air's row.
constexpr const Info& info(Block b) { return TABLE[to_byte(from_byte(to_byte(b)))]; }

}  // namespace detail

constexpr std::string_view name(Block b) { return detail::info(b).name; }
constexpr float hardness(Block b) { return detail::info(b).hardness; }
constexpr Tiles tiles(Block b) {
    const auto& i = detail::info(b);
    return {i.top, i.side, i.bottom};
}

// The front tile of the kinds that have a front face, 0 for the rest.
constexpr std::uint16_t front_tile(Block b) {
    // 0 means no front tile; only these three kinds have one.
    switch (b) {
        case Block::Furnace: return 38;
        case Block::FurnaceLit: return 39;
        case Block::Chest: return 42;
        default: return 0;
    }
}

// The tile drawn on one face of a placed block. Only side faces can be the front; an absent
// facing counts as +z.
constexpr std::uint16_t tile_for(Block b, int face, std::optional<std::uint8_t> facing = std::nullopt) {
    const auto& i = detail::info(b);
    // Top and bottom are settled first, so a facing of 2 or 3 can never put the front on them.
    if (face == FACE_BOTTOM) return i.bottom;
    if (face == FACE_TOP) return i.top;
    const std::uint16_t front = front_tile(b);
    // A furnace asked for face 1 with facing 1 gives 38; asked for face 5 with no facing it also
    // gives 38, and for face 4 it gives its side tile 37.
    if (front != 0 && face == facing.value_or(FACE_POS_Z)) return front;
    return i.side;
}

// The grass, crafting table and snowy grass cases return their side tiles, the same as the
// default; furnace and chest show their front tile, and the lit furnace shows the unlit front 38
// rather than 39.
constexpr std::uint16_t icon_tile(Block b) {
    switch (b) {
        case Block::GrassBlock: return 2;
        case Block::CraftingTable: return 21;
        case Block::SnowyGrass: return 32;
        case Block::Furnace: return 38;
        case Block::Chest: return 42;
        case Block::FurnaceLit: return 38;
        default: return detail::info(b).side;
    }
}

// Grass shows dirt crumbs when broken.
constexpr std::uint16_t particle_tile(Block b) {
    // Tile 3 is also Dirt's tile in the table.
    if (b == Block::GrassBlock || b == Block::SnowyGrass) return 3;
    return detail::info(b).side;
}

}  // namespace blocks
}  // namespace qm
