/*
 * Builds the textured boxes for held items and for the player's body, glider wings and armour, and
 * appends them to a DynBatch. item_model is the shared leaf: a block that is a cube becomes one
 * six-faced box of its tiles, anything else an extruded sprite of its icon. first_person_item and
 * third_person_item work out a centre and three axes from the camera frame or the player's yaw,
 * moved by the swing, and pass them to item_model. For the body, pose_joints turns a PlayerPose
 * into six joint pivots and rotations plus a glide angle, and Frame maps those skin-pixel boxes
 * into world space. build_player, build_wings and build_armor each pose through the same two
 * steps, so every layer follows the same joints.
 */
#include "models.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "atlas.hpp"
#include "blocks.hpp"
#include "player.hpp"

namespace qm {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr Rgba8 WHITE{255, 255, 255, 255};
// Zero-area rectangle given as the sixth face of armour pieces whose `front` is false.
constexpr UvRect NO_FACE{0.0f, 0.0f, 0.0f, 0.0f};

// v turned by `angle` about the unit axis k.
glm::vec3 turn(glm::vec3 v, glm::vec3 k, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Rodrigues' rotation; k must be of unit length, or the result is scaled and skewed.
    return v * c + glm::cross(k, v) * s + k * glm::dot(k, v) * (1.0f - c);
}

glm::vec3 normalise(glm::vec3 v) {
    const float len = glm::length(v);
    // A zero, NaN or infinite length gives the zero vector rather than dividing by it: (0, 0, 0)
    // would otherwise become NaNs.
    if (!(len > 0.0f) || !std::isfinite(len)) return glm::vec3(0.0f);
    return v / len;
}

}  // namespace

namespace view {

bool is_flat_block(ItemKind kind) {
    // Air, Water, Torch, Tall Grass, Red Tulip, Buttercup, Lava, Dead Bush, Bluebell, Fern.
    static constexpr std::array<ItemKind, 10> FLAT = {0, 4, 26, 27, 28, 29, 30, 36, 43, 44};
    return std::find(FLAT.begin(), FLAT.end(), kind) != FLAT.end();
}

namespace {

// Kind 0 and any kind at or past blocks::COUNT go the sprite way, as do the flat blocks.
bool is_cube(ItemKind kind) { return kind >= 1 && kind < blocks::COUNT && !is_flat_block(kind); }

}  // namespace

void item_model(DynBatch& batch, std::span<const std::uint8_t> atlas, ItemKind kind, glm::vec3 centre,
                const std::array<glm::vec3, 3>& basis, float size, std::uint8_t sky, std::uint8_t block, Rgba8 tint) {
    if (is_cube(kind)) {
        const auto b = static_cast<Block>(kind);
        const blocks::Tiles t = blocks::tiles(b);
        // A front tile of 0 means the block has none, so the side tile is shown there too.
        const std::uint16_t front = blocks::front_tile(b) != 0 ? blocks::front_tile(b) : t.side;
        const UvRect side = tile_rect(t.side);
        // Half extents are size / 2, so `size` is the full edge length. The faces passed are side,
        // side, bottom, top, side and front, in add_box's order.
        batch.add_box(centre, glm::vec3(size / 2.0f), basis,
                      {side, side, tile_rect(t.bottom), tile_rect(t.top), side, tile_rect(front)}, sky, block, tint, 0);
        return;
    }
    const std::uint16_t tile = items::item_tile(kind);
    // Non-cube kinds take their icon tile, and the mask read from the atlas pixels gives the
    // sprite's shape.
    batch.add_extruded_sprite(Atlas::sprite_mask(atlas, tile), tile, centre, basis, size, sky, block, tint);
}

void first_person_item(DynBatch& batch, std::span<const std::uint8_t> atlas, ItemKind kind, const Cam& scene,
                       glm::vec3 right, glm::vec3 up, glm::vec3 forward, float side, float swing, glm::vec3 offset,
                       std::uint8_t sky, std::uint8_t block, Rgba8 tint) {
    // m is 0 at the start and end of the swing and 1 halfway; at swing 0.25, m = 0.707 and n =
    // sin(π·0.5) = 1.
    const float m = std::sin(PI * swing);
    // √σ peaks earlier than σ, so the inward and upward motions make a short arc.
    const float n = std::sin(PI * std::sqrt(swing));
    const glm::vec3 base = scene.pos + offset;

    if (is_cube(kind)) {
        // `side` mirrors the sideways offset for the offhand; n pulls the cube up to 0.16 toward
        // the middle of the view, and m lifts it up to 0.08.
        const glm::vec3 p = base + side * (0.33f - 0.16f * n) * right + (-0.25f + 0.08f * m) * up + 0.66f * forward;
        const float a = 0.78f * side;
        // Turns right and forward about `up` by 0.78 rad, and the other way for the offhand since
        // `a` carries `side`.
        const glm::vec3 r1 = right * std::cos(a) + forward * std::sin(a);
        const glm::vec3 f1 = forward * std::cos(a) - right * std::sin(a);
        // The tilt about the turned right axis runs from 0.18 rad at rest to 0.88 rad halfway
        // through the swing.
        const float b = 0.18f + 0.7f * m;
        const glm::vec3 u2 = up * std::cos(b) + f1 * std::sin(b);
        const glm::vec3 f2 = f1 * std::cos(b) - up * std::sin(b);
        item_model(batch, atlas, kind, p, {r1, u2, f2}, 0.22f, sky, block, tint);
        return;
    }

    const glm::vec3 p = base + side * (0.3f - 0.2f * n) * right + (-0.17f + 0.06f * m) * up + 0.62f * forward;
    const float a = 0.38f * side;
    const glm::vec3 r1 = right * std::cos(a) + forward * std::sin(a);
    const glm::vec3 f1 = forward * std::cos(a) - right * std::sin(a);
    // k lies across the view, perpendicular to both up and forward; the swing rotates the sprite
    // about it.
    const glm::vec3 k = glm::cross(up, forward);
    const float t = 0.66f * m;
    // The turned frame with its first and third axes flipped by `side`, then all three swung by up
    // to 0.66 rad about k.
    const std::array<glm::vec3, 3> basis{turn(-side * r1, k, t), turn(up, k, t), turn(side * f1, k, t)};
    const bool long_item = items::is_tool(kind) || kind == items::STICK || kind == items::MACE;
    // Tools, sticks and maces are drawn 0.4 across instead of 0.3.
    item_model(batch, atlas, kind, p, basis, long_item ? 0.4f : 0.3f, sky, block, tint);
}

void third_person_item(DynBatch& batch, std::span<const std::uint8_t> atlas, const Player& player, ItemKind kind,
                       float side, float swing, std::uint8_t sky, std::uint8_t block, Rgba8 tint) {
    // The same right, up and forward as Frame builds from yaw, so held items line up with the
    // body.
    const glm::vec3 r(std::cos(player.yaw), 0.0f, std::sin(player.yaw));
    const glm::vec3 u(0.0f, 1.0f, 0.0f);
    const glm::vec3 f(std::sin(player.yaw), 0.0f, -std::cos(player.yaw));
    const float k = player.sneaking ? 1.0f : 0.0f;
    // The shoulder sits 0.37 to the hand's side and 1.38 above the feet, 0.15 lower when sneaking.
    const glm::vec3 shoulder = glm::vec3(player.pos.x, player.pos.y, player.pos.z) + 0.37f * side * r +
                               glm::vec3(0.0f, 1.38f - 0.15f * k, 0.0f);
    // q reaches −1.2 rad at the middle of the swing; rot swings a vector about r by it.
    const float q = -1.2f * std::sin(PI * swing);
    auto rot = [&](glm::vec3 v) { return turn(v, r, q); };
    // The hand hangs 0.66 below the shoulder and 0.08 forward before the swing turns it.
    const glm::vec3 hand = shoulder + rot(0.08f * f - 0.66f * u);

    if (is_cube(kind)) {
        const float c = std::cos(0.6f);
        const float s = std::sin(0.6f);
        // A held cube follows the swinging hand but keeps a fixed 0.6 rad turn about the vertical;
        // its axes are not swung.
        item_model(batch, atlas, kind, hand + 0.12f * f, {r * c + f * s, u, f * c - r * s}, 0.24f, sky, block, tint);
        return;
    }
    const glm::vec3 x = rot(f);
    const glm::vec3 y = rot(u);
    // z is rebuilt from the swung x and y so the three stay a right-angled set.
    const glm::vec3 z = normalise(glm::cross(x, y));
    // The sprite's centre is pushed 0.1736 along both of its own axes, so the hand grips it near a
    // corner.
    item_model(batch, atlas, kind, hand + 0.1736f * (x + y), {x, y, z}, 0.62f, sky, block, tint);
}

UvRect armor_uv(std::uint32_t material) {
    // 187 − 169 = 18 materials are accepted, mapping to tiles 169..186: material 3 gives tile 172,
    // and 18 or more gives tile 0.
    return tile_rect(material < 187 - 169 ? static_cast<std::uint16_t>(169 + material) : 0);
}

}  // namespace view

namespace skins {

namespace {

// Model space is in skin pixels: x toward the player's left, y up from the feet, z forward.
struct Joint {
    // In skin pixels, in the model space described above.
    glm::vec3 pivot;
    glm::vec3 rotation;  // about x, y, z; applied z first, then x, then y
};

// Indexes both PARTS and Posed::joints, so the two tables must keep this order.
enum PartIndex { LEFT_LEG, RIGHT_LEG, BODY, LEFT_ARM, RIGHT_ARM, HEAD };

// offset is from the joint pivot to the box centre, size is in pixels, and the three pairs are the
// texel origins of the box's net for a 64 × 64 first layer, a 64 × 32 skin and the second layer,
// as build_player picks them.
struct Part {
    glm::vec3 offset;
    glm::vec3 size;
    std::array<float, 2> base;
    std::array<float, 2> legacy_base;
    std::array<float, 2> second;
};

constexpr std::array<Part, 6> PARTS = {{
    {{0, -6, 0}, {4, 12, 4}, {16, 48}, {0, 16}, {0, 48}},
    {{0, -6, 0}, {4, 12, 4}, {0, 16}, {0, 16}, {0, 32}},
    {{0, 6, 0}, {8, 12, 4}, {16, 16}, {16, 16}, {16, 32}},
    {{0, -4, 0}, {4, 12, 4}, {32, 48}, {40, 16}, {48, 48}},
    {{0, -4, 0}, {4, 12, 4}, {40, 16}, {40, 16}, {40, 32}},
    {{0, 4, 0}, {8, 8, 8}, {0, 0}, {0, 0}, {32, 0}},
}};

// The six joints of one pose, and the angle by which gliding turns the whole model about the hips.
struct Posed {
    std::array<Joint, 6> joints;
    float glide_turn;  // G
};

Posed pose_joints(const PlayerPose& pose) {
    const float k = pose.sneaking ? 1.0f : 0.0f;
    // The leg swing angle, up to ±0.9 rad at full walk, fading to 0 as glide reaches 1; walk 1,
    // glide 0 and limb_phase π/2 give 0.9.
    const float w = 0.9f * std::sin(pose.limb_phase) * pose.walk * (1.0f - pose.glide);
    const float a = std::sin(PI * pose.swing);
    // With glide 1 and glide_pitch 0 this is π/2, a quarter turn of the body; climbing reduces it.
    const float g = (PI / 2.0f - pose.glide_pitch) * pose.glide;
    // Blends from the look pitch at glide 0 to 0.85·g at glide 1.
    const float head_pitch = (0.85f * g - pose.pitch) * pose.glide + pose.pitch;
    Posed p;
    p.glide_turn = g;
    // Legs hang from the hips at y = 12, swing opposite ways, and move back 2 pixels when
    // sneaking.
    p.joints[LEFT_LEG] = {{2, 12, -2 * k}, {w, 0, 0}};
    p.joints[RIGHT_LEG] = {{-2, 12, -2 * k}, {-w, 0, 0}};
    p.joints[BODY] = {{0, 12, 0}, {-0.45f * k, 0, 0}};
    // Arms hang from y = 22, 2.5 lower and 3 forward when sneaking; the right arm adds the swing,
    // 1.5·a about x and 0.3·a about y, and ±0.06 about z spreads them apart.
    p.joints[LEFT_ARM] = {{6, 22 - 2.5f * k, 3 * k}, {0.45f * k - 0.8f * w, 0, 0.06f}};
    p.joints[RIGHT_ARM] = {{-6, 22 - 2.5f * k, 3 * k}, {1.5f * a + 0.8f * w + 0.45f * k, 0.3f * a, -0.06f}};
    // The neck pivot at y = 24 drops 3 and moves 4 forward when sneaking; the head takes the
    // blended pitch and the head yaw.
    p.joints[HEAD] = {{0, 24 - 3 * k, 4 * k}, {head_pitch, pose.head_yaw, 0}};
    return p;
}

glm::vec3 rotate(glm::vec3 v, glm::vec3 r) {
    // About z, then x (a positive angle brings a hanging limb's lower end forward), then y.
    v = {v.x * std::cos(r.z) - v.y * std::sin(r.z), v.x * std::sin(r.z) + v.y * std::cos(r.z), v.z};
    v = {v.x, v.y * std::cos(r.x) + v.z * std::sin(r.x), -v.y * std::sin(r.x) + v.z * std::cos(r.x)};
    v = {v.x * std::cos(r.y) + v.z * std::sin(r.y), v.y, -v.x * std::sin(r.y) + v.z * std::cos(r.y)};
    return v;
}

// Gliding turns the whole body about the model x axis through the hips (y = 12).
glm::vec3 glide_axis(glm::vec3 v, float g) {
    return {v.x, v.y * std::cos(g) - v.z * std::sin(g), v.y * std::sin(g) + v.z * std::cos(g)};
}
glm::vec3 glide_point(glm::vec3 v, float g) {
    const glm::vec3 t = glide_axis({v.x, v.y - 12.0f, v.z}, g);
    return {t.x, t.y + 12.0f, t.z};
}

// Carries the world position, the body's facing axes and the glide angle shared by every box of
// one pose.
struct Frame {
    glm::vec3 position;
    glm::vec3 r, u, f;
    float glide_turn;

    Frame(glm::vec3 pos, const PlayerPose& pose, float g)
        : position(pos),
          r(std::cos(pose.yaw), 0.0f, std::sin(pose.yaw)),
          u(0.0f, 1.0f, 0.0f),
          f(std::sin(pose.yaw), 0.0f, -std::cos(pose.yaw)),
          glide_turn(g) {}

    // Model x points to the player's left, so it runs against r.
    glm::vec3 dir(glm::vec3 m) const { return -m.x * r + m.y * u + m.z * f; }

    // Adds one box of `half` pixels (plus `extra` blocks) hanging from `joint` at `offset`.
    void box(DynBatch& batch, const Joint& joint, glm::vec3 offset, glm::vec3 half, float extra,
             const std::array<UvRect, 6>& faces, std::uint8_t sky, std::uint8_t block, Rgba8 tint) const {
        // The box centre is the pivot plus the offset turned by the joint, and its axes are the
        // joint's turned unit axes.
        glm::vec3 centre = joint.pivot + rotate(offset, joint.rotation);
        std::array<glm::vec3, 3> axes{rotate({1, 0, 0}, joint.rotation), rotate({0, 1, 0}, joint.rotation),
                                      rotate({0, 0, 1}, joint.rotation)};
        // Gliding turns both centre and axes about the hips; at glide_turn 0 this step is skipped.
        if (glide_turn != 0.0f) {
            centre = glide_point(centre, glide_turn);
            for (glm::vec3& a : axes) a = glide_axis(a, glide_turn);
        }
        // Pixels become blocks through MODEL_PIXEL: a head half-size of 4 pixels is 0.225 blocks.
        // `extra` is added after scaling, so it is in blocks.
        batch.add_box(position + MODEL_PIXEL * dir(centre), half * MODEL_PIXEL + glm::vec3(extra),
                      {dir(axes[0]), dir(axes[1]), dir(axes[2])}, faces, sky, block, tint, 0);
    }
};

// Lays out the six faces as the usual cube net from `origin`: u is always divided by 64, v by
// `v_scale` (32 for legacy skins, 64 otherwise).
std::array<UvRect, 6> skin_faces(glm::vec3 size, std::array<float, 2> origin, float v_scale) {
    const float w = size.x, h = size.y, d = size.z;
    const float tu = origin[0], tv = origin[1];
    // Each face's corners are pulled a little inside its rectangle: a multisampled edge pixel is shaded at its
    // centre, which can lie past the face, and would otherwise pick up the neighbouring region of the skin.
    auto rect = [&](float ua, float va, float ub, float vb) {
        constexpr float INSET = 0.15f;  // texels
        // The inset follows each rectangle's direction, so flipped ones shrink too: the third face
        // of an 8-deep head goes from v = 8 to 0 and becomes 7.85 to 0.15.
        const float iu = ub > ua ? INSET : -INSET, iv = vb > va ? INSET : -INSET;
        return UvRect{(ua + iu) / 64.0f, (va + iv) / v_scale, (ub - iu) / 64.0f, (vb - iv) / v_scale};
    };
    return {
        rect(tu, tv + d, tu + d, tv + d + h),
        rect(tu + d + w, tv + d, tu + 2 * d + w, tv + d + h),
        rect(tu + d + w, tv + d, tu + d + 2 * w, tv),
        rect(tu + d, tv + d, tu + d + w, tv),
        rect(tu + 2 * d + w, tv + d, tu + 2 * d + 2 * w, tv + d + h),
        rect(tu + d, tv + d, tu + d + w, tv + d + h),
    };
}

Rgba8 hurt_tint(float hurt) {
    // Zero, negative and NaN hurt all give plain white.
    if (!(hurt > 0.0f)) return WHITE;
    // Green and blue fall with hurt: hurt 1 gives (1 − 0.6)·255 = 102, and from about 1.67 upward
    // they reach 0.
    const float n = std::max(0.0f, std::min(255.0f, (1.0f - 0.6f * hurt) * 255.0f));
    const auto b = static_cast<std::uint8_t>(n);
    return {255, b, b, 255};
}

// slot indexes ArmorSlots, rides names the joint it follows, offset and size are in pixels like
// Part's, and front false hides the sixth face.
struct ArmorPiece {
    std::uint8_t slot;  // 0 helm, 1 chest, 2 legs, 3 boots
    PartIndex rides;
    glm::vec3 offset;
    glm::vec3 size;
    float inflation;  // pixels
    bool front;
};

// The chest piece covers the body and both upper arms; the leg and boot pieces each appear once
// per leg.
constexpr std::array<ArmorPiece, 8> ARMOR_PIECES = {{
    {0, HEAD, {0, 4, 0}, {8, 8, 8}, 1.0f, false},
    {1, BODY, {0, 6, 0}, {8, 12, 4}, 0.7f, true},
    {1, LEFT_ARM, {0, -1, 0}, {4, 5, 4}, 0.7f, true},
    {1, RIGHT_ARM, {0, -1, 0}, {4, 5, 4}, 0.7f, true},
    {2, LEFT_LEG, {0, -4, 0}, {4, 8, 4}, 0.5f, true},
    {3, LEFT_LEG, {0, -10, 0}, {4, 4, 4}, 0.8f, true},
    {2, RIGHT_LEG, {0, -4, 0}, {4, 8, 4}, 0.5f, true},
    {3, RIGHT_LEG, {0, -10, 0}, {4, 4, 4}, 0.8f, true},
}};

}  // namespace

void build_player(DynBatch& batch, glm::vec3 position, const PlayerPose& pose, bool legacy, std::uint8_t sky,
                  std::uint8_t block) {
    const Posed posed = pose_joints(pose);
    const Frame frame(position, pose, posed.glide_turn);
    const Rgba8 tint = hurt_tint(pose.hurt);
    // Legacy skins are 64 × 32, so v is scaled by 32.
    const float v_scale = legacy ? 32.0f : 64.0f;
    for (int i = 0; i < 6; ++i) {
        const Part& part = PARTS[static_cast<std::size_t>(i)];
        const Joint& joint = posed.joints[static_cast<std::size_t>(i)];
        const glm::vec3 half = part.size / 2.0f;
        // The first layer, at its exact size.
        frame.box(batch, joint, part.offset, half, 0.0f,
                  skin_faces(part.size, legacy ? part.legacy_base : part.base, v_scale), sky, block, tint);
        // Legacy skins carry no second layer.
        if (legacy) continue;
        // Half a pixel larger for the head, a quarter pixel for the rest.
        const float extra = i == HEAD ? 0.028125f : 0.0140625f;
        frame.box(batch, joint, part.offset, half, extra, skin_faces(part.size, part.second, v_scale), sky, block,
                  tint);
    }
}

void build_wings(DynBatch& batch, glm::vec3 position, const PlayerPose& pose, UvRect uv, std::uint8_t sky,
                 std::uint8_t block) {
    const Posed posed = pose_joints(pose);
    const Frame frame(position, pose, posed.glide_turn);
    const float k = pose.sneaking ? 1.0f : 0.0f;
    const float g = pose.glide;
    const auto [ua, va, ub, vb] = uv;
    // The first tenth of the wing picture's width, stretched over the four thin sides.
    const UvRect edge{ua, va, ua + 0.1f * (ub - ua), vb};
    // m = 1 and −1 draw the two wings mirrored: the pivot's x, the turns about y and z and the box
    // offset all change sign.
    for (const float m : {1.0f, -1.0f}) {
        // Pivoted on the upper back, lower when sneaking; sneaking and gliding tilt the wings
        // further, and gliding spreads them by up to 0.85 rad more about z.
        const Joint joint{{1.5f * m, 23 - 2.5f * k, k - 2.4f},
                          {-0.12f - 0.45f * k - 0.55f * g, (0.12f - 0.1f * g) * m, (0.22f + 0.85f * g) * m}};
        // The mirrored wing swaps the u ends, so its picture is flipped.
        const UvRect flat = m > 0 ? uv : UvRect{ub, va, ua, vb};
        // A 12 × 17 × 0.5 pixel box offset 6·m sideways and 8.5 down, so it spans 0 to 12·m across
        // and hangs 17 pixels below the pivot. The last two faces get the picture.
        frame.box(batch, joint, {6 * m, -8.5f, -0.4f}, glm::vec3(12, 17, 0.5f) / 2.0f, 0.0f,
                  {edge, edge, edge, edge, flat, flat}, sky, block, WHITE);
    }
}

void build_armor(DynBatch& batch, glm::vec3 position, const PlayerPose& pose, const ArmorSlots& materials,
                 std::uint8_t sky, std::uint8_t block) {
    const Posed posed = pose_joints(pose);
    const Frame frame(position, pose, posed.glide_turn);
    for (const ArmorPiece& piece : ARMOR_PIECES) {
        const auto& material = materials[piece.slot];
        // An empty slot draws nothing.
        if (!material) continue;
        const UvRect r = view::armor_uv(*material);
        // Inflation is added to the half size in pixels, so each side grows by that much.
        frame.box(batch, posed.joints[piece.rides], piece.offset, piece.size / 2.0f + glm::vec3(piece.inflation), 0.0f,
                  {r, r, r, r, r, piece.front ? r : NO_FACE}, sky, block, WHITE);
    }
}

}  // namespace skins
}  // namespace qm
