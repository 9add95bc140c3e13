#pragma once
// Creatures: the record, the eleven kinds with their tables, and the three movement brains
// (walkers, fliers, the Stormling's dive). The session runs them once per tick and applies what
// they did to others (hits, shots, teleports) after the pass.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "items.hpp"
#include "player.hpp"
#include "sfx.hpp"
#include "world.hpp"

namespace qm {

enum class MobKind : std::uint8_t {
    Zombie = 0,
    Spider = 1,
    Pig = 2,
    Cow = 3,
    Gale = 4,
    EmberSpider = 5,
    EmberGale = 6,
    EmberGuard = 7,
    Drifter = 8,
    Stormling = 9,
    TempestWarden = 10,
};

struct MobStats {
    float half_width;
    float height;
    float centre;  // height of the body's middle: shots start and bursts measure there
    float speed;   // walk speed; half of it while slowed
    float probe;   // how far ahead a walker looks for lava and drops
    float damage;  // melee damage
    Sfx voice;
    std::uint32_t xp;  // Pig and Cow roll 1..3 instead
    float health;
};

namespace mobs {

inline constexpr std::size_t KIND_COUNT = 11;

inline constexpr std::array<MobStats, KIND_COUNT> STATS{{
    {0.3f, 1.9f, 0.95f, 2.4f, 0.7f, 3.0f, Sfx::ZombieVoice, 5, 20.0f},
    {0.65f, 0.85f, 0.425f, 3.4f, 1.05f, 2.0f, Sfx::SpiderVoice, 5, 16.0f},
    {0.45f, 0.9f, 0.45f, 1.6f, 0.85f, 0.0f, Sfx::PigVoice, 1, 10.0f},
    {0.45f, 1.35f, 0.675f, 1.4f, 0.85f, 0.0f, Sfx::CowVoice, 1, 10.0f},
    {0.4f, 1.2f, 0.6f, 4.0f, 0.8f, 0.0f, Sfx::Wind, 10, 20.0f},
    {0.6f, 0.7f, 0.35f, 3.8f, 1.0f, 2.0f, Sfx::SpiderVoice, 5, 14.0f},
    {0.35f, 1.8f, 0.9f, 3.0f, 0.75f, 0.0f, Sfx::Wind, 7, 16.0f},
    {0.35f, 2.0f, 1.0f, 2.2f, 0.75f, 5.0f, Sfx::ZombieVoice, 10, 30.0f},
    {0.3f, 2.6f, 1.3f, 3.0f, 0.7f, 4.0f, Sfx::Warp, 7, 26.0f},
    {0.45f, 0.6f, 0.3f, 5.0f, 0.85f, 3.0f, Sfx::Throw, 6, 12.0f},
    {0.8f, 3.4f, 1.7f, 2.8f, 1.2f, 8.0f, Sfx::Wind, 120, 240.0f},
}};

inline constexpr float GRAVITY = 30.0f;
inline constexpr float DESPAWN_DISTANCE = 96.0f;
inline constexpr float FALL_OUT_Y = -20.0f;
inline constexpr float DEATH_SECONDS = 0.6f;

constexpr const MobStats& stats(MobKind k) { return STATS[static_cast<std::size_t>(k) % KIND_COUNT]; }
constexpr bool is_passive(MobKind k) { return (static_cast<std::uint8_t>(k) & ~1u) == 2; }
constexpr bool is_hostile(MobKind k) { return !is_passive(k); }
constexpr float jump_speed(MobKind k) { return k == MobKind::Spider || k == MobKind::EmberSpider ? 9.5f : 8.6f; }
constexpr float knockback_factor(MobKind k) { return k == MobKind::TempestWarden ? 0.12f : 1.0f; }

// The kind a spawner cage of this type makes; none above 3.
std::optional<MobKind> cage_kind(std::uint8_t type);

// For each slot (helm, chest, legs, boots): 15 % wear armour, of a tier drawn second.
std::array<std::optional<std::uint8_t>, 4> roll_zombie_armor(std::uint64_t& rng);

// The armour points a creature's worn tiers give.
int armor_points(const std::array<std::optional<std::uint8_t>, 4>& armor);
// The item of an armour tier (0 leather .. 4 Sunforge) in a slot (0 helm .. 3 boots).
ItemKind armor_item(std::uint8_t tier, std::uint8_t slot);

}  // namespace mobs

// A melee hit of a creature on the player, applied after the creature pass.
struct MobHit {
    float damage = 0;
    float dir_x = 0, dir_z = 0;  // knockback direction, horizontal unit or zero
    float burn = 0;              // seconds of burning it sets
};

struct MobShot {
    Vec3 dir;  // unit
    bool ember = false;
};

// What the session knows of the player while creatures think.
struct MobSight {
    const World& world;
    const Player& player;
    bool player_alive = true;
    float daylight = 1.0f;
};

// What a creature did this tick to others, for the session to apply after the pass.
struct MobDeeds {
    std::vector<MobHit> hits;
    std::vector<std::pair<Vec3, Vec3>> teleports;  // old and new position of a Drifter
    std::vector<MobShot> shots;
};

struct Mob {
    std::array<std::optional<std::uint8_t>, 4> armor{};  // tiers: helm, chest, legs, boots
    std::optional<Vec3> wander_target;
    Vec3 pos;  // middle of the feet
    Vec3 vel;
    float yaw = 0;  // facing toward (dx, dz) is atan2(dx, -dz)
    float health = 0;
    float hurt_flash = 0;  // above 0.25 also shields from repeated hits
    float cooldown = 1.0f;
    float wander_timer = 0;
    float flee_timer = 0;
    float walk_phase = 0;
    float walk_amount = 0;
    float death_timer = 0;
    float age = 0;
    float burn = 0;
    float burn_tick = 0;
    float slow = 0;
    float teleport_timer = 1.5f;
    bool on_ground = false;
    bool alive = true;
    MobKind kind = MobKind::Zombie;
    std::uint8_t loot_bonus = 0;  // Plunder level of the player's last hit
    // Stable for the creature's life, unlike its list index; projectiles name their shooter by it.
    std::uint32_t id = 0;

    // A fresh creature with its kind's health; the session gives it its id.
    static Mob make(MobKind kind, Vec3 pos, float yaw);

    const MobStats& stats() const { return mobs::stats(kind); }
    // min and max corners of the collision box.
    std::pair<Vec3, Vec3> aabb() const;
    Vec3 centre() const { return {pos.x, pos.y + stats().centre, pos.z}; }

    // The hurt of lava and wind: health, flash and a push away from `source`, unless the creature
    // is dead or was hurt within the last 0.25 s. True when it took the hit.
    bool hurt(float amount, Vec3 source, float strength);

    // One tick of this creature: ageing, burning, thinking, moving and attacking.
    void update(float dt, const MobSight& sight, std::uint64_t& rng, MobDeeds& deeds);
    // The flier brain (Gale, EmberGale, the Warden below 80 health); moves the creature, returns its shots.
    std::vector<MobShot> update_gale(float dt, const World& world, const Player& player, std::uint64_t& rng);

private:
    void update_walker(float dt, const MobSight& sight, std::uint64_t& rng, MobDeeds& deeds);
    void update_diver(float dt, const MobSight& sight, std::uint64_t& rng, MobDeeds& deeds);
};

}  // namespace qm
