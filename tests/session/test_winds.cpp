/*
 * Drives Skyreach play through tick_world: lighter gravity, wind streams that blend the player's
 * velocity toward their wind, rising stream particles and void deaths. It then covers the Tempest
 * Warden boss, from when it awakens through pylon healing and its leash to the Sky Gate its fall
 * opens. Sky starts a survival session in the skyreach dimension, generates the chunks around the
 * arena and parks the player at (200.5, 90, 200.5). pylons clears the four pylon columns and
 * places fresh pylons. Tests read stream and wind values from skyreach's own functions and compare
 * them with what a tick does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "links.hpp"
#include "session.hpp"
#include "skyreach.hpp"

namespace qm {
namespace {

// Each world tick in these tests advances 0.05 s.
constexpr float DT = 0.05f;
// The four pylon columns sit at (plus or minus 18, plus or minus 18) around the arena centre.
constexpr std::array<std::array<std::int32_t, 2>, 4> PYLONS{{{18, 18}, {-18, 18}, {18, -18}, {-18, -18}}};

// A survival player in the Skyreach with the chunks around the arena generated.
struct Sky {
    Session s = make();

    static Session make() {
        WorldData d = WorldData::make_new("Sky", "survival", 31337);
        d.dim = "skyreach";
        Session s = Session::start(d, false, "");
        // Chunks -2..1 on each axis cover x and z from -32 to 31, which includes the centre and
        // every pylon column.
        for (std::int32_t cx = -2; cx <= 1; ++cx)
            for (std::int32_t cz = -2; cz <= 1; ++cz) s.world.generate_chunk(cx, cz);
        s.loading = false;
        s.needs_snap = false;
        s.player.pos = {200.5f, 90.0f, 200.5f};  // far from the arena
        s.player.flying = false;
        return s;
    }

    std::uint64_t seed() const { return s.world.gen.seed; }

    // Counts Warden mobs whether they are alive or not. A dead one still lying there therefore
    // stays in the count.
    std::size_t wardens() const {
        return static_cast<std::size_t>(std::count_if(s.mobs.begin(), s.mobs.end(),
                                                      [](const Mob& m) { return m.kind == MobKind::TempestWarden; }));
    }

    // Pylon columns emptied over the arena's search heights, then one pylon at `y` in each listed column.
    void pylons(std::initializer_list<std::size_t> columns, std::int32_t y) {
        // Clears heights 40..89 in all four columns, then places one pylon in each listed column.
        // An empty list leaves no pylons.
        for (const auto& [x, z] : PYLONS)
            for (std::int32_t h = 40; h <= 89; ++h) s.world.set({x, h, z}, Block::Air);
        for (const std::size_t i : columns) s.world.set({PYLONS[i][0], y, PYLONS[i][1]}, Block::StormPylon);
    }
};

TEST(Winds, GravityIsLighterOnlyInTheSkyreach) {
    Sky sky;
    sky.s.tick_world(DT);
    EXPECT_EQ(sky.s.player.gravity_scale, 0.65f);
    // After change_dimension(0), the next tick sets gravity back to 1.
    sky.s.change_dimension(0);
    sky.s.tick_world(DT);
    EXPECT_EQ(sky.s.player.gravity_scale, 1.0f);
}

TEST(Winds, StreamsPushThePlayerTowardTheirWind) {
    Sky sky;
    const auto streams = skyreach::streams_near(sky.seed(), 0, 0, 400);
    ASSERT_FALSE(streams.empty());
    const skyreach::Stream st = streams.front();
    // This is the fraction of the gap to the wind closed in one tick: 1 - e^-0.2, about 0.181 at
    // DT = 0.05.
    const float k = 1.0f - std::exp(-4.0f * DT);
    struct Case {
        const char* name;
        Vec3 at;
        bool spectator, flying;
    };
    // updraft is 12 below the stream and half a block off its x. tube is 5 blocks along the
    // stream's direction and 0.9 below it. spectator and flying use the updraft spot and must be
    // left alone.
    const Case cases[] = {
        {"updraft", {st.x + 0.5f, st.y - 12.0f, st.z}, false, false},
        {"tube", {st.x + st.dir_x * 5.0f, st.y - 0.9f, st.z + st.dir_z * 5.0f}, false, false},
        {"spectator", {st.x + 0.5f, st.y - 12.0f, st.z}, true, false},
        {"flying", {st.x + 0.5f, st.y - 12.0f, st.z}, false, true},
    };
    for (const Case& c : cases) {
        Sky t;
        t.s.player.pos = c.at;
        t.s.player.spectator = t.s.player.creative = c.spectator;
        t.s.player.flying = c.flying;
        const Vec3 v0{1.0f, -5.0f, 2.0f};
        t.s.player.vel = v0;
        t.s.player.fall_distance = 4;
        // The wind is sampled 0.9 above the player's feet, where the case positions are chosen to
        // lie inside the stream.
        const auto w = skyreach::wind_at(t.seed(), c.at.x, c.at.y + 0.9f, c.at.z);
        ASSERT_TRUE(w) << c.name;
        t.s.tick_world(DT);
        const Vec3 v = t.s.player.vel;
        // For spectators and flyers, velocity and the fall distance of 4 stay exactly as set.
        if (c.spectator || c.flying) {
            EXPECT_EQ(v, v0) << c.name;
            EXPECT_EQ(t.s.player.fall_distance, 4.0f) << c.name;
            continue;
        }
        EXPECT_FLOAT_EQ(v.y, v0.y + ((*w)[1] - v0.y) * k) << c.name;
        // A wind with no horizontal part leaves x and z untouched, and only the vertical part is
        // blended.
        if ((*w)[0] == 0.0f && (*w)[2] == 0.0f) {
            EXPECT_EQ(v.x, v0.x) << c.name;
            EXPECT_EQ(v.z, v0.z) << c.name;
        } else {
            EXPECT_FLOAT_EQ(v.x, v0.x + ((*w)[0] - v0.x) * k) << c.name;
            EXPECT_FLOAT_EQ(v.z, v0.z + ((*w)[2] - v0.z) * k) << c.name;
        }
        // Being carried by the wind clears the fall distance.
        EXPECT_EQ(t.s.player.fall_distance, 0.0f) << c.name;
    }
}

TEST(Winds, StreamsShowRisingParticles) {
    Sky sky;
    const skyreach::Stream st = skyreach::streams_near(sky.seed(), 0, 0, 400).front();
    // The player flies 20 blocks from the stream, so the wind does not move them while 20 ticks (1
    // s) run.
    sky.s.player.pos = {st.x + 20.0f, st.y, st.z};
    sky.s.player.flying = true;
    for (int i = 0; i < 20; ++i) sky.s.tick_world(DT);
    const auto rising = std::count_if(sky.s.particles.begin(), sky.s.particles.end(), [](const Particle& p) {
        // Rising stream particles are recognised by an upward speed above 9 and an alpha of 150.
        return p.vel.y > 9.0f && p.tint[3] == 150;
    });
    EXPECT_GT(rising, 0);
}

TEST(Winds, TheVoidTakesAllButSpectators) {
    for (const float y : {-9.0f, -7.0f}) {
        for (const bool spectator : {false, true}) {
            Sky sky;
            sky.s.player.pos = {200.5f, y, 200.5f};
            sky.s.player.spectator = sky.s.player.creative = spectator;
            sky.s.tick_world(DT);
            // Only the case below -8 kills, and only a non-spectator. -7 kills nobody.
            const bool killed = y < -8 && !spectator;
            EXPECT_EQ(sky.s.player.health <= 0, killed) << y << " " << spectator;
            if (killed) {
                EXPECT_EQ(sky.s.player.last_cause, DamageCause::Void);
            }
        }
    }
}

TEST(Warden, AwakensOnlyWhenAllowed) {
    struct Case {
        const char* name;
        bool awakens;
        void (*setup)(Sky&);
    };
    // Each case changes one thing from the awakening setup. It may move the player from 50 to 56
    // blocks away, kill the player, unload the centre chunk, attach a direct or hosted link, set
    // the defeated flag, or leave a dead Warden in place.
    const Case cases[] = {
        {"near", true, [](Sky&) {}},
        {"defeated", false, [](Sky& k) { k.s.data.warden_defeated = true; }},
        {"far", false, [](Sky& k) { k.s.player.pos = {56.5f, 90.0f, 0.5f}; }},
        {"dead", false, [](Sky& k) { k.s.player.health = 0; }},
        {"centre unloaded", false, [](Sky& k) { k.s.world.unload_chunk(0, 0); }},
        {"a direct server's world", false, [](Sky& k) { k.s.net.emplace(testing::idle_net_link()); }},
        {"a hosted world", false, [](Sky& k) { k.s.hosted.emplace(); }},
        {"a dead Warden still lies there",
         false,
         [](Sky& k) {
             Mob& m = k.s.add_mob(Mob::make(MobKind::TempestWarden, {0.5f, 71, 0.5f}, 0));
             m.alive = false;
             m.health = 0;
         }},
    };
    for (const Case& c : cases) {
        Sky sky;
        // From (30.5, 40.5) to the centre at (0.5, 0.5) the horizontal offsets are 30 and 40, a
        // distance of 50.
        sky.s.player.pos = {30.5f, 90.0f, 40.5f};  // 50 from the centre
        sky.s.player.creative = true;                // the Warden stands, so it stays where it awoke
        c.setup(sky);
        const std::size_t before = sky.wardens();
        sky.s.tick_world(DT);
        // When no Warden should awaken, the count must stay at its value from before the tick, so
        // a dead Warden left in place still counts as 1.
        ASSERT_EQ(sky.wardens(), before + (c.awakens ? 1 : 0)) << c.name;
        if (!c.awakens) continue;
        const Mob& w = sky.s.mobs.back();
        EXPECT_EQ(w.pos, (Vec3{0.5f, 71.0f, 0.5f}));
        EXPECT_EQ(w.health, 240.0f);
        EXPECT_EQ(sky.s.chat.back().text, "The Tempest Warden awakens!");
        EXPECT_EQ(sky.s.chat.back().colour, (Rgba{0.898f, 0.345f, 0.345f, 1.0f}));
        EXPECT_TRUE(std::any_of(sky.s.sounds.begin(), sky.s.sounds.end(), [](const SoundEvent& e) {
            return e.sfx == Sfx::Wind && e.pos == Vec3{0.5f, 71.0f, 0.5f};
        }));
        sky.s.tick_world(DT);
        EXPECT_EQ(sky.wardens(), 1u);  // one at a time
    }
}

TEST(Warden, PylonsHealAndTheLeashHoldsIt) {
    Sky sky;
    sky.pylons({0, 1, 2, 3}, 60);
    // The pylon search stops at the lowest pylon in each column, so the extra one at height 75 is
    // never returned.
    sky.s.world.set({18, 75, 18}, Block::StormPylon);  // a higher one in the same column is not the one found
    const auto found = sky.s.standing_pylons();
    ASSERT_EQ(found.size(), 4u);
    // Pylons are returned in column order, centred in their cell.
    EXPECT_EQ(found[0], (Vec3{18.5f, 60.5f, 18.5f}));
    EXPECT_EQ(found[3], (Vec3{-17.5f, 60.5f, -17.5f}));

    sky.s.player.creative = true;
    sky.s.player.pos = {30.5f, 90.0f, 40.5f};
    sky.s.tick_world(DT);  // it awakens
    ASSERT_EQ(sky.wardens(), 1u);
    sky.s.mobs[0].health = 100;
    sky.s.tick_world(DT);
    // Four standing pylons heal 6 health per second, which adds 0.3 over one tick.
    EXPECT_NEAR(sky.s.mobs[0].health, 100.0f + 6.0f * DT, 1e-4f);

    sky.s.mobs[0].health = 239.9f;
    sky.s.tick_world(DT);
    // Healing stops at the maximum of 240.
    EXPECT_EQ(sky.s.mobs[0].health, 240.0f);

    sky.pylons({}, 60);
    EXPECT_TRUE(sky.s.standing_pylons().empty());
    sky.s.mobs[0].health = 100;
    sky.s.tick_world(DT);
    EXPECT_EQ(sky.s.mobs[0].health, 100.0f);

    // At 90.5 blocks from the centre, the Warden is pulled back to its spawn point with its
    // velocity zeroed.
    sky.s.mobs[0].pos = {91.0f, 71.0f, 0.5f};
    sky.s.tick_world(DT);
    EXPECT_EQ(sky.s.mobs[0].pos, (Vec3{0.5f, 71.0f, 0.5f}));
    EXPECT_EQ(sky.s.mobs[0].vel, Vec3{});
}

TEST(Warden, ItsFallOpensTheSkyGateHome) {
    Sky sky;
    sky.s.world.set({0, 72, 0}, Block::Bricks);  // the player's building is overwritten
    sky.s.world.set({0, 70, 0}, Block::Bricks);
    Mob w = Mob::make(MobKind::TempestWarden, {0.5f, 71, 0.5f}, 0);
    w.loot_bonus = 3;
    // warden_falls sets the defeated flag and clears a 5 x 5 x 3 space above the centre,
    // overwriting any placed blocks. It sets a Sky Gate over cloudstone and fills the listed frame
    // cells, posts gold chat, unlocks the advancement and returns loot. The loot is 1 to 5 storm
    // cores followed by stormwings.
    const std::vector<Item> loot = sky.s.warden_falls(w);
    EXPECT_TRUE(sky.s.data.warden_defeated);
    for (std::int32_t x = -2; x <= 2; ++x)
        for (std::int32_t z = -2; z <= 2; ++z)
            for (std::int32_t y = 71; y <= 73; ++y) ASSERT_EQ(sky.s.world.get(x, y, z), Block::Air);
    EXPECT_EQ(sky.s.world.get(0, 70, 0), Block::SkyGate);
    EXPECT_EQ(sky.s.world.get(0, 69, 0), Block::Cloudstone);
    for (const auto& [x, z] : std::array<std::array<int, 2>, 4>{{{-1, -1}, {1, 0}, {0, 1}, {1, 1}}})
        EXPECT_EQ(sky.s.world.get(x, 70, z), Block::SkyGateFrameFilled);
    EXPECT_TRUE(std::any_of(sky.s.chat.begin(), sky.s.chat.end(), [](const ChatLine& l) {
        return l.text == "The Tempest Warden falls! A Sky Gate home has opened." && l.colour == colours::GOLD;
    }));
    EXPECT_NE(std::find(sky.s.advancements.begin(), sky.s.advancements.end(), "eye_of_the_storm"),
              sky.s.advancements.end());
    ASSERT_EQ(loot.size(), 2u);
    EXPECT_EQ(loot[0].kind, items::STORM_CORE);
    EXPECT_GE(loot[0].count, 1u);
    EXPECT_LE(loot[0].count, 5u);
    EXPECT_EQ(loot[1].kind, items::STORMWINGS);

    // A world that marks the Warden defeated never wakes another.
    sky.s.player.pos = {10.5f, 90.0f, 10.5f};
    // With the defeated flag set, a tick with the player near the centre awakens no Warden.
    sky.s.tick_world(DT);
    EXPECT_EQ(sky.wardens(), 0u);
}

}  // namespace
}  // namespace qm
