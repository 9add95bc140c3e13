/*
 * Exercises the session's stations through its own methods: enchanting-table shelf power and
 * offers, spending levels, anvil results, refusals, wear and breaking, and the forge bench. It
 * also covers advancement unlocks and the periodic place-and-progress scan. Station builds a
 * survival or creative session with a cleared 7 x 3 x 7 room, so only the blocks a test places are
 * seen. level sets experience from xp::points_for_level plus a partial bar. rng_state chooses an
 * rng state so the anvil's next wear draw falls on a wanted side of 0.12. Each test checks slots,
 * cursor, experience, seed, sounds and chat after the calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "enchant.hpp"
#include "session.hpp"
#include "xp.hpp"

namespace qm {
namespace {

// Linear search of the session's unlocked advancement ids for an exact match.
bool unlocked(const Session& s, std::string_view id) {
    return std::find(s.advancements.begin(), s.advancements.end(), id) != s.advancements.end();
}

// A survival session with the player's chunk loaded and an open 7 x 3 x 7 room at the
// station's cell, so shelf counts see only the blocks a test puts there.
struct Station {
    Session s;
    BlockPos at;

    // The second and third arguments to Session::start are false and an empty string. Chat and
    // sounds are cleared after setup, so tests see only the lines and sounds their own calls
    // produce.
    explicit Station(std::string_view mode = "survival")
        : s(Session::start(WorldData::make_new("Stations", mode, 99), false, "")) {
        // One chunk, with the station at its middle.
        const ChunkPos c = chunk_of({floor_i32(s.player.pos.x), 0, floor_i32(s.player.pos.z)});
        s.world.generate_chunk(c.x, c.z);
        // The station sits at the chunk's middle column at height 70. For chunk x = 2, for
        // example, at.x = 2 * 16 + 8 = 40.
        at = {c.x * 16 + 8, 70, c.z * 16 + 8};
        // Clears offsets -3..3 in x and z and 0..2 in height around the station, 147 cells in all,
        // including the station's own cell.
        for (int dx = -3; dx <= 3; ++dx)
            for (int dz = -3; dz <= 3; ++dz)
                for (int dy = 0; dy < 3; ++dy) s.world.set({at.x + dx, at.y + dy, at.z + dz}, Block::Air);
        s.chat.clear();
        s.sounds.clear();
    }

    // Offsets are relative to the station cell, so put(b, 0, 0, 0) replaces the station block
    // itself.
    void put(Block b, int dx, int dy, int dz) { s.world.set({at.x + dx, at.y + dy, at.z + dz}, b); }
    // Sets the total experience to the points needed to reach level n plus `progress` points into
    // the bar of that level.
    void level(std::uint32_t n, std::uint32_t progress = 0) {
        s.player.xp = static_cast<std::uint32_t>(xp::points_for_level(n)) + progress;
    }
};

// A random state whose next draw is below (or not below) the anvil's wear chance.
std::uint64_t rng_state(bool wears) {
    // Steps through multiples of the constant and draws from a copy, so the returned state is the
    // one before the draw. take_anvil's first draw from it then lands below 0.12 exactly when
    // `wears` is true. The loop has no bound and ends only when a matching state is found.
    for (std::uint64_t i = 1;; ++i) {
        const std::uint64_t st = i * 0x9E3779B97F4A7C15ULL;
        std::uint64_t probe = st;
        if ((entities::rng_f32(probe) < 0.12f) == wears) return st;
    }
}

TEST(Stations, ShelvesOnTheRing) {
    Station t;
    EXPECT_EQ(t.s.table_power(t.at), 0u);
    // Fifteen shelves one block too far count for nothing.
    int placed = 0;
    // Fills the first 15 cells on the border at distance 3, all at the table's height. Power stays
    // 0, so shelves at that distance are not counted.
    for (int dx = -3; dx <= 3 && placed < 15; ++dx)
        for (int dz = -3; dz <= 3 && placed < 15; ++dz)
            if (std::abs(dx) == 3 || std::abs(dz) == 3) {
                t.put(Block::Bookshelf, dx, 0, dz);
                ++placed;
            }
    EXPECT_EQ(t.s.table_power(t.at), 0u);

    // The ring at the table's height and one above; two above does not count, and at most 15 do.
    t.put(Block::Bookshelf, 2, 0, 0);
    t.put(Block::Bookshelf, -2, 1, 2);
    t.put(Block::Bookshelf, 1, 0, 1);  // inside the ring
    t.put(Block::Bookshelf, 2, 2, 2);
    EXPECT_EQ(t.s.table_power(t.at), 2u);
    // The ring at distance 2 has 16 cells per layer, so two layers hold 32 shelves. The power is
    // capped at 15.
    for (int dy = 0; dy <= 1; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            for (int dz = -2; dz <= 2; ++dz)
                if (std::abs(dx) == 2 || std::abs(dz) == 2) t.put(Block::Bookshelf, dx, dy, dz);
    EXPECT_EQ(t.s.table_power(t.at), 15u);

    // Unloaded or out of height: nothing.
    EXPECT_EQ(t.s.table_power({100000, 70, 100000}), 0u);
    EXPECT_EQ(t.s.table_power({t.at.x, 127, t.at.z}), 0u);
}

TEST(Stations, SpendingLevelsKeepsTheBarFraction) {
    Station t;
    // Level 30 with 64 of its 128 points gives a bar half full.
    t.level(30, 64);  // half of level 30's 128 points
    t.s.spend_levels(3);
    // Spending 3 levels leaves level 27 with the same half bar, which is 55 of its 110 points.
    EXPECT_EQ(t.s.player.xp, xp::points_for_level(27) + 55);  // half of 110
    t.level(2, 5);
    // Spending 7 of only 2 levels leaves level 0. The 5/14 fraction becomes 5 * 8 / 14 = 2 points
    // in integer arithmetic.
    t.s.spend_levels(7);
    EXPECT_EQ(t.s.player.xp, 5u * 8 / 14);  // level 0, 5/14 of its 8 points
}

TEST(Stations, EnchantingOffers) {
    Station t;
    // The offers are computed for power 0, since the room has no shelves, and for the session's
    // current seed. They should match what take_offer uses at this station.
    const auto offers = enchant::table_offers(items::WOODEN_SWORD, 0, t.s.enchant_seed);
    ASSERT_TRUE(offers[2]);
    ASSERT_EQ(offers[2]->lumen, 3u);
    const std::uint64_t seed = t.s.enchant_seed;

    // Two shards are not enough for the third offer.
    t.s.craft_grid[0] = Item{items::WOODEN_SWORD, 1};
    t.s.craft_grid[1] = Item{items::LUMEN_SHARD, 2};
    t.level(30, 64);
    // With 2 shards against a cost of 3, nothing is enchanted and the seed does not advance.
    t.s.take_offer(t.at, 2);
    EXPECT_EQ(t.s.craft_grid[0]->enchants, 0u);
    EXPECT_EQ(t.s.enchant_seed, seed);

    t.s.craft_grid[1]->count = 3;
    // With exactly 3 shards, the offer goes through and the shard slot is emptied.
    t.s.take_offer(t.at, 2);
    Item expected{items::WOODEN_SWORD, 1};
    enchant::enchant_with(expected, offers[2]->enchants);
    EXPECT_EQ(t.s.craft_grid[0], expected);
    EXPECT_FALSE(t.s.craft_grid[1]);
    // The offer costs 3 levels, so experience drops from 30 and a half bar to 27 and a half bar,
    // as in the level-spending test.
    EXPECT_EQ(t.s.player.xp, xp::points_for_level(27) + 55);
    // A taken offer advances the seed by one multiply-add step, so the next offers differ.
    EXPECT_EQ(t.s.enchant_seed, seed * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL);
    ASSERT_FALSE(t.s.sounds.empty());
    EXPECT_EQ(t.s.sounds.front().sfx, Sfx::Chime);
    EXPECT_EQ(t.s.sounds.front().volume, 0.5f);
    EXPECT_TRUE(unlocked(t.s, "spellbound"));

    // No offers for an enchanted item, for two books, or for an index past the third.
    const std::uint64_t after = t.s.enchant_seed;
    t.s.craft_grid[1] = Item{items::LUMEN_SHARD, 64};
    t.s.take_offer(t.at, 0);
    t.s.craft_grid[0] = Item{items::BOOK, 2};
    t.s.take_offer(t.at, 0);
    t.s.take_offer(t.at, 3);
    EXPECT_EQ(t.s.enchant_seed, after);
    EXPECT_EQ(t.s.craft_grid[1]->count, 64u);

    // Too few levels for the offer's cost: nothing.
    t.s.craft_grid[0] = Item{items::BOOK, 1};
    // At level 0, even the first offer's cost cannot be paid, so the book stays unenchanted.
    t.level(0);
    t.s.take_offer(t.at, 0);
    EXPECT_EQ(t.s.craft_grid[0]->kind, items::BOOK);
}

// In creative mode, no shards are placed and no experience is spent, yet the book still becomes an
// enchanted book and the seed still advances.
TEST(Stations, CreativeEnchantingNeedsOnlyTheItem) {
    Station t("creative");
    t.s.craft_grid[0] = Item{items::BOOK, 1};
    const std::uint64_t seed = t.s.enchant_seed;
    t.s.take_offer(t.at, 1);
    EXPECT_EQ(t.s.craft_grid[0]->kind, items::ENCHANTED_BOOK);
    EXPECT_NE(t.s.craft_grid[0]->enchants, 0u);
    EXPECT_EQ(t.s.player.xp, 0u);
    EXPECT_NE(t.s.enchant_seed, seed);
}

TEST(Stations, AnvilResults) {
    Station t;
    Item sword{items::IRON_SWORD, 1};
    sword.work = 5;
    t.s.craft_grid[0] = sword;
    // A lone item with no name typed gives no result.
    EXPECT_FALSE(t.s.anvil_result());

    // A rename alone costs one level whatever the work, and marks the label.
    t.s.anvil_name = "  Edge  ";
    // The typed name has spaces at both ends. The result still only carries the rename marker as
    // its label, and the work count stays 5.
    auto r = t.s.anvil_result();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cost, 1u);
    EXPECT_EQ(r->right_used, 0u);
    EXPECT_EQ(r->item.label, Session::RENAME_MARKER);
    EXPECT_EQ(r->item.work, 5);

    // The kind's own name or the current custom name ask for no rename.
    t.s.anvil_name = "Iron Sword";
    EXPECT_FALSE(t.s.anvil_result());
    t.s.craft_grid[0]->label = items::new_label("Edge");
    t.s.anvil_name = "Edge ";
    EXPECT_FALSE(t.s.anvil_result());

    // A right item that does not combine gives nothing, rename or not.
    t.s.anvil_name = "Other";
    // A right item of kind 3 that does not combine with the sword cancels the whole result,
    // including the rename.
    t.s.craft_grid[1] = Item{3, 1};
    EXPECT_FALSE(t.s.anvil_result());

    // Combining: the combination's cost, plus one when renamed.
    Item left{items::IRON_SWORD, 1};
    left.damage = 100;
    Item book{items::ENCHANTED_BOOK, 1};
    enchant::apply(book, Enchant::Sturdy, 2);
    t.s.craft_grid[0] = left;
    t.s.craft_grid[1] = book;
    // This is the reference combination the session's result is compared with, built from the same
    // two stacks.
    const auto plain = enchant::anvil_combine(left, book, 1);
    ASSERT_TRUE(plain);
    t.s.anvil_name = "";
    // With no name typed, the session's result is exactly the combination.
    EXPECT_EQ(t.s.anvil_result(), plain);
    t.s.anvil_name = "Named";
    r = t.s.anvil_result();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cost, plain->cost + 1);
    EXPECT_EQ(r->item.label, Session::RENAME_MARKER);
    EXPECT_EQ(r->item.enchants, plain->item.enchants);
}

TEST(Stations, AnvilRefusals) {
    struct Case {
        std::uint32_t level;
        bool creative;
        std::uint32_t cost;
        std::optional<std::string_view> refusal;
    };
    // 40 is refused as too expensive in survival even at level 100, while 39 at level 0 is refused
    // only for lack of levels. Creative is never refused, even at a cost of 1000. Level 4 cannot
    // pay 5, and level 5 can.
    const Case cases[] = {
        {100, false, 40, "Too Expensive!"}, {100, true, 40, std::nullopt},  {100, true, 1000, std::nullopt},
        {4, false, 5, "Not enough levels"}, {5, false, 5, std::nullopt},    {0, true, 5, std::nullopt},
        {0, false, 39, "Not enough levels"},
    };
    // Experience is passed as the points for the case's level, and the level and cost are printed
    // with any failing case.
    for (const Case& c : cases)
        EXPECT_EQ(Session::anvil_blocked(static_cast<std::uint32_t>(xp::points_for_level(c.level)), c.creative, c.cost),
                  c.refusal)
            << c.level << " " << c.cost;
}

TEST(Stations, TakingFromTheAnvil) {
    Station t;
    t.put(Block::Anvil, 0, 0, 0);
    t.s.open_screen({ContainerScreen::Anvil, t.at.x, t.at.y, t.at.z});
    t.s.craft_grid[0] = Item{items::IRON_SWORD, 1};
    t.s.anvil_name = " Fang ";

    // Without the level, nothing.
    t.s.take_anvil(t.at);
    EXPECT_TRUE(t.s.craft_grid[0]);

    t.level(3);
    // A state whose draw is not below 0.12, so this take does not wear the anvil.
    t.s.rng = rng_state(false);
    t.s.sounds.clear();
    // After the take, the item moves to the pointer with its name trimmed to "Fang", the typed
    // name is cleared, one level is spent and a single hit sound plays.
    t.s.take_anvil(t.at);
    EXPECT_FALSE(t.s.craft_grid[0]);
    ASSERT_TRUE(t.s.cursor_stack);
    EXPECT_EQ(items::label(*t.s.cursor_stack), "Fang");
    EXPECT_EQ(t.s.anvil_name, "");
    EXPECT_EQ(t.s.player.xp, xp::points_for_level(2));
    EXPECT_EQ(t.s.world.get(t.at), Block::Anvil);
    ASSERT_EQ(t.s.sounds.size(), 1u);
    EXPECT_EQ(t.s.sounds[0].sfx, Sfx::Hit);

    // Nothing while the pointer carries a stack.
    t.s.craft_grid[0] = Item{items::IRON_AXE, 1};
    t.s.anvil_name = "Chop";
    // The pointer still holds "Fang", so the axe stays in the grid.
    t.s.take_anvil(t.at);
    EXPECT_TRUE(t.s.craft_grid[0]);

    // Wear: Anvil to Chipped Anvil, then to Damaged Anvil, with the use sound.
    t.s.cursor_stack.reset();
    // A state whose draw falls below 0.12, so this take wears the anvil one step.
    t.s.rng = rng_state(true);
    t.s.take_anvil(t.at);
    EXPECT_EQ(t.s.world.get(t.at), Block::ChippedAnvil);
    EXPECT_EQ(t.s.sounds.back().sfx, Sfx::Hit);
}

TEST(Stations, ADamagedAnvilBreaksAndHandsEverythingBack) {
    Station t;
    t.put(Block::DamagedAnvil, 0, 0, 0);
    t.s.open_screen({ContainerScreen::Anvil, t.at.x, t.at.y, t.at.z});
    Item left{items::IRON_SWORD, 1};
    left.damage = 50;
    t.s.craft_grid[0] = left;
    t.s.craft_grid[1] = Item{items::IRON_INGOT, 5};
    t.s.craft_grid[2] = Item{26, 4};  // a stray item in another slot
    // The result is computed before the take, so the expected returned ingots and item are known.
    const auto r = t.s.anvil_result();
    ASSERT_TRUE(r);
    t.level(30);
    // Level 30 covers the cost, and the wear draw is forced, which breaks an anvil that is already
    // damaged.
    t.s.rng = rng_state(true);
    t.s.sounds.clear();
    t.s.take_anvil(t.at);
    EXPECT_EQ(t.s.world.get(t.at), Block::Air);
    EXPECT_FALSE(t.s.container.open());
    EXPECT_FALSE(t.s.cursor_stack);
    ASSERT_FALSE(t.s.chat.empty());
    EXPECT_EQ(t.s.chat.back().text, "The anvil broke.");
    EXPECT_EQ(t.s.chat.back().colour, colours::FAILURE);
    EXPECT_EQ(t.s.sounds.back().sfx, Sfx::Break);
    EXPECT_EQ(t.s.sounds.back().volume, 0.9f);
    // Station slots first, the result last.
    EXPECT_EQ(t.s.inventory.slots[0], (Item{items::IRON_INGOT, 5 - r->right_used}));
    EXPECT_EQ(t.s.inventory.slots[1], (Item{26, 4}));
    EXPECT_EQ(t.s.inventory.slots[2], r->item);
}

TEST(Stations, CreativeAnvilIgnoresCostAndNeverWears) {
    Station t("creative");
    t.put(Block::DamagedAnvil, 0, 0, 0);
    t.s.craft_grid[0] = Item{items::IRON_SWORD, 1};
    t.s.anvil_name = "Free";
    t.s.rng = rng_state(true);
    // The rng is recorded so the test can show that no wear draw is taken in creative mode.
    const std::uint64_t rng = t.s.rng;
    t.s.take_anvil(t.at);
    EXPECT_TRUE(t.s.cursor_stack);
    EXPECT_EQ(t.s.world.get(t.at), Block::DamagedAnvil);
    EXPECT_EQ(t.s.rng, rng);
}

TEST(Stations, ForgeBench) {
    Station t;
    Item boots{items::DIAMOND_BOOTS, 1};
    boots.damage = 37;
    boots.work = 2;
    enchant::apply(boots, Enchant::Guard, 3);
    t.s.craft_grid[0] = boots;
    t.s.craft_grid[1] = Item{items::SUNFORGE_INGOT, 2};
    // Upgrades the boots to the sunforge kind and puts them on the pointer. Damage, work and
    // enchantments carry over unchanged, one of the two ingots is used, and no experience is
    // spent.
    t.s.take_forge();
    Item expected = boots;
    expected.kind = items::SUNFORGE_BOOTS;
    EXPECT_EQ(t.s.cursor_stack, expected);
    EXPECT_FALSE(t.s.craft_grid[0]);
    EXPECT_EQ(t.s.craft_grid[1], (Item{items::SUNFORGE_INGOT, 1}));
    // The forge sound, then the advancement's chime.
    ASSERT_EQ(t.s.sounds.size(), 2u);
    EXPECT_EQ(t.s.sounds[0].sfx, Sfx::Forge);
    EXPECT_EQ(t.s.sounds[0].volume, 0.6f);
    EXPECT_EQ(t.s.sounds[1].sfx, Sfx::Chime);
    EXPECT_TRUE(unlocked(t.s, "sunforged"));
    EXPECT_EQ(t.s.player.xp, 0u);

    // Refused: an iron pickaxe, no ingot, a full pointer.
    t.s.craft_grid[0] = Item{items::IRON_PICKAXE, 1};
    t.s.cursor_stack.reset();
    t.s.take_forge();
    EXPECT_FALSE(t.s.cursor_stack);
    t.s.craft_grid[0] = Item{items::DIAMOND_SWORD, 1};
    t.s.craft_grid[1] = Item{items::DIAMOND, 1};
    t.s.take_forge();
    EXPECT_FALSE(t.s.cursor_stack);
    t.s.craft_grid[1] = Item{items::SUNFORGE_INGOT, 1};
    t.s.cursor_stack = Item{3, 1};
    t.s.take_forge();
    EXPECT_EQ(t.s.craft_grid[0]->kind, items::DIAMOND_SWORD);
    t.s.cursor_stack.reset();
    t.s.take_forge();
    EXPECT_EQ(t.s.cursor_stack->kind, items::SUNFORGE_SWORD);
    EXPECT_FALSE(t.s.craft_grid[1]);
}

TEST(Advancements, ChallengesPostInGoldAndEveryUnlockQueuesAToast) {
    Station t;
    // diamond_edge posts its chat line in gold, as the test name's challenge case, while
    // spellbound uses the advancement colour. Each unlock adds one toast and one sound.
    t.s.unlock("diamond_edge");
    t.s.unlock("spellbound");
    ASSERT_EQ(t.s.chat.size(), 2u);
    EXPECT_EQ(t.s.chat[0].text, "Advancement unlocked: [Diamond Edge]");
    EXPECT_EQ(t.s.chat[0].colour, colours::GOLD);
    EXPECT_EQ(t.s.chat[1].colour, colours::ADVANCEMENT);
    ASSERT_EQ(t.s.toasts.size(), 2u);
    // The first toast pairs the value 9 with a second value above 1.6e9.
    EXPECT_EQ(t.s.toasts[0].first, 9u);
    EXPECT_GT(t.s.toasts[0].second, 1.6e9);
    EXPECT_EQ(t.s.sounds.size(), 2u);
    EXPECT_EQ(t.s.sounds[0].volume, 0.8f);
}

TEST(Advancements, PlaceAndProgressScan) {
    struct Case {
        const char* name;
        float dx, y, dz;
        bool flying = false;
        bool spectator = false;
        std::uint32_t mined = 0;
        int lava_dx = 99;  // lava beside the feet at this x offset, 99 for none
        std::vector<std::string_view> gets{};
        std::vector<std::string_view> not_gets{};
    };
    // The cases bound each check. Deep needs feet above 0 and no higher than 16. Summit holds at
    // 110 on foot but not when flying. Explorer needs more than 1000 from spawn, and (600, 800) is
    // exactly 1000 away. Excavator needs 500 mined, and hot_stuff needs lava within 2 and never
    // applies to a spectator.
    const Case cases[] = {
        {"feet at 0.5", 0, 0.5f, 0, false, false, 0, 99, {"deep"}, {}},
        {"feet at 16", 0, 16, 0, false, false, 0, 99, {"deep"}, {"summit"}},
        {"feet at 0", 0, 0, 0, false, false, 0, 99, {}, {"deep"}},
        {"feet at 16.5", 0, 16.5f, 0, false, false, 0, 99, {}, {"deep"}},
        {"summit on foot", 0, 110, 0, false, false, 0, 99, {"summit"}, {}},
        {"summit flying", 0, 120, 0, true, false, 0, 99, {}, {"summit"}},
        {"far away", 1000.5f, 70, 0, false, false, 0, 99, {"explorer"}, {}},
        {"just not far", 600, 70, 800, false, false, 0, 99, {}, {"explorer"}},
        {"500 mined", 0, 70, 0, false, false, 500, 99, {"excavator"}, {}},
        {"499 mined", 0, 70, 0, false, false, 499, 99, {}, {"excavator"}},
        {"lava two away", 0, 70, 0, false, false, 0, 2, {"hot_stuff"}, {}},
        {"lava three away", 0, 70, 0, false, false, 0, 3, {}, {"hot_stuff"}},
        {"spectator by lava", 0, 70, 0, true, true, 0, -2, {}, {"hot_stuff"}},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh station, so no advancement unlocked by an earlier case carries
        // over.
        Station t;
        const float x = static_cast<float>(t.at.x) + 0.5f, z = static_cast<float>(t.at.z) + 0.5f;
        t.s.spawn_point = {x, 70, z};
        t.s.player.pos = {x + c.dx, c.y, z + c.dz};
        t.s.player.flying = c.flying;
        t.s.player.spectator = c.spectator;
        // A spectator is made creative as well.
        t.s.player.creative = c.spectator;
        t.s.world.mined = c.mined;
        if (c.lava_dx != 99) t.put(Block::Lava, c.lava_dx, 1, 0);
        // A zero scan timer makes the next world tick run the scan at once.
        t.s.scan_timer = 0;
        t.s.tick_world(0.01f);
        for (std::string_view id : c.gets) EXPECT_TRUE(unlocked(t.s, id)) << c.name << ": " << id;
        for (std::string_view id : c.not_gets) EXPECT_FALSE(unlocked(t.s, id)) << c.name << ": " << id;
    }
}

}  // namespace
}  // namespace qm
