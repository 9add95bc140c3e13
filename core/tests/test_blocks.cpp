/*
 * Checks the block catalogue against a fixed table of every kind's name, hardness, face tiles and
 * the icon and particle tiles derived from them. It then checks how bytes past the last kind
 * convert, which state pairs share a name, and which face tile_for gives for blocks with a front.
 */
#include "blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

using namespace qm;

namespace {

// One expected catalogue entry, where id is the block's byte (0 to 68, in order) and the five tile
// fields are tile indices.
struct Row {
    int id;
    std::string_view name;
    float hardness;
    std::uint16_t top, side, bottom, icon, particle;
};

// Every kind with its published data; icon and particle come from the derivation rules, so this
// table checks those rules too.
constexpr Row ROWS[] = {
    {0, "Air", -1.0f, 0, 0, 0, 0, 0},
    {1, "Grass Block", 0.6f, 1, 2, 3, 2, 3},
    {2, "Dirt", 0.5f, 3, 3, 3, 3, 3},
    {3, "Stone", 1.5f, 4, 4, 4, 4, 4},
    {4, "Water", -1.0f, 5, 5, 5, 5, 5},
    {5, "Oak Log", 2.0f, 8, 7, 8, 7, 7},
    {6, "Oak Leaves", 0.25f, 13, 13, 13, 13, 13},
    {7, "Bedrock", -1.0f, 16, 16, 16, 16, 16},
    {8, "Oak Planks", 2.0f, 17, 17, 17, 17, 17},
    {9, "Crafting Table", 2.5f, 20, 21, 17, 21, 21},
    {10, "Sand", 0.5f, 22, 22, 22, 22, 22},
    {11, "Gravel", 0.6f, 23, 23, 23, 23, 23},
    {12, "Cobblestone", 2.0f, 24, 24, 24, 24, 24},
    {13, "Coal Ore", 3.0f, 26, 26, 26, 26, 26},
    {14, "Iron Ore", 3.0f, 27, 27, 27, 27, 27},
    {15, "Gold Ore", 3.0f, 28, 28, 28, 28, 28},
    {16, "Diamond Ore", 3.0f, 29, 29, 29, 29, 29},
    {17, "Birch Log", 2.0f, 10, 9, 10, 9, 9},
    {18, "Birch Leaves", 0.25f, 14, 14, 14, 14, 14},
    {19, "Pine Log", 2.0f, 12, 11, 12, 11, 11},
    {20, "Pine Needles", 0.25f, 15, 15, 15, 15, 15},
    {21, "Snowy Grass", 0.6f, 31, 32, 3, 32, 3},
    {22, "Ice", 0.5f, 30, 30, 30, 30, 30},
    {23, "Cactus", 0.4f, 33, 34, 33, 34, 34},
    {24, "Glass", 0.35f, 35, 35, 35, 35, 35},
    {25, "Furnace", 3.5f, 36, 37, 36, 38, 37},
    {26, "Torch", 0.0f, 43, 43, 43, 43, 43},
    {27, "Tall Grass", 0.0f, 44, 44, 44, 44, 44},
    {28, "Red Tulip", 0.0f, 46, 46, 46, 46, 46},
    {29, "Buttercup", 0.0f, 47, 47, 47, 47, 47},
    {30, "Lava", -1.0f, 6, 6, 6, 6, 6},
    {31, "Sandstone", 0.8f, 51, 50, 51, 50, 50},
    {32, "Bricks", 2.0f, 52, 52, 52, 52, 52},
    {33, "Stone Bricks", 2.0f, 53, 53, 53, 53, 53},
    {34, "Chest", 2.5f, 40, 41, 40, 42, 41},
    {35, "Snow Block", 0.25f, 31, 31, 31, 31, 31},
    {36, "Dead Bush", 0.0f, 49, 49, 49, 49, 49},
    {37, "Birch Planks", 2.0f, 18, 18, 18, 18, 18},
    {38, "Pine Planks", 2.0f, 19, 19, 19, 19, 19},
    {39, "Clay", 0.6f, 54, 54, 54, 54, 54},
    {40, "Lantern", 0.35f, 55, 55, 55, 55, 55},
    {41, "Mossy Cobblestone", 2.0f, 25, 25, 25, 25, 25},
    {42, "Furnace", 3.5f, 36, 37, 36, 38, 37},
    {43, "Bluebell", 0.0f, 48, 48, 48, 48, 48},
    {44, "Fern", 0.0f, 45, 45, 45, 45, 45},
    {45, "Enchanting Table", 5.0f, 56, 57, 58, 57, 57},
    {46, "Bookshelf", 1.5f, 17, 59, 17, 59, 59},
    {47, "Anvil", 5.0f, 60, 63, 63, 63, 63},
    {48, "Chipped Anvil", 5.0f, 61, 63, 63, 63, 63},
    {49, "Damaged Anvil", 5.0f, 62, 63, 63, 63, 63},
    {50, "Lumen Ore", 3.0f, 64, 64, 64, 64, 64},
    {51, "Spawner Cage", 5.0f, 65, 65, 65, 65, 65},
    {52, "Vault Door", -1.0f, 68, 68, 68, 68, 68},
    {53, "Glowshard", 3.0f, 69, 69, 69, 69, 69},
    {54, "Glow Portal", 0.0f, 70, 70, 70, 70, 70},
    {55, "Emberstone", 1.2f, 71, 71, 71, 71, 71},
    {56, "Ash Sand", 0.5f, 72, 72, 72, 72, 72},
    {57, "Glowcap Stem", 2.0f, 74, 73, 74, 73, 73},
    {58, "Glowcap", 0.8f, 75, 75, 75, 75, 75},
    {59, "Magma Crust", 1.8f, 76, 76, 76, 76, 76},
    {60, "Cinder Column", 1.8f, 78, 77, 78, 77, 77},
    {61, "Ember Brick", 2.5f, 79, 79, 79, 79, 79},
    {62, "Forge Bench", 2.0f, 80, 81, 79, 81, 81},
    {63, "Cloudstone", 1.4f, 82, 82, 82, 82, 82},
    {64, "Skymoss", 0.6f, 83, 84, 82, 84, 84},
    {65, "Storm Pylon", 1.0f, 85, 85, 85, 85, 85},
    {66, "Sky Gate Frame", -1.0f, 87, 86, 82, 86, 86},
    {67, "Sky Gate Frame", -1.0f, 88, 86, 82, 86, 86},
    {68, "Sky Gate", -1.0f, 89, 89, 89, 89, 89},
};

}  // namespace

// In the table the icon is the side tile except for Furnace and Chest, which show their fronts 38
// and 42. The particle is the side tile except for the two grass kinds, which use their dirt
// bottom 3. The count check is an ASSERT so that a size mismatch stops the test before the loop;
// with 69 rows, blocks::COUNT must be 69.
TEST(Blocks, TableOfAllKinds) {
    ASSERT_EQ(std::size(ROWS), static_cast<size_t>(blocks::COUNT));
    for (const Row& r : ROWS) {
        SCOPED_TRACE(r.id);
        // Casting the id straight to Block relies on each row's id equalling that kind's
        // enumeration value.
        const Block b = static_cast<Block>(r.id);
        EXPECT_EQ(blocks::name(b), r.name);
        // Hardness is compared with exact float equality, not within a tolerance.
        EXPECT_EQ(blocks::hardness(b), r.hardness);
        EXPECT_EQ(blocks::tiles(b), (blocks::Tiles{r.top, r.side, r.bottom}));
        EXPECT_EQ(blocks::icon_tile(b), r.icon);
        EXPECT_EQ(blocks::particle_tile(b), r.particle);
    }
}

// Byte 68, Sky Gate, is the last kind; every byte from 69 to 255 converts to Air.
TEST(Blocks, BytesPastTheLastKindReadAsAir) {
    EXPECT_EQ(blocks::from_byte(68), Block::SkyGate);
    for (int v : {69, 100, 255}) EXPECT_EQ(blocks::from_byte(static_cast<std::uint8_t>(v)), Block::Air);
    // A stray value forced into the enumeration still looks up safely.
    EXPECT_EQ(blocks::name(static_cast<Block>(200)), "Air");
}

// ROWS holds two Furnace rows (25, 42) and two Sky Gate Frame rows (66, 67) that repeat a name.
// The frame rows differ only in top tile, 87 against 88, and the anvils keep side and bottom 63
// while their tops differ.
TEST(Blocks, PairsSharingANameDifferInState) {
    EXPECT_EQ(blocks::name(Block::Furnace), blocks::name(Block::FurnaceLit));
    EXPECT_EQ(blocks::name(Block::SkyGateFrame), blocks::name(Block::SkyGateFrameFilled));
    const auto empty = blocks::tiles(Block::SkyGateFrame), full = blocks::tiles(Block::SkyGateFrameFilled);
    EXPECT_NE(empty.top, full.top);
    EXPECT_EQ(empty.side, full.side);
    EXPECT_EQ(empty.bottom, full.bottom);
    for (Block b : {Block::ChippedAnvil, Block::DamagedAnvil}) {
        EXPECT_EQ(blocks::tiles(b).side, blocks::tiles(Block::Anvil).side);
        EXPECT_EQ(blocks::tiles(b).bottom, blocks::tiles(Block::Anvil).bottom);
    }
}

// Faces 0, 1, 4 and 5 are sides, 2 is the bottom and 3 is the top, as the crafting-table cases 21,
// 17 and 20 show. A facing names the side that shows the front, so Furnace facing 4 gives 38 on
// face 4 and 37 on face 5.
TEST(Blocks, TileForShowsTheFrontOnlyOnTheFacingSide) {
    struct Case {
        Block block;
        int face;
        std::optional<std::uint8_t> facing;
        std::uint16_t tile;
    };
    // The lit front tile 39 appears only here; both Furnace rows in ROWS have icon 38.
    const Case cases[] = {
        {Block::Furnace, 4, 4, 38},       {Block::Furnace, 5, 4, 37},
        {Block::FurnaceLit, 0, 0, 39},    {Block::FurnaceLit, 1, 0, 37},
        {Block::Chest, 1, 1, 42},         {Block::Chest, 0, 1, 41},
        // absent facing is +z
        {Block::Furnace, 5, std::nullopt, 38}, {Block::Chest, 5, std::nullopt, 42},
        {Block::Chest, 4, std::nullopt, 41},
        // top and bottom never show a front, whatever the facing
        {Block::Furnace, 3, 3, 36},       {Block::Furnace, 2, 2, 36},
        {Block::Chest, 3, 3, 40},
        // kinds without a front ignore the facing
        {Block::CraftingTable, 5, 5, 21}, {Block::CraftingTable, 3, 5, 20},
        {Block::CraftingTable, 2, 5, 17}, {Block::OakLog, 0, std::nullopt, 7},
        {Block::OakLog, 3, std::nullopt, 8},
    };
    for (const Case& c : cases) {
        // The int() cast streams the byte as a number, since a uint8_t would print as a character.
        SCOPED_TRACE(testing::Message() << int(blocks::to_byte(c.block)) << " face " << c.face);
        EXPECT_EQ(blocks::tile_for(c.block, c.face, c.facing), c.tile);
    }
}
