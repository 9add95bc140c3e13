/*
 * Spawns block particles from a caller-held random state, steps them each frame with point
 * collision and a cap, moves boxes one axis at a time, and hashes integer coordinates into a fixed
 * spin. The random state is advanced in place, so one seed replays one sequence.
 */
#include "entities.hpp"

#include <algorithm>
#include <cmath>

#include "noise.hpp"
#include "player.hpp"

namespace qm::entities {

std::uint64_t rng_next(std::uint64_t& state) {
    state = xorshift64(state);
    return state;
}

float rng_f32(std::uint64_t& state) { return unit24(rng_next(state)); }

void block_particles(std::vector<Particle>& list, std::uint64_t& rng, BlockPos cell, Block block, int n,
                     std::array<std::uint8_t, 4> tint) {
    // Tiles sit in a 16-wide grid: tile 35 is column 3, row 2, so u0 ≈ 0.1879 and v0 ≈ 0.1254; the
    // 0.0004 inset keeps samples off neighbouring tiles.
    const std::uint16_t tile = blocks::particle_tile(block);
    const float u0 = static_cast<float>(tile % 16) / 16.0f + 0.0004f;
    const float v0 = static_cast<float>(tile / 16) / 16.0f + 0.0004f;
    const float texel = (1.0f / 16.0f - 0.0008f) / 16.0f;
    const Vec3 corner{static_cast<float>(cell.x), static_cast<float>(cell.y), static_cast<float>(cell.z)};
    for (int i = 0; i < n; ++i) {
        Particle p;
        p.pos.x = corner.x + 0.1f + 0.8f * rng_f32(rng);
        p.pos.y = corner.y + 0.1f + 0.8f * rng_f32(rng);
        p.pos.z = corner.z + 0.1f + 0.8f * rng_f32(rng);
        // Velocity points away from the cell centre, times 4, plus jitter and an upward push on y.
        p.vel.x = (p.pos.x - corner.x - 0.5f) * 4.0f + (rng_f32(rng) - 0.5f);
        p.vel.y = (p.pos.y - corner.y - 0.5f) * 4.0f + (1.0f + 2.0f * rng_f32(rng));
        p.vel.z = (p.pos.z - corner.z - 0.5f) * 4.0f + (rng_f32(rng) - 0.5f);
        p.life = 0.4f + 0.6f * rng_f32(rng);
        p.max_life = p.life;
        p.size = 0.08f + 0.06f * rng_f32(rng);
        // a and b run 0 to 11, so each 4-texel square ends inside the tile.
        const float a = static_cast<float>(rng_next(rng) % 12);
        const float b = static_cast<float>(rng_next(rng) % 12);
        p.uv = {u0 + a * texel, v0 + b * texel, u0 + (a + 4.0f) * texel, v0 + (b + 4.0f) * texel};
        p.gravity = 14.0f;
        p.tint = tint;
        p.flag = 0;
        list.push_back(p);
    }
}

namespace {

// Unloaded columns and heights outside the world count as empty.
bool solid_at(const World& world, Vec3 p) {
    const std::int32_t y = floor_i32(p.y);
    if (y < 0 || y >= WORLD_HEIGHT) return false;
    const std::int32_t x = floor_i32(p.x), z = floor_i32(p.z);
    if (!world.is_loaded(x, z)) return false;
    return !world::is_passable(world.get(x, y, z));
}

}  // namespace

void update_particles(std::vector<Particle>& list, const World& world, float dt) {
    // dt = 0.1 gives drag 0.85; dt of 2/3 or more gives 0.
    const float drag = 1.0f - std::min(1.5f * dt, 1.0f);
    for (Particle& p : list) {
        p.life -= dt;
        p.vel.y -= p.gravity * dt;
        const Vec3 next{p.pos.x + p.vel.x * dt, p.pos.y + p.vel.y * dt, p.pos.z + p.vel.z * dt};
        // Only the end point is tested; on a hit the particle stays put, loses its vertical speed
        // and keeps 30% of its sideways speed.
        if (solid_at(world, next)) {
            p.vel.y = 0.0f;
            p.vel.x *= 0.3f;
            p.vel.z *= 0.3f;
        } else {
            p.pos = next;
        }
        p.vel.x *= drag;
        p.vel.z *= drag;
    }
    std::erase_if(list, [](const Particle& p) { return p.life <= 0.0f; });
    // Appending puts new particles last, so trimming the front keeps the newest.
    if (list.size() > MAX_PARTICLES) list.erase(list.begin(), list.end() - MAX_PARTICLES);
}

BoxMove move_box(const World& world, Vec3 pos, float half_width, float height, Vec3 wish) {
    Vec3 mn{pos.x - half_width, pos.y, pos.z - half_width};
    Vec3 mx{pos.x + half_width, pos.y + height, pos.z + half_width};
    BoxMove r;
    // Order is y, then x, then z, each on the box already moved.
    r.moved.y = Player::sweep(world, mn, mx, 1, wish.y);
    mn.y += r.moved.y;
    mx.y += r.moved.y;
    r.moved.x = Player::sweep(world, mn, mx, 0, wish.x);
    mn.x += r.moved.x;
    mx.x += r.moved.x;
    r.moved.z = Player::sweep(world, mn, mx, 2, wish.z);
    r.blocked = std::abs(r.moved.x - wish.x) > 0.0001f || std::abs(r.moved.z - wish.z) > 0.0001f;
    // Landed only when moving down and cut short.
    r.landed = wish.y < 0 && std::abs(r.moved.y - wish.y) > 0.00001f;
    return r;
}

float drop_spin(std::int32_t ix, std::int32_t iy, std::int32_t iz) {
    std::uint64_t h = coord64(ix) * HASH_MUL_X ^ coord64(iy) * HASH_MUL_Y ^ coord64(iz) * HASH_MUL_Z;
    h = mix64(h ^ 7);
    return unit24(h) * 6.0f;
}

}  // namespace qm::entities
