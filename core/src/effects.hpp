// Status effects: the kinds, their names and keys, the saved form and the texts that show them.
// The player's list of active effects and the per-frame rules live on `Player` (player.hpp); the list
// operations here are the part of those rules that does not touch the player's body.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class EffectKind : std::uint8_t {
    Speed = 0,
    Slowness = 1,
    Haste = 2,
    MiningFatigue = 3,
    Strength = 4,
    Weakness = 5,
    InstantHealth = 6,
    InstantDamage = 7,
    JumpBoost = 8,
    Regeneration = 9,
    Resistance = 10,
    FireResistance = 11,
    WaterBreathing = 12,
    NightVision = 13,
    Invisibility = 14,
    Poison = 15,
    Hunger = 16,
    Saturation = 17,
    Levitation = 18,
    SlowFalling = 19,
    None = 255,  // a text that names no kind
};

// One active effect.
struct Effect {
    float remaining = 0.0f;     // seconds left; +inf is endless
    std::uint8_t amplifier = 0;  // level minus one
    EffectKind kind = EffectKind::Speed;

    bool operator==(const Effect&) const = default;
};

// Saved form: `remaining` -1 stands for endless.
struct SavedEffect {
    std::string id;
    std::uint8_t amplifier = 0;
    float remaining = 0.0f;

    bool operator==(const SavedEffect&) const = default;
};

namespace effects {

inline constexpr std::size_t COUNT = 20;

inline constexpr std::array<std::string_view, COUNT> NAMES = {
    "Speed",           "Slowness",        "Haste",        "Mining Fatigue", "Strength",
    "Weakness",        "Instant Health",  "Instant Damage", "Jump Boost",   "Regeneration",
    "Resistance",      "Fire Resistance", "Water Breathing", "Night Vision", "Invisibility",
    "Poison",          "Hunger",          "Saturation",   "Levitation",     "Slow Falling",
};

inline constexpr std::array<std::string_view, COUNT> KEYS = {
    "speed",           "slowness",        "haste",          "mining_fatigue", "strength",
    "weakness",        "instant_health",  "instant_damage", "jump_boost",     "regeneration",
    "resistance",      "fire_resistance", "water_breathing", "night_vision",  "invisibility",
    "poison",          "hunger",          "saturation",     "levitation",     "slow_falling",
};

// Display name and key of a kind; empty for `EffectKind::None` and bytes outside 0..19.
std::string_view name(EffectKind kind);
std::string_view key(EffectKind kind);

// Kind named by typed text (key, display name, either with a namespace prefix, any case);
// `EffectKind::None` when the text names no kind. This is the parse of `EffectKind`.
EffectKind parse(std::string_view text);

// Instant kinds act once when given and are never stored in a list.
bool is_instant(EffectKind kind);

std::vector<SavedEffect> to_saved(const std::vector<Effect>& list);
std::vector<Effect> from_saved(const std::vector<SavedEffect>& saved);

// "I" to "X" for 1 to 10, decimal digits otherwise.
std::string roman(std::uint32_t level);
// "m:ss", or "**:**" for an endless time.
std::string format_time(float seconds);

// List operations shared by `Player`. `add` applies the stronger-or-longer rule for a stored kind and
// appends a new kind at the end; callers handle the instant kinds themselves.
void add(std::vector<Effect>& list, EffectKind kind, std::uint8_t amplifier, float seconds);
bool remove(std::vector<Effect>& list, EffectKind kind);
std::optional<std::uint8_t> amplifier_of(const std::vector<Effect>& list, EffectKind kind);
// Counts every remaining time down by dt and drops the effects that ran out, keeping the order.
void advance(std::vector<Effect>& list, float dt);

}  // namespace effects
}  // namespace qm
