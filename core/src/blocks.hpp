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

inline constexpr int COUNT = 69;

// A stored byte above the last kind reads as Air.
constexpr Block from_byte(std::uint8_t b) { return b < COUNT ? static_cast<Block>(b) : Block::Air; }
constexpr std::uint8_t to_byte(Block b) { return static_cast<std::uint8_t>(b); }

}  // namespace blocks
}  // namespace qm
