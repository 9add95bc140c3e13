/*
 * Checks items::check_recipe against a table of shaped recipes and a set of hand-made grids, and
 * checks the text of items::recipe_book. lay() turns each table row into a grid. It swaps the
 * PLANKS and STONE wildcards for real kinds and gives every stack a different count. A pass
 * therefore shows that wildcards accept any member, that position and horizontal mirroring don't
 * matter, and that stack counts are ignored. The grid cases cover bounding-box, empty-slot and
 * grid-size edges that the table can't reach.
 */
#include "items.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace qm;

namespace {

// Wildcard kinds used only inside RECIPES. lay() replaces PLANKS with OAK, BIRCH or PINE and STONE
// with STONE_BLOCK, COBBLE or MOSSY, so check_recipe never sees these values.
constexpr ItemKind PLANKS = 9001;  // any planks in the table below
constexpr ItemKind STONE = 9002;   // any stone

// One expected recipe. The pattern is row-major and every row is as wide as the first, which the
// tests take as the width. result and count are the exact Slot check_recipe must return.
struct RecipeRow {
    std::string_view name;
    ItemKind result;
    std::uint32_t count;
    std::vector<std::vector<ItemKind>> pattern;  // 0 = empty cell
};

// Every recipe in search order, as published.
const RecipeRow RECIPES[] = {
    {"Book", 148, 1, {{129, 128}}},
    {"Wind Charge", 151, 4, {{152}}},
    {"Mace", 153, 1, {{154}, {152}}},
    {"Ember Striker", 156, 1, {{119}, {117}}},
    {"Gale Eye", 167, 1, {{152, 166}}},
    {"Bookshelf", 46, 1, {{9001, 9001, 9001}, {148, 148, 148}, {9001, 9001, 9001}}},
    {"Enchanting Table", 45, 1, {{0, 148, 0}, {121, 33, 121}, {33, 33, 33}}},
    {"Anvil", 47, 1, {{119, 119, 119}, {0, 119, 0}, {119, 119, 119}}},
    {"Oak Planks", 8, 4, {{5}}},
    {"Birch Planks", 37, 4, {{17}}},
    {"Pine Planks", 38, 4, {{19}}},
    {"Stick", 100, 4, {{9001}, {9001}}},
    {"Crafting Table", 9, 1, {{9001, 9001}, {9001, 9001}}},
    {"Torch", 26, 4, {{117}, {100}}},
    {"Torch", 26, 4, {{118}, {100}}},
    {"Furnace", 25, 1, {{9002, 9002, 9002}, {9002, 0, 9002}, {9002, 9002, 9002}}},
    {"Chest", 34, 1, {{9001, 9001, 9001}, {9001, 0, 9001}, {9001, 9001, 9001}}},
    {"Sandstone", 31, 1, {{10, 10}, {10, 10}}},
    {"Stone Bricks", 33, 4, {{3, 3}, {3, 3}}},
    {"Lantern", 40, 1, {{0, 119, 0}, {119, 26, 119}, {0, 119, 0}}},
    {"Mossy Cobblestone", 41, 1, {{12, 44}}},
    {"Golden Apple", 130, 1, {{120, 120, 120}, {120, 122, 120}, {120, 120, 120}}},
    {"Wooden Sword", 101, 1, {{9001}, {9001}, {100}}},
    {"Wooden Pickaxe", 102, 1, {{9001, 9001, 9001}, {0, 100, 0}, {0, 100, 0}}},
    {"Wooden Axe", 103, 1, {{9001, 9001}, {9001, 100}, {0, 100}}},
    {"Wooden Shovel", 113, 1, {{9001}, {100}, {100}}},
    {"Stone Sword", 104, 1, {{9002}, {9002}, {100}}},
    {"Stone Pickaxe", 105, 1, {{9002, 9002, 9002}, {0, 100, 0}, {0, 100, 0}}},
    {"Stone Axe", 106, 1, {{9002, 9002}, {9002, 100}, {0, 100}}},
    {"Stone Shovel", 114, 1, {{9002}, {100}, {100}}},
    {"Iron Sword", 107, 1, {{119}, {119}, {100}}},
    {"Iron Pickaxe", 108, 1, {{119, 119, 119}, {0, 100, 0}, {0, 100, 0}}},
    {"Iron Axe", 109, 1, {{119, 119}, {119, 100}, {0, 100}}},
    {"Iron Shovel", 115, 1, {{119}, {100}, {100}}},
    {"Diamond Sword", 110, 1, {{121}, {121}, {100}}},
    {"Diamond Pickaxe", 111, 1, {{121, 121, 121}, {0, 100, 0}, {0, 100, 0}}},
    {"Diamond Axe", 112, 1, {{121, 121}, {121, 100}, {0, 100}}},
    {"Diamond Shovel", 116, 1, {{121}, {100}, {100}}},
    {"Leather Hood", 132, 1, {{129, 129, 129}, {129, 0, 129}}},
    {"Leather Vest", 133, 1, {{129, 0, 129}, {129, 129, 129}, {129, 129, 129}}},
    {"Leather Trousers", 134, 1, {{129, 129, 129}, {129, 0, 129}, {129, 0, 129}}},
    {"Leather Boots", 135, 1, {{129, 0, 129}, {129, 0, 129}}},
    {"Gold Helm", 136, 1, {{120, 120, 120}, {120, 0, 120}}},
    {"Gold Breastplate", 137, 1, {{120, 0, 120}, {120, 120, 120}, {120, 120, 120}}},
    {"Gold Greaves", 138, 1, {{120, 120, 120}, {120, 0, 120}, {120, 0, 120}}},
    {"Gold Boots", 139, 1, {{120, 0, 120}, {120, 0, 120}}},
    {"Iron Helm", 140, 1, {{119, 119, 119}, {119, 0, 119}}},
    {"Iron Breastplate", 141, 1, {{119, 0, 119}, {119, 119, 119}, {119, 119, 119}}},
    {"Iron Greaves", 142, 1, {{119, 119, 119}, {119, 0, 119}, {119, 0, 119}}},
    {"Iron Boots", 143, 1, {{119, 0, 119}, {119, 0, 119}}},
    {"Diamond Helm", 144, 1, {{121, 121, 121}, {121, 0, 121}}},
    {"Diamond Breastplate", 145, 1, {{121, 0, 121}, {121, 121, 121}, {121, 121, 121}}},
    {"Diamond Greaves", 146, 1, {{121, 121, 121}, {121, 0, 121}, {121, 0, 121}}},
    {"Diamond Boots", 147, 1, {{121, 0, 121}, {121, 0, 121}}},
};

// Real kinds the wildcards turn into. OAK, BIRCH and PINE equal the results of the three planks
// rows, and MOSSY equals the result of the Mossy Cobblestone row.
constexpr ItemKind OAK = 8, BIRCH = 37, PINE = 38, STONE_BLOCK = 3, COBBLE = 12, MOSSY = 41;

// Lays a pattern into an n x n grid at (top, left); wildcards take a member chosen by `pick`.
std::vector<Slot> lay(const std::vector<std::vector<ItemKind>>& pattern, int n, int top, int left, int pick = 0,
                      bool mirror = false) {
    // n*n slots that start empty. Slots outside the placed pattern stay empty, which is how the
    // pattern's position inside a larger grid is varied.
    std::vector<Slot> grid(static_cast<std::size_t>(n * n));
    int i = 0;
    for (std::size_t r = 0; r < pattern.size(); ++r) {
        const auto& row = pattern[r];
        // i counts every pattern cell, empty ones included, so both the wildcard member and the
        // stack count change from cell to cell.
        for (std::size_t c = 0; c < row.size(); ++c, ++i) {
            // With mirror set, the row is read right to left but written left to right, which
            // flips the pattern horizontally only.
            ItemKind k = row[mirror ? row.size() - 1 - c : c];
            // Cycling through the members makes a multi-cell wildcard pattern mix kinds. With pick
            // 1, cells 0, 1 and 2 get BIRCH, PINE and OAK.
            if (k == PLANKS) k = std::array{OAK, BIRCH, PINE}[(pick + i) % 3];
            if (k == STONE) k = std::array{STONE_BLOCK, COBBLE, MOSSY}[(pick + i) % 3];
            // Counts run 1, 8, 15 and so on, one per cell, so a match proves counts are ignored.
            // Zero cells are skipped and stay empty. Callers must keep top plus the pattern
            // height, and left plus its width, within n.
            if (k != 0) grid[(top + r) * n + left + c] = Item{.kind = k, .count = 1 + static_cast<std::uint32_t>(i) * 7};
        }
    }
    return grid;
}

// Expected output of a match: the result kind, with the recipe's yield as its count.
Slot result(ItemKind kind, std::uint32_t count) { return Item{.kind = kind, .count = count}; }

}  // namespace

// Each row is tried three ways. In a 3x3 grid it goes in the bottom-right corner with each of
// three wildcard offsets, and mirrored in the top-left corner. Patterns that fit 2x2 are also
// placed bottom-left in a 2x2 grid.
TEST(Recipes, EveryRecipeMatchesItsPatternAndItsMirror) {
    // The table's length is fixed here, so a row added to or dropped from the table is noticed.
    ASSERT_EQ(std::size(RECIPES), 54u);
    for (const RecipeRow& r : RECIPES) {
        SCOPED_TRACE(r.name);
        // Height and width come from the pattern. Stick is 2 x 1, so in 3x3 it goes at top 1, left
        // 2.
        const int h = static_cast<int>(r.pattern.size()), w = static_cast<int>(r.pattern[0].size());
        for (int pick = 0; pick < 3; ++pick) {
            EXPECT_EQ(items::check_recipe(lay(r.pattern, 3, 3 - h, 3 - w, pick), 3), result(r.result, r.count));
            EXPECT_EQ(items::check_recipe(lay(r.pattern, 3, 0, 0, pick, true), 3), result(r.result, r.count));
        }
        if (h <= 2 && w <= 2) {
            EXPECT_EQ(items::check_recipe(lay(r.pattern, 2, 2 - h, 0), 2), result(r.result, r.count));
        }
    }
}

// Hand-made grids in row-major order, each with the one result it must give, or none.
TEST(Recipes, GridCases) {
    const Slot none;
    auto it = [](ItemKind k) -> Slot { return Item{.kind = k, .count = 1}; };
    struct Case {
        const char* what;
        int n;
        std::vector<Slot> grid;
        Slot want;
    };
    // A log and a stick in opposite corners form a 3x3 box that matches nothing, so matching works
    // on the box of all filled slots, not on any sub-area. A list shorter than n*n, and n = 4,
    // must both give none.
    const Case cases[] = {
        {"log in a corner of 2x2", 2, {none, none, none, it(5)}, result(OAK, 4)},
        {"log in the middle of 3x3", 3, {none, none, none, none, it(5), none, none, none, none}, result(OAK, 4)},
        {"mixed planks square", 2, {it(OAK), it(BIRCH), it(PINE), it(PINE)}, result(9, 1)},
        {"planks stacked", 2, {none, it(OAK), none, it(BIRCH)}, result(items::STICK, 4)},
        {"planks side by side", 2, {it(OAK), it(OAK), none, none}, none},
        {"mirrored axe", 3, {it(OAK), it(OAK), none, it(items::STICK), it(OAK), none, it(items::STICK), none, none},
         result(items::WOODEN_AXE, 1)},
        {"ring of mixed stone", 3,
         {it(STONE_BLOCK), it(COBBLE), it(MOSSY), it(MOSSY), none, it(COBBLE), it(COBBLE), it(STONE_BLOCK), it(COBBLE)},
         result(25, 1)},
        {"ring with sandstone", 3,
         {it(STONE_BLOCK), it(COBBLE), it(MOSSY), it(MOSSY), none, it(31), it(COBBLE), it(STONE_BLOCK), it(COBBLE)},
         none},
        {"stray item widens the box", 3, {it(5), none, none, none, none, none, none, none, it(items::STICK)}, none},
        {"counts do not matter", 2, {Item{.kind = items::LEATHER, .count = 64}, it(items::STRING), none, none},
         result(items::BOOK, 1)},
        {"kind 0 counts as empty", 2, {Item{.kind = 0, .count = 5}, it(5), none, none}, result(OAK, 4)},
        {"empty grid", 3, std::vector<Slot>(9), none},
        {"ring needs its hole", 3,
         {it(COBBLE), it(COBBLE), it(COBBLE), it(COBBLE), it(COBBLE), it(COBBLE), it(COBBLE), it(COBBLE), it(COBBLE)},
         none},
        {"too short a list", 3, std::vector<Slot>(8, it(5)), none},
        {"a sword's top two rows in 2x2 are only sticks", 2, {it(OAK), none, it(OAK), none}, result(items::STICK, 4)},
        {"unknown size", 4, std::vector<Slot>(16), none},
    };
    // The case's description is printed on failure, since one loop runs every case.
    for (const Case& c : cases) EXPECT_EQ(items::check_recipe(c.grid, c.n), c.want) << c.what;
}

// recipe_book() must return 22 entries. The icon and text of the first, the seventeenth and the
// last are pinned.
TEST(Recipes, RecipeBook) {
    const auto book = items::recipe_book();
    ASSERT_EQ(book.size(), 22u);
    EXPECT_EQ(book[0].icon, 8);
    EXPECT_EQ(book[0].text, "1 log  ->  4 planks");
    EXPECT_EQ(book[16].icon, items::IRON_HELM);
    EXPECT_EQ(book[16].text, "armor: helm 5, breastplate 8, greaves 7, boots 4");
    EXPECT_EQ(book[21].icon, items::LEATHER_VEST);
    EXPECT_EQ(book[21].text, "leather, gold, iron or diamond; shaped like the piece");
}
