#pragma once
// Animated creature models: a handful of oriented, textured boxes per creature, made afresh every
// frame from the creature's state. Eleven kinds share seven body plans (humanoid, spider, quadruped,
// gale, drifter, stormling, warden).

#include <array>
#include <cstdint>
#include <optional>

#include "vertex.hpp"
#include "world.hpp"

namespace qm {

// The creature fields a model reads, named as on the creature record.
struct MobLook {
    Vec3 pos;                 // middle of the feet
    float yaw = 0.0f;         // facing: forward (sin yaw, 0, −cos yaw)
    float hurt_flash = 0.0f;  // above 0: hurt tint
    float burn = 0.0f;        // above 0: burning tint
    bool alive = true;
    float death_timer = 0.0f;  // seconds since death
    float walk_phase = 0.0f;
    float walk_amount = 0.0f;                            // 0..1
    float age = 0.0f;                                    // seconds since the creature appeared
    std::array<std::optional<std::uint8_t>, 4> armor{};  // tiers: helm, chest, legs, boots
    std::uint8_t kind = 0;                               // the creature kind's byte, 0..10
};

namespace mob_models {

inline constexpr std::uint8_t ZOMBIE = 0;
inline constexpr std::uint8_t SPIDER = 1;
inline constexpr std::uint8_t PIG = 2;
inline constexpr std::uint8_t COW = 3;
inline constexpr std::uint8_t GALE = 4;
inline constexpr std::uint8_t EMBER_SPIDER = 5;
inline constexpr std::uint8_t EMBER_GALE = 6;
inline constexpr std::uint8_t EMBER_GUARD = 7;
inline constexpr std::uint8_t DRIFTER = 8;
inline constexpr std::uint8_t STORMLING = 9;
inline constexpr std::uint8_t TEMPEST_WARDEN = 10;
inline constexpr std::size_t KIND_COUNT = 11;

// Half of each kind's box height: the model takes its light there.
inline constexpr std::array<float, KIND_COUNT> HALF_HEIGHT = {0.95f, 0.425f, 0.45f, 0.675f, 0.6f, 0.35f,
                                                              0.9f,  1.0f,   1.3f,  0.3f,   1.7f};

// The colour every box of the creature takes (the cow's horns excepted).
Rgba8 tint(const MobLook& mob);

// Appends the creature's model, lit from the world at its middle height. A kind byte past the last
// kind adds nothing.
void build(const MobLook& mob, DynBatch& batch, const World& world);

}  // namespace mob_models
}  // namespace qm
