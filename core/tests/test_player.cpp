/*
 * Checks the player body against fixed numbers: damage reductions and death texts, status effects,
 * look input, collision sweeps, movement in hand-built and generated worlds, hazards, and bad
 * input. Helpers in the anonymous namespace build a 5 × 5-chunk world with a stone floor whose top
 * is at y 64, and place a survival player on it with natural healing held off. They then step
 * Player::update over a span of seconds, adding each frame's MoveEvents into an Outcome. Many
 * movement cases repeat at three frame times and expect the same result at each. Other cases call
 * damage, add_effect, tick_effects, sweep or intersects_block directly, with no frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "items.hpp"
#include "player.hpp"

using namespace qm;

namespace {

// Used for effects that never run out and for broken inputs.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float FLOOR_TOP = 64.0f;
constexpr float EAST = std::numbers::pi_v<float> / 2;  // yaw that makes forward +x

// Hand-built chunks -2..2 with a stone floor whose top face is at y 64 (or no floor at all).
World flat_world(std::uint8_t dimension = 0, bool floor = true) {
    // The chunks are inserted directly rather than generated, so they hold exactly the floor
    // below. Chunks -2..2 on both axes give 25 chunks; the Sweep case finds their +x end at x 48,
    // so x runs from -32 to 47.
    World w = World::new_in(7, dimension);
    for (int cx = -2; cx <= 2; ++cx) {
        for (int cz = -2; cz <= 2; ++cz) {
            Chunk c;
            if (floor) {
                // Fills the first 64 × 256 = 16384 entries of the block store, which these cases
                // treat as every cell below y 64. With floor false the chunk stays
                // default-constructed, and the void and sky cases treat it as empty.
                for (int i = 0; i < int(FLOOR_TOP) * 256; ++i) c.blocks.set(std::size_t(i), Block::Stone);
            }
            w.chunks.emplace(ChunkPos{cx, cz}, std::move(c));
        }
    }
    return w;
}

// Sets every cell of the inclusive box a..b. If a component of a is above b, its loop does
// nothing, so callers pass the low corner first.
void fill(World& w, BlockPos a, BlockPos b, Block block) {
    for (int x = a.x; x <= b.x; ++x)
        for (int y = a.y; y <= b.y; ++y)
            for (int z = a.z; z <= b.z; ++z) w.set({x, y, z}, block);
}

// A survival player standing on the floor at the centre of cell (x, z); natural healing is off
// (food below 18) so that the damage of a hazard can be read off health.
Player standing(float x = 0.5f, float z = 0.5f) {
    Player p;
    p.respawn(Vec3{x, FLOOR_TOP, z});
    // Set after respawn, which resets health and other body state on its own.
    p.food = 17.0f;
    // Set directly so the first frame already starts from standing; a jump held on that frame then
    // leaves the ground at once.
    p.on_ground = true;
    return p;
}

// Totals over all frames of one run call.
struct Outcome {
    float damage = 0;
    // Holds the fall of the latest landing only, not a sum.
    float landing_fall = 0;
    int landings = 0;
    int jumps = 0;
    int steps = 0;
};

// Steps update round(seconds / dt) times. For example, 3 s at 0.05 gives 60 frames and 2 s at 1/60
// gives 120, so results compare across frame times.
Outcome run(Player& p, const World& w, float seconds, float dt, MoveInput keys = {}, ControlSettings s = {}) {
    Outcome r;
    const int frames = int(std::lround(seconds / dt));
    for (int i = 0; i < frames; ++i) {
        MoveEvents e = p.update(dt, w, keys, s);
        r.damage += e.damage;
        // A landing_block or step_block of 255 marks a frame with no landing or no footstep.
        if (e.landing_block != 255) {
            ++r.landings;
            r.landing_fall = e.landing_fall;
        }
        r.jumps += e.jumped;
        r.steps += e.step_block != 255;
        // Held keys stay set on every frame, but jump_pressed is an edge. Clearing it after the
        // first frame makes one press count once, which the double-tap and glide cases depend on.
        keys.jump_pressed = false;
    }
    return r;
}

// A 1 ms frame, a 60 Hz frame and a 20 Hz frame; loops over these expect the same outcome at each.
const float FRAME_TIMES[] = {0.001f, 1.0f / 60.0f, 0.05f};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Damage rule

TEST(PlayerDamage, ReductionsByCause) {
    // One hit per row: the state set on a fresh player, then the expected health lost and armour
    // wear.
    struct Row {
        DamageCause cause;
        float amount;
        int resistance;  // amplifier, -1 for none
        std::uint32_t armor;
        float protection;
        // Soft Landing level. The rows show each level up to IV taking 12 % off a fall, so IV
        // leaves 0.52.
        std::uint8_t soft_landing;
        // Expected health lost. The rows show each armour point absorbing 4 % up to 20 points (18
        // leaves 0.28, 5 leaves 0.8). Each Resistance level takes 20 % (amplifier 1 leaves 0.6),
        // and protection multiplies by 1 - protection, capped at 0.64.
        float lost;
        // Armour wears on Attack, Lava, Cactus, Fire and WallCrash only, the same causes that
        // armour points reduce.
        std::uint32_t armor_hits;
    };
    // Starvation ignores protection (3 stays 3). Drowning and Suffocation halve with protection
    // 0.5 and skip armour. Magic takes only Resistance (6 × 0.6 = 3.6). WallCrash is 10 × 0.8 ×
    // 0.36. The Void row loses its full 4 despite every reduction.
    const Row rows[] = {
        {DamageCause::Attack, 10, 0, 10, 0.16f, 0, 4.032f, 1},  // 10 x 0.8 x 0.6 x 0.84
        {DamageCause::Fall, 5, -1, 20, 0.64f, 4, 0.936f, 0},    // 5 x 0.36 x 0.52, armour ignored
        {DamageCause::Fall, 5, -1, 0, 0.0f, 9, 2.6f, 0},        // Soft Landing counts up to IV
        {DamageCause::Starvation, 3, -1, 20, 0.5f, 0, 3.0f, 0},
        {DamageCause::Drowning, 2, -1, 20, 0.5f, 0, 1.0f, 0},
        {DamageCause::Attack, 10, -1, 25, 0.0f, 0, 2.0f, 1},  // 25 points reduce like 20
        {DamageCause::Attack, 10, -1, 18, 0.0f, 0, 2.8f, 1},
        {DamageCause::Lava, 4, -1, 5, 0.0f, 0, 3.2f, 1},
        {DamageCause::Cactus, 1, -1, 5, 0.0f, 0, 0.8f, 1},
        {DamageCause::Fire, 1, -1, 5, 0.0f, 0, 0.8f, 1},
        {DamageCause::WallCrash, 10, -1, 5, 0.9f, 0, 2.88f, 1},  // protection capped at 0.64
        {DamageCause::Suffocation, 1, -1, 5, 0.5f, 0, 0.5f, 0},
        {DamageCause::Magic, 6, 1, 5, 0.0f, 0, 3.6f, 0},
        {DamageCause::Void, 4, 4, 20, 0.64f, 4, 4.0f, 0},
    };
    for (const Row& r : rows) {
        Player p;
        p.armor_points = r.armor;
        p.protection = r.protection;
        p.soft_landing = r.soft_landing;
        // -1 adds no effect; 10 s outlasts the single hit.
        if (r.resistance >= 0) p.add_effect(EffectKind::Resistance, std::uint8_t(r.resistance), 10.0f);
        SCOPED_TRACE(int(r.cause));
        EXPECT_TRUE(p.damage(r.amount, r.cause));
        // A fresh Player starts at 20 health, so the loss is 20 - health.
        EXPECT_NEAR(20.0f - p.health, r.lost, 1e-4f);
        EXPECT_EQ(p.armor_hits, r.armor_hits);
        EXPECT_EQ(p.last_cause, r.cause);
        // Every accepted hit sets the same cooldown, flash, tilt and 0.1 exhaustion, whatever the
        // cause.
        EXPECT_FLOAT_EQ(p.hurt_cooldown, 0.5f);
        EXPECT_FLOAT_EQ(p.hurt_flash, 0.4f);
        EXPECT_FLOAT_EQ(p.damage_tilt, 1.0f);
        EXPECT_FLOAT_EQ(p.exhaustion, 0.1f);
    }
}

TEST(PlayerDamage, FullDiamondArmourIsEighteenPoints) {
    int points = 0;
    // Sums the armour points of four consecutive item kinds, starting at the diamond helmet.
    for (ItemKind k = items::DIAMOND_HELM; k < items::DIAMOND_HELM + 4; ++k) points += items::armor_points(k);
    EXPECT_EQ(points, 18);
    Player p;
    p.armor_points = std::uint32_t(points);
    p.damage(10.0f, DamageCause::Attack);
    EXPECT_NEAR(p.health, 20.0f - 2.8f, 1e-5f);  // 72 % absorbed
}

TEST(PlayerDamage, RefusedHits) {
    Player p;
    // Zero, negative and NaN amounts are refused before any state changes.
    EXPECT_FALSE(p.damage(0.0f, DamageCause::Attack));
    EXPECT_FALSE(p.damage(-3.0f, DamageCause::Attack));
    EXPECT_FALSE(p.damage(std::nanf(""), DamageCause::Attack));
    EXPECT_EQ(p.hurt_cooldown, 0.0f);  // a hit of nothing changes nothing
    EXPECT_EQ(p.health, 20.0f);

    // Resistance V cancels the hit, but the cooldown starts and armour still counts the hit.
    p.armor_points = 4;
    // Amplifier 4 is level V: 5 × 20 % takes the whole hit.
    p.add_effect(EffectKind::Resistance, 4, 10.0f);
    EXPECT_FALSE(p.damage(10.0f, DamageCause::Attack));
    EXPECT_EQ(p.health, 20.0f);
    EXPECT_EQ(p.hurt_cooldown, 0.5f);
    EXPECT_EQ(p.armor_hits, 1u);
    // The hit counts for cooldown and wear, but last_cause stays None because health did not drop.
    EXPECT_EQ(p.last_cause, DamageCause::None);

    Player c;
    c.creative = true;
    // Creative refuses ordinary causes without starting the cooldown.
    EXPECT_FALSE(c.damage(5.0f, DamageCause::Attack));
    EXPECT_EQ(c.hurt_cooldown, 0.0f);

    // The void ignores creative, the cooldown and every reduction, and kills.
    c.hurt_cooldown = 0.4f;
    c.armor_points = 20;
    c.protection = 0.64f;
    // Amplifier 9 with no end, far beyond what cancels any other cause.
    c.add_effect(EffectKind::Resistance, 9, INF);
    // Accepted although the player is creative, inside a cooldown, and under full armour,
    // protection and Resistance.
    EXPECT_TRUE(c.damage(1000.0f, DamageCause::Void));
    EXPECT_EQ(c.health, 0.0f);
    EXPECT_EQ(c.last_cause, DamageCause::Void);
    EXPECT_EQ(player::death_text(c.last_cause), "fell out of the world");
    EXPECT_FALSE(c.damage(1000.0f, DamageCause::Void));  // the dead take no more
}

TEST(PlayerDamage, CooldownBetweenHits) {
    World w = flat_world();
    // Food 17 from standing() keeps natural healing off, so health shows only these hits.
    Player p = standing();
    // The accepted hit starts the 0.5 s cooldown.
    ASSERT_TRUE(p.damage(2.0f, DamageCause::Attack));
    // run lowers the cooldown; 30 frames of 0.01 s leave 0.2 s, so the next hit is refused.
    run(p, w, 0.3f, 0.01f);
    EXPECT_FALSE(p.damage(2.0f, DamageCause::Attack));
    // 21 more frames bring the total to 0.51 s, past the cooldown; health becomes 20 - 2 - 2 = 16.
    run(p, w, 0.21f, 0.01f);
    EXPECT_TRUE(p.damage(2.0f, DamageCause::Attack));
    EXPECT_FLOAT_EQ(p.health, 16.0f);
}

TEST(PlayerDamage, DeathTexts) {
    const std::pair<DamageCause, const char*> rows[] = {
        {DamageCause::None, "died"},
        {DamageCause::Fall, "fell from a high place"},
        {DamageCause::Drowning, "drowned"},
        {DamageCause::Lava, "tried to swim in lava"},
        {DamageCause::Starvation, "starved to death"},
        {DamageCause::Attack, "were slain"},
        {DamageCause::Suffocation, "suffocated in a wall"},
        {DamageCause::Cactus, "was pricked to death"},
        {DamageCause::Void, "fell out of the world"},
        {DamageCause::Magic, "were killed by magic"},
        {DamageCause::Fire, "burned to a crisp"},
        {DamageCause::WallCrash, "flew into a wall too fast"},
        {static_cast<DamageCause>(42), "died"},
    };
    // Each cause maps to its own text; None and the out-of-range value 42 both give the generic
    // "died".
    for (const auto& [cause, text] : rows) EXPECT_EQ(player::death_text(cause), text);
}

// ---------------------------------------------------------------------------------------------
// Effects acting on the player

TEST(PlayerEffects, InstantKindsActAtOnceAndAreNotHeld) {
    Player p;
    p.health = 1.0f;
    // Amplifier 9 would overshoot, but health caps at 20.
    p.add_effect(EffectKind::InstantHealth, 9, 5.0f);
    EXPECT_EQ(p.health, 20.0f);
    // Instant Damage at amplifier 0 takes 6.
    p.add_effect(EffectKind::InstantDamage, 0, 5.0f);
    EXPECT_FLOAT_EQ(p.health, 14.0f);
    p.armor_points = 20;  // armour does not stop magic
    p.add_effect(EffectKind::InstantDamage, 0, 5.0f);  // clears the cooldown of the hit before
    // The second 6 lands despite 20 armour points: 14 - 6 = 8.
    EXPECT_FLOAT_EQ(p.health, 8.0f);
    EXPECT_EQ(p.last_cause, DamageCause::Magic);
    // Instant kinds act once and are never stored.
    EXPECT_TRUE(p.effects.empty());

    Player c;
    c.creative = true;
    // Even the largest amplifier does nothing to a creative player.
    c.add_effect(EffectKind::InstantDamage, 255, 5.0f);
    EXPECT_EQ(c.health, 20.0f);

    Player dead;
    dead.health = 0.0f;
    // Healing does not bring back a player at 0 health.
    dead.add_effect(EffectKind::InstantHealth, 0, 1.0f);
    EXPECT_EQ(dead.health, 0.0f);
}

TEST(PlayerEffects, AttackBonusAndMiningMultiplier) {
    Player p;
    // With no effects there is no bonus and the multiplier is 1.
    EXPECT_EQ(p.attack_bonus(), 0.0f);
    EXPECT_EQ(p.mining_multiplier(), 1.0f);
    p.add_effect(EffectKind::Strength, 1, 10.0f);
    // Strength at amplifier 1 (level II) adds 6, that is 3 per level.
    EXPECT_EQ(p.attack_bonus(), 6.0f);
    p.add_effect(EffectKind::Weakness, 0, 10.0f);
    EXPECT_EQ(p.attack_bonus(), 2.0f);
    p.add_effect(EffectKind::Haste, 1, 10.0f);
    // Haste II divides the multiplier by 1 + 0.2 × 2 = 1.4.
    EXPECT_FLOAT_EQ(p.mining_multiplier(), 1.0f / 1.4f);
    p.add_effect(EffectKind::MiningFatigue, 1, 10.0f);
    // Mining Fatigue multiplies on top of Haste, by 9 at amplifier 1.
    EXPECT_FLOAT_EQ(p.mining_multiplier(), 9.0f / 1.4f);
    p.add_effect(EffectKind::MiningFatigue, 200, 10.0f);
    // Adding Mining Fatigue again replaces its amplifier, so the multiplier follows the new value
    // 200.
    EXPECT_FLOAT_EQ(p.mining_multiplier(), 250.0f / 1.4f);
    // effect gives the held amplifier, or nullopt when none is held; remove_effect reports whether
    // anything was removed.
    EXPECT_EQ(p.effect(EffectKind::Haste), std::optional<std::uint8_t>(1));
    EXPECT_TRUE(p.remove_effect(EffectKind::Haste));
    EXPECT_FALSE(p.remove_effect(EffectKind::Haste));
    EXPECT_EQ(p.effect(EffectKind::Haste), std::nullopt);
}

TEST(PlayerEffects, RegenerationPoisonHungerSaturation) {
    MoveEvents ev;
    // Ticks effects in 0.01 s steps, lowering hurt_cooldown by hand as run does, so an effect hit
    // is not refused by the cooldown of the previous one. For example, 2.45 s becomes 245 ticks.
    auto tick_for = [&](Player& p, float seconds) {
        for (int i = 0; i < int(std::lround(seconds / 0.01f)); ++i) {
            p.hurt_cooldown = std::max(p.hurt_cooldown - 0.01f, 0.0f);
            p.tick_effects(0.01f, ev);
        }
    };
    Player r;
    r.health = 10.0f;
    r.add_effect(EffectKind::Regeneration, 0, INF);
    // 245 ticks stop just short of the first 2.5 s mark.
    tick_for(r, 2.45f);
    EXPECT_EQ(r.health, 10.0f);
    // Ten more ticks cross 2.5 s.
    tick_for(r, 0.1f);
    EXPECT_EQ(r.health, 11.0f);  // one point every 2.5 s

    Player r10;
    r10.health = 10.0f;
    r10.add_effect(EffectKind::Regeneration, 9, INF);
    // At amplifier 9, 1.1 s holds four 0.25 s intervals: 10 becomes 14.
    tick_for(r10, 1.1f);
    EXPECT_EQ(r10.health, 14.0f);  // every 0.25 s

    Player poisoned;
    poisoned.health = 3.5f;
    poisoned.add_effect(EffectKind::Poison, 0, INF);
    // ev sums across every tick, so it is cleared to count only the poison damage.
    ev = {};
    tick_for(poisoned, 1.3f);
    // One Poison hit of 1 within 1.3 s.
    EXPECT_FLOAT_EQ(poisoned.health, 2.5f);
    EXPECT_FLOAT_EQ(ev.damage, 1.0f);
    tick_for(poisoned, 20.0f);
    EXPECT_FLOAT_EQ(poisoned.health, 0.5f);  // from 1.5 one more hit, then none at or below 1
    // ev keeps summing: 1 + 2 = 3 over the three hits.
    EXPECT_FLOAT_EQ(ev.damage, 3.0f);
    EXPECT_EQ(poisoned.last_cause, DamageCause::Magic);

    Player at_one;
    at_one.health = 1.0f;
    // At exactly 1 health, even amplifier 5 deals nothing.
    at_one.add_effect(EffectKind::Poison, 5, INF);
    tick_for(at_one, 5.0f);
    EXPECT_EQ(at_one.health, 1.0f);

    Player hungry;
    hungry.add_effect(EffectKind::Hunger, 1, INF);
    tick_for(hungry, 1.0f);
    // Hunger at amplifier 1 adds about 0.2 exhaustion per second.
    EXPECT_NEAR(hungry.exhaustion, 0.2f, 1e-4f);

    Player fed;
    fed.food = 10.0f;
    fed.saturation = 0.0f;
    fed.add_effect(EffectKind::Saturation, 0, INF);
    tick_for(fed, 2.0f);
    EXPECT_NEAR(fed.food, 12.0f, 1e-3f);
    EXPECT_NEAR(fed.saturation, 2.0f, 1e-3f);
    tick_for(fed, 30.0f);
    // Both stop at 20.
    EXPECT_EQ(fed.food, 20.0f);
    EXPECT_EQ(fed.saturation, 20.0f);

    Player brief;
    // An effect expires once a tick is longer than its remaining time.
    brief.add_effect(EffectKind::Speed, 0, 0.01f);
    brief.tick_effects(0.02f, ev);
    EXPECT_TRUE(brief.effects.empty());
}

// ---------------------------------------------------------------------------------------------
// Body, look and collision primitives

TEST(PlayerBody, RespawnKeepsYawAndModes) {
    Player p;
    p.yaw = 1.0f;
    p.creative = p.spectator = true;
    p.xp = 500;
    p.health = 3.0f;
    p.last_cause = DamageCause::Fire;
    p.add_effect(EffectKind::Speed, 0, 5.0f);
    // respawn moves the body and resets health, xp, last cause and effects. It keeps yaw and the
    // creative and spectator flags, brings a spectator back flying, and restarts void_timer at
    // 0.5.
    p.respawn(Vec3{1, 2, 3});
    EXPECT_EQ(p.pos, (Vec3{1, 2, 3}));
    EXPECT_EQ(p.yaw, 1.0f);
    EXPECT_TRUE(p.creative && p.spectator && p.flying);
    EXPECT_EQ(p.xp, 0u);
    EXPECT_EQ(p.health, 20.0f);
    EXPECT_EQ(p.last_cause, DamageCause::None);
    EXPECT_TRUE(p.effects.empty());
    EXPECT_EQ(p.void_timer, 0.5f);
}

TEST(PlayerBody, LookDelta) {
    ControlSettings s;
    s.look_sensitivity = 0.01f;
    Player p;
    // With sensitivity 0.01, a delta of 10 gives 0.1 of yaw, and a positive y delta lowers pitch.
    // Without smoothing nothing is carried over.
    p.apply_look_delta(10.0f, 10.0f, s);
    EXPECT_FLOAT_EQ(p.yaw, 0.1f);
    EXPECT_FLOAT_EQ(p.pitch, -0.1f);
    EXPECT_EQ(p.look_carry[0], 0.0f);

    s.smoothing = 1.0f;
    Player q;
    // Smoothing 1 applies 0.022 of the 0.1 now and keeps 0.078 in look_carry for later calls; the
    // two add up to 0.1.
    q.apply_look_delta(10.0f, 0.0f, s);
    EXPECT_FLOAT_EQ(q.yaw, 0.022f);
    EXPECT_FLOAT_EQ(q.look_carry[0], 0.078f);

    s.smoothing = 0.0f;
    s.invert_y = true;
    Player r;
    // Inverted y turns the huge delta into upward pitch, clamped at PITCH_LIMIT. Yaw -1 wraps into
    // [0, 2π) as 2π - 1.
    r.apply_look_delta(-100.0f, 1e6f, s);
    EXPECT_GE(r.yaw, 0.0f);
    EXPECT_LT(r.yaw, 2 * std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(r.yaw, 2 * std::numbers::pi_v<float> - 1.0f);
    EXPECT_EQ(r.pitch, player::PITCH_LIMIT);
    // NaN and infinite deltas still leave yaw and pitch finite.
    r.apply_look_delta(std::nanf(""), INF, s);
    EXPECT_TRUE(std::isfinite(r.yaw) && std::isfinite(r.pitch));
}

TEST(PlayerBody, Sweep) {
    World w = flat_world();
    const Vec3 mn{0.2f, FLOOR_TOP, 0.2f}, mx{0.8f, FLOOR_TOP + 1.8f, 0.8f};
    // sweep(world, min, max, axis, delta) returns how far the box may move along the axis (0 is x,
    // 1 is y), up to delta. A zero delta gives zero.
    EXPECT_EQ(Player::sweep(w, mn, mx, 1, 0.0f), 0.0f);
    EXPECT_EQ(Player::sweep(w, mn, mx, 1, -0.5f), 0.0f);  // resting on the floor
    const Vec3 mn3{0.2f, FLOOR_TOP + 0.3f, 0.2f}, mx3{0.8f, FLOOR_TOP + 2.1f, 0.8f};
    // A box 0.3 above the floor, moving down 1, stops after 0.3.
    EXPECT_NEAR(Player::sweep(w, mn3, mx3, 1, -1.0f), -0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(Player::sweep(w, mn, mx, 1, 2.0f), 2.0f);
    EXPECT_FLOAT_EQ(Player::sweep(w, mn, mx, 0, 3.0f), 3.0f);

    w.set({2, 64, 0}, Block::Stone);
    // With stone at x 2, the box's side at 0.8 may move 2.0 - 0.8 = 1.2.
    EXPECT_NEAR(Player::sweep(w, mn, mx, 0, 3.0f), 1.2f, 1e-5f);
    w.set({2, 64, 0}, Block::Cactus);
    // The cactus box starts 0.0625 inside its cell: 2.0625 - 0.8 = 1.2625.
    EXPECT_NEAR(Player::sweep(w, mn, mx, 0, 3.0f), 1.2625f, 1e-5f);
    w.set({2, 64, 0}, Block::TallGrass);
    // Tall grass has no collision here.
    EXPECT_FLOAT_EQ(Player::sweep(w, mn, mx, 0, 3.0f), 3.0f);
    // Within 0.0001 of a face counts as touching it; a box sunk into a block is not stopped by it.
    w.set({2, 64, 0}, Block::Stone);
    // A side at 2.00005 is within 0.0001 of the face at 2, so it counts as touching and cannot
    // move.
    EXPECT_FLOAT_EQ(Player::sweep(w, Vec3{1.40005f, 64, 0.2f}, Vec3{2.00005f, 65.8f, 0.8f}, 0, 1.0f), 0.0f);
    // A box already inside the stone moves out freely.
    EXPECT_FLOAT_EQ(Player::sweep(w, Vec3{1.5f, 64, 0.2f}, Vec3{2.1f, 65.8f, 0.8f}, 0, -1.0f), -1.0f);

    // Unloaded chunks stop movement; above the top of a loaded one nothing does.
    EXPECT_NEAR(Player::sweep(w, Vec3{47.2f, 70, 0.2f}, Vec3{47.8f, 71.8f, 0.8f}, 0, 2.0f), 0.2f, 1e-4f);
    // The previous line stops at the loaded edge x 48: 48 - 47.8 = 0.2. Here, at y 130 in a loaded
    // chunk, moving down 1 meets nothing.
    EXPECT_FLOAT_EQ(Player::sweep(w, Vec3{0.2f, 130, 0.2f}, Vec3{0.8f, 131.8f, 0.8f}, 1, -1.0f), -1.0f);

    // Below height 0: solid in the overworld, open in the Skyreach.
    World sky = flat_world(2, false);
    // A box with its bottom 0.5 above height 0, moving down 3.
    const Vec3 lo{0.2f, 0.5f, 0.2f}, hi{0.8f, 2.3f, 0.8f};
    World empty = flat_world(0, false);
    // Empty overworld chunks still stop it at height 0, after -0.5.
    EXPECT_NEAR(Player::sweep(empty, lo, hi, 1, -3.0f), -0.5f, 1e-5f);
    // In dimension 2 it moves the whole -3.
    EXPECT_FLOAT_EQ(Player::sweep(sky, lo, hi, 1, -3.0f), -3.0f);

    // Broken input moves nothing.
    EXPECT_EQ(Player::sweep(w, mn, mx, 1, std::nanf("")), 0.0f);
    // A NaN corner, axis 7, and a box ±3e9 wide all give 0, like the NaN delta above.
    EXPECT_EQ(Player::sweep(w, Vec3{std::nanf(""), 0, 0}, mx, 1, -1.0f), 0.0f);
    EXPECT_EQ(Player::sweep(w, mn, mx, 7, 1.0f), 0.0f);
    EXPECT_EQ(Player::sweep(w, Vec3{-3e9f, 0, -3e9f}, Vec3{3e9f, 10, 3e9f}, 1, -1.0f), 0.0f);
}

TEST(PlayerBody, IntersectsBlock) {
    // Centred at 0.5 with half-width 0.3, the body covers x and z 0.2..0.8 and y 64..65.8.
    // intersects_block takes no world: it tests the given block kind at the given cell.
    Player p = standing(0.5f, 0.5f);
    EXPECT_TRUE(p.intersects_block({0, 64, 0}, Block::Stone));
    EXPECT_TRUE(p.intersects_block({0, 65, 0}, Block::Stone));
    // y 66 is above the 65.8 top.
    EXPECT_FALSE(p.intersects_block({0, 66, 0}, Block::Stone));
    EXPECT_FALSE(p.intersects_block({0, 63, 0}, Block::Stone));  // touching faces do not overlap
    // A torch has no collision box here.
    EXPECT_FALSE(p.intersects_block({0, 64, 0}, Block::Torch));
    EXPECT_FALSE(p.intersects_block({1, 64, 0}, Block::Stone));
    p.pos.x = 1.75f;  // body reaches x 1.45 .. 2.05
    EXPECT_TRUE(p.intersects_block({2, 64, 0}, Block::Stone));
    EXPECT_FALSE(p.intersects_block({2, 64, 0}, Block::Cactus));  // the cactus box starts at 2.0625
    p.sneaking = true;
    p.pos.x = 0.5f;
    // The sneaking body at y 64 still reaches into cell 65.
    EXPECT_TRUE(p.intersects_block({0, 65, 0}, Block::Stone));
    p.pos.y = 64.4f;  // sneaking body is 1.5 high: top at 65.9
    EXPECT_FALSE(p.intersects_block({0, 66, 0}, Block::Stone));
}

// ---------------------------------------------------------------------------------------------
// Movement in a world

TEST(PlayerMove, DropsOntoGeneratedSurface) {
    World w(20240611);
    const auto spawn = w.gen.find_spawn();
    const std::int32_t cx = chunk_coord(spawn[0]), cz = chunk_coord(spawn[2]);
    // Generates the spawn chunk and its eight neighbours, so the drop and landing happen on
    // generated ground.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx) w.generate_chunk(cx + dx, cz + dz);
    const std::optional<std::int32_t> top = w.surface_y(spawn[0], spawn[2]);
    ASSERT_TRUE(top.has_value());

    Player p;
    // Starts far above the surface; respawn resets fall state.
    p.respawn(Vec3{spawn[0] + 0.5f, 126.0f, spawn[2] + 0.5f});
    // 6 s at 60 Hz is 360 frames, enough time to reach the ground.
    Outcome r = run(p, w, 6.0f, 1.0f / 60.0f);
    EXPECT_TRUE(p.on_ground);
    EXPECT_EQ(r.landings, 1);
    // The feet rest on top of the surface block, at top + 1.
    EXPECT_FLOAT_EQ(p.pos.y, float(*top + 1));
    EXPECT_NEAR(r.landing_fall, 126.0f - float(*top + 1), 1e-3f);
    // A fall of that height is fatal.
    EXPECT_EQ(p.health, 0.0f);
    EXPECT_EQ(p.last_cause, DamageCause::Fall);
    EXPECT_EQ(player::death_text(p.last_cause), "fell from a high place");
}

TEST(PlayerMove, StandingStillStaysPut) {
    World w = flat_world();
    for (float dt : FRAME_TIMES) {
        Player p = standing();
        Outcome r = run(p, w, 2.0f, dt);
        EXPECT_TRUE(p.on_ground);
        // Exact equality: two seconds of idle frames at any frame time leave no drift.
        EXPECT_EQ(p.pos, (Vec3{0.5f, FLOOR_TOP, 0.5f}));
        EXPECT_EQ(p.fall_distance, 0.0f);
        EXPECT_EQ(r.steps, 0);
        EXPECT_EQ(r.landings, 0);
        EXPECT_EQ(r.damage, 0.0f);
    }
}

TEST(PlayerMove, FallDamageByHeightForEveryFrameTime) {
    World w = flat_world();
    // Pairs of drop height and health lost: up to 3 costs nothing, 3.5 and 4 cost 1, and 10 costs
    // 7.
    const std::pair<float, float> rows[] = {{2.5f, 0}, {3.0f, 0}, {3.5f, 1}, {4.0f, 1}, {5.0f, 2},
                                            {10.0f, 7}, {23.5f, 20}};
    for (float dt : FRAME_TIMES) {
        for (const auto& [height, lost] : rows) {
            Player p;
            // respawn rather than standing(), so the player starts in the air, not on_ground.
            p.respawn(Vec3{0.5f, FLOOR_TOP + height, 0.5f});
            p.food = 17.0f;  // no healing meanwhile
            Outcome r = run(p, w, 3.0f, dt);
            SCOPED_TRACE(testing::Message() << "dt " << dt << " height " << height);
            EXPECT_EQ(r.landings, 1);
            EXPECT_NEAR(r.landing_fall, height, 1e-3f);
            EXPECT_FLOAT_EQ(20.0f - p.health, lost);
            // The 23.5 drop deals 21 nominal, but only the 20 health can be lost.
            EXPECT_FLOAT_EQ(r.damage, height > 23 ? 21.0f : lost);  // the nominal amount
            EXPECT_FLOAT_EQ(p.pos.y, FLOOR_TOP);
        }
    }
    // Wind bursts and smashes spare the next landing only.
    Player p;
    p.respawn(Vec3{0.5f, FLOOR_TOP + 10.0f, 0.5f});
    p.no_fall_damage = true;
    run(p, w, 3.0f, 0.02f);
    EXPECT_EQ(p.health, 20.0f);
    // The flag clears on the landing it spared.
    EXPECT_FALSE(p.no_fall_damage);
}

TEST(PlayerMove, WalksIntoWallAndStops) {
    World w = flat_world();
    // A wall at x 5, two blocks high (y 64 and 65), spanning z -3..3.
    fill(w, {5, 64, -3}, {5, 65, 3}, Block::Stone);
    MoveInput fwd;
    fwd.forward = true;
    ControlSettings s;
    s.auto_jump = true;  // two blocks high: no step up
    float first_x = 0;
    for (float dt : FRAME_TIMES) {
        Player p = standing();
        p.yaw = EAST;
        Outcome r = run(p, w, 3.0f, dt, fwd, s);
        // The body stops with its +x side at the wall face: 5 - 0.3.
        EXPECT_NEAR(p.pos.x, 5.0f - player::HALF_WIDTH, 1e-3f);
        EXPECT_NEAR(p.pos.z, 0.5f, 1e-3f);
        EXPECT_LT(p.vel.x, 0.2f);
        EXPECT_TRUE(p.on_ground);
        EXPECT_EQ(r.jumps, 0);
        // Footsteps still fire while walking against the wall.
        EXPECT_GT(r.steps, 0);
        // The 1 ms result is the reference the other frame times must match.
        if (dt == FRAME_TIMES[0]) first_x = p.pos.x;
        EXPECT_NEAR(p.pos.x, first_x, 1e-3f);
    }
}

TEST(PlayerMove, WalkingDistanceDoesNotDependOnFrameTime) {
    World w = flat_world();
    MoveInput fwd;
    fwd.forward = true;
    std::vector<float> xs;
    for (float dt : FRAME_TIMES) {
        // Starting at -20.5 keeps the roughly 8.5-block walk on the loaded floor.
        Player p = standing(-20.5f, 0.5f);
        p.yaw = EAST;
        run(p, w, 2.0f, dt, fwd);
        xs.push_back(p.pos.x);
        // Walking settles at 4.4 blocks/s at every frame time.
        EXPECT_NEAR(p.vel.x, 4.4f, 1e-3f);
    }
    // 2 s at 4.4 blocks/s less the start-up of the easing (4.4 / 14).
    EXPECT_NEAR(xs[0], -20.5f + 8.8f - 4.4f / 14.0f, 0.02f);
    // Each frame time lands within 0.15 of the 1 ms run.
    for (float x : xs) EXPECT_NEAR(x, xs[0], 0.15f);
}

TEST(PlayerMove, AutoJumpClimbsOneBlock) {
    World w = flat_world();
    // A one-block step at y 64 from x 3 onward.
    fill(w, {3, 64, -3}, {20, 64, 3}, Block::Stone);
    MoveInput fwd;
    fwd.forward = true;
    ControlSettings s;
    s.auto_jump = true;
    Player p = standing();
    p.yaw = EAST;
    Outcome r = run(p, w, 2.0f, 0.01f, fwd, s);
    // One jump puts the player on top of the step, at y 65.
    EXPECT_EQ(r.jumps, 1);
    EXPECT_FLOAT_EQ(p.pos.y, 65.0f);
    EXPECT_GT(p.pos.x, 4.0f);

    s.auto_jump = false;
    Player q = standing();
    q.yaw = EAST;
    run(q, w, 2.0f, 0.01f, fwd, s);
    EXPECT_FLOAT_EQ(q.pos.y, 64.0f);
    // Without auto-jump the body stops at the step face: 3 - 0.3 = 2.7.
    EXPECT_NEAR(q.pos.x, 2.7f, 1e-3f);
}

TEST(PlayerMove, SneakingNeverStepsOffALedge) {
    World w = flat_world();
    fill(w, {1, 63, -10}, {20, 63, 10}, Block::Air);  // the floor ends at x = 1
    MoveInput keys;
    keys.forward = keys.sneak = true;
    for (float dt : FRAME_TIMES) {
        Player p = standing();
        p.yaw = EAST;
        // Sneak and forward are held for the whole run, at each frame time.
        run(p, w, 3.0f, dt, keys);
        EXPECT_TRUE(p.on_ground);
        EXPECT_FLOAT_EQ(p.pos.y, FLOOR_TOP);
        EXPECT_GT(p.pos.x, 1.0f);
        EXPECT_LT(p.pos.x, 1.0f + player::HALF_WIDTH);  // the 0.6-wide column still touches ground
    }
    // Without sneaking the same walk falls off.
    keys.sneak = false;
    Player p = standing();
    p.yaw = EAST;
    run(p, w, 2.0f, 0.02f, keys);
    // The same walk without sneaking drops below the floor.
    EXPECT_LT(p.pos.y, FLOOR_TOP - 0.5f);
}

TEST(PlayerMove, SprintNeedsFood) {
    World w = flat_world();
    MoveInput keys;
    keys.forward = keys.sprint = true;
    Player p = standing(-20.5f, 0.5f);
    p.yaw = EAST;
    // 6.5 food is enough to start sprinting.
    p.food = 6.5f;
    run(p, w, 0.1f, 0.02f, keys);
    EXPECT_TRUE(p.sprinting);
    keys.sprint = false;  // released: sprinting goes on while forward is held
    run(p, w, 1.0f, 0.02f, keys);
    EXPECT_TRUE(p.sprinting);
    // Sprint speed settles at 6 blocks/s.
    EXPECT_NEAR(p.vel.x, 6.0f, 0.01f);
    // At 6.0 food, sprinting stops within one frame, and pressing sprint again cannot restart it.
    p.food = 6.0f;
    run(p, w, 0.02f, 0.02f, keys);
    EXPECT_FALSE(p.sprinting);
    keys.sprint = true;
    run(p, w, 0.02f, 0.02f, keys);
    EXPECT_FALSE(p.sprinting);
    // Creative sprints regardless of food.
    p.creative = true;
    run(p, w, 0.02f, 0.02f, keys);
    EXPECT_TRUE(p.sprinting);
}

TEST(PlayerMove, JumpSpeedAndHeight) {
    World w = flat_world();
    MoveInput jump;
    jump.jump = true;
    for (float dt : FRAME_TIMES) {
        Player p = standing();
        // One frame with jump held, starting from the ground.
        MoveEvents e = p.update(dt, w, jump, {});
        EXPECT_TRUE(e.jumped);
        // The launch speed is 8.9 at every frame time.
        EXPECT_FLOAT_EQ(p.vel.y, 8.9f);
        float top = p.pos.y;
        // int(1 / dt) frames span about one second, long enough to rise and land.
        for (int i = 0; i < int(1.0f / dt); ++i) {
            p.update(dt, w, {}, {});
            top = std::max(top, p.pos.y);
        }
        // 8.9² / 60 ≈ 1.32 blocks, the peak of a launch at 8.9 under a pull of 30 blocks/s².
        EXPECT_NEAR(top - FLOOR_TOP, 8.9f * 8.9f / 60.0f, 0.25f);
        EXPECT_TRUE(p.on_ground);
        // Landing from that height costs nothing.
        EXPECT_EQ(p.health, 20.0f);
    }
    Player b = standing();
    b.add_effect(EffectKind::JumpBoost, 0, 10.0f);
    b.update(0.02f, w, jump, {});
    EXPECT_NEAR(b.vel.y, std::sqrt(112.21f), 1e-4f);
}

TEST(PlayerMove, DoubleTapTogglesCreativeFlight) {
    World w = flat_world();
    MoveInput tap;
    tap.jump_pressed = true;
    Player p = standing();
    p.creative = true;
    // First press at time 0; four idle frames follow, then a second press 0.25 s later.
    p.update(0.05f, w, tap, {});
    for (int i = 0; i < 4; ++i) p.update(0.05f, w, {}, {});
    p.update(0.05f, w, tap, {});  // 0.25 s later
    EXPECT_TRUE(p.flying);
    p.update(0.05f, w, tap, {});  // third press within 0.3 s
    // Flight stays on after the third press.
    EXPECT_TRUE(p.flying);

    // Sneaking down onto the ground ends flight.
    MoveInput down;
    down.sneak = true;
    // Holding sneak for 1 s descends until the body reaches the ground.
    run(p, w, 1.0f, 0.05f, down);
    EXPECT_FALSE(p.flying);
    EXPECT_TRUE(p.on_ground);

    Player s = standing();  // survival: no flight
    // The same two presses in survival.
    s.update(0.05f, w, tap, {});
    s.update(0.05f, w, tap, {});
    EXPECT_FALSE(s.flying);
}

TEST(PlayerMove, GlidingIntoWallCrashes) {
    World w = flat_world();
    // A wall at x 9, from y 64 to 80, spanning z -5..5.
    fill(w, {9, 64, -5}, {9, 80, 5}, Block::Stone);
    for (float dt : FRAME_TIMES) {
        Player p;
        p.respawn(Vec3{8.0f, 70.0f, 0.5f});
        p.yaw = EAST;
        p.has_wings = true;
        p.gliding = true;
        // 30 blocks/s toward a wall one block away.
        p.vel = Vec3{30.0f, 0.0f, 0.0f};
        float lost = 0;
        // Stops at the first frame that reports damage, after at most 200 frames.
        for (int i = 0; i < 200 && lost == 0; ++i) lost = p.update(dt, w, {}, {}).damage;
        // Every frame time reports the same 10.
        EXPECT_EQ(lost, 10.0f) << dt;
        EXPECT_EQ(p.last_cause, DamageCause::WallCrash);
        EXPECT_EQ(player::death_text(p.last_cause), "flew into a wall too fast");
    }
    // Gliding starts from the air with a jump press.
    Player g;
    g.respawn(Vec3{0.5f, 90.0f, 0.5f});
    g.has_wings = true;
    MoveInput tap;
    tap.jump_pressed = true;
    // A press in the air with wings reports glide_started.
    EXPECT_TRUE(g.update(0.05f, w, tap, {}).glide_started);
    EXPECT_TRUE(g.gliding);
    g.pitch = -1.2f;  // dive
    // Ten seconds of diving from y 90 reach the floor.
    run(g, w, 10.0f, 0.05f);
    EXPECT_FALSE(g.gliding);  // ends on landing
    EXPECT_TRUE(g.on_ground);
}

// ---------------------------------------------------------------------------------------------
// Hazards

TEST(PlayerHazards, Drowning) {
    World w = flat_world();
    // Clears the floor at y 60..63, then fills x and z -3..3, y 60..66 with water, so a player at
    // y 60 is fully under.
    fill(w, {-3, 60, -3}, {3, 63, 3}, Block::Air);
    fill(w, {-3, 60, -3}, {3, 66, 3}, Block::Water);
    for (float dt : FRAME_TIMES) {
        Player p;
        p.respawn(Vec3{0.5f, 60.0f, 0.5f});
        p.food = 17.0f;
        // 15.5 s drains the 15 s of air without damage yet.
        run(p, w, 15.5f, dt);
        EXPECT_TRUE(p.head_in_water);
        EXPECT_EQ(p.air, 0.0f);
        EXPECT_EQ(p.health, 20.0f);
        run(p, w, 1.0f, dt);  // the first hit at 16 s
        // The first 2-point hit comes at 16 s, at every frame time.
        EXPECT_EQ(p.health, 18.0f) << dt;
        run(p, w, 3.0f, dt);
        // Three more seconds bring three more hits: 18 - 6 = 12.
        EXPECT_EQ(p.health, 12.0f) << dt;
        EXPECT_EQ(p.last_cause, DamageCause::Drowning);
    }
    Player b;
    b.respawn(Vec3{0.5f, 60.0f, 0.5f});
    b.add_effect(EffectKind::WaterBreathing, 0, INF);
    run(b, w, 20.0f, 0.05f);
    // Water Breathing keeps air full through 20 s.
    EXPECT_EQ(b.air, 15.0f);
    EXPECT_EQ(b.health, 20.0f);
}

TEST(PlayerHazards, BurningLavaMagmaCactusSuffocation) {
    // Each case sets up a hazard on a fresh world and player, runs for seconds (0 means the
    // default 3 s), then checks the health lost and the last cause.
    struct Case {
        const char* name;
        void (*setup)(World&, Player&);
        float seconds;
        float lost;
        DamageCause cause;
    };
    const Case cases[] = {
        {"burning", [](World&, Player& p) { p.burn_time = 2.5f; }, 5.0f, 3.0f, DamageCause::Fire},
        {"burning, fire resistant",
         [](World&, Player& p) {
             p.burn_time = 2.5f;
             p.add_effect(EffectKind::FireResistance, 0, INF);
         },
         5.0f, 0.0f, DamageCause::None},
        {"lava", [](World& w, Player&) { fill(w, {0, 64, 0}, {0, 64, 0}, Block::Lava); }, 1.2f, 8.0f,
         DamageCause::Lava},
        {"lava, armoured",
         [](World& w, Player& p) {
             fill(w, {0, 64, 0}, {0, 64, 0}, Block::Lava);
             // Ten armour points absorb 40 %: 8 × 0.6 = 4.8.
             p.armor_points = 10;
         },
         1.2f, 4.8f, DamageCause::Lava},
        {"magma", [](World& w, Player&) { w.set({0, 63, 0}, Block::MagmaCrust); }, 2.5f, 2.0f, DamageCause::Lava},
        {"magma, sneaking",
         [](World& w, Player& p) {
             w.set({0, 63, 0}, Block::MagmaCrust);
             p.sneaking = true;
         },
         0.0f, 0.0f, DamageCause::None},
        {"cactus",
         [](World& w, Player& p) {
             // The body's +x side sits at 1.05; the cactus box starts at 1.0625, a gap of 0.0125.
             w.set({1, 64, 0}, Block::Cactus);
             p.pos.x = 0.75f;  // within 0.05 of the cactus, not inside its box
         },
         1.2f, 3.0f, DamageCause::Cactus},
        {"buried", [](World& w, Player&) { w.set({0, 65, 0}, Block::Dirt); }, 1.8f, 3.0f, DamageCause::Suffocation},
        {"head in glass", [](World& w, Player&) { w.set({0, 65, 0}, Block::Glass); }, 3.0f, 0.0f,
         DamageCause::None},
    };
    for (const Case& c : cases) {
        // Each case runs at two frame times.
        for (float dt : {0.01f, 0.05f}) {
            World w = flat_world();
            Player p = standing();
            // setup may change both the world and the player before any frame.
            c.setup(w, p);
            MoveInput keys;
            // Holds sneak for cases that set sneaking, so the frames keep it.
            keys.sneak = p.sneaking;
            // Hold the player still where the hazard is.
            run(p, w, c.seconds > 0 ? c.seconds : 3.0f, dt, keys);
            SCOPED_TRACE(testing::Message() << c.name << " dt " << dt);
            EXPECT_NEAR(20.0f - p.health, c.lost, 1e-4f);
            EXPECT_EQ(p.last_cause, c.cause);
        }
    }
}

TEST(PlayerHazards, HungerStarvationAndRegeneration) {
    World w = flat_world();
    Player starving = standing();
    // Food and saturation both empty.
    starving.food = 0.0f;
    starving.saturation = 0.0f;
    starving.health = 2.0f;
    // 3.9 s pass without a hit; 0.2 s more brings the first, so hits come about every 4 s.
    run(starving, w, 3.9f, 0.05f);
    EXPECT_EQ(starving.health, 2.0f);
    run(starving, w, 0.2f, 0.05f);
    EXPECT_EQ(starving.health, 1.0f);
    EXPECT_EQ(starving.last_cause, DamageCause::Starvation);
    run(starving, w, 10.0f, 0.05f);  // never below 1
    EXPECT_EQ(starving.health, 1.0f);

    // Full and saturated: one point every 0.5 s, paid for with exhaustion.
    Player healing = standing();
    healing.food = 20.0f;
    healing.health = 10.0f;
    // 1.1 s gives two heals: 10 becomes 12.
    run(healing, w, 1.1f, 0.01f);
    EXPECT_EQ(healing.health, 12.0f);
    EXPECT_EQ(healing.saturation, 4.0f);  // 6 exhaustion: one point of saturation, 2 left over
    EXPECT_NEAR(healing.exhaustion, 2.0f, 0.01f);

    // A dead player does not heal back.
    Player dead = standing();
    dead.food = 20.0f;
    dead.health = 0.0f;
    run(dead, w, 2.0f, 0.05f);
    EXPECT_EQ(dead.health, 0.0f);

    // Creative keeps food and air full and takes no hazard damage.
    Player c = standing();
    c.creative = true;
    c.food = 3.0f;
    c.burn_time = 5.0f;
    // A block at the head cell that would otherwise suffocate.
    w.set({0, 65, 0}, Block::Stone);
    run(c, w, 2.0f, 0.05f);
    EXPECT_EQ(c.food, 20.0f);
    EXPECT_EQ(c.health, 20.0f);
}

TEST(PlayerHazards, VoidInEveryMode) {
    // Dimension 2 with no floor at all.
    World sky = flat_world(2, false);
    for (int mode = 0; mode < 3; ++mode) {
        Player p;
        // Mode 0 is survival, 1 creative, 2 spectator.
        p.creative = mode > 0;
        p.spectator = mode == 2;
        p.respawn(Vec3{0.5f, -59.0f, 0.5f});
        p.food = 17.0f;
        p.update(0.05f, sky, {}, {});
        // At y -59 there is no void damage yet.
        EXPECT_EQ(p.health, 20.0f);
        // Moved to y -61 with no velocity, so the next frame starts in the void.
        p.pos.y = -61.0f;
        p.vel = Vec3{};
        MoveEvents e = p.update(0.05f, sky, {}, {});  // the first hit comes at once
        EXPECT_EQ(e.damage, 4.0f) << mode;
        EXPECT_EQ(p.health, 16.0f) << mode;
        run(p, sky, 0.55f, 0.05f);
        // Eleven more frames bring one more hit of 4.
        EXPECT_EQ(p.health, 12.0f) << mode;
        EXPECT_EQ(p.last_cause, DamageCause::Void);
    }
    // The Skyreach has no floor under height 0: a falling player goes through it.
    Player f;
    f.respawn(Vec3{0.5f, 5.0f, 0.5f});
    run(f, sky, 3.0f, 0.05f);
    // The fall passes y -60 and costs health.
    EXPECT_LT(f.pos.y, -60.0f);
    EXPECT_LT(f.health, 20.0f);
}

TEST(PlayerMove, EffectsOnMovement) {
    World w = flat_world();
    MoveInput fwd;
    fwd.forward = true;
    const std::pair<EffectKind, float> walk[] = {{EffectKind::Speed, 4.4f * 1.2f},
                                                 {EffectKind::Slowness, 4.4f * 0.85f}};
    for (const auto& [kind, speed] : walk) {
        Player p = standing(-20.5f, 0.5f);
        p.yaw = EAST;
        p.add_effect(kind, 0, INF);
        run(p, w, 1.0f, 0.02f, fwd);
        EXPECT_NEAR(p.vel.x, speed, 1e-3f);
    }
    Player stuck = standing();
    stuck.add_effect(EffectKind::Slowness, 6, INF);  // 1 - 0.15 x 7 is below 0
    stuck.yaw = EAST;
    run(stuck, w, 1.0f, 0.02f, fwd);
    // Exactly 0.5: the body does not move at all.
    EXPECT_EQ(stuck.pos.x, 0.5f);

    // Slow Falling caps the fall at 2.2 and keeps no fall distance: a long drop is harmless.
    Player feather;
    // Starts 12 blocks above the floor.
    feather.respawn(Vec3{0.5f, FLOOR_TOP + 12.0f, 0.5f});
    feather.add_effect(EffectKind::SlowFalling, 0, INF);
    run(feather, w, 2.0f, 0.02f);
    EXPECT_NEAR(feather.vel.y, -2.2f, 1e-4f);
    run(feather, w, 5.0f, 0.02f);
    EXPECT_TRUE(feather.on_ground);
    // The long drop costs nothing.
    EXPECT_EQ(feather.health, 20.0f);

    // Levitation II eases the body upward at 1.8 blocks/s.
    Player up = standing();
    up.add_effect(EffectKind::Levitation, 1, INF);
    run(up, w, 2.0f, 0.02f);
    EXPECT_NEAR(up.vel.y, 1.8f, 1e-3f);
    EXPECT_GT(up.pos.y, FLOOR_TOP + 2.5f);
}

TEST(PlayerMove, SpectatorFliesThroughWalls) {
    World w = flat_world();
    // A solid block of stone over x 2..4, y 64..70, z -3..3.
    fill(w, {2, 64, -3}, {4, 70, 3}, Block::Stone);
    Player p = standing();
    p.spectator = p.creative = true;
    // respawn after setting spectator, so the body comes back flying.
    p.respawn(p.pos);
    p.yaw = EAST;
    MoveInput keys;
    keys.forward = true;
    run(p, w, 1.0f, 0.02f, keys);
    // One second carries it through the three-block wall and past x 8.
    EXPECT_GT(p.pos.x, 8.0f);
    EXPECT_TRUE(p.flying);
    EXPECT_FALSE(p.on_ground);
    EXPECT_EQ(p.health, 20.0f);
}

// Far out a float's steps grow. The body keeps to the edge, and there it stands on the floor, walks as far
// as near the origin at every frame time and looks at the right cells; a place given far beyond the edge
// (a saved world or a game server may hold one) is brought back onto the floor rather than through it.
TEST(PlayerMove, StandsWalksAndMinesAtTheEdge) {
    // The limit the body is held to on x and z.
    constexpr float E = player::EDGE;
    World w = World::new_in(7, 0);
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dz = -2; dz <= 2; ++dz) {
            Chunk c;
            for (int i = 0; i < int(FLOOR_TOP) * 256; ++i) c.blocks.set(std::size_t(i), Block::Stone);
            // A 5 × 5 floor of chunks around the chunk holding the corner (E, -E).
            w.chunks.emplace(ChunkPos{chunk_coord(std::int32_t(E)) + dx, chunk_coord(std::int32_t(-E)) + dz},
                             std::move(c));
        }
    }
    const Vec3 corner{E, FLOOR_TOP, -E};
    // 3π/2 faces forward toward -x.
    const float WEST = 3 * EAST;
    for (float dt : FRAME_TIMES) {
        SCOPED_TRACE(testing::Message() << "dt " << dt);
        Player p = standing(E, -E);
        Outcome r = run(p, w, 2.0f, dt);
        // Exact equality: two idle seconds at the edge leave no drift.
        EXPECT_EQ(p.pos, corner);
        EXPECT_TRUE(p.on_ground);

        // Outward the edge holds the body like a wall.
        MoveInput fwd;
        fwd.forward = true;
        p.yaw = EAST;
        r = run(p, w, 1.0f, dt, fwd);
        // Walking outward leaves the body exactly at the corner, with no fall or landing.
        EXPECT_EQ(p.pos, corner);
        EXPECT_TRUE(p.on_ground);
        EXPECT_EQ(r.landings, 0);

        // Inward it walks, and sneaks, as far as near the origin (see WalkingDistanceDoesNotDependOnFrameTime).
        p.yaw = WEST;
        run(p, w, 2.0f, dt, fwd);
        // The same distance as near the origin, 8.8 - 4.4 / 14.
        EXPECT_NEAR(p.pos.x, E - (8.8f - 4.4f / 14.0f), 0.15f);
        EXPECT_EQ(p.pos.y, FLOOR_TOP);
        const float x0 = p.pos.x;
        fwd.sneak = true;
        run(p, w, 2.0f, dt, fwd);
        // Sneaking: 2 s at 1.6 = 3.2, plus (4.4 - 1.6) / 14 ≈ 0.2 while easing down from a walk.
        EXPECT_NEAR(x0 - p.pos.x, 3.2f + (4.4f - 1.6f) / 14.0f, 0.1f);  // slowing down from a walk
        // Walking along x leaves z at -E.
        EXPECT_NEAR(p.pos.z, -E, 1e-2f);
        EXPECT_TRUE(p.on_ground);
    }

    // The eye at the corner cell looks down at that cell of the floor.
    const Player p = standing(E - 0.5f, -E + 0.5f);
    // Casts from the eye straight down, up to 5 blocks.
    const auto hit = w.raycast(Vec3{p.pos.x, p.pos.y + p.eye_height, p.pos.z}, Vec3{0, -1, 0}, 5.0f);
    ASSERT_TRUE(hit.has_value());
    // Hits floor cell (E - 1, 63, -E).
    EXPECT_EQ(hit->cell, (BlockPos{std::int32_t(E) - 1, std::int32_t(FLOOR_TOP) - 1, -std::int32_t(E)}));

    // Two positions beyond the edge, each expected to end at the corner.
    for (const Vec3 far : {Vec3{29'999'000.0f, FLOOR_TOP, -30'000'000.0f}, Vec3{8'388'608.5f, FLOOR_TOP, -1e6f}}) {
        Player q = standing();
        q.pos = far;
        const Outcome r = run(q, w, 2.0f, 1.0f / 60.0f);
        EXPECT_EQ(q.pos, corner) << far.x;
        EXPECT_TRUE(q.on_ground);
        EXPECT_EQ(r.damage, 0.0f);
    }
}

TEST(PlayerMove, BadInputNeverBreaksTheBody) {
    World w = flat_world();
    // All eight MoveInput fields set.
    MoveInput all{true, true, true, true, true, true, true, true};
    // NaN, both infinities, negative, zero, huge and long frame times.
    const float dts[] = {std::nanf(""), INF, -INF, -1.0f, 0.0f, 1e30f, 5.0f};
    for (float dt : dts) {
        Player p = standing();
        // Huge and NaN velocity.
        p.vel = Vec3{1e30f, -1e30f, std::nanf("")};
        p.update(dt, w, all, {});
        EXPECT_TRUE(std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z)) << dt;
        // The feet stay at the floor, within 1e-3.
        EXPECT_GE(p.pos.y, FLOOR_TOP - 1e-3f) << dt;  // never through the floor
    }
    Player lost;
    lost.pos = Vec3{std::nanf(""), INF, -INF};
    // A NaN and infinite position; the call only has to return.
    lost.update(0.05f, w, all, {});
    Player edge;
    edge.pos = Vec3{2.9e7f, 64.0f, -2.9e7f};  // where a float cannot tell the body's sides apart
    edge.update(0.05f, w, all, {});
    Player far;
    far.pos = Vec3{100000.5f, 64.0f, -100000.5f};  // in unloaded space, which holds it up
    far.update(0.05f, w, all, {});
    // Height unchanged.
    EXPECT_EQ(far.pos.y, 64.0f);
    Player odd;
    // Kind None, out-of-range kind 99, and a NaN duration.
    odd.add_effect(EffectKind::None, 3, 5.0f);
    odd.add_effect(static_cast<EffectKind>(99), 3, 5.0f);
    odd.add_effect(EffectKind::Speed, 0, std::nanf(""));
    odd.exhaustion = 1e30f;
    odd.update(0.05f, w, {}, {});
    // None of the three is kept.
    EXPECT_TRUE(odd.effects.empty());
}
