/*
 * Runs each creature for one tick and picks its brain by kind. Mob::update counts down the shared
 * timers and then hands the creature to one of three brains. The walker brain handles burning,
 * spotting the player, Drifter teleports, the Warden's volleys, choosing a direction, the lava and
 * ledge guard, physics, facing, leg animation and melee or leaps. The flier brain hovers at range
 * and fires leading shots. The diver brain circles above the player and then dives. No brain
 * changes the player: hits, shots and teleports go into MobDeeds for the session to apply after
 * the pass. Every random draw advances the one rng state the caller passes in.
 */
#include "mobs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "effects.hpp"
#include "entities.hpp"

namespace qm {

namespace {

// One full turn in radians, used for random headings and to wrap yaw.
constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

// Every random draw in this file goes through the caller's xorshift state, so a creature's choices
// advance the session's shared stream.
float rnd(std::uint64_t& rng) { return entities::rng_f32(rng); }

float hlen(float x, float z) { return std::sqrt(x * x + z * z); }

// (x, z) divided by its length; zero when it is too short to have a direction.
std::pair<float, float> unit2(float x, float z) {
    const float l = hlen(x, z);
    // Written as a negated comparison so that a NaN length also fails it and gives the zero
    // vector, not a NaN direction.
    if (!(l >= 1e-6f)) return {0.0f, 0.0f};
    return {x / l, z / l};
}

Vec3 unit3(Vec3 v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The same NaN-safe guard as unit2, for three components.
    if (!(l >= 1e-6f)) return {};
    return {v.x / l, v.y / l, v.z / l};
}

float dist3(Vec3 a, Vec3 b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Turns a direction about the vertical by the angle whose cosine and sine are given.
Vec3 turn(Vec3 d, float c, float s) { return {d.x * c - d.z * s, d.y, d.x * s + d.z * c}; }

// Whether a cell of the column under the position, from the feet up to just below y_top, holds one of
// the blocks. The column is the floored x and z even at whole numbers, so a creature standing exactly
// on a cell edge still feels the water or lava it stands in.
bool column_holds(const World& world, Vec3 p, float y_top, Block a, Block b) {
    const std::int32_t x = floor_i32(p.x), z = floor_i32(p.z);
    // The small step below y_top keeps a top that lies exactly on a whole number out of the cell
    // above it. For example, feet at 10.2 with y_top 10.7 check row 10 only, and y_top 11.0 also
    // checks row 10 only.
    const std::int32_t y0 = floor_i32(p.y), y1 = floor_i32(y_top - 0.0001f);
    // The rows are clamped to the world, so a span lying wholly above or below it checks nothing
    // and returns false.
    for (std::int32_t y = std::max(y0, 0); y <= std::min(y1, WORLD_HEIGHT - 1); ++y) {
        const Block c = world.get(x, y, z);
        if (c == a || c == b) return true;
    }
    return false;
}

// The cell row of a height, held near the world's rows: rows further out hold nothing either way, and
// the few rows a search steps up or down from it stay within 32 bits.
std::int32_t cell_row(float y) { return std::clamp(floor_i32(y), -16, WORLD_HEIGHT + 16); }

// Not passable, in a loaded chunk and within the world's heights.
bool solid_cell(const World& world, std::int32_t x, std::int32_t y, std::int32_t z) {
    // An unloaded column counts as not solid, so a teleport never lands on it and the walker's
    // drop probe treats it as a fall.
    if (y < 0 || y >= WORLD_HEIGHT || !world.is_loaded(x, z)) return false;
    return !world::is_passable(world.get(x, y, z));
}

float wrap_angle(float a) {
    // std::remainder gives a value in [-pi, pi]. The next line moves -pi to +pi, so the result
    // lies in (-pi, pi] and the yaw easing always turns the short way.
    a = std::remainder(a, TAU);
    if (a <= -std::numbers::pi_v<float>) a += TAU;
    return a;
}

bool player_invisible(const Player& p) { return p.effect(EffectKind::Invisibility).has_value(); }

}  // namespace

namespace mobs {

// Spawner cage type bytes 0 to 3 map to four hostile kinds. Any other byte gives none, so the
// caller can reject unknown cages.
std::optional<MobKind> cage_kind(std::uint8_t type) {
    switch (type) {
        case 0: return MobKind::Zombie;
        case 1: return MobKind::Spider;
        case 2: return MobKind::Gale;
        case 3: return MobKind::EmberGuard;
        default: return std::nullopt;
    }
}

std::array<std::optional<std::uint8_t>, 4> roll_zombie_armor(std::uint64_t& rng) {
    std::array<std::optional<std::uint8_t>, 4> out{};
    for (auto& slot : out) {
        // Each of the four slots rolls on its own, so a zombie can wear any mix of pieces.
        if (!(rnd(rng) < 0.15f)) continue;
        const float r2 = rnd(rng);
        // The second draw picks the tier: below 0.55 gives tier 0 (55 %), below 0.8 gives tier 1
        // (25 %), below 0.98 gives tier 2 (18 %), and the rest gives tier 3 (2 %). Tier 4 is never
        // rolled here.
        slot = r2 < 0.55f ? 0 : r2 < 0.8f ? 1 : r2 < 0.98f ? 2 : 3;
    }
    return out;
}

ItemKind armor_item(std::uint8_t tier, std::uint8_t slot) {
    // Every tier of 4 or more maps onto the four Sunforge kinds. Lower tiers are blocks of four
    // consecutive kinds from LEATHER_HOOD; for example, tier 2 in slot 1 gives LEATHER_HOOD + 9.
    if (tier >= 4) return static_cast<ItemKind>(items::SUNFORGE_HELM + slot);
    return static_cast<ItemKind>(items::LEATHER_HOOD + 4 * tier + slot);
}

int armor_points(const std::array<std::optional<std::uint8_t>, 4>& armor) {
    int sum = 0;
    // The array index is the slot number, so it is passed as the slot to armor_item along with the
    // stored tier.
    for (std::uint8_t slot = 0; slot < 4; ++slot)
        if (armor[slot]) sum += items::armor_points(armor_item(*armor[slot], slot));
    return sum;
}

}  // namespace mobs

Mob Mob::make(MobKind kind, Vec3 pos, float yaw) {
    Mob m;
    m.kind = kind;
    m.pos = pos;
    m.yaw = yaw;
    // Health comes from the kind's STATS row; every other field keeps its default from the struct.
    m.health = mobs::stats(kind).health;
    return m;
}

std::pair<Vec3, Vec3> Mob::aabb() const {
    const MobStats& s = stats();
    // The box is centred on x and z and rises from the feet by the kind's height.
    return {{pos.x - s.half_width, pos.y, pos.z - s.half_width}, {pos.x + s.half_width, pos.y + s.height, pos.z + s.half_width}};
}

bool Mob::hurt(float amount, Vec3 source, float strength) {
    // hurt_flash is set to 0.5 and loses dt each tick, so a second hit within 0.25 s of the first
    // is refused. Dead creatures take nothing.
    if (!alive || hurt_flash > 0.25f) return false;
    health -= amount;
    hurt_flash = 0.5f;
    const float f = mobs::knockback_factor(kind);
    // The push is horizontal and points away from the source. A source straight above or at the
    // creature's own position gives no sideways push but still gives the upward kick. The Warden's
    // 0.12 factor turns a strength-7 push into 0.84 sideways and 0.66 upward.
    const auto [ux, uz] = unit2(pos.x - source.x, pos.z - source.z);
    vel.x += ux * strength * f;
    vel.z += uz * strength * f;
    vel.y += 5.5f * f;
    // Zeroing the timer lets the walker brain teleport the Drifter on its next tick, because it
    // also fires while hurt_flash is above zero.
    if (kind == MobKind::Drifter) teleport_timer = 0;
    // Pig and Cow run from the source for five seconds after each hit.
    if (mobs::is_passive(kind)) flee_timer = 5.0f;
    if (health <= 0) alive = false;
    return true;
}

void Mob::update(float dt, const MobSight& sight, std::uint64_t& rng, MobDeeds& deeds) {
    age += dt;
    // These timers fall even for dead creatures. After death only death_timer keeps growing, so
    // the body stays in place for the death animation.
    hurt_flash = std::max(0.0f, hurt_flash - dt);
    cooldown = std::max(0.0f, cooldown - dt);
    flee_timer = std::max(0.0f, flee_timer - dt);
    slow = std::max(0.0f, slow - dt);
    if (!alive) {
        death_timer += dt;
        return;
    }
    // Gale and EmberGale always fly, and the Stormling always uses the diver brain. Every other
    // kind walks, except the Warden below 80 health.
    switch (kind) {
        case MobKind::Gale:
        case MobKind::EmberGale:
            for (const MobShot& s : update_gale(dt, sight.world, sight.player, rng)) deeds.shots.push_back(s);
            return;
        case MobKind::Stormling: update_diver(dt, sight, rng, deeds); return;
        case MobKind::TempestWarden:
            // Below 80 health the Warden switches to the flier brain for good, and its shots go
            // into the same deeds list.
            if (health < 80.0f) {
                for (const MobShot& s : update_gale(dt, sight.world, sight.player, rng)) deeds.shots.push_back(s);
                return;
            }
            break;
        default: break;
    }
    update_walker(dt, sight, rng, deeds);
}

void Mob::update_walker(float dt, const MobSight& sight, std::uint64_t& rng, MobDeeds& deeds) {
    const World& world = sight.world;
    const Player& player = sight.player;
    const MobStats& st = stats();
    const bool warden = kind == MobKind::TempestWarden;

    // Burning, put out by water in the lower half of the body.
    if (burn > 0) {
        // Burning counts down whether or not it hurts this tick, so a fire of N seconds deals
        // about N points unless water ends it.
        burn = std::max(0.0f, burn - dt);
        burn_tick = std::max(0.0f, burn_tick - dt);
        // Water anywhere from the feet up to half a block above them puts the fire out at once.
        if (column_holds(world, pos, pos.y + 0.5f, Block::Water, Block::Water)) {
            burn = 0;
        } else if (burn_tick <= 0) {
            burn_tick = 1.0f;
            // Fire takes one point per second and bypasses hurt(), so it neither pushes the
            // creature nor is refused by a recent flash.
            health -= 1.0f;
            hurt_flash = std::max(hurt_flash, 0.2f);
            if (health <= 0) {
                alive = false;
                return;
            }
        }
    }

    // Sight of the player.
    const float ddx = player.pos.x - pos.x, ddz = player.pos.z - pos.z;
    const float du = hlen(ddx, ddz);
    const float dy = player.pos.y - pos.y;
    // Only hostile kinds hunt, and never a dead or creative player. The checks below can then only
    // remove the target.
    bool targets = sight.player_alive && !player.creative && mobs::is_hostile(kind);
    // An invisible player is noticed only within three blocks, measured in 3D.
    if (targets && player_invisible(player) && !(dist3(pos, player.pos) < 3.0f)) targets = false;
    // Spiders leave the player alone in bright daylight if their own cell has sky light above 9.
    if (targets && kind == MobKind::Spider && sight.daylight > 0.55f &&
        world.light_at(floor_i32(pos.x), floor_i32(pos.y), floor_i32(pos.z)).sky > 9)
        targets = false;
    // The range is 18 blocks sideways and 8 up or down, or 40 and 16 for the Warden. For example,
    // a player 17 blocks away but 9 blocks above is out of range.
    if (targets && !(du < (warden ? 40.0f : 18.0f) && std::abs(dy) < (warden ? 16.0f : 8.0f))) targets = false;
    // The unit direction toward the player is computed even without a target, because fleeing uses
    // its negation.
    const auto [tx, tz] = unit2(ddx, ddz);

    // Drifter teleport, before moving.
    if (kind == MobKind::Drifter) {
        teleport_timer = std::max(0.0f, teleport_timer - dt);
        // A teleport happens when the timer has run out and either the Drifter is hurt or it hunts
        // a player more than six blocks away.
        if (teleport_timer <= 0 && ((targets && du > 6.0f) || hurt_flash > 0)) {
            // A hurt Drifter jumps away around its own spot even while hunting; only an unhurt
            // hunter jumps toward the player.
            const bool near_player = targets && !(hurt_flash > 0);
            const Vec3 c = near_player ? player.pos : pos;
            // The landing ring is 2 to 4 blocks around the player, or 5 to 10 blocks around the
            // Drifter itself.
            const float lo = near_player ? 2.0f : 5.0f, hi = near_player ? 4.0f : 10.0f;
            for (int attempt = 0; attempt < 12; ++attempt) {
                const float angle = TAU * rnd(rng);
                const float radius = lo + rnd(rng) * (hi - lo);
                const std::int32_t x = floor_i32(c.x + std::cos(angle) * radius);
                const std::int32_t z = floor_i32(c.z + std::sin(angle) * radius);
                const std::int32_t cy = cell_row(c.y);
                std::optional<std::int32_t> found;
                // Rows are scanned from four above the centre row down to four below. The first
                // spot with a solid floor and three air cells above it is taken, so higher ground
                // wins.
                for (std::int32_t h = cy + 4; h >= cy - 4; --h) {
                    if (!solid_cell(world, x, h - 1, z)) continue;
                    if (world.get(x, h, z) == Block::Air && world.get(x, h + 1, z) == Block::Air &&
                        world.get(x, h + 2, z) == Block::Air) {
                        found = h;
                        break;
                    }
                }
                if (found) {
                    const Vec3 old = pos;
                    pos = {static_cast<float>(x) + 0.5f, static_cast<float>(*found), static_cast<float>(z) + 0.5f};
                    vel = {};
                    deeds.teleports.emplace_back(old, pos);
                    break;
                }
            }
            // The timer restarts at 3 to 6 s whether or not any of the twelve tries found a spot,
            // so a failed search is not retried every tick.
            teleport_timer = 3.0f + 3.0f * rnd(rng);
        }
    }

    // Wish.
    float speed = st.speed;
    // At 160 health or less the Warden walks at 60 % speed in both of its later phases.
    if (warden && health < 160.0f) speed *= 0.6f;
    // The middle phase, from 80 to just under 160 health, fires a three-shot volley at a player 4
    // to 26 blocks away. The volley needs a clear line from head height to the player's body.
    if (warden && health >= 80.0f && health < 160.0f && targets && cooldown <= 0 && du >= 4.0f && du < 26.0f) {
        const Vec3 from{pos.x, pos.y + 1.7f, pos.z};
        const Vec3 to{player.pos.x, player.pos.y + 1.0f, player.pos.z};
        const float d = dist3(from, to);
        if (!world.raycast(from, {to.x - from.x, to.y - from.y, to.z - from.z}, d)) {
            const Vec3 aim = unit3({to.x - from.x, to.y - from.y, to.z - from.z});
            // The side shots are the aim turned about the vertical by the same angle to the right
            // and to the left.
            deeds.shots.push_back({turn(aim, 0.9553365f, -0.2955202f), false});
            deeds.shots.push_back({aim, false});
            deeds.shots.push_back({turn(aim, 0.9553365f, 0.2955202f), false});
            // The cooldown is only set when the volley fires, so a blocked line is tried again on
            // the next tick.
            cooldown = 2.0f + 0.8f * rnd(rng);
        }
    }
    float dir_x = 0, dir_z = 0;
    // A target comes before fleeing, and fleeing comes before wandering. A hunted passive kind
    // cannot happen, because passive kinds never target.
    if (targets) {
        dir_x = tx;
        dir_z = tz;
    } else if (flee_timer > 0) {
        dir_x = -tx;
        dir_z = -tz;
        // Fleeing runs straight away from the player at 1.6 times the walk speed.
        speed *= 1.6f;
    } else {
        wander_timer = std::max(0.0f, wander_timer - dt);
        if (wander_timer <= 0) {
            // Every 2 to 6 s the wander plan is rerolled. In 40 % of rolls the creature stands
            // still. Otherwise it picks a point 3 to 8 blocks away at its current height.
            wander_timer = 2.0f + 4.0f * rnd(rng);
            if (rnd(rng) >= 0.6f) {
                wander_target.reset();
            } else {
                const float a = TAU * rnd(rng);
                const float d = 3.0f + 5.0f * rnd(rng);
                wander_target = Vec3{pos.x + std::cos(a) * d, pos.y, pos.z + std::sin(a) * d};
            }
        }
        if (wander_target) {
            const float wx = wander_target->x - pos.x, wz = wander_target->z - pos.z;
            // A point within 0.6 blocks counts as reached and is dropped, so the creature stands
            // until the next reroll.
            if (hlen(wx, wz) < 0.6f) {
                wander_target.reset();
            } else {
                std::tie(dir_x, dir_z) = unit2(wx, wz);
                // Wandering is an amble at 45 % of the walk speed.
                speed *= 0.45f;
            }
        }
    }
    if (dir_x != 0 || dir_z != 0) {
        // Never walk into lava or off a drop of more than four blocks.
        const std::int32_t px = floor_i32(pos.x + dir_x * st.probe);
        // The probe cell lies st.probe blocks ahead in the wished direction, for example 0.7 for a
        // Zombie, at the row of the feet.
        const std::int32_t py = cell_row(pos.y);
        const std::int32_t pz = floor_i32(pos.z + dir_z * st.probe);
        // Lava at foot height or just below the probe cell stops the creature at once.
        bool stop = world.get(px, py, pz) == Block::Lava || world.get(px, py - 1, pz) == Block::Lava;
        if (!stop) {
            stop = true;
            // Otherwise the creature stops unless one of the four rows under the probe cell is
            // solid. A drop of five or more blocks, or an unloaded column, is refused.
            for (std::int32_t k = 1; k <= 4 && stop; ++k)
                if (solid_cell(world, px, py - k, pz)) stop = false;
        }
        if (stop) {
            dir_x = dir_z = 0;
            // Dropping the wander point makes the next reroll pick a new direction rather than
            // press against the same edge.
            wander_target.reset();
        }
    }
    // Recorded before moving, so a blocked landing below only jumps when the creature really
    // wanted to go somewhere.
    const bool wishes = dir_x != 0 || dir_z != 0;

    // Movement.
    const bool in_liquid = column_holds(world, pos, pos.y + 0.6f * st.height, Block::Water, Block::Lava);
    // Swimming counts as liquid up to 60 % of the body height, and a slow effect halves the speed.
    const float s = speed * (slow > 0 ? 0.5f : 1.0f);
    // k is the fraction of the gap to the wished speed closed this tick. At dt 0.05 it is about
    // 0.39 on the ground and about 0.095 in the air, so creatures steer poorly in mid-air.
    const float k = on_ground ? 1.0f - std::exp(-10.0f * dt) : 1.0f - std::exp(-2.0f * dt);
    vel.x += (dir_x * s - vel.x) * k;
    vel.z += (dir_z * s - vel.z) * k;
    // In liquid the creature rises at 18 per second squared up to 2.5. Otherwise gravity pulls it
    // down, with the fall speed capped at 50.
    vel.y = in_liquid ? std::min(vel.y + 18.0f * dt, 2.5f) : std::max(vel.y - mobs::GRAVITY * dt, -50.0f);
    const entities::BoxMove mv =
        entities::move_box(world, pos, st.half_width, st.height, {vel.x * dt, vel.y * dt, vel.z * dt});
    pos.x += mv.moved.x;
    pos.y += mv.moved.y;
    pos.z += mv.moved.z;
    if (mv.landed) {
        vel.y = 0;
        on_ground = true;
        // When a landed creature walks into a wall it jumps only if it wished to move, and in
        // either case sideways speed is cut to a fifth.
        if (mv.blocked) {
            if (wishes) vel.y = mobs::jump_speed(kind);
            vel.x *= 0.2f;
            vel.z *= 0.2f;
        }
    } else {
        // If the box barely moved vertically while the velocity pointed down, the fall speed is
        // dropped so it cannot build up against an obstacle.
        if (std::abs(mv.moved.y) < 0.00001f && vel.y < 0) vel.y = 0;
        on_ground = false;
        if (mv.blocked) {
            vel.x *= 0.2f;
            vel.z *= 0.2f;
        }
    }

    // Facing.
    const float fx = targets ? ddx : vel.x, fz = targets ? ddz : vel.z;
    // The threshold keeps a creature slower than 0.1 from turning. The yaw then closes part of the
    // wrapped difference, following the atan2(dx, -dz) facing rule.
    if (fx * fx + fz * fz > 0.01f) yaw += wrap_angle(std::atan2(fx, -fz) - yaw) * (1.0f - std::exp(-8.0f * dt));

    // Legs.
    const float v = hlen(mv.moved.x, mv.moved.z) / std::max(dt, 0.0001f);
    // The leg phase advances with the real distance covered, taken from the move result rather
    // than the velocity. The dt floor avoids a division by zero.
    walk_phase += dt * v * 2.2f;
    // walk_amount eases toward the ratio of the real speed to the wanted speed, capped at 1. The
    // floor of 0.1 keeps a standing creature from dividing by zero.
    walk_amount += (std::min(1.0f, v / std::max(s, 0.1f)) - walk_amount) * (1.0f - std::exp(-6.0f * dt));

    // Attacks.
    if (targets && cooldown <= 0) {
        // Melee reaches when the player's feet are less than one body height above and less than
        // 1.5 below, and sideways within half the width plus 0.9 (1.2 blocks for a Zombie).
        // EmberSpider hits also set three seconds of burning.
        if (dy < st.height && dy > -1.5f && du < st.half_width + 0.9f) {
            deeds.hits.push_back({st.damage, tx, tz, kind == MobKind::EmberSpider ? 3.0f : 0.0f});
            cooldown = 1.0f;
        } else if ((kind == MobKind::Spider || kind == MobKind::EmberSpider) && mv.landed && du < 3.5f) {
            vel.x += tx * 6.0f;
            vel.z += tz * 6.0f;
            vel.y += 6.0f;
            cooldown = 1.2f;
        } else if (warden && health >= 160.0f && mv.landed && du < 9.0f) {
            vel.x += tx * 1.4f * du;
            vel.z += tz * 1.4f * du;
            vel.y += 9.0f;
            cooldown = 2.5f;
        }
    }

    // The source is the creature's own position, so lava gives only the upward kick. hurt()'s
    // flash guard limits it to one hit per 0.25 s.
    if (!warden && column_holds(world, pos, pos.y + st.height, Block::Lava, Block::Lava)) hurt(4.0f, pos, 7.0f);
    // Falling below the world kills outright, with no drops decided here.
    if (pos.y < mobs::FALL_OUT_Y) alive = false;
}

std::vector<MobShot> Mob::update_gale(float dt, const World& world, const Player& player, std::uint64_t& rng) {
    std::vector<MobShot> shots;
    const MobStats& st = stats();
    const Vec3 c = centre();
    const Vec3 aim{player.pos.x, player.pos.y + 1.2f, player.pos.z};
    const float dist = dist3(c, aim);
    // Fliers chase only within 22 blocks of a point 1.2 above the player's feet.
    const bool chase = !player.creative && dist < 22.0f && !player_invisible(player);
    Vec3 wish{};
    if (chase) {
        const float dx = aim.x - c.x, dz = aim.z - c.z;
        yaw = std::atan2(dx, -dz);
        const auto [hx, hz] = unit2(dx, dz);
        // The radial wish is clamped to between -1 and 1 around a distance of 7. The flier closes
        // in beyond 8 blocks, backs off inside 6, and strafes sideways along a slow sine
        // meanwhile.
        const float m = std::clamp(dist - 7.0f, -1.0f, 1.0f);
        const float q = std::sin(0.6f * age);
        // The vertical wish aims three blocks above the aim point, clamped to a unit, so the flier
        // hovers over the player.
        wish = {hx * m - hz * q * 0.6f, std::clamp(aim.y + 3.0f - c.y, -1.0f, 1.0f), hz * m + hx * q * 0.6f};
    } else {
        wander_timer = std::max(0.0f, wander_timer - dt);
        if (wander_timer <= 0) {
            wander_timer = 2.0f + 3.0f * rnd(rng);
            const float a = TAU * rnd(rng);
            // Idle fliers pick a point three blocks away and up to one block up or down. The point
            // is never cleared, only replaced when the timer runs out.
            const float h = 2.0f * rnd(rng) - 1.0f;
            wander_target = Vec3{pos.x + 3.0f * std::cos(a), pos.y + h, pos.z + 3.0f * std::sin(a)};
        }
        if (wander_target) {
            const Vec3 u = unit3({wander_target->x - pos.x, wander_target->y - pos.y, wander_target->z - pos.z});
            wish = {u.x * 0.4f, u.y * 0.4f, u.z * 0.4f};
        }
    }
    const float speed = st.speed * (slow > 0 ? 0.5f : 1.0f);
    const float k = 1.0f - std::exp(-3.0f * dt);
    vel.x += (wish.x * speed - vel.x) * k;
    // A sine of the age is added to the vertical target, so a flier bobs even while it holds its
    // place.
    vel.y += (wish.y * speed + 0.4f * std::sin(2.3f * age) - vel.y) * k;
    vel.z += (wish.z * speed - vel.z) * k;
    const entities::BoxMove mv =
        entities::move_box(world, pos, st.half_width, st.height, {vel.x * dt, vel.y * dt, vel.z * dt});
    pos.x += mv.moved.x;
    pos.y += mv.moved.y;
    pos.z += mv.moved.z;
    walk_phase += 6.0f * dt;

    // A shot needs the player within 20 blocks, a finished cooldown, and a clear line from the
    // body centre to the aim point.
    if (chase && dist < 20.0f && cooldown <= 0 &&
        !world.raycast(c, {aim.x - c.x, aim.y - c.y, aim.z - c.z}, dist)) {
        // The lead assumes the shot takes dist/16 seconds and aims half that time ahead. At 16
        // blocks with the player moving at 4 per second, the aim moves 2 blocks along the player's
        // path.
        const float t = dist / 16.0f;
        const Vec3 lead{aim.x + player.vel.x * t * 0.5f, aim.y + player.vel.y * t * 0.5f, aim.z + player.vel.z * t * 0.5f};
        const Vec3 d = unit3({lead.x - c.x, lead.y - c.y, lead.z - c.z});
        shots.push_back({d, kind == MobKind::EmberGale});
        cooldown = 2.5f + 1.5f * rnd(rng);
        // The Warden in flier mode adds two side shots and halves the cooldown to 1.25 to 2 s.
        if (kind == MobKind::TempestWarden) {
            shots.push_back({turn(d, 0.9689124f, 0.247404f), false});
            shots.push_back({turn(d, 0.9689124f, -0.247404f), false});
            cooldown *= 0.5f;
        }
    }
    return shots;
}

void Mob::update_diver(float dt, const MobSight& sight, std::uint64_t& rng, MobDeeds& deeds) {
    const Player& player = sight.player;
    const Vec3 c{pos.x, pos.y + 0.3f, pos.z};
    const Vec3 aim{player.pos.x, player.pos.y + 1.0f, player.pos.z};
    const float d = dist3(c, aim);
    // Divers engage within 28 blocks of a point one block above the player's feet.
    const bool engaged = !player.creative && sight.player_alive && d < 28.0f && !player_invisible(player);
    Vec3 wish{};
    float rate = 9.0f;
    if (!engaged) {
        wander_timer = std::max(0.0f, wander_timer - dt);
        if (wander_timer <= 0) {
            wander_timer = 2.0f + 3.0f * rnd(rng);
            const float a = TAU * rnd(rng);
            const float h = 3.0f * rnd(rng) - 1.5f;
            wander_target = Vec3{pos.x + 8.0f * std::cos(a), pos.y + h, pos.z + 8.0f * std::sin(a)};
        }
        if (wander_target) {
            const Vec3 u = unit3({wander_target->x - pos.x, wander_target->y - pos.y, wander_target->z - pos.z});
            wish = {u.x * 0.6f, u.y * 0.6f, u.z * 0.6f};
        }
    } else if (cooldown > 0) {
        // Circle high above the player until the next dive.
        const Vec3 goal{aim.x + 9.0f * std::cos(0.8f * age), aim.y + 5.0f, aim.z + 9.0f * std::sin(0.8f * age)};
        // While the cooldown runs, the goal circles the player at radius 9 and five blocks up. The
        // wish shrinks within three blocks of the goal so the diver settles onto the orbit.
        const Vec3 to{goal.x - c.x, goal.y - c.y, goal.z - c.z};
        const Vec3 u = unit3(to);
        const float f = std::min(dist3(c, goal) / 3.0f, 1.0f);
        wish = {u.x * f, u.y * f, u.z * f};
    } else {
        // The dive uses a slower animation rate and aims straight at the player at 2.6 times the
        // base speed.
        rate = 3.0f;
        if (d >= 1e-6f) wish = {(aim.x - c.x) / d * 2.6f, (aim.y - c.y) / d * 2.6f, (aim.z - c.z) / d * 2.6f};
        // Within 1.4 blocks the dive hits for 3 with knockback away from the diver. The new 3 to 5
        // s cooldown sends it back up to circle.
        if (d < 1.4f) {
            const auto [hx, hz] = unit2(player.pos.x - pos.x, player.pos.z - pos.z);
            deeds.hits.push_back({3.0f, hx, hz, 0.0f});
            cooldown = 3.0f + 2.0f * rnd(rng);
        }
    }
    const float speed = 5.0f * (slow > 0 ? 0.5f : 1.0f);
    const float k = 1.0f - std::exp(-3.0f * dt);
    vel.x += (wish.x * speed - vel.x) * k;
    vel.y += (wish.y * speed - vel.y) * k;
    vel.z += (wish.z * speed - vel.z) * k;
    // The box size is fixed here and matches the Stormling row of STATS.
    const entities::BoxMove mv = entities::move_box(sight.world, pos, 0.45f, 0.6f, {vel.x * dt, vel.y * dt, vel.z * dt});
    pos.x += mv.moved.x;
    pos.y += mv.moved.y;
    pos.z += mv.moved.z;
    // A blocked sideways move adds lift, so a diver rises over what stopped it.
    if (mv.blocked) vel.y += 4.0f;
    // The diver faces along its own velocity once its speed passes about 0.32.
    if (vel.x * vel.x + vel.y * vel.y + vel.z * vel.z > 0.1f) yaw = std::atan2(vel.x, -vel.z);
    walk_phase += rate * dt;
    if (pos.y < mobs::FALL_OUT_Y) alive = false;
}

}  // namespace qm
