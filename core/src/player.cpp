/*
 * Simulates one player's movement and survival each frame. update clamps the step and velocity,
 * then either flies a spectator through everything or runs the full path: liquid contact, flight
 * and glide state, wish direction and speed, the sneak edge guard, box sweeps against the world in
 * y, x, z order, then landing, footsteps, view easing, hazards, hunger, status effects and the
 * void. Every hurt goes through damage(), which applies cooldown, Resistance, armour, protection
 * and soft landing in that order. The frame's outcomes return in MoveEvents. Horizontal position
 * keeps its sub-float remainder in move_carry, so small steps still add up far from the origin.
 */
#include "player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

// apply_look_delta wraps yaw into [0, TAU).
constexpr float TAU = 6.28318530717958647692f;
// The world.gen.dimension value for which movement_box leaves everything below y 0 open.
constexpr std::uint8_t SKYREACH = 2;
// No game source moves anything this fast; the cap keeps a corrupt velocity from walking
// billions of cells in one sweep.
constexpr float MAX_SPEED = 10000.0f;
// One sweep moves at most this far either way, before its cells are counted.
constexpr float MAX_SWEEP = 1024.0f;
// Cell budget for one sweep or box_touches; past it, sweep allows no motion and box_touches
// reports no contact.
constexpr std::int64_t MAX_SWEEP_CELLS = 1 << 16;

struct Box {
    double min[3];
    double max[3];
};

// Moves one horizontal coordinate by d together with what earlier moves left over, and keeps what the
// float cannot hold for the next move.
void advance(float& p, float& carry, float d) {
    // At p = 16777216, a float step of 1 would round back to 16777216 every frame. Here the first
    // step leaves p there with carry 1, and the second reaches exactly 16777218 with carry 0. A
    // zero step returns before folding in the carry.
    if (d == 0.0f) return;
    const double exact = double(p) + double(carry) + double(d);
    p = float(exact);
    carry = float(exact - double(p));
}

// Fraction of the remaining gap closed over dt, independent of frame rate. Rate 10 over 0.05 s
// closes 1 - e^-0.5, about 0.39, and two 0.025 s frames close the same.
float ease(float rate, float dt) { return 1.0f - std::exp(-rate * dt); }
float toward(float v, float target, float k) { return v + (target - v) * k; }
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Block block_at(const World& world, double x, double y, double z) {
    return world.get(floor_i32(x), floor_i32(y), floor_i32(z));
}

// The collision box of a solid block at a cell; none for passable blocks.
std::optional<Box> block_box(Block b, std::int64_t x, std::int64_t y, std::int64_t z) {
    // Cactus is inset by 0.0625 on x and z only, so its box at x = 5 spans 5.0625..5.9375 but
    // fills the whole height.
    if (world::is_passable(b)) return std::nullopt;
    const double inset = b == Block::Cactus ? 0.0625 : 0.0;
    return Box{{x + inset, double(y), z + inset}, {x + 1 - inset, double(y + 1), z + 1 - inset}};
}

// What movement meets in a cell: unloaded space is solid, and so is everything below the world
// except in the Skyreach, whose void must be fallen into.
std::optional<Box> movement_box(const World& world, std::int32_t x, std::int32_t y, std::int32_t z) {
    // Because the unloaded check comes before the height check, an unloaded column is solid at
    // every height, while a loaded one is open from WORLD_HEIGHT up.
    if (y < 0) {
        if (world.gen.dimension == SKYREACH) return std::nullopt;
        return Box{{double(x), double(y), double(z)}, {x + 1.0, y + 1.0, z + 1.0}};
    }
    if (!world.is_loaded(x, z)) return Box{{double(x), double(y), double(z)}, {x + 1.0, y + 1.0, z + 1.0}};
    if (y >= WORLD_HEIGHT) return std::nullopt;
    return block_box(world.get(x, y, z), x, y, z);
}

// Any cell of the box (max faces exclusive by 0.0001) holding the block.
bool box_touches(const World& world, Vec3 mn, Vec3 mx, Block wanted) {
    // Pulling the max faces in means a box ending exactly on a boundary, say mx.x = 3.0, scans
    // cells only up to x = 2.
    const std::int64_t x0 = floor_i32(mn.x), x1 = floor_i32(double(mx.x) - 0.0001);
    const std::int64_t y0 = floor_i32(mn.y), y1 = floor_i32(double(mx.y) - 0.0001);
    const std::int64_t z0 = floor_i32(mn.z), z1 = floor_i32(double(mx.z) - 0.0001);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) * (z1 - z0 + 1) > MAX_SWEEP_CELLS) return false;
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t z = z0; z <= z1; ++z) {
            for (std::int64_t x = x0; x <= x1; ++x) {
                if (world.get(std::int32_t(x), std::int32_t(y), std::int32_t(z)) == wanted) return true;
            }
        }
    }
    return false;
}

// Moves v by `step` toward 0, landing on 0 when closer than one step.
float shrink(float v, float step) {
    // 0.12 with step 0.05 goes to 0.07, then 0.02, then 0.
    if (std::abs(v) < step) return 0.0f;
    return v > 0 ? v - step : v + step;
}

bool takes_armour(DamageCause c) {
    // Only these causes are cut by armour; others such as Fall, Drowning, Void or Magic pass
    // through it.
    return c == DamageCause::Lava || c == DamageCause::Attack || c == DamageCause::Cactus ||
           c == DamageCause::Fire || c == DamageCause::WallCrash;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Module helpers

namespace player {

Vec3 within_edge(Vec3 p) {
    // NaN compares false and stays as it is.
    if (std::abs(p.x) > EDGE) p.x = std::copysign(EDGE, p.x);
    if (std::abs(p.z) > EDGE) p.z = std::copysign(EDGE, p.z);
    return p;
}

std::string_view death_text(DamageCause cause) {
    // 255 wraps to 0; an unknown code reads like no recorded cause.
    const std::size_t i = static_cast<std::uint8_t>(static_cast<std::uint8_t>(cause) + 1);
    // Code 0 reads DEATH_TEXTS[1], so slot 0 holds the text for no recorded cause. Any index past
    // the table falls back to that slot too.
    return i < DEATH_TEXTS.size() ? DEATH_TEXTS[i] : DEATH_TEXTS[0];
}

// A fixed list of blocks the eye may sit in without harm; any block not listed suffocates.
bool suffocates(Block b) {
    switch (b) {
        case Block::Air:
        case Block::Water:
        case Block::Lava:
        case Block::Torch:
        case Block::TallGrass:
        case Block::RedTulip:
        case Block::Buttercup:
        case Block::DeadBush:
        case Block::Bluebell:
        case Block::Fern:
        case Block::OakLeaves:
        case Block::BirchLeaves:
        case Block::PineNeedles:
        case Block::Ice:
        case Block::Cactus:
        case Block::Glass:
        case Block::Anvil:
        case Block::ChippedAnvil:
        case Block::DamagedAnvil:
        case Block::SpawnerCage:
        case Block::GlowPortal:
        case Block::StormPylon:
        case Block::SkyGate:
            return false;
        default:
            return true;
    }
}

}  // namespace player

// ---------------------------------------------------------------------------------------------
// Record and look

void Player::respawn(Vec3 position) {
    // Only yaw and the two mode flags survive the reset. flying is set from spectator, so a
    // spectator resumes flight and everyone else starts grounded.
    const float keep_yaw = yaw;
    const bool keep_creative = creative;
    const bool keep_spectator = spectator;
    *this = Player{};
    yaw = keep_yaw;
    creative = keep_creative;
    spectator = keep_spectator;
    flying = spectator;
    pos = position;
}

void Player::apply_look_delta(float dx, float dy, const ControlSettings& settings) {
    // Smoothing m in [0, 1] sets the share f applied now, from 1 at m = 0 down to 0.22 at m = 1.
    // The rest goes into look_carry and joins the next delta. With m = 1, a scaled delta of 1
    // turns 0.22 now and carries 0.78.
    const float m = std::clamp(finite_or(settings.smoothing, 0.0f), 0.0f, 1.0f);
    const float f = 1.0f - 0.78f * m;
    const float ax = dx * settings.look_sensitivity + look_carry[0];
    const float ay = dy * settings.look_sensitivity + look_carry[1];
    // A broken mouse reading must not poison the view for the rest of the game.
    if (!std::isfinite(ax) || !std::isfinite(ay)) {
        look_carry = {0.0f, 0.0f};
        return;
    }
    look_carry = {ax * (1.0f - f), ay * (1.0f - f)};
    // fmod keeps the sign of its input, so a negative result is lifted by TAU. A tiny negative
    // such as -1e-9 plus TAU rounds to TAU in float, which the next check turns into 0.
    float y = std::fmod(yaw + f * ax, TAU);
    if (y < 0) y += TAU;
    if (y >= TAU) y = 0.0f;
    yaw = y;
    const float p = settings.invert_y ? pitch + f * ay : pitch - f * ay;
    pitch = std::clamp(p, -player::PITCH_LIMIT, player::PITCH_LIMIT);
}

// ---------------------------------------------------------------------------------------------
// Collision

float Player::sweep(const World& world, Vec3 mn, Vec3 mx, int axis, float d) {
    // Returns how far the box may move along axis: 0 up to d with d's sign, stopping at the first
    // solid movement box ahead. Bad input returns 0, meaning no motion.
    if (d == 0.0f || axis < 0 || axis > 2 || !std::isfinite(d) || !finite(mn) || !finite(mx)) return 0.0f;
    d = std::clamp(d, -MAX_SWEEP, MAX_SWEEP);
    const double lo[3] = {mn.x, mn.y, mn.z};
    const double hi[3] = {mx.x, mx.y, mx.z};
    double elo[3] = {lo[0], lo[1], lo[2]};
    double ehi[3] = {hi[0], hi[1], hi[2]};
    if (d > 0) {
        ehi[axis] += d;
    } else {
        elo[axis] += d;
    }
    std::int64_t c0[3], c1[3];
    std::int64_t cells = 1;
    for (int a = 0; a < 3; ++a) {
        c0[a] = floor_i32(elo[a]);
        c1[a] = floor_i32(ehi[a] - 0.00001);
        if (c1[a] < c0[a]) return d;  // an empty box meets nothing
        cells *= c1[a] - c0[a] + 1;
        if (cells > MAX_SWEEP_CELLS) return 0.0f;
    }

    double allowed = d;
    for (std::int64_t y = c0[1]; y <= c1[1]; ++y) {
        for (std::int64_t z = c0[2]; z <= c1[2]; ++z) {
            for (std::int64_t x = c0[0]; x <= c1[0]; ++x) {
                const std::optional<Box> b =
                    movement_box(world, std::int32_t(x), std::int32_t(y), std::int32_t(z));
                if (!b) continue;
                // A box blocks only if it overlaps the mover on both other axes by more than
                // 0.00001, so a wall merely touched side-on does not stop motion along it.
                bool beside = true;
                for (int a = 0; a < 3 && beside; ++a) {
                    if (a == axis) continue;
                    beside = b->min[a] + 0.00001 < hi[a] && lo[a] < b->max[a] - 0.00001;
                }
                if (!beside) continue;
                // Only boxes at or ahead of the leading face count. The 0.0001 slack admits a box
                // sunk into by a hair, which can make allowed slightly wrong-signed until the
                // final clamp. Deeper overlaps are ignored, so a body inside a block can leave it.
                // Example: hi.x = 4.7, d = 0.5 and a block at x = 5 give allowed = 0.3.
                if (d > 0) {
                    if (b->min[axis] >= hi[axis] - 0.0001) allowed = std::min(allowed, b->min[axis] - hi[axis]);
                } else {
                    if (b->max[axis] <= lo[axis] + 0.0001) allowed = std::max(allowed, b->max[axis] - lo[axis]);
                }
            }
        }
    }
    return d > 0 ? float(std::max(allowed, 0.0)) : float(std::min(allowed, 0.0));
}

bool Player::intersects_block(BlockPos cell, Block block) const {
    // Strict overlap on all three axes; a block that only touches the player's box does not count.
    const std::optional<Box> b = block_box(block, cell.x, cell.y, cell.z);
    if (!b) return false;
    const double lo[3] = {pos.x - player::HALF_WIDTH, pos.y, pos.z - player::HALF_WIDTH};
    const double hi[3] = {pos.x + player::HALF_WIDTH, pos.y + height(), pos.z + player::HALF_WIDTH};
    for (int a = 0; a < 3; ++a) {
        if (!(b->min[a] < hi[a] && lo[a] < b->max[a])) return false;
    }
    return true;
}

float Player::mining_multiplier() const {
    // Haste divides and MiningFatigue multiplies. Haste amplifier 0 gives 1/1.2, about 0.83.
    // MiningFatigue amplifier 1 gives 9, and it is capped at 250 from amplifier 5 on.
    double m = 1.0;
    if (auto a = effect(EffectKind::Haste)) m /= 1.0 + 0.2 * (*a + 1);
    if (auto a = effect(EffectKind::MiningFatigue)) m *= std::min(std::pow(3.0, *a + 1), 250.0);
    return float(m);
}

// ---------------------------------------------------------------------------------------------
// Damage

bool Player::damage(float amount, DamageCause cause) {
    // NaN and non-positive amounts fail the > tests, as does a dead player.
    if (!(amount > 0.0f) || !(health > 0.0f)) return false;
    const bool void_hit = cause == DamageCause::Void;
    // Void damage ignores creative, the hurt cooldown and every reduction below, since Void is
    // neither in takes_armour nor Fall.
    if (!void_hit && (creative || hurt_cooldown > 0.0f)) return false;
    if (!void_hit) {
        // 20% less per Resistance level; amplifier 4 or more blocks everything.
        if (auto a = effect(EffectKind::Resistance)) amount *= std::max(0.0f, 1.0f - 0.2f * float(*a + 1));
    }
    if (armor_points > 0 && takes_armour(cause)) {
        armor_hits += 1;
        // 4% per armour point, counting at most 20 points: 10 points cut 40%, and 20 or more cut
        // 80%. armor_hits counts every armoured hit, even one that ends at 0.
        amount *= 1.0f - std::min(float(std::min<std::uint32_t>(armor_points, 20)) * 0.04f, 0.8f);
    }
    // Protection is capped at 64% and never softens starvation or the void.
    if (protection > 0.0f && cause != DamageCause::Starvation && !void_hit) {
        amount *= 1.0f - std::min(protection, 0.64f);
    }
    if (cause == DamageCause::Fall && soft_landing > 0) {
        // 12% per level, up to 4 levels; a 10-point fall at level 2 becomes 7.6.
        amount *= 1.0f - 0.12f * float(std::min<std::uint8_t>(soft_landing, 4));
    }
    // A fully absorbed hit still starts the cooldown, but it returns false and skips the flash,
    // tilt and exhaustion.
    if (!(amount > 0.0f)) {
        hurt_cooldown = 0.5f;
        return false;
    }
    health = std::max(health - amount, 0.0f);
    hurt_cooldown = 0.5f;
    hurt_flash = 0.4f;
    damage_tilt = 1.0f;
    exhaustion += 0.1f;
    last_cause = cause;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Effects

void Player::add_effect(EffectKind kind, std::uint8_t amplifier, float seconds) {
    // Instant effects scale by 2^amplifier, with the exponent capped at 6: amplifier 0 heals 4 or
    // deals 6, and amplifier 2 heals 16 or deals 24.
    const float power = float(1u << std::min<std::uint8_t>(amplifier, 6));
    if (kind == EffectKind::InstantHealth) {
        // A dead player stays dead until respawn.
        if (health > 0.0f) health = std::min(health + 4.0f * power, 20.0f);
        return;
    }
    if (kind == EffectKind::InstantDamage) {
        // Clearing the cooldown lets the instant hit land even right after another; it still
        // passes through damage()'s reductions.
        hurt_cooldown = 0.0f;
        damage(6.0f * power, DamageCause::Magic);
        return;
    }
    effects::add(effects, kind, amplifier, seconds);
}

bool Player::remove_effect(EffectKind kind) { return effects::remove(effects, kind); }

std::optional<std::uint8_t> Player::effect(EffectKind kind) const { return effects::amplifier_of(effects, kind); }

float Player::attack_bonus() const {
    // Strength adds 3 per level and Weakness takes 4 per level, so the bonus can be negative.
    float bonus = 0.0f;
    if (auto a = effect(EffectKind::Strength)) bonus += 3.0f * float(*a + 1);
    if (auto a = effect(EffectKind::Weakness)) bonus += -4.0f * float(*a + 1);
    return bonus;
}

void Player::tick_effects(float dt, MoveEvents& events) {
    effects::advance(effects, dt);
    // Regeneration heals 1 every 2.5/(amplifier+1) s, and never faster than every 0.25 s:
    // amplifier 0 heals every 2.5 s, amplifier 4 every 0.5 s.
    if (auto a = effect(EffectKind::Regeneration)) {
        effect_regen_timer += dt;
        if (effect_regen_timer >= std::max(2.5f / float(*a + 1), 0.25f)) {
            effect_regen_timer = 0.0f;
            if (health > 0.0f) health = std::min(health + 1.0f, 20.0f);
        }
    }
    if (auto a = effect(EffectKind::Poison)) {
        effect_poison_timer += dt;
        // Poison ticks every 1.25/(amplifier+1) s, never faster than every 0.3 s, and only above 1
        // health. damage() never takes more than the 1 asked, so Poison alone cannot kill.
        // events.damage gets the health actually lost.
        if (effect_poison_timer >= std::max(1.25f / float(*a + 1), 0.3f)) {
            effect_poison_timer = 0.0f;
            if (health > 1.0f) {
                hurt_cooldown = 0.0f;
                const float before = health;
                if (damage(1.0f, DamageCause::Magic)) events.damage += before - health;
            }
        }
    }
    if (auto a = effect(EffectKind::Hunger)) exhaustion += 0.1f * float(*a + 1) * dt;
    // Saturation raises food and saturation by amplifier+1 per second; food is capped at 20, and
    // saturation never exceeds food.
    if (auto a = effect(EffectKind::Saturation)) {
        const float gain = float(*a + 1) * dt;
        food = std::min(food + gain, 20.0f);
        saturation = std::min(saturation + gain, food);
    }
}

// ---------------------------------------------------------------------------------------------
// One frame

MoveEvents Player::update(float dt, const World& world, const MoveInput& keys, const ControlSettings& settings) {
    MoveEvents ev;
    // The caller caps the frame at 0.05 s; a larger, negative or broken step is treated the same way
    // here so that nothing can tunnel through walls or run the timers backwards.
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, player::MAX_DT) : 0.0f;
    if (!finite(vel)) vel = Vec3{};
    vel = Vec3{std::clamp(vel.x, -MAX_SPEED, MAX_SPEED), std::clamp(vel.y, -MAX_SPEED, MAX_SPEED),
               std::clamp(vel.z, -MAX_SPEED, MAX_SPEED)};

    auto hit = [&](float amount, DamageCause cause) {
        // hit adds the requested amount to ev.damage, not what remains after damage()'s
        // reductions.
        if (damage(amount, cause)) ev.damage += amount;
    };
    // The edge stops the body like a wall; a place set from outside beyond it is brought back first.
    auto keep_inside = [&] {
        const Vec3 inside = player::within_edge(pos);
        // Hitting the edge also zeroes velocity and carry on that axis, so the body rests against
        // it.
        if (inside.x != pos.x) vel.x = move_carry[0] = 0.0f;
        if (inside.z != pos.z) vel.z = move_carry[1] = 0.0f;
        pos = inside;
    };
    keep_inside();
    // The void hurts in every mode, spectator included; the first hit comes in the first frame below.
    auto void_step = [&] {
        if (pos.y < player::VOID_Y) {
            void_timer += dt;
            // void_timer is parked at 0.5 while above VOID_Y, which is what lets the first frame
            // below fire; after that a hit lands every 0.5 s.
            if (void_timer >= 0.5f) {
                void_timer = 0.0f;
                if (health > 0.0f) hit(4.0f, DamageCause::Void);
            }
        } else {
            void_timer = 0.5f;
        }
    };

    // Clocks.
    clock += dt;
    // Countdowns stop at 0; the flash fades at twice real time and the tilt at 2.4 times.
    hurt_cooldown = std::max(hurt_cooldown - dt, 0.0f);
    hurt_flash = std::max(hurt_flash - 2.0f * dt, 0.0f);
    damage_tilt = std::max(damage_tilt - 2.4f * dt, 0.0f);

    const float sy = std::sin(yaw), cy = std::cos(yaw);
    // Yaw 0 faces -z with right along +x; yaw pi/2 faces +x with right along +z.
    const Vec3 fwd{sy, 0.0f, -cy};
    const Vec3 rgt{cy, 0.0f, sy};

    // Spectator flight: through walls, no hazards but the void.
    if (spectator) {
        // Flight is forced and contact flags are cleared, because this path tests no blocks.
        sneaking = false;
        flying = true;
        fall_distance = 0.0f;
        on_ground = in_water = head_in_water = in_lava = false;
        Vec3 wish{};
        auto add = [&](Vec3 v, float s) {
            wish.x += v.x * s;
            wish.y += v.y * s;
            wish.z += v.z * s;
        };
        if (keys.forward) add(fwd, 1);
        if (keys.back) add(fwd, -1);
        if (keys.right) add(rgt, 1);
        if (keys.left) add(rgt, -1);
        if (keys.jump) wish.y += 1;
        if (keys.sneak) wish.y -= 1;
        const float len = length(wish);
        // Normalising keeps diagonal and vertical key combinations at one-key speed.
        if (len > 0.0f) wish = Vec3{wish.x / len, wish.y / len, wish.z / len};
        sprinting = keys.sprint && keys.forward;
        const float speed = sprinting ? 26.0f : 12.0f;
        const float k = ease(10.0f, dt);
        vel.x += (wish.x * speed - vel.x) * k;
        vel.y += (wish.y * speed - vel.y) * k;
        vel.z += (wish.z * speed - vel.z) * k;
        advance(pos.x, move_carry[0], vel.x * dt);
        pos.y += vel.y * dt;
        advance(pos.z, move_carry[1], vel.z * dt);
        keep_inside();
        walk_amount = 0.0f;
        eye_height = 1.62f;
        fov_kick = toward(fov_kick, sprinting ? 8.0f : 0.0f, ease(8.0f, dt));
        // Effects and the void still run for spectators; every other hazard is skipped.
        tick_effects(dt, ev);
        void_step();
        return ev;
    }

    // Water and lava contact.
    const bool was_in_water = in_water;
    {
        // Liquid counts when any cell of the body between 0.1 and 0.9 above the feet holds it;
        // head_in_water uses the eye cell.
        const Vec3 mn{pos.x - player::HALF_WIDTH, pos.y + 0.1f, pos.z - player::HALF_WIDTH};
        const Vec3 mx{pos.x + player::HALF_WIDTH, pos.y + 0.9f, pos.z + player::HALF_WIDTH};
        in_water = box_touches(world, mn, mx, Block::Water);
        in_lava = box_touches(world, mn, mx, Block::Lava);
        head_in_water = block_at(world, pos.x, double(pos.y) + eye_height, pos.z) == Block::Water;
        // A splash needs water entered this frame while falling faster than 4.
        if (!was_in_water && in_water && vel.y < -4.0f) ev.splashed = true;
    }

    // Double tap of jump toggles creative flight; a third quick tap does not toggle back.
    if (keys.jump_pressed && creative) {
        // Taps less than 0.3 s apart toggle flight and zero vertical speed. Pushing
        // last_jump_press far into the past makes the next tap only start a new pair.
        if (clock - last_jump_press < 0.3) {
            flying = !flying;
            vel.y = 0.0f;
            last_jump_press = -10.0;
        } else {
            last_jump_press = clock;
        }
    }

    // Landing while holding sneak ends flight.
    if (on_ground && flying && keys.sneak) flying = false;

    // Gliding.
    {
        // on_ground is still last frame's value here. A glide starts only on a fresh jump press
        // while airborne, winged and not rising faster than 1, and it ends once the player stops
        // being airborne or loses wings.
        const bool airborne = !flying && !in_lava && !on_ground && !in_water;
        if (keys.jump_pressed && has_wings && !gliding && airborne && vel.y < 1.0f) {
            gliding = true;
            ev.glide_started = true;
        }
        if (gliding && (!airborne || !has_wings)) gliding = false;
    }

    // Horizontal wish.
    float wx = 0.0f, wz = 0.0f;
    // Opposite keys cancel. A non-zero wish is normalised to length 1, so forward plus right moves
    // no faster than forward alone.
    if (keys.forward) wx += fwd.x, wz += fwd.z;
    if (keys.back) wx -= fwd.x, wz -= fwd.z;
    if (keys.right) wx += rgt.x, wz += rgt.z;
    if (keys.left) wx -= rgt.x, wz -= rgt.z;
    const float wish_sq = wx * wx + wz * wz;
    if (wish_sq > 0.0001f) {
        const float len = std::sqrt(wish_sq);
        wx /= len;
        wz /= len;
    }

    // Sprinting and sneaking.
    {
        // Sprint needs forward, no sneak, and food above 6 or creative. Once on, it stays on after
        // the key is released until one of those fails or a glide starts.
        const bool can_sprint = keys.forward && !keys.sneak && (food > 6.0f || creative);
        sprinting = keys.sprint ? can_sprint : sprinting && can_sprint;
        if (gliding) sprinting = false;
        sneaking = keys.sneak && !flying && !gliding;
    }

    // Speed.
    float speed;
    // Sprinting in water with Speed amplifier 0 gives 6 * 0.55 * 1.2 = 3.96. Slowness at amplifier
    // 6 or more gives 1 - 1.05, clamped to 0, which stops movement.
    if (flying) {
        speed = sprinting ? 20.0f : 10.0f;
    } else {
        speed = sneaking ? 1.6f : sprinting ? 6.0f : 4.4f;
    }
    if (!flying && in_water) speed *= 0.55f;
    if (in_lava) speed *= 0.4f;
    if (on_ground && block_at(world, pos.x, double(pos.y) - 0.1, pos.z) == Block::AshSand) speed *= 0.55f;
    if (auto a = effect(EffectKind::Speed)) speed *= 1.0f + 0.2f * float(*a + 1);
    if (auto a = effect(EffectKind::Slowness)) speed *= std::max(0.0f, 1.0f - 0.15f * float(*a + 1));

    if (gliding) {
        // Gliding flight: turn toward the look, dive to gain speed, lose it to drag.
        const float cp = std::cos(pitch), sp = std::sin(pitch);
        // look.y = sin(pitch), so positive pitch looks up.
        const Vec3 look{sy * cp, sp, -cy * cp};
        float s = length(vel);
        Vec3 dir{};
        if (s > 0.0f) dir = Vec3{vel.x / s, vel.y / s, vel.z / s};
        // From a standstill, or with a broken velocity, the glide starts along the look.
        if (!finite(dir) || (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f)) dir = look;
        const float k = ease(3.5f, dt);
        Vec3 nd{toward(dir.x, look.x, k), toward(dir.y, look.y, k), toward(dir.z, look.z, k)};
        const float nl = length(nd);
        nd = nl > 0.0f && std::isfinite(nl) ? Vec3{nd.x / nl, nd.y / nl, nd.z / nl} : look;
        if (!finite(nd)) nd = look;
        // Looking down adds speed: pitch -0.5 over 0.05 s adds about 0.48. Drag then removes 0.012
        // s^2 + 0.4 per second, and speed stays within [0, 45].
        s += -20.0f * sp * dt;
        s -= (0.012f * s * s + 0.4f) * dt;
        s = std::clamp(s, 0.0f, 45.0f);
        // Extra sink shrinks with speed: 22.5 per second at rest, and only 1.5 from speed 7 up.
        vel = Vec3{nd.x * s, nd.y * s - (30.0f * 0.7f * std::clamp(1.0f - s / 7.0f, 0.0f, 1.0f) + 1.5f) * dt,
                   nd.z * s};
    } else {
        // Walking.
        const float rate = flying ? 10.0f : on_ground ? 14.0f : in_water ? 6.0f : 3.2f;
        // Ground responds fastest, then flight, water, and air.
        const float k = ease(rate, dt);
        vel.x += (wx * speed - vel.x) * k;
        vel.z += (wz * speed - vel.z) * k;

        // Vertical.
        if (flying) {
            // Jump and sneak together, or neither, hold height; either one alone targets +8 or -8.
            const float target = keys.jump == keys.sneak ? 0.0f : keys.jump ? 8.0f : -8.0f;
            vel.y += (target - vel.y) * ease(10.0f, dt);
        } else if (in_water || in_lava) {
            // Liquid sinks the body at 9 per second squared with 2.5 per second of damping.
            // Holding jump swims up to at most 3.6, and sinking is capped at -5.
            float v = (vel.y - 9.0f * dt) * std::max(0.0f, 1.0f - 2.5f * dt);
            if (keys.jump) v = std::min(v + 26.0f * dt, 3.6f);
            vel.y = std::max(v, -5.0f);
        } else {
            if (auto a = effect(EffectKind::Levitation)) {
                vel.y += (0.9f * float(*a + 1) - vel.y) * ease(6.0f, dt);
            } else {
                // Gravity is 30 scaled by gravity_scale; falls cap at -60, or at -2.2 with
                // SlowFalling.
                vel.y -= 30.0f * gravity_scale * dt;
                vel.y = std::max(vel.y, effect(EffectKind::SlowFalling) ? -2.2f : -60.0f);
            }
            if (on_ground && keys.jump) {
                auto boost = effect(EffectKind::JumpBoost);
                // 8.9 is sqrt(79.21), and JumpBoost adds 33 per level under the root, so amplifier
                // 0 gives about 10.59. At gravity 30 that lifts the apex from about 1.32 to 1.87.
                vel.y = boost ? std::sqrt(79.21f + 33.0f * float(*boost + 1)) : 8.9f;
                on_ground = false;
                ev.jumped = true;
                exhaustion += sprinting ? 0.2f : 0.05f;
                if (sprinting) {
                    vel.x += 1.6f * sy;
                    vel.z -= 1.6f * cy;
                }
            }
        }
    }

    // Edge guard: a sneaking player never steps off a ledge.
    float dx = vel.x * dt, dz = vel.z * dt;
    if (sneaking && on_ground) {
        auto over_ground = [&](float ox, float oz) {
            return world.collides(Vec3{pos.x + ox - player::HALF_WIDTH, pos.y - 0.6f, pos.z + oz - player::HALF_WIDTH},
                                  Vec3{pos.x + ox + player::HALF_WIDTH, pos.y, pos.z + oz + player::HALF_WIDTH});
        };
        // over_ground tests a body-wide box reaching 0.6 below the feet at the shifted spot. x and
        // z are trimmed alone first, then together, which catches a diagonal step past an outer
        // corner even when each axis alone stays over ground.
        constexpr float STEP = 0.05f;
        while (dx != 0.0f && !over_ground(dx, 0.0f)) dx = shrink(dx, STEP);
        while (dz != 0.0f && !over_ground(0.0f, dz)) dz = shrink(dz, STEP);
        while (dx != 0.0f && dz != 0.0f && !over_ground(dx, dz)) {
            dx = shrink(dx, STEP);
            dz = shrink(dz, STEP);
        }
    }

    // Move: y first, then x, then z, each from where the last one ended.
    const bool was_on_ground = on_ground;
    // y is swept first, and each later sweep starts from the box the previous one left.
    const float h = height();
    const float dy = vel.y * dt;
    const Vec3 vel_before = vel;
    Vec3 mn{pos.x - player::HALF_WIDTH, pos.y, pos.z - player::HALF_WIDTH};
    Vec3 mx{pos.x + player::HALF_WIDTH, pos.y + h, pos.z + player::HALF_WIDTH};
    const float ry = sweep(world, mn, mx, 1, dy);
    mn.y += ry;
    mx.y += ry;
    const float rx = sweep(world, mn, mx, 0, dx);
    mn.x += rx;
    mx.x += rx;
    const float rz = sweep(world, mn, mx, 2, dz);
    // An axis counts as blocked when its sweep returned noticeably less than asked; that zeroes
    // its velocity and carry.
    const bool blocked_y = std::abs(ry - dy) > 0.00001f;
    const bool blocked_x = std::abs(rx - dx) > 0.0001f;
    const bool blocked_z = std::abs(rz - dz) > 0.0001f;
    if (blocked_x) vel.x = 0.0f;
    if (blocked_y) vel.y = 0.0f;
    if (blocked_z) vel.z = 0.0f;
    // A blocked axis ends exactly at the wall, with nothing left over that could push the body into it.
    if (blocked_x) move_carry[0] = 0.0f;
    if (blocked_z) move_carry[1] = 0.0f;
    advance(pos.x, move_carry[0], rx);
    pos.y += ry;
    advance(pos.z, move_carry[1], rz);
    keep_inside();
    // Only a blocked downward move is ground; bumping a ceiling is not.
    on_ground = dy < 0.0f && blocked_y;

    // Wall crash while gliding.
    if (gliding && (blocked_x || blocked_z)) {
        // Horizontal speed lost to the wall beyond 9 hurts: going from 20 to 0 deals floor((20 -
        // 9) / 2) = 5.
        const float h0 = std::sqrt(vel_before.x * vel_before.x + vel_before.z * vel_before.z);
        const float h1 = std::sqrt(vel.x * vel.x + vel.z * vel.z);
        // The wall must be real: unloaded space only looks solid.
        if (h0 - h1 > 9.0f &&
            world.is_loaded(floor_i32(double(pos.x) + vel_before.x / h0), floor_i32(double(pos.z) + vel_before.z / h0))) {
            // The loaded check looks one unit ahead along the old horizontal direction.
            const float amount = std::floor((h0 - h1 - 9.0f) / 2.0f);
            if (amount > 0.0f) hit(amount, DamageCause::WallCrash);
        }
    }

    // Auto-jump onto a step, or climb out of water at a bank.
    if ((blocked_x || blocked_z) && wish_sq > 0.0001f && !flying) {
        // Pushing into a wall with a wish lifts a swimmer at 4.2 to climb the bank. On ground,
        // with auto-jump on and not sneaking, a jump happens only if a 1.8-tall box 1.05 up and
        // 0.3 ahead along the wish is clear.
        if (in_water) {
            vel.y = std::max(vel.y, 4.2f);
        } else if (on_ground && settings.auto_jump && !sneaking) {
            const float ox = 0.3f * wx, oz = 0.3f * wz;
            const Vec3 pmn{pos.x - player::HALF_WIDTH + ox, pos.y + 1.05f, pos.z - player::HALF_WIDTH + oz};
            const Vec3 pmx{pos.x + player::HALF_WIDTH + ox, pos.y + 1.05f + 1.8f, pos.z + player::HALF_WIDTH + oz};
            if (!world.collides(pmn, pmx)) {
                vel.y = 8.9f;
                on_ground = false;
                ev.jumped = true;
            }
        }
    }

    // Fall distance.
    if (!flying && ry < 0.0f) fall_distance += -ry;
    // Only downward sweeps outside flight add to the fall; liquid, flight, rising, SlowFalling or
    // Levitation wipe it. A glide instead sets it from the vertical speed before the move: -20
    // gives 4, and -10 or slower gives 0.
    if (in_water || in_lava || flying || vel.y > 0.0f || effect(EffectKind::SlowFalling) ||
        effect(EffectKind::Levitation)) {
        fall_distance = 0.0f;
    }
    if (gliding) fall_distance = std::max(0.0f, (-10.0f - vel_before.y) * 0.4f);

    // Landing.
    if (on_ground && !was_on_ground) {
        // On touchdown, a fall over 3 hurts ceil(fall - 3.05): 4 gives 1, and 5.5 gives 3.
        // no_fall_damage spares one landing only and is cleared either way.
        ev.landing_block = blocks::to_byte(block_at(world, pos.x, double(pos.y) - 0.05, pos.z));
        ev.landing_fall = fall_distance;
        if (fall_distance > 3.0f && !no_fall_damage) {
            const float amount = std::max(std::ceil(fall_distance - 3.05f), 0.0f);
            if (amount > 0.0f) hit(amount, DamageCause::Fall);
        }
        no_fall_damage = false;
        fall_distance = 0.0f;
    }

    // Gliding ends on the ground.
    if (on_ground) gliding = false;
    // Ground ends a glide; glide_blend eases toward the glide state at rate 6.
    glide_blend = toward(glide_blend, gliding ? 1.0f : 0.0f, ease(6.0f, dt));

    // Footsteps and walking wear.
    const float moved = std::sqrt(rx * rx + rz * rz);
    // A step fires every 1.6 units of horizontal ground travel, or 2.0 when sprinting; step_block
    // is set only over a non-passable block.
    if (moved > 0.0005f && on_ground) {
        bob_phase += 2.2f * moved;
        limb_phase += 2.6f * moved;
        step_distance += moved;
        if (step_distance > (sprinting ? 2.0f : 1.6f)) {
            step_distance = 0.0f;
            const Block under = block_at(world, pos.x, double(pos.y) - 0.05, pos.z);
            if (!world::is_passable(under)) ev.step_block = blocks::to_byte(under);
        }
        if (sprinting) exhaustion += 0.1f * moved;
    }
    if (in_water && moved > 0.0f) exhaustion += 0.01f * moved;

    // Walk pose and eye height.
    const bool walking = on_ground && moved / std::max(dt, 0.0001f) > 0.5f;
    // Walking means ground speed above 0.5 per second; the max guard avoids dividing by zero at dt
    // 0.
    walk_amount = toward(walk_amount, walking ? 1.0f : 0.0f, ease(8.0f, dt));
    eye_height = toward(eye_height, sneaking ? 1.42f : 1.62f, ease(14.0f, dt));

    // Field-of-view kick.
    {
        float target = 0.0f;
        if (settings.fov_tilt) {
            if (gliding) {
                // The glide kick grows from 0 at speed 14 to 16 at speed 38.
                target = 16.0f * std::clamp((length(vel) - 14.0f) / 24.0f, 0.0f, 1.0f);
            } else if (sprinting) {
                target = 8.0f;
            }
        }
        fov_kick = toward(fov_kick, target, ease(8.0f, dt));
    }

    if (creative) {
        // No hunger, air or block hazards in creative.
        food = 20.0f;
        air = 15.0f;
    } else {
        // Air.
        if (head_in_water && !effect(EffectKind::WaterBreathing)) {
            // Underwater without WaterBreathing, air drains 1 per second; at 0, 2 damage lands
            // every second. Out of water, air refills at 5 per second up to 15.
            air -= dt;
            if (air <= 0.0f) {
                air = 0.0f;
                drown_timer += dt;
                if (drown_timer >= 1.0f) {
                    drown_timer = 0.0f;
                    hit(2.0f, DamageCause::Drowning);
                }
            }
        } else {
            air = std::min(air + 5.0f * dt, 15.0f);
            drown_timer = 0.0f;
        }

        // Heat and blocks.
        const bool fire_resistant = effect(EffectKind::FireResistance).has_value();
        // Lava and magma crust share lava_timer: lava deals 4 every 0.5 s, and crust deals 1 every
        // second unless sneaking.
        if (in_lava && !fire_resistant) {
            lava_timer += dt;
            if (lava_timer >= 0.5f) {
                lava_timer = 0.0f;
                hit(4.0f, DamageCause::Lava);
            }
        }
        // Burning deals 1 whenever burn_tick runs out, then once a second; water or FireResistance
        // put it out at once.
        if (burn_time > 0.0f) {
            burn_time = std::max(burn_time - dt, 0.0f);
            if (in_water || fire_resistant) {
                burn_time = 0.0f;
            } else {
                burn_tick -= dt;
                if (burn_tick <= 0.0f) {
                    burn_tick = 1.0f;
                    hit(1.0f, DamageCause::Fire);
                }
            }
        }
        if (on_ground && !sneaking && !fire_resistant &&
            block_at(world, pos.x, double(pos.y) - 0.1, pos.z) == Block::MagmaCrust) {
            lava_timer += dt;
            if (lava_timer >= 1.0f) {
                lava_timer = 0.0f;
                hit(1.0f, DamageCause::Lava);
            }
        }
        {
            // The cactus box has a 0.35 half-width and reaches 0.05 past feet and head. It calls
            // hit on every frame of contact, and damage()'s 0.5 s cooldown paces the hits.
            const Vec3 cmn{pos.x - 0.35f, pos.y - 0.05f, pos.z - 0.35f};
            const Vec3 cmx{pos.x + 0.35f, pos.y + h + 0.05f, pos.z + 0.35f};
            if (box_touches(world, cmn, cmx, Block::Cactus)) hit(1.0f, DamageCause::Cactus);
        }
        // Suffocation deals 1 after each 0.5 s with the eye inside a suffocating block.
        if (player::suffocates(block_at(world, pos.x, double(pos.y) + eye_height, pos.z))) {
            suffocate_timer += dt;
            if (suffocate_timer > 0.5f) {
                suffocate_timer = 0.0f;
                hit(1.0f, DamageCause::Suffocation);
            }
        }

        // Hunger, natural regeneration and starvation.
        for (int i = 0; i < 64 && exhaustion >= 4.0f; ++i) {
            // Each 4 exhaustion costs 1 saturation, or 1 food once saturation is empty; the
            // 64-pass bound keeps a huge value from looping long.
            exhaustion -= 4.0f;
            if (saturation > 0.0f) {
                saturation = std::max(saturation - 1.0f, 0.0f);
            } else {
                food = std::max(food - 1.0f, 0.0f);
            }
        }
        if (exhaustion >= 4.0f) exhaustion = std::fmod(exhaustion, 4.0f);  // only a corrupt value gets here
        exhaustion += 0.004f * dt;
        // Health 0 is death: the same frame must not bring the player back.
        if (food >= 18.0f && health < 20.0f && health > 0.0f) {
            // With food at 18 or more, health regains 1 every 4 s, or every 0.5 s when food is 20
            // and saturation remains; each heal adds 3 exhaustion.
            regen_timer += dt;
            const float interval = food >= 20.0f && saturation > 0.0f ? 0.5f : 4.0f;
            if (regen_timer >= interval) {
                regen_timer = 0.0f;
                health = std::min(health + 1.0f, 20.0f);
                exhaustion += 3.0f;
            }
        } else {
            regen_timer = 0.0f;
        }
        // Starvation deals 1 every 4 s, only above 1 health, and damage() never takes more than
        // asked, so hunger alone cannot kill.
        if (food <= 0.0f) {
            starve_timer += dt;
            if (starve_timer >= 4.0f) {
                starve_timer = 0.0f;
                if (health > 1.0f) hit(1.0f, DamageCause::Starvation);
            }
        } else {
            starve_timer = 0.0f;
        }
    }

    // Status effects.
    tick_effects(dt, ev);

    // The void check runs last, on this frame's final position.
    void_step();
    return ev;
}

}  // namespace qm
