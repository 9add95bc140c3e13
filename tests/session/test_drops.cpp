/*
 * Tests how a survival session handles dropped item stacks and experience orbs: merging on spawn,
 * pickup delay and reach, partial pickup into a full inventory, expiry, buoyancy, orb collection,
 * Renewal mending and level-up feedback. Each test builds a Floor, which generates the chunks
 * around the player and carves a flat stone room at height 70. It then spawns drops or orbs and
 * advances the world with tick_world in fixed 0.05 s steps. Results are read back from the
 * session's drops, orbs, inventory slots, sound events, chat lines and player experience.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "enchant.hpp"
#include "session.hpp"
#include "xp.hpp"

namespace qm {
namespace {

// Fixed world step used by run; a run of 0.2 s is four ticks and 0.9 s is eighteen.
constexpr float DT = 0.05f;
// Item kind used as the stackable item throughout; only its equality with the kinds in slots and
// drops is relied on.
constexpr ItemKind DIRT = 2;

// A survival player standing on a stone floor at height 70, with open air above it.
struct Floor {
    // A fixed seed and survival mode give every test the same starting world.
    Session s = Session::start(WorldData::make_new("Drops", "survival", 4242), false, "");
    Vec3 feet;

    Floor() {
        // Chunks within one of the player's starting position are generated before any block is
        // set, so the set calls below land in generated chunks.
        for (const ChunkPos c : s.world.wanted_chunks(s.player.pos, 1)) s.world.generate_chunk(c.x, c.z);
        const BlockPos f{floor_i32(s.player.pos.x), 70, floor_i32(s.player.pos.z)};
        // The 17 by 17 slab reaches 8 blocks each way from the feet, which covers every drop and
        // orb position the tests use, including the diagonal orb at 7, 7.
        for (int dx = -8; dx <= 8; ++dx)
            for (int dz = -8; dz <= 8; ++dz) {
                s.world.set({f.x + dx, f.y - 1, f.z + dz}, Block::Stone);
                // Six air layers from 70 up clear whatever terrain the seed produced, so items and
                // orbs can only come to rest on the stone at 69.
                for (int dy = 0; dy < 6; ++dy) s.world.set({f.x + dx, f.y + dy, f.z + dz}, Block::Air);
            }
        // Centre of the block column, on top of the stone layer.
        feet = {f.x + 0.5f, 70.0f, f.z + 0.5f};
        s.player.pos = feet;
        s.loading = false;
        s.needs_snap = false;
    }

    Vec3 at(float dx, float dy, float dz) const { return {feet.x + dx, feet.y + dy, feet.z + dz}; }

    void run(float seconds) {
        // The 1e-4 margin stops float drift in t from adding one extra tick when t lands just
        // under seconds; run(0.2f) gives exactly four ticks.
        for (float t = 0; t < seconds - 1e-4f; t += DT) s.tick_world(DT);
    }

    std::uint32_t count_of(ItemKind kind) const {
        // Sums counts over the main inventory slots only, skipping empty ones; armour and offhand
        // are not counted.
        std::uint32_t n = 0;
        for (const Slot& slot : s.inventory.slots)
            if (slot && slot->kind == kind) n += slot->count;
        return n;
    }

    // Counts sound events of one kind since the session began or since the test last cleared
    // sounds.
    std::size_t sounds_of(Sfx sfx) const {
        return static_cast<std::size_t>(
            std::count_if(s.sounds.begin(), s.sounds.end(), [&](const SoundEvent& e) { return e.sfx == sfx; }));
    }
};

TEST(Drops, StacksMergeOnlyWhenAddedCloseEqualAndWithinTheLimit) {
    Floor f;
    // The first stack sits 4 blocks from the feet, past the reach that pulls items to the player,
    // so nothing is collected while spawning.
    const Vec3 p = f.at(4, 0, 0);
    f.s.spawn_item({DIRT, 60}, p, {}, 0);
    f.s.spawn_item({DIRT, 10}, f.at(4.5f, 0, 0), {}, 0);  // 70 would pass the stack limit
    ASSERT_EQ(f.s.drops.size(), 2u);
    // The incoming 4 is 0.5 from the 60 and 0 from the 10, yet the result shows it joined
    // drops[0]: 60 + 4 = 64, the stack limit.
    f.s.spawn_item({DIRT, 4}, f.at(4.5f, 0, 0), {1, 2, 3}, 2);
    ASSERT_EQ(f.s.drops.size(), 2u);
    EXPECT_EQ(f.s.drops[0].item.count, 64u);
    EXPECT_EQ(f.s.drops[0].vel, Vec3{});  // the receiving stack keeps its motion and delay
    EXPECT_EQ(f.s.drops[0].pickup_delay, 0.0f);
    // Merging therefore reaches at least 0.5 but not 0.9.
    f.s.spawn_item({DIRT, 1}, f.at(5.4f, 0, 0), {}, 0);  // 0.9 from the 10, too far
    EXPECT_EQ(f.s.drops.size(), 3u);

    f.s.drops.clear();
    // Two iron swords at the same point stay separate drops.
    f.s.spawn_item({items::IRON_SWORD, 1}, p, {}, 0);
    f.s.spawn_item({items::IRON_SWORD, 1}, p, {}, 0);
    EXPECT_EQ(f.s.drops.size(), 2u);

    f.s.drops.clear();
    Item labelled{DIRT, 1};
    labelled.label = 7;
    // The two labelled stacks merge with each other across the plain one spawned between them,
    // while label 7 keeps the plain dirt apart.
    f.s.spawn_item(labelled, p, {}, 0);
    f.s.spawn_item({DIRT, 1}, p, {}, 0);
    f.s.spawn_item(labelled, p, {}, 0);
    ASSERT_EQ(f.s.drops.size(), 2u);
    EXPECT_EQ(f.s.drops[0].item.count, 2u);

    f.s.drops.clear();
    // Enchanted books at the same point likewise stay separate.
    f.s.spawn_item({items::ENCHANTED_BOOK, 1}, p, {}, 0);
    f.s.spawn_item({items::ENCHANTED_BOOK, 1}, p, {}, 0);
    EXPECT_EQ(f.s.drops.size(), 2u);
}

TEST(Drops, PickedUpAfterTheDelayWithOneSound) {
    Floor f;
    // Both stacks wait a 1.0 s pickup delay and sit within reach of the feet.
    f.s.spawn_item({DIRT, 3}, f.at(0, 0, 0), {}, 1.0f);
    f.s.spawn_item({items::STICK, 2}, f.at(0.2f, 0, 0), {}, 1.0f);
    // Eighteen ticks, still below the delay.
    f.run(0.9f);
    EXPECT_EQ(f.s.drops.size(), 2u);
    EXPECT_EQ(f.count_of(DIRT), 0u);
    // Two more ticks pass the delay; both stacks are taken in the same tick, which yields a single
    // Pickup sound.
    f.run(0.2f);
    EXPECT_TRUE(f.s.drops.empty());
    EXPECT_EQ(f.count_of(DIRT), 3u);
    EXPECT_EQ(f.count_of(items::STICK), 2u);
    EXPECT_EQ(f.sounds_of(Sfx::Pickup), 1u);
}

TEST(Drops, ItemsWithinThreeBlocksFlyToThePlayer) {
    Floor f;
    // 2.5 blocks away is inside the three-block reach, so the drop is pulled in and taken within a
    // second.
    f.s.spawn_item({DIRT, 1}, f.at(2.5f, 0, 0), {}, 0);
    f.run(1.0f);
    EXPECT_TRUE(f.s.drops.empty());
    EXPECT_EQ(f.count_of(DIRT), 1u);

    f.s.spawn_item({DIRT, 1}, f.at(4.0f, 0, 0), {}, 0);  // out of reach: lies on the floor
    f.run(1.0f);
    ASSERT_EQ(f.s.drops.size(), 1u);
    // The drop at 4 blocks stays put, resting on the stone top at 70 with no vertical speed.
    EXPECT_FLOAT_EQ(f.s.drops[0].pos.y, 70.0f);
    EXPECT_EQ(f.s.drops[0].vel.y, 0.0f);
}

TEST(Drops, AFullInventoryTakesWhatFits) {
    Floor f;
    // Every main slot holds a full stick stack, so no dirt can go anywhere.
    for (Slot& slot : f.s.inventory.slots) slot = Item{items::STICK, 64};
    f.s.spawn_item({DIRT, 20}, f.feet, {}, 0);
    f.run(0.2f);
    ASSERT_EQ(f.s.drops.size(), 1u);
    // Nothing fits: the drop keeps its whole count and no Pickup sound plays.
    EXPECT_EQ(f.s.drops[0].item.count, 20u);
    EXPECT_EQ(f.sounds_of(Sfx::Pickup), 0u);

    // A 59 dirt stack leaves room for 5 of the 20, so 15 stay on the ground and the slot reaches
    // 64.
    f.s.inventory.slots[5] = Item{DIRT, 59};
    f.run(0.1f);
    ASSERT_EQ(f.s.drops.size(), 1u);
    EXPECT_EQ(f.s.drops[0].item.count, 15u);
    EXPECT_EQ(f.count_of(DIRT), 64u);
    EXPECT_EQ(f.sounds_of(Sfx::Pickup), 1u);
}

TEST(Drops, GivenItemsWaitTheirDelayEvenAtTheFeet) {
    Floor f;
    for (Slot& slot : f.s.inventory.slots) slot = Item{items::STICK, 64};
    // With no room, give turns the stack into a drop carrying a 1.5 s pickup delay.
    f.s.give({DIRT, 5});
    ASSERT_EQ(f.s.drops.size(), 1u);
    EXPECT_FLOAT_EQ(f.s.drops[0].pickup_delay, 1.5f);
    // Freeing a slot and moving the drop onto the feet with no motion leaves the delay as the only
    // thing holding it back.
    f.s.inventory.slots[0].reset();
    f.s.drops[0].pos = f.feet;
    f.s.drops[0].vel = {};
    // 1.4 s is short of 1.5 s; the next 0.2 s passes it.
    f.run(1.4f);
    EXPECT_EQ(f.s.drops.size(), 1u);
    f.run(0.2f);
    EXPECT_TRUE(f.s.drops.empty());
    EXPECT_EQ(f.count_of(DIRT), 5u);
}

TEST(Drops, DeadOrSpectatingPlayersCollectNothing) {
    for (const bool spectator : {false, true}) {
        Floor f;
        if (spectator) {
            // Spectator mode is set together with creative here; the other case kills the player
            // instead.
            f.s.player.spectator = f.s.player.creative = true;
        } else {
            f.s.player.health = 0;
        }
        f.s.spawn_item({DIRT, 1}, f.feet, {}, 0);
        // This drop is within reach, and its unchanged x later shows it was not pulled toward the
        // player.
        f.s.spawn_item({DIRT, 1}, f.at(2, 0, 0), {}, 0);
        // Orbs are neither collected nor turned into experience for either player.
        f.s.spawn_xp(f.at(0, 0.5f, 0), 7);
        f.run(1.0f);
        EXPECT_EQ(f.s.drops.size(), 2u) << spectator;
        EXPECT_FLOAT_EQ(f.s.drops[1].pos.x, f.feet.x + 2) << spectator;
        EXPECT_FALSE(f.s.orbs.empty()) << spectator;
        EXPECT_EQ(f.s.player.xp, 0u) << spectator;
    }
}

TEST(Drops, ExpiryFallingOutAndBuriedItems) {
    Floor f;
    f.s.spawn_item({DIRT, 1}, f.at(5, 0, 0), {}, 0);
    // 299.97 plus one 0.05 s tick is past 300, and the drop vanishes in that tick.
    f.s.drops[0].age = 299.97f;
    // A stack far below the world floor is removed in the same tick.
    f.s.spawn_item({items::STICK, 1}, {f.feet.x - 5, -20.5f, f.feet.z}, {}, 0);
    f.s.tick_world(DT);
    EXPECT_TRUE(f.s.drops.empty());

    // An item inside a solid block rises out of it.
    const BlockPos cell{floor_i32(f.feet.x) + 5, 70, floor_i32(f.feet.z)};
    f.s.world.set(cell, Block::Stone);
    // The drop starts 0.2 inside the stone cell with a 5 s pickup delay so the player cannot take
    // it; one tick lifts it above 70.3.
    f.s.spawn_item({DIRT, 1}, {cell.x + 0.5f, 70.2f, cell.z + 0.5f}, {}, 5);
    f.s.tick_world(DT);
    ASSERT_EQ(f.s.drops.size(), 1u);
    EXPECT_GT(f.s.drops[0].pos.y, 70.3f);
}

TEST(Drops, ItemsFloatUpInWater) {
    Floor f;
    const BlockPos cell{floor_i32(f.feet.x) + 5, 70, floor_i32(f.feet.z)};
    f.s.world.set(cell, Block::Water);
    // Same spot as the buried case but in water; after one tick it moves upward with positive
    // vertical speed.
    f.s.spawn_item({DIRT, 1}, {cell.x + 0.5f, 70.2f, cell.z + 0.5f}, {}, 5);
    f.s.tick_world(DT);
    ASSERT_EQ(f.s.drops.size(), 1u);
    EXPECT_GT(f.s.drops[0].vel.y, 0.0f);
    EXPECT_GT(f.s.drops[0].pos.y, 70.2f);
}

TEST(Orbs, FlyToThePlayerAndGiveTheirValue) {
    Floor f;
    // The orbs spawned for 17 points may be several, but their values must add up to exactly 17.
    f.s.spawn_xp(f.at(3, 0.5f, 0), 17);
    ASSERT_FALSE(f.s.orbs.empty());
    std::uint32_t sum = 0;
    for (const XpOrb& o : f.s.orbs) sum += o.value;
    EXPECT_EQ(sum, 17u);
    // Three seconds lets orbs 3 blocks away reach the player; collecting 17 points crosses from
    // level 0 to 1, giving one chime.
    f.run(3.0f);
    EXPECT_TRUE(f.s.orbs.empty());
    EXPECT_EQ(f.s.player.xp, 17u);
    EXPECT_GE(f.sounds_of(Sfx::Orb), 1u);
    EXPECT_EQ(f.sounds_of(Sfx::Chime), 1u);  // level 0 to 1

    // Too young an orb is not yet taken, even on top of the player.
    f.s.spawn_xp(f.at(0, 0.9f, 0), 3);
    // Only the first orb is kept and stopped; xp reaching 20 afterwards shows that orb carried all
    // 3 points.
    f.s.orbs.resize(1);
    f.s.orbs[0].vel = {};
    // One tick is not enough age for pickup even at the player's position; the following second
    // is.
    f.s.tick_world(DT);
    EXPECT_EQ(f.s.orbs.size(), 1u);
    f.run(1.0f);
    EXPECT_TRUE(f.s.orbs.empty());
    EXPECT_EQ(f.s.player.xp, 20u);

    // Far orbs fall and settle on the floor.
    f.s.spawn_xp(f.at(7, 1.5f, 7), 1);
    f.s.orbs[0].vel = {};
    f.run(2.0f);
    ASSERT_EQ(f.s.orbs.size(), 1u);
    EXPECT_FLOAT_EQ(f.s.orbs[0].pos.y, 70.0f);
}

TEST(Orbs, CollectedPointsMendRenewalGearFirst) {
    Floor f;
    Item pick{items::IRON_PICKAXE, 1};
    pick.damage = 4;
    pick.enchants = enchant::pack({{Enchant::Renewal, 1}});
    f.s.inventory.slots[0] = pick;
    f.s.spawn_xp(f.at(0, 0.9f, 0), 5);
    // Two of the 5 points mend the 4 wear, so 3 reach the player's experience.
    f.run(0.5f);
    EXPECT_EQ(f.s.inventory.slots[0]->damage, 0);
    EXPECT_EQ(f.s.player.xp, 3u);

    // All points spent on mending: no orb sound.
    f.s.inventory.slots[0]->damage = 100;
    f.s.sounds.clear();
    f.s.spawn_xp(f.at(0, 0.9f, 0), 5);
    f.run(0.5f);
    EXPECT_EQ(f.s.inventory.slots[0]->damage, 90);
    EXPECT_EQ(f.s.player.xp, 3u);
    EXPECT_EQ(f.sounds_of(Sfx::Orb), 0u);
}

TEST(Experience, GainXpLevelsChimeAndLines) {
    Floor f;
    f.s.chat.clear();
    // 7 points stay inside level 0: one orb sound, no chime.
    f.s.gain_xp(7);
    EXPECT_EQ(xp::level_of(f.s.player.xp).level, 0u);
    EXPECT_EQ(f.sounds_of(Sfx::Orb), 1u);
    EXPECT_EQ(f.sounds_of(Sfx::Chime), 0u);

    // One point short of level 5; the single point completes it and posts a gold line.
    f.s.player.xp = static_cast<std::uint32_t>(xp::points_for_level(5)) - 1;
    f.s.gain_xp(1);
    ASSERT_FALSE(f.s.chat.empty());
    EXPECT_EQ(f.s.chat.back().text, "You reached level 5!");
    EXPECT_EQ(f.s.chat.back().colour, colours::GOLD);

    // Level 5 to 12 in one call: one chime, no line (12 is no multiple of 5), and "seasoned".
    f.s.chat.clear();
    f.s.sounds.clear();
    // Gains exactly the points between the current total and the start of level 12.
    f.s.gain_xp(static_cast<std::uint32_t>(xp::points_for_level(12) - f.s.player.xp));
    EXPECT_EQ(xp::level_of(f.s.player.xp).level, 12u);
    EXPECT_EQ(std::count_if(f.s.sounds.begin(), f.s.sounds.end(),
                            [](const SoundEvent& e) { return e.sfx == Sfx::Chime && e.volume == 0.45f; }),
              1);
    EXPECT_TRUE(std::none_of(f.s.chat.begin(), f.s.chat.end(),
                             [](const ChatLine& l) { return l.text.starts_with("You reached"); }));
    EXPECT_NE(std::find(f.s.advancements.begin(), f.s.advancements.end(), "seasoned"), f.s.advancements.end());

    // Adding 100 to a total 15 below the 32-bit maximum saturates at the maximum instead of
    // wrapping.
    f.s.player.xp = 0xFFFFFFF0u;
    f.s.gain_xp(100);
    EXPECT_EQ(f.s.player.xp, 0xFFFFFFFFu);
}

TEST(Experience, SmeltingRates) {
    Floor f;
    // Ten coal smelted yield 1 point.
    f.s.smelt_xp(items::COAL, 10);
    EXPECT_EQ(f.s.player.xp, 1u);

    int thirds = 0;
    // Three iron ingots give 2 or 3 points; over 400 draws the extra point must appear more than
    // 10 and fewer than 80 times.
    for (int i = 0; i < 400; ++i) {
        f.s.player.xp = 0;
        f.s.smelt_xp(items::IRON_INGOT, 3);
        ASSERT_TRUE(f.s.player.xp == 2 || f.s.player.xp == 3);
        thirds += f.s.player.xp == 3;
    }
    EXPECT_GT(thirds, 10);
    EXPECT_LT(thirds, 80);

    // Kinds without experience and creative players draw nothing and gain nothing.
    f.s.player.xp = 0;
    // The rng state is recorded so the test can show neither call below draws from it.
    const std::uint64_t rng = f.s.rng;
    f.s.smelt_xp(items::STICK, 64);
    f.s.player.creative = true;
    f.s.smelt_xp(items::DIAMOND, 5);
    EXPECT_EQ(f.s.player.xp, 0u);
    EXPECT_EQ(f.s.rng, rng);
}

TEST(Experience, RenewalRepairTakesTwoWearPerPoint) {
    Floor f;
    Item pick{items::IRON_PICKAXE, 1};
    pick.enchants = enchant::pack({{Enchant::Renewal, 1}});
    struct Case {
        std::uint16_t wear;
        std::uint32_t points;
        std::uint16_t wear_after;
        std::uint32_t left;
    };
    // Each case is wear before, points offered, wear after and points returned: 7 wear takes 4
    // points at 2 wear each and returns 1; 30 wear takes all 5 and drops to 20; no wear returns
    // all 5; 3 wear with 1 point leaves 1.
    for (const Case c : {Case{7, 5, 0, 1}, Case{30, 5, 20, 0}, Case{0, 5, 0, 5}, Case{3, 1, 1, 0}}) {
        pick.damage = c.wear;
        f.s.inventory.slots[f.s.inventory.selected] = pick;
        EXPECT_EQ(f.s.renewal_repair(c.points), c.left) << c.wear;
        EXPECT_EQ(f.s.inventory.held()->damage, c.wear_after) << c.wear;
    }

    // Held item, then offhand, then armour; gear without Renewal is skipped.
    Item plain = pick;
    plain.enchants = 0;
    plain.damage = 10;
    f.s.inventory.held() = plain;
    Item boots{items::IRON_BOOTS, 1};
    boots.enchants = pick.enchants;
    boots.damage = 6;
    f.s.inventory.armor[3] = boots;
    pick.damage = 4;
    f.s.inventory.offhand = pick;
    // The offhand at 4 wear uses 2 of the 4 points, and the remaining 2 mend the boots from 6 to
    // 2, returning nothing.
    EXPECT_EQ(f.s.renewal_repair(4), 0u);
    EXPECT_EQ(f.s.inventory.held()->damage, 10);
    EXPECT_EQ(f.s.inventory.offhand->damage, 0);
    EXPECT_EQ(f.s.inventory.armor[3]->damage, 2);
}

}  // namespace
}  // namespace qm
