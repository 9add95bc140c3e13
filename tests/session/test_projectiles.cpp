/*
 * Drives a session's projectile and particle updates through tick_world on a flat, prepared test
 * range and checks the results. Range builds the range, places the player on it and offers helpers
 * that push raw projectile records and count queued sounds. Each test fills the session's
 * projectile or particle list directly, ticks at a fixed 0.05 s step, then reads player, mob,
 * drop, sound and particle state. Timings are counted in frames, so 20 ticks make one second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "session.hpp"

namespace qm {
namespace {

// Fixed frame step; every timing expectation below is a count of these, such as 79 ticks being
// 3.95 s.
constexpr float DT = 0.05f;
// Projectile kind codes as they are stored in the projectile record's last field.
constexpr std::uint8_t WIND = 0, EMBER = 1, PEARL = 2;

// A survival player on a stone floor at height 70 with open air above, facing -z.
struct Range {
    // Seed 99 and the non-fresh start are fixed so each Range begins from the same world.
    Session s = Session::start(WorldData::make_new("Range", "survival", 99), false, "");
    BlockPos f;
    Vec3 feet;

    Range() {
        // Chunks within radius 1 of the player are generated before any block is set, so the
        // writes below land in loaded terrain.
        for (const ChunkPos c : s.world.wanted_chunks(s.player.pos, 1)) s.world.generate_chunk(c.x, c.z);
        f = {floor_i32(s.player.pos.x), 70, floor_i32(s.player.pos.z)};
        // Lays a 17 by 17 stone floor at y 69 with eight cells of air above, covering every shot
        // and burst distance the tests use.
        for (int dx = -8; dx <= 8; ++dx)
            for (int dz = -8; dz <= 8; ++dz) {
                s.world.set({f.x + dx, f.y - 1, f.z + dz}, Block::Stone);
                for (int dy = 0; dy < 8; ++dy) s.world.set({f.x + dx, f.y + dy, f.z + dz}, Block::Air);
            }
        // Centres the player in the floor cell at y 70, standing on the stone.
        feet = {f.x + 0.5f, 70.0f, f.z + 0.5f};
        s.player.pos = feet;
        s.player.on_ground = true;
        s.player.yaw = 0;
        s.player.pitch = 0;
        // Clearing loading and needs_snap keeps the frame from moving the player off the chosen
        // spot, so offsets from feet stay exact.
        s.loading = false;
        s.needs_snap = false;
    }

    // Converts an offset from the player's feet into a world position.
    Vec3 at(float dx, float dy, float dz) const { return {feet.x + dx, feet.y + dy, feet.z + dz}; }

    // Appends a projectile record directly; an empty owner is how the tests stand for the player's
    // own shot, and a nonzero age lets a test start a shot just before it expires.
    void shoot(std::uint8_t kind, Vec3 pos, Vec3 vel, std::optional<std::uint32_t> owner = std::nullopt, float age = 0) {
        s.projectiles.push_back({owner, pos, vel, age, kind});
    }

    // Counts queued sound events of one kind, as a way to tell whether a burst, hit or warp
    // happened.
    std::size_t sounds_of(Sfx sfx) const {
        return static_cast<std::size_t>(
            std::count_if(s.sounds.begin(), s.sounds.end(), [&](const SoundEvent& e) { return e.sfx == sfx; }));
    }
};

// A still charge 30 blocks up touches nothing, so only its age can end it: it survives 79 ticks
// (3.95 s) and is gone within two more.
TEST(Projectiles, AWindChargeThatHitsNothingBurstsAfterFourSeconds) {
    Range r;
    r.shoot(WIND, r.at(0, 30, 0), {});
    for (int i = 0; i < 79; ++i) r.s.tick_world(DT);  // 3.95 s
    ASSERT_EQ(r.s.projectiles.size(), 1u);
    EXPECT_EQ(r.sounds_of(Sfx::Wind), 0u);
    r.s.tick_world(DT);
    r.s.tick_world(DT);
    EXPECT_TRUE(r.s.projectiles.empty());
    EXPECT_EQ(r.sounds_of(Sfx::Wind), 1u);
    // A burst is expected to emit at least 24 particles along with its single wind sound.
    EXPECT_GE(r.s.particles.size(), 24u);
}

TEST(Projectiles, WindBurstPushesThePlayerByDistance) {
    struct Case {
        const char* name;
        Vec3 offset;  // burst point from the feet
        bool spectator, gliding;
    };
    // Each case places a burst at a different offset or sets a different player state; the
    // branches below hold the expectation for each.
    const Case cases[] = {
        {"side", {0, 0.9f, 2.0f}, false, false},  {"feet", {0, 0.3f, 0.5f}, false, false},
        {"far", {4.0f, 0.9f, 0}, false, false},   {"spectator", {0, 0.9f, 2.0f}, true, false},
        {"gliding", {0, 0.9f, 2.0f}, false, true},
    };
    for (const Case& c : cases) {
        Range r;
        // A spectator is also made creative here, so that case checks the combined state.
        r.s.player.spectator = r.s.player.creative = c.spectator;
        r.s.player.gliding = c.gliding;
        // Flying and a fall distance of 5 are set so the test can see whether the burst clears
        // them.
        r.s.player.flying = true;
        r.s.player.fall_distance = 5;
        // Just about to expire, so it bursts where it is.
        r.shoot(WIND, r.at(c.offset.x, c.offset.y, c.offset.z), {}, std::nullopt, 3.99f);
        r.s.tick_world(DT);
        const Vec3 v = r.s.player.vel;
        const std::string name = c.name;
        if (name == "side") {
            // The push falls off as 1 - d/3.4; with d = 2 that is about 0.412, so z is about -6.59
            // (away from the burst at +z) and y about 2.47.
            const float f = 1.0f - 2.0f / 3.4f;
            EXPECT_NEAR(v.z, -16.0f * f, 1e-4f);
            EXPECT_NEAR(v.y, 6.0f * f, 1e-4f);
            EXPECT_NEAR(v.x, 0.0f, 1e-4f);
        } else if (name == "feet") {
            // A burst near the feet gives a fixed upward speed of exactly 19 and lifts the player
            // off the ground.
            EXPECT_EQ(v.y, 19.0f);
            EXPECT_FALSE(r.s.player.on_ground);
        } else if (name == "gliding") {
            const float f = 1.0f - 2.0f / 3.4f;
            // While gliding the push follows the view instead: 15 times (0.412 + 0.4) is about
            // 12.18 along -z.
            EXPECT_NEAR(v.z, -15.0f * (f + 0.4f), 1e-4f);  // along the view, -z
        } else {
            // Spectators and bursts 4 blocks away, past the 3.4 falloff distance, leave velocity
            // and flying untouched.
            EXPECT_EQ(v, Vec3{}) << name;
            EXPECT_TRUE(r.s.player.flying) << name;
            continue;
        }
        // Every case that pushed the player also resets the fall distance, guards against fall
        // damage and ends flying.
        EXPECT_EQ(r.s.player.fall_distance, 0.0f) << name;
        EXPECT_TRUE(r.s.player.no_fall_damage) << name;
        EXPECT_FALSE(r.s.player.flying) << name;
    }
}

TEST(Projectiles, ThePlayersOwnChargeSparesThemForAMoment) {
    Range r;
    r.shoot(WIND, r.at(0, 0.5f, 0), {});  // inside the player's body, low enough for a wind jump
    // Five ticks are 0.25 s, still inside the grace period, so the charge sits in the player's
    // body without bursting.
    for (int i = 0; i < 5; ++i) r.s.tick_world(DT);
    EXPECT_EQ(r.s.projectiles.size(), 1u);
    // Eight ticks in total are 0.4 s, past the 0.3 s grace.
    for (int i = 0; i < 3; ++i) r.s.tick_world(DT);  // older than 0.3 s now
    EXPECT_TRUE(r.s.projectiles.empty());
    EXPECT_EQ(r.s.player.health, 20.0f);  // the player's own charge only blows
    EXPECT_EQ(r.s.player.vel.y, 19.0f);

    // A creature's wind shot hurts the player at once.
    Range o;
    // An owner id of 77 marks the shot as a creature's, so it hits on the first tick and takes 1
    // health.
    o.shoot(WIND, o.at(0, 1.0f, 0), {}, 77);
    o.s.tick_world(DT);
    EXPECT_TRUE(o.s.projectiles.empty());
    EXPECT_EQ(o.s.player.health, 19.0f);
}

TEST(Projectiles, ShotsPassTheirShooterAndHitOthers) {
    Range r;
    // The shooter stands at the shot's start; the ember flying -z at 20 blocks per second (1 block
    // per tick) must pass it and reach the second zombie 3 blocks away.
    Mob& shooter = r.s.add_mob(Mob::make(MobKind::Zombie, r.at(3, 0, 0), 0));
    const std::uint32_t id = shooter.id;
    r.s.add_mob(Mob::make(MobKind::Zombie, r.at(3, 0, -3), 0));
    r.shoot(EMBER, r.at(3, 1.0f, 0), {0, 0, -20.0f}, id);
    r.s.tick_world(DT);
    // After one tick the ember is still in flight, so it did not stop at its own shooter.
    ASSERT_EQ(r.s.projectiles.size(), 1u);
    for (int i = 0; i < 4 && !r.s.projectiles.empty(); ++i) r.s.tick_world(DT);
    EXPECT_TRUE(r.s.projectiles.empty());
    // The struck zombie is set burning for about 3 s, while the shooter is not burnt.
    EXPECT_GE(r.s.mobs[1].burn, 2.9f);
    EXPECT_EQ(r.s.mobs[0].burn, 0.0f);
}

TEST(Projectiles, EmberShotsBurnThePlayerUnlessInWater) {
    for (const bool water : {false, true}) {
        Range r;
        r.s.player.in_water = water;
        // Owner 5 marks a creature's shot placed at chest height, so it strikes the player at
        // once.
        r.shoot(EMBER, r.at(0, 1.0f, 0), {}, 5);
        r.s.tick_world(DT);
        EXPECT_TRUE(r.s.projectiles.empty());
        // Water does not soften the hit: 3 health is lost either way, and only the burn timer
        // depends on water.
        EXPECT_EQ(r.s.player.health, 17.0f) << water;
        EXPECT_EQ(r.s.player.burn_time >= 3.0f, !water) << water;
        EXPECT_EQ(r.sounds_of(Sfx::Hurt), 1u);
    }
}

TEST(Projectiles, WindHitsAndBurstsMoveCreaturesAndItems) {
    Range r;
    // In creative the mobs do not chase the player, so their velocity afterwards comes from the
    // wind alone.
    r.s.player.creative = true;  // so the creatures stand instead of chasing
    r.s.add_mob(Mob::make(MobKind::Zombie, r.at(0, 0, -3), 0));
    // The second target is given 200 health so the 1-point hit shows as 199.
    r.s.add_mob(Mob::make(MobKind::TempestWarden, r.at(5, 0, -3), 0)).health = 200;
    // The item lies 1 block to +x of the first charge's path, so the burst pushes it sideways.
    r.s.spawn_item({2, 1}, r.at(1.0f, 0.0f, -2.0f), {}, 10);
    // Both charges fly -z at 1 block per tick into mobs 2 blocks ahead; four ticks are enough for
    // both to hit.
    r.shoot(WIND, r.at(0, 1.0f, -1.0f), {0, 0, -20.0f});
    r.shoot(WIND, r.at(5, 1.5f, -1.0f), {0, 0, -20.0f});
    for (int i = 0; i < 4 && !r.s.projectiles.empty(); ++i) r.s.tick_world(DT);
    EXPECT_TRUE(r.s.projectiles.empty());
    EXPECT_EQ(r.s.mobs[0].health, 19.0f);
    EXPECT_EQ(r.s.mobs[1].health, 199.0f);
    EXPECT_LT(r.s.mobs[0].vel.z, 0.0f);  // blown away from the player
    EXPECT_GT(r.s.mobs[0].vel.y, 0.0f);
    // Positive x means the item was pushed away from a burst on its -x side.
    EXPECT_GT(r.s.drops[0].vel.x, 0.0f);  // blown off sideways (and down into the floor)
    EXPECT_EQ(r.sounds_of(Sfx::Wind), 2u);
}

TEST(Projectiles, APearlAgainstAWallTeleportsToTheLowestGap) {
    Range r;
    // A stone wall six cells tall four blocks ahead stops the pearl.
    for (int y = 70; y < 76; ++y) r.s.world.set({r.f.x, y, r.f.z - 4}, Block::Stone);
    r.s.world.set({r.f.x, 72, r.f.z - 3}, Block::Stone);  // no room at 71..72 right before the wall
    // The pearl flies -z at 1 block per tick and hits the wall after about three ticks.
    r.shoot(PEARL, r.at(0, 1.5f, -1.0f), {0, 0, -20.0f});
    for (int i = 0; i < 10 && !r.s.projectiles.empty(); ++i) r.s.tick_world(DT);
    EXPECT_TRUE(r.s.projectiles.empty());
    // Cells 70 and 71 before the wall are open but stone at 72 makes them too short, so the player
    // lands standing on that stone at y 73.
    EXPECT_EQ(r.s.player.pos.y, 73.0f);
    // The player ends up in the cell just before the wall, within its half nearer the wall.
    EXPECT_GT(r.s.player.pos.z, static_cast<float>(r.f.z - 3));
    EXPECT_LT(r.s.player.pos.z, static_cast<float>(r.f.z - 2.5));
    EXPECT_EQ(r.s.player.vel, Vec3{});
    // The warp costs 2 health, clears velocity, and plays the warp sound twice.
    EXPECT_EQ(r.s.player.health, 18.0f);
    EXPECT_EQ(r.sounds_of(Sfx::Warp), 2u);
    EXPECT_GE(r.s.particles.size(), 24u);

    // A pearl that runs out of time in flight does nothing.
    Range e;
    // An age of 9.99 puts the pearl one tick from expiry, so it expires in flight before reaching
    // anything.
    e.shoot(PEARL, e.at(0, 20, 0), {}, std::nullopt, 9.99f);
    e.s.tick_world(DT);
    EXPECT_TRUE(e.s.projectiles.empty());
    EXPECT_EQ(e.s.player.pos, e.feet);
}

TEST(Particles, NeverMoreThanTwoThousandOldestDroppedFirst) {
    Range r;
    // Each particle's size holds its insertion index, so the test can see which particles survive
    // and in what order.
    for (int i = 0; i < 2100; ++i) {
        Particle p = entities::plain_particle(r.at(0, 5, 0), {}, 10.0f, static_cast<float>(i), 0.0f, entities::WHITE);
        // This one dies this frame, leaving 2099, so the cap must remove 99 more.
        if (i == 2050) p.life = 0.01f;  // expires in this frame
        r.s.particles.push_back(p);
    }
    r.s.tick_world(DT);
    ASSERT_EQ(r.s.particles.size(), 2000u);
    // The 99 oldest (sizes 0 to 98) are dropped, so the front is 99 and the back is still the
    // newest, 2099.
    EXPECT_EQ(r.s.particles.front().size, 99.0f);
    EXPECT_EQ(r.s.particles.back().size, 2099.0f);
    EXPECT_TRUE(std::is_sorted(r.s.particles.begin(), r.s.particles.end(),
                               [](const Particle& a, const Particle& b) { return a.size < b.size; }));
}

TEST(Particles, FallOntoFloorsAndSlowDown) {
    Range r;
    // The particle starts 0.05 above the floor, moving down at 3 and sideways at 2.
    r.s.particles.push_back(entities::plain_particle(r.at(0, 0.05f, 0), {2.0f, -3.0f, 0}, 5.0f, 0.1f, 14.0f, entities::WHITE));
    r.s.tick_world(DT);
    const Particle& p = r.s.particles[0];
    // Landing zeroes vertical speed and leaves height unchanged at 70.05.
    EXPECT_EQ(p.vel.y, 0.0f);
    EXPECT_FLOAT_EQ(p.pos.y, 70.05f);
    // Horizontal speed is cut to 0.3 on landing, then drag takes 1.5 per second: 2 times 0.3 times
    // 0.925 gives 0.555.
    EXPECT_NEAR(p.vel.x, 2.0f * 0.3f * (1 - 1.5f * DT), 1e-5f);
}

}  // namespace
}  // namespace qm
