#pragma once
// The small things that live in a played world beside the blocks: dropped items, experience orbs,
// projectiles and particles, with the routines that make and move them.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "blocks.hpp"
#include "items.hpp"
#include "world.hpp"

namespace qm {

struct DroppedItem {
    Item item;
    Vec3 pos;  // centre of its bottom face
    Vec3 vel;
    float age = 0;
    float pickup_delay = 0;
    float spin = 0;  // start angle for drawing, 0..6
};

struct XpOrb {
    std::uint32_t value = 0;
    Vec3 pos;
    Vec3 vel;
    float age = 0;
};

struct Projectile {
    // The shooting creature's id; none for the player's throws. An id, not a list index, so a
    // projectile never changes owner when the creature list is compacted.
    std::optional<std::uint32_t> owner;
    Vec3 pos;
    Vec3 vel;
    float age = 0;
    std::uint8_t kind = 0;  // 0 wind, 1 ember shot, 2 Drift Pearl
};

struct Particle {
    Vec3 pos;
    Vec3 vel;
    float life = 0;
    float max_life = 0;
    std::array<float, 4> uv{};  // left u, top v, right u, bottom v
    float size = 0;
    float gravity = 0;  // negative rises
    std::array<std::uint8_t, 4> tint{255, 255, 255, 255};
    std::uint8_t flag = 1;  // 0 block debris, 1 drawn at full light
};

namespace entities {

inline constexpr std::size_t MAX_PARTICLES = 2000;
inline constexpr std::array<std::uint8_t, 4> WHITE{255, 255, 255, 255};

// The session's random draws: one xorshift64 step, and its top 24 bits as a float in [0, 1).
std::uint64_t rng_next(std::uint64_t& state);
float rng_f32(std::uint64_t& state);

// Every particle but block debris shows this inset atlas tile.
inline constexpr std::array<float, 4> PLAIN_UV{9.0f / 16 + 0.0004f, 11.0f / 16 + 0.0004f, 10.0f / 16 - 0.0004f,
                                               12.0f / 16 - 0.0004f};

// A plain (non-debris) particle that starts with its full life.
inline Particle plain_particle(Vec3 pos, Vec3 vel, float life, float size, float gravity,
                               std::array<std::uint8_t, 4> tint) {
    return Particle{pos, vel, life, life, PLAIN_UV, size, gravity, tint, 1};
}

// Pushes n debris particles of the block at the cell, each showing a random 4 x 4-texel patch of
// the block's particle tile.
void block_particles(std::vector<Particle>& list, std::uint64_t& rng, BlockPos cell, Block block, int n,
                     std::array<std::uint8_t, 4> tint);

// One frame of particle motion; expired particles go and at most MAX_PARTICLES stay, the newest kept.
void update_particles(std::vector<Particle>& list, const World& world, float dt);

// The box mover of creatures, dropped items and orbs: sweeps the box standing on `pos` along y, then
// x, then z. The caller adds `moved` to its position.
struct BoxMove {
    Vec3 moved;
    bool blocked = false;  // x or z fell short of the wish
    bool landed = false;   // a downward wish was cut short
};
BoxMove move_box(const World& world, Vec3 pos, float half_width, float height, Vec3 wish);

// The start angle of a dropped item, 0..6: a hash of the whole-number coordinates of where it lies.
float drop_spin(std::int32_t ix, std::int32_t iy, std::int32_t iz);

}  // namespace entities
}  // namespace qm
