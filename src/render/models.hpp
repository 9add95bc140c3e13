#pragma once
// Geometry of held items, item models, and the player's body, glider wings and armour, added to a
// dynamic batch as textured boxes. Made afresh every frame from a pose; nothing is kept.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <glm/vec3.hpp>

#include "items.hpp"
#include "vertex.hpp"

namespace qm {

struct Player;

// The pose shared by the body, the wings and the armour, so that all three move together.
struct PlayerPose {
    float yaw = 0.0f;          // body facing: forward (sin yaw, 0, −cos yaw)
    float head_yaw = 0.0f;     // head turn relative to the body
    float pitch = 0.0f;        // look pitch, positive up
    float limb_phase = 0.0f;   // walking cycle
    float walk = 0.0f;         // strength of the walking swing, 0..1
    float swing = 0.0f;        // arm swing progress, 0..1
    float glide = 0.0f;        // blend into the gliding pose, 0..1
    float glide_pitch = 0.0f;  // climb angle while gliding, positive climbing
    float hurt = 0.0f;         // above 0 reddens the body
    bool sneaking = false;
};

// Armour materials per slot: helm, chest, legs, boots (0 leather, 1 gold, 2 iron, 3 diamond, 4 Sunforge).
using ArmorSlots = std::array<std::optional<std::uint8_t>, 4>;

namespace view {

// Blocks that are held and dropped as flat pictures: plants, the torch and the liquids.
bool is_flat_block(ItemKind kind);

// One cube with the block's face tiles, or an extruded sprite of the item's icon.
void item_model(DynBatch& batch, std::span<const std::uint8_t> atlas, ItemKind kind, glm::vec3 centre,
                const std::array<glm::vec3, 3>& basis, float size, std::uint8_t sky, std::uint8_t block, Rgba8 tint);

// A held item in front of the first-person camera: `right`, `up`, `forward` frame the view, `side` is +1
// for the main hand and −1 for the offhand, `swing` runs 0..1, `offset` carries bob, equip and eating.
void first_person_item(DynBatch& batch, std::span<const std::uint8_t> atlas, ItemKind kind, const Cam& scene,
                       glm::vec3 right, glm::vec3 up, glm::vec3 forward, float side, float swing, glm::vec3 offset,
                       std::uint8_t sky, std::uint8_t block, Rgba8 tint);

// A held item at the hand of a player seen from outside.
void third_person_item(DynBatch& batch, std::span<const std::uint8_t> atlas, const Player& player, ItemKind kind,
                       float side, float swing, std::uint8_t sky, std::uint8_t block, Rgba8 tint);

// Whole-tile rectangle of an armour material (also a creature's armour tier); out-of-range indices
// show the placeholder tile 0.
UvRect armor_uv(std::uint32_t material);

}  // namespace view

namespace skins {

// One skin pixel in blocks: the 32-pixel body is 1.8 blocks tall.
inline constexpr float MODEL_PIXEL = 0.05625f;

// The body from a skin texture: six parts, each with its second layer unless `legacy` (64 × 32) is set.
void build_player(DynBatch& batch, glm::vec3 position, const PlayerPose& pose, bool legacy, std::uint8_t sky,
                  std::uint8_t block);

// The two glider wings on the back; `uv` is the atlas rectangle of the wing picture.
void build_wings(DynBatch& batch, glm::vec3 position, const PlayerPose& pose, UvRect uv, std::uint8_t sky,
                 std::uint8_t block);

// The worn armour pieces, riding the body parts.
void build_armor(DynBatch& batch, glm::vec3 position, const PlayerPose& pose, const ArmorSlots& materials,
                 std::uint8_t sky, std::uint8_t block);

}  // namespace skins
}  // namespace qm
