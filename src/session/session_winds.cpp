// Things that fly and blow: projectiles with their hits (wind bursts, ember shots, Drift Pearls),
// flames of burning creatures, and the rules of the Skyreach: its winds, its void and the Tempest
// Warden's awakening, arena and fall.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "session.hpp"
#include "skyreach.hpp"

namespace qm {

namespace {

constexpr float TAU = 2.0f * std::numbers::pi_v<float>;
// Compared with dimension() in skyreach_rules.
constexpr std::uint8_t SKYREACH = 2;
constexpr Vec3 ARENA{0.5f, 71.0f, 0.5f};
// Four columns at ±18 on both axes, searched by standing_pylons.
constexpr std::array<std::array<std::int32_t, 2>, 4> PYLON_COLUMNS{{{18, 18}, {-18, 18}, {18, -18}, {-18, -18}}};

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// a / |a|, or zero for a vector too short to have a direction.
Vec3 unit(Vec3 a) {
    const float l = length(a);
    return l < 1e-6f ? Vec3{} : scale(a, 1.0f / l);
}

// Per projectile kind, used by tick_projectiles: 0 wind, 1 ember, 2 pearl. lifetime is in seconds.
// gravity is taken from vel.y each second.
struct Flight {
    float lifetime;
    float gravity;
};
// Kinds above 2 use the pearl entry, because of the clamp in tick_projectiles.
constexpr std::array<Flight, 3> FLIGHT{{{4.0f, 2.0f}, {3.0f, 0.0f}, {10.0f, 16.0f}}};

// Cells that stop a projectile: not passable, within heights 0..127 of a loaded chunk.
bool solid_cell(const World& world, Vec3 p) {
    const std::int32_t y = floor_i32(p.y);
    if (y < 0 || y >= WORLD_HEIGHT) return false;
    const std::int32_t x = floor_i32(p.x), z = floor_i32(p.z);
    return world.is_loaded(x, z) && !world::is_passable(world.get(x, y, z));
}

// Room to stand: unloaded cells and cells outside the world's heights count as open.
bool open_cell(const World& world, std::int32_t x, std::int32_t y, std::int32_t z) {
    if (y < 0 || y >= WORLD_HEIGHT || !world.is_loaded(x, z)) return true;
    return world::is_passable(world.get(x, y, z));
}

bool inside(Vec3 p, Vec3 mn, Vec3 mx) {
    return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y && p.z >= mn.z && p.z <= mx.z;
}

// How a flight ended; expiry is the default when no collision is found.
enum class End : std::uint8_t { Expired, Block, Mob, Player };

}  // namespace

// ---------------------------------------------------------------------------------------------
// Particles of the flying things

void Session::pearl_particles(Vec3 at) {
    // Twelve motes within ±0.4 sideways and 0.1 to 1.8 above the point.
    for (int i = 0; i < 12; ++i) {
        const float px = 0.8f * rng_f32() - 0.4f, py = 0.1f + 1.7f * rng_f32(), pz = 0.8f * rng_f32() - 0.4f;
        const float vx = 1.2f * rng_f32() - 0.6f, vy = rng_f32(), vz = 1.2f * rng_f32() - 0.6f;
        particles.push_back(
            entities::plain_particle(add(at, {px, py, pz}), {vx, vy, vz}, 0.7f, 0.12f, 0.0f, {190, 170, 255, 220}));
    }
}

void Session::wind_ring(Vec3 at) {
    // 24 motes spaced 15 degrees apart, spreading outward with a small vertical spread of -0.3 to
    // 0.6.
    for (int i = 0; i < 24; ++i) {
        const float theta = TAU * static_cast<float>(i) / 24.0f;
        const Vec3 u{std::cos(theta), 0.9f * rng_f32() - 0.3f, std::sin(theta)};
        const float speed = 4.0f + 3.0f * rng_f32();
        particles.push_back(
            entities::plain_particle(add(at, scale(u, 0.3f)), scale(u, speed), 0.45f, 0.16f, -1.0f, {235, 245, 255, 200}));
    }
}

void Session::burning_particles(float dt) {
    for (const Mob& m : mobs) {
        // Per-frame chance of 18·dt, so about 0.3 at 60 frames per second.
        if (m.burn <= 0 || !(rng_f32() < 18.0f * dt)) continue;
        const float ox = 0.6f * rng_f32() - 0.3f, oy = rng_f32() - 0.5f, oz = 0.6f * rng_f32() - 0.3f;
        const float up = 0.6f + 0.8f * rng_f32();
        particles.push_back(
            entities::plain_particle(add(m.centre(), {ox, oy, oz}), {0, up, 0}, 0.5f, 0.09f, -0.5f, {255, 150, 40, 255}));
    }
}

// ---------------------------------------------------------------------------------------------
// Projectiles

void Session::tick_projectiles(float dt) {
    // Two phases. First each projectile moves, and its ending is recorded. Then teleports, burns
    // and bursts are applied after the loop, so the projectile list is not changed while it is
    // being walked.
    struct PearlEnd {
        Vec3 pos, vel;
    };
    struct HitEnd {
        Vec3 pos;
        End end;
        std::size_t mob;  // index into `mobs` when `end` is End::Mob
        bool owned;
    };
    std::vector<PearlEnd> pearls;
    std::vector<HitEnd> embers, winds;

    const bool player_hittable = player.health > 0 && !dead && !player.spectator;
    const float player_h = player.height();
    // i advances only for survivors. An ended projectile is overwritten by the last one and
    // popped, so the moved one is checked at the same i and order is not kept.
    for (std::size_t i = 0; i < projectiles.size();) {
        Projectile& p = projectiles[i];
        const Flight& f = FLIGHT[std::min<std::size_t>(p.kind, 2)];
        End end = End::Expired;
        std::size_t hit_mob = 0;
        bool ended = false;
        p.age += dt;
        if (p.age > f.lifetime) {
            ended = true;
        } else {
            p.vel.y -= f.gravity * dt;
            const Vec3 step = scale(p.vel, dt);
            const float span = length(step);
            // The step is cut into parts of at most 0.2 blocks so fast shots cannot skip thin
            // blocks or mobs. Non-finite lengths count as 0, and lengths are capped at 1e4. For
            // example, speed 30 with dt 0.05 gives 1.5 blocks, or 8 parts of 0.1875.
            const float capped = std::isfinite(span) ? std::min(span, 1e4f) : 0.0f;
            const int parts = std::max(1, static_cast<int>(std::ceil(capped / 0.2f)));
            const Vec3 part = scale(step, 1.0f / static_cast<float>(parts));
            for (int k = 0; k < parts && !ended; ++k) {
                p.pos = add(p.pos, part);
                // Falling below y 0 also counts as striking a block.
                if (solid_cell(world, p.pos) || p.pos.y < 0) {
                    end = End::Block;
                    ended = true;
                    break;
                }
                for (std::size_t m = 0; m < mobs.size(); ++m) {
                    const Mob& mob = mobs[m];
                    // A mob's own projectile ignores it for the first 0.3 s. Mob boxes are padded
                    // by 0.15 on every side.
                    if (!mob.alive || (p.owner == mob.id && p.age < 0.3f)) continue;
                    const auto [mn, mx] = mob.aabb();
                    if (inside(p.pos, sub(mn, {0.15f, 0.15f, 0.15f}), add(mx, {0.15f, 0.15f, 0.15f}))) {
                        end = End::Mob;
                        hit_mob = m;
                        ended = true;
                        break;
                    }
                }
                if (ended) break;
                // An owned projectile can hit the player at once; one without an owner only after
                // 0.3 s. The player's box is 0.6 wide and player.height() tall.
                if ((p.owner || p.age > 0.3f) && player_hittable &&
                    inside(p.pos, {player.pos.x - 0.3f, player.pos.y, player.pos.z - 0.3f},
                           {player.pos.x + 0.3f, player.pos.y + player_h, player.pos.z + 0.3f})) {
                    end = End::Player;
                    ended = true;
                }
            }
        }
        if (!ended) {
            ++i;
            continue;
        }
        const bool owned = p.owner.has_value();
        // Embers act only on a mob or the player. Pearls act on any end but expiry, and only
        // without an owner. Wind bursts on every end, expiry included. Every other combination
        // vanishes silently.
        if (p.kind == 1 && (end == End::Mob || end == End::Player)) {
            embers.push_back({p.pos, end, hit_mob, owned});
        } else if (p.kind == 2 && end != End::Expired && !owned) {
            pearls.push_back({p.pos, p.vel});
        } else if (p.kind == 0) {
            // A burst against a block is pulled back 0.3 along the flight direction so it centres
            // outside the block.
            const Vec3 at = end == End::Block ? sub(p.pos, scale(unit(p.vel), 0.3f)) : p.pos;
            winds.push_back({at, end, hit_mob, owned});
        }
        projectiles[i] = projectiles.back();
        projectiles.pop_back();
    }

    for (const PearlEnd& e : pearls) pearl_landing(e.pos, e.vel);
    for (const HitEnd& e : embers) {
        if (e.end == End::Mob) {
            mobs[e.mob].burn = std::max(mobs[e.mob].burn, 3.0f);
        } else if (e.owned && player.damage(3.0f, DamageCause::Fire)) {
            play(Sfx::Hurt, 0.8f);
            if (!player.in_water) player.burn_time = std::max(player.burn_time, 3.0f);
        }
    }
    for (const HitEnd& e : winds) wind_burst(e.pos, e.end == End::Mob ? &mobs[e.mob] : nullptr, e.end == End::Player, e.owned);
}

// Moves the player to where an unowned pearl stopped, backed off 0.4 against its flight. It then
// climbs up to 4 cells looking for two open cells. For example, with y0 = 64 solid and 65 and 66
// open, the player stands at 65. If no gap turns up, y0 + 4 is used anyway.
void Session::pearl_landing(Vec3 landing, Vec3 vel) {
    if (player.health <= 0 || dead) return;
    const Vec3 p = sub(landing, scale(unit(vel), 0.4f));
    const std::int32_t x = floor_i32(p.x), y0 = floor_i32(p.y), z = floor_i32(p.z);
    std::int32_t k = 0;
    // Above the world every cell is open (and y0 + k + 1 could overflow there).
    while (y0 < WORLD_HEIGHT && k < 4 && !(open_cell(world, x, y0 + k, z) && open_cell(world, x, y0 + k + 1, z))) ++k;
    const Vec3 old = player.pos;
    player.pos = {p.x, static_cast<float>(y0 + k), p.z};
    player.vel = {};
    player.fall_distance = 0;
    // Fall distance is cleared first, so only the fixed 2 points of fall damage apply.
    player.damage(2.0f, DamageCause::Fall);
    play(Sfx::Warp, 0.6f, old);
    pearl_particles(old);
    play(Sfx::Warp, 0.6f, player.pos);
    pearl_particles(player.pos);
}

void Session::wind_burst(Vec3 b, Mob* struck, bool on_player, bool owned) {
    // The struck mob is hurt only once its hurt_flash has fallen to 0.25. Knockback comes from the
    // burst when owned, and from the player otherwise.
    if (struck && struck->alive && struck->hurt_flash <= 0.25f) struck->hurt(1.0f, owned ? b : player.pos, 3.5f);
    if (on_player && owned) player.damage(1.0f, DamageCause::Attack);
    if (!player.spectator) {
        const Vec3 c = add(player.pos, {0, 0.9f, 0});
        const float d = length(sub(c, b));
        // Measured from a point 0.9 above the feet. The strength f falls linearly to 0 at 3.4; for
        // example, d = 1.7 gives f = 0.5. Every branch clears fall damage and stops flying.
        if (d < 3.4f) {
            const float f = std::clamp(1.0f - d / 3.4f, 0.0f, 1.0f);
            if (player.gliding) {
                player.vel = add(player.vel, scale(session::view_direction(player.yaw, player.pitch), 15.0f * (f + 0.4f)));
            } else if (length(sub(b, player.pos)) <= 1.6f && b.y <= player.pos.y + 0.6f) {
                // A burst at the feet is a wind jump.
                player.vel.y = 19.0f;
                player.on_ground = false;
            } else {
                player.vel = add(player.vel, add(scale(unit(sub(c, b)), 16.0f * f), {0, 6.0f * f, 0}));
            }
            player.fall_distance = 0;
            player.no_fall_damage = true;
            player.flying = false;
        }
    }
    // Mobs within 3 get a push scaled by the same kind of falloff. Drops within 2.5 get a fixed
    // push.
    for (Mob& m : mobs) {
        if (!m.alive) continue;
        const Vec3 away = sub(m.centre(), b);
        const float d = length(away);
        if (d >= 3.0f) continue;
        const float g = std::clamp(1.0f - d / 3.0f, 0.0f, 1.0f);
        m.vel = add(m.vel, add(scale(unit(away), 14.0f * g), {0, 9.0f * g, 0}));
    }
    for (DroppedItem& item : drops) {
        const Vec3 away = sub(item.pos, b);
        if (length(away) >= 2.5f) continue;
        item.vel = add(item.vel, add(scale(unit(away), 8.0f), {0, 4.0f, 0}));
    }
    wind_ring(b);
    play(Sfx::Wind, 0.9f, b);
}

// ---------------------------------------------------------------------------------------------
// The Skyreach

std::vector<Vec3> Session::standing_pylons() const {
    // For each loaded pylon column, finds the lowest Storm Pylon between y 40 and 89 and returns
    // its block centre. That gives at most one per column, four in all.
    std::vector<Vec3> found;
    for (const auto& [x, z] : PYLON_COLUMNS) {
        if (!world.is_loaded(x, z)) continue;
        for (std::int32_t y = 40; y <= 89; ++y) {
            if (world.get(x, y, z) == Block::StormPylon) {
                found.push_back({x + 0.5f, y + 0.5f, z + 0.5f});
                break;
            }
        }
    }
    return found;
}

bool Session::warden_may_awaken() const {
    // Only in a world without net or hosted play, before the Warden's defeat, with the player
    // alive and the origin loaded. No Warden mob may exist, dead or alive. The player must be
    // within 56 blocks horizontally of the arena centre.
    if (data.warden_defeated || net || hosted || player.health <= 0 || dead || !world.is_loaded(0, 0)) return false;
    if (std::any_of(mobs.begin(), mobs.end(), [](const Mob& m) { return m.kind == MobKind::TempestWarden; }))
        return false;
    return std::hypot(player.pos.x - 0.5f, player.pos.z - 0.5f) < 56.0f;
}

void Session::skyreach_rules(float dt) {
    // Reset on every call outside the Skyreach, so the lower gravity does not follow the player
    // out.
    if (dimension() != SKYREACH) {
        player.gravity_scale = 1.0f;
        return;
    }
    player.gravity_scale = 0.65f;
    if (player.health > 0 && !dead && !player.spectator && player.pos.y < -8.0f) player.damage(1000.0f, DamageCause::Void);

    const std::uint64_t seed = world.gen.seed;
    if (!player.spectator && !player.flying) {
        if (const auto w = skyreach::wind_at(seed, player.pos.x, player.pos.y + 0.9f, player.pos.z)) {
            // Eases velocity toward the wind by k = 1 − e^(−4·dt), which is about 0.18 at dt 0.05.
            // Vertical speed is always eased; horizontal speed only when the wind has a horizontal
            // part.
            const float k = 1.0f - std::exp(-4.0f * dt);
            player.vel.y += ((*w)[1] - player.vel.y) * k;
            if ((*w)[0] != 0.0f || (*w)[2] != 0.0f) {
                player.vel.x += ((*w)[0] - player.vel.x) * k;
                player.vel.z += ((*w)[2] - player.vel.z) * k;
            }
            player.fall_distance = 0;
        }
    }

    // For each stream within 40 blocks, a chance of 8·dt (at most 1) to add a mote. It is placed
    // within 1.8 of the stream axis, from 12 below to 16 above the player, but never above s.y.
    const float chance = std::min(8.0f * dt, 1.0f);
    for (const skyreach::Stream& s : skyreach::streams_near(seed, player.pos.x, player.pos.z, 40.0f)) {
        if (!(rng_f32() < chance)) continue;
        const float r1 = rng_f32();
        const float a = TAU * rng_f32();
        const float rho = 1.8f * rng_f32();
        const Vec3 at{s.x + std::cos(a) * rho, std::min(player.pos.y - 12.0f + 28.0f * r1, s.y), s.z + std::sin(a) * rho};
        particles.push_back(entities::plain_particle(at, {0, 10.0f, 0}, 1.2f, 0.12f, 0.0f, {230, 245, 255, 150}));
    }

    if (warden_may_awaken()) {
        add_mob(Mob::make(MobKind::TempestWarden, ARENA, 0.0f));
        message("The Tempest Warden awakens!", colours::FAILURE);
        play(Sfx::Wind, 0.9f, ARENA);
    }

    const std::vector<Vec3> pylons = standing_pylons();
    const auto warden = std::find_if(mobs.begin(), mobs.end(),
                                     [](const Mob& m) { return m.alive && m.kind == MobKind::TempestWarden; });
    // The rest needs a living Warden.
    if (warden == mobs.end()) return;
    const float n = static_cast<float>(pylons.size());
    // Each standing pylon heals 1.5 per second, up to 240; four pylons give 6 per second.
    if (n > 0 && warden->health < 240.0f) warden->health = std::min(240.0f, warden->health + 1.5f * n * dt);
    // A Warden below y 40, or more than 90 blocks from the world axis, is returned to the arena
    // and stopped.
    if (warden->pos.y < 40.0f || std::hypot(warden->pos.x, warden->pos.z) > 90.0f) {
        warden->pos = ARENA;
        warden->vel = {};
    }
    const Vec3 target = add(warden->pos, {0, 1.7f, 0});
    const float beam_chance = std::min(12.0f * dt, 1.0f);
    for (const Vec3& pylon : pylons) {
        if (!(rng_f32() < beam_chance)) continue;
        const Vec3 span = sub(target, pylon);
        particles.push_back(entities::plain_particle(add(pylon, scale(span, rng_f32())), scale(unit(span), 3.0f), 0.5f,
                                                     0.14f, 0.0f, {180, 160, 255, 220}));
    }
}

// Marks the Warden defeated, which keeps warden_may_awaken false from then on. Clears a 5×5×3
// space at y 71–73 around the origin and builds the gate at y 70 on Cloudstone. Loot is one
// Stormwings plus 1, +0 or 1, +0..loot_bonus Storm Cores; for example, loot_bonus 2 gives 1 to 4.
std::vector<Item> Session::warden_falls(const Mob& warden) {
    data.warden_defeated = true;
    for (std::int32_t z = -2; z <= 2; ++z)
        for (std::int32_t x = -2; x <= 2; ++x)
            for (std::int32_t y = 71; y <= 73; ++y) world.set({x, y, z}, Block::Air);
    constexpr std::array<std::array<std::int32_t, 2>, 8> RING{
        {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
    for (const auto& [x, z] : RING) world.set({x, 70, z}, Block::SkyGateFrameFilled);
    world.set({0, 70, 0}, Block::SkyGate);
    world.set({0, 69, 0}, Block::Cloudstone);
    message("The Tempest Warden falls! A Sky Gate home has opened.", colours::GOLD);
    play(Sfx::Chime, 0.6f);
    unlock("eye_of_the_storm");
    const std::uint32_t bit = static_cast<std::uint32_t>(rng_next() & 1);
    const std::uint32_t extra = static_cast<std::uint32_t>(rng_next() % (static_cast<std::uint64_t>(warden.loot_bonus) + 1));
    return {Item{items::STORM_CORE, 1 + bit + extra}, Item{items::STORMWINGS, 1}};
}

}  // namespace qm
