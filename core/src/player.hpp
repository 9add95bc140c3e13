// The local player's body: position and motion, vital values, movement states, hazard timers,
// the single damage rule with its reductions, and the status effects that act on the body.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "blocks.hpp"
#include "effects.hpp"
#include "world.hpp"

namespace qm {

enum class DamageCause : std::uint8_t {
    Fall = 0,
    Drowning = 1,
    Lava = 2,
    Starvation = 3,
    Attack = 4,
    Suffocation = 5,
    Cactus = 6,
    Void = 7,
    Magic = 8,
    Fire = 9,
    WallCrash = 10,
    None = 255,  // no hit has taken health yet
};

// The movement keys held in a frame; the order is the bit order of the multiplayer input byte.
struct MoveInput {
    bool forward = false;
    bool back = false;
    bool left = false;
    bool right = false;
    bool jump_pressed = false;  // pressed this frame
    bool jump = false;          // held
    bool sprint = false;
    bool sneak = false;
};

struct ControlSettings {
    float look_sensitivity = 0.0f;  // radians per unit of mouse movement
    float smoothing = 0.0f;         // 0 to 1
    bool invert_y = false;
    bool auto_jump = false;
    bool fov_tilt = false;
    bool view_bobbing = false;
};

// What a frame of movement did, for sounds and advancements.
struct MoveEvents {
    float landing_fall = 0.0f;         // fall distance at a landing
    std::uint8_t landing_block = 255;  // block under the feet at a landing
    float damage = 0.0f;               // nominal amounts of the hits that took health
    std::uint8_t step_block = 255;     // solid block under a due footstep
    bool splashed = false;
    bool jumped = false;
    bool glide_started = false;
};

struct Player {
    std::vector<Effect> effects;
    std::array<float, 2> look_carry{0.0f, 0.0f};
    double last_jump_press = -10.0;
    double clock = 0.0;
    Vec3 pos;
    // The part of the moves along x and z that the float position could not hold yet: far from the origin a
    // slow step is smaller than the float's step and would otherwise round to nothing or to a whole step.
    std::array<float, 2> move_carry{0.0f, 0.0f};
    Vec3 vel;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float glide_blend = 0.0f;
    float health = 20.0f;
    float food = 20.0f;
    float saturation = 5.0f;
    float exhaustion = 0.0f;
    float air = 15.0f;
    float fall_distance = 0.0f;
    float hurt_cooldown = 0.0f;
    float hurt_flash = 0.0f;
    float damage_tilt = 0.0f;
    float fov_kick = 0.0f;
    float bob_phase = 0.0f;
    float walk_amount = 0.0f;
    float limb_phase = 0.0f;
    float step_distance = 0.0f;
    float regen_timer = 0.0f;
    float starve_timer = 0.0f;
    float drown_timer = 0.0f;
    float lava_timer = 0.0f;  // lava and Magma Crust
    float suffocate_timer = 0.0f;
    float void_timer = 0.5f;
    float effect_regen_timer = 0.0f;
    float effect_poison_timer = 0.0f;
    float eye_height = 1.62f;
    std::uint32_t xp = 0;
    std::uint32_t armor_points = 0;
    std::uint32_t armor_hits = 0;  // read back and cleared by whoever wears the armour down
    float protection = 0.0f;       // fraction absorbed by Guard enchantments
    float burn_time = 0.0f;
    float burn_tick = 0.0f;
    float gravity_scale = 1.0f;
    bool on_ground = false;
    bool in_water = false;
    bool head_in_water = false;
    bool in_lava = false;
    bool sprinting = false;
    bool sneaking = false;
    bool gliding = false;
    bool flying = false;
    bool has_wings = false;
    bool creative = false;  // creative and spectator modes
    bool spectator = false;
    bool no_fall_damage = false;
    DamageCause last_cause = DamageCause::None;
    std::uint8_t soft_landing = 0;

    // Back to the defaults at a new position; yaw and the mode flags stay, experience is lost.
    void respawn(Vec3 position);

    // One frame of movement, hazards, hunger and effects. Reads the world, changes only the player.
    MoveEvents update(float dt, const World& world, const MoveInput& keys, const ControlSettings& settings);

    void apply_look_delta(float dx, float dy, const ControlSettings& settings);

    // How far a box can move along one axis (0 x, 1 y, 2 z) before it touches a solid collision box.
    static float sweep(const World& world, Vec3 min, Vec3 max, int axis, float d);

    // Whether the body box overlaps the block's collision box at the cell (never for passable blocks).
    bool intersects_block(BlockPos cell, Block block) const;

    // Factor on mining time from Haste and Mining Fatigue.
    float mining_multiplier() const;

    // One hit through armour, protection and the other reductions; true when health was lost.
    bool damage(float amount, DamageCause cause);

    void add_effect(EffectKind kind, std::uint8_t amplifier, float seconds);
    bool remove_effect(EffectKind kind);
    std::optional<std::uint8_t> effect(EffectKind kind) const;
    float attack_bonus() const;
    // Advances every effect by one frame; health lost to poison is added to `events.damage`.
    void tick_effects(float dt, MoveEvents& events);

    // Body height: lower while sneaking on foot.
    float height() const { return sneaking && !flying ? 1.5f : 1.8f; }
};

namespace player {

inline constexpr float HALF_WIDTH = 0.3f;
inline constexpr float MAX_DT = 0.05f;
inline constexpr float PITCH_LIMIT = 1.5607964f;
inline constexpr float VOID_Y = -60.0f;
// How far out on x and z the body goes. Positions are single-precision floats, whose steps grow with
// the distance: below 131,072 they are at most 1/128 of a block, further out a sneak at a high frame rate
// rounds to standing still, and beyond 8,388,608 the body rounds to no width and falls through the ground.
// Saved worlds and game servers may hold places out to ±30,000,000; the body is kept inside this edge.
inline constexpr float EDGE = 100000.0f;

// The place with x and z held within ±EDGE.
Vec3 within_edge(Vec3 p);

// Completes "You {}." for the cause of the last hit; index 0 is for no recorded cause.
inline constexpr std::array<std::string_view, 12> DEATH_TEXTS = {
    "died",
    "fell from a high place",
    "drowned",
    "tried to swim in lava",
    "starved to death",
    "were slain",
    "suffocated in a wall",
    "was pricked to death",
    "fell out of the world",
    "were killed by magic",
    "burned to a crisp",
    "flew into a wall too fast",
};

std::string_view death_text(DamageCause cause);

// Blocks a head inside counts as buried in.
bool suffocates(Block b);

}  // namespace player
}  // namespace qm
