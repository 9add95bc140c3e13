// The world drawn from the player's eye: the 3-D passes in their fixed order, then the screen
// effects, the HUD and the open container screen over them.

#include <algorithm>
#include <cmath>

#include "atmosphere.hpp"
#include "game.hpp"
#include "view.hpp"
#include "mob_models.hpp"
#include "models.hpp"

namespace qm {
namespace {

// Shown one at a time under the loading panel, changing every four seconds.
constexpr const char* TIPS[7] = {
    "Tip: sneak to stop at ledges.",
    "Tip: torches keep monsters away and light up caves.",
    "Tip: iron ore needs a stone pickaxe; diamonds need iron.",
    "Tip: smelt sand into glass in a furnace.",
    "Tip: press F5 to see your skin, F1 to hide the HUD.",
    "Tip: double-tap jump in creative to fly.",
    "Tip: type /help in chat for commands.",
};

// Item kinds drawn round the loading panel, one every 0.785 radians.
constexpr ItemKind LOADING_RING[8] = {1, 3, 5, 10, 13, 16, 22, 32};

// Corners of an outline in block units, relative to the cell's low corner.
struct Box {
    glm::vec3 lo, hi;
};

// The outline of a targeted block, in block units inside its cell.
Box outline_box(Block b, std::uint8_t meta) {
    switch (b) {
        case Block::TallGrass:
        case Block::RedTulip:
        case Block::Buttercup:
        case Block::DeadBush:
        case Block::Bluebell:
        // Plants get a box 0.7 wide and 0.8 tall, centred in the cell.
        case Block::Fern: return {{0.15f, 0, 0.15f}, {0.85f, 0.8f, 0.85f}};
        case Block::Cactus: return {{0.0625f, 0, 0.0625f}, {0.9375f, 1, 0.9375f}};
        case Block::Torch: {
            // Any meta outside 1..4 gives a standing torch in the middle of the cell.
            if (meta < 1 || meta > 4) return {{0.4f, 0, 0.4f}, {0.6f, 0.65f, 0.6f}};
            static constexpr float OFFSET[4][2] = {{-0.32f, 0}, {0.32f, 0}, {0, -0.32f}, {0, 0.32f}};
            // Metas 1..4 shift the box 0.32 along x or z; meta 2 gives x from 0.72 to 0.92.
            const float ox = OFFSET[meta - 1][0], oz = OFFSET[meta - 1][1];
            return {{ox + 0.4f, 0.2f, oz + 0.4f}, {ox + 0.6f, 0.85f, oz + 0.6f}};
        }
        default: return {{0, 0, 0}, {1, 1, 1}};
    }
}

glm::vec3 safe_normalise(glm::vec3 v) {
    const float len = glm::length(v);
    // A zero length gives an infinite inverse and NaN gives NaN; neither is normal, so such input
    // returns the zero vector instead of spreading NaNs.
    const float inv = 1.0f / len;
    return std::isnormal(inv) && inv > 0 ? v * inv : glm::vec3(0);
}

Rgba8 glint_or_white(const Item& item, double t) {
    if (item.enchants == 0) return {255, 255, 255, 255};
    // Enchanted items pulse with sin(3t): at its peak p is 1 and the tint is (240, 190, 255).
    const float p = 0.5f + 0.5f * std::sin(3.0f * float(t));
    auto byte = [](float v) { return std::uint8_t(std::clamp(v, 0.0f, 255.0f)); };
    return {byte(190 + 50 * p), byte(150 + 40 * p), 255, 255};
}

// How each projectile kind is drawn: billboard size, atlas tile and tint.
struct ProjectileLook {
    float size;
    std::uint16_t tile;
    Rgba8 tint;
};
// Indexed by projectile kind; kinds past the last entry are skipped when drawing.
constexpr ProjectileLook PROJECTILE_LOOKS[3] = {
    {0.45f, 140, {235, 245, 255, 255}},  // wind charge
    {0.35f, 140, {255, 140, 60, 255}},   // creature's shot
    {0.30f, 155, {255, 255, 255, 255}},  // Drift Pearl
};

MobLook look_of(const Mob& m) {
    MobLook l;
    l.pos = m.pos;
    l.yaw = m.yaw;
    l.hurt_flash = m.hurt_flash;
    l.burn = m.burn;
    l.alive = m.alive;
    l.death_timer = m.death_timer;
    l.walk_phase = m.walk_phase;
    l.walk_amount = m.walk_amount;
    l.age = m.age;
    l.armor = m.armor;
    l.kind = static_cast<std::uint8_t>(m.kind);
    return l;
}

float orb_size(std::uint32_t v) {
    // Five sizes by value: 10 falls under 17 and gives 0.25; 41 and more give 0.34.
    return v < 3 ? 0.16f : v < 7 ? 0.205f : v < 17 ? 0.25f : v < 41 ? 0.295f : 0.34f;
}

}  // namespace

ArmorSlots worn_armor(const Inventory& inventory) {
    ArmorSlots materials{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Slot& a = inventory.armor[i];
        if (!a) continue;
        // Kinds 132..147 form four groups of four, so 141 gives (141 - 132) / 4 = 2; kinds
        // 162..165 give 4; every other slot keeps 0.
        if (a->kind >= 132 && a->kind <= 147) materials[i] = std::uint8_t((a->kind - 132) / 4);
        if (a->kind >= 162 && a->kind <= 165) materials[i] = 4;
    }
    return materials;
}

// A dropped stack turns and hovers; up to three copies show how much lies there.
void Game::add_dropped_item(const DroppedItem& d, const Cam& cam, glm::vec3 right, glm::vec3 up, double t) {
    const World& world = session->world;
    // Light is sampled a quarter block above the item's position.
    const Light light = world.light_at(floor_i32(d.pos.x), floor_i32(d.pos.y + 0.25f), floor_i32(d.pos.z));
    const Rgba8 tint = glint_or_white(d.item, t);
    const float hover = d.pos.y + 0.2f + 0.06f * std::sin(2.5f * d.age + d.spin);
    // A count of 0 or 1 shows one copy, 2..16 two, 17 or more three.
    const int copies = d.item.count <= 1 ? 1 : d.item.count <= 16 ? 2 : 3;
    const float theta = d.spin + 1.6f * float(t);
    const std::array<glm::vec3, 3> axes{glm::vec3(std::cos(theta), 0, std::sin(theta)), glm::vec3(0, 1, 0),
                                        glm::vec3(-std::sin(theta), 0, std::cos(theta))};
    const ItemKind kind = d.item.kind;
    // Only block kinds 1..68 that are not flat are drawn as small cubes.
    const bool cube = kind >= 1 && kind <= 68 && !view::is_flat_block(kind);
    const std::uint16_t tile = items::item_tile(kind);
    const glm::vec3 own(d.pos.x, d.pos.y, d.pos.z);
    const bool near = glm::length(own - cam.pos) < 24.0f;
    // The sprite mask is built only for near flat items; far ones become a plain billboard and
    // skip that work.
    const SpriteMask mask = cube || !near ? SpriteMask{} : Atlas::sprite_mask(atlas.image.pixels, tile);
    for (int i = 0; i < copies; ++i) {
        const glm::vec3 centre{d.pos.x + 0.07f * float(i), hover + 0.05f * float(i), d.pos.z - 0.05f * float(i)};
        if (cube) {
            const Block b = static_cast<Block>(kind);
            const blocks::Tiles tl = blocks::tiles(b);
            std::uint16_t front = tl.side;
            // The sixth face of furnaces and chests uses its own front tile instead of the side
            // tile.
            if (b == Block::Furnace) front = 38;
            if (b == Block::FurnaceLit) front = 39;
            if (b == Block::Chest) front = 42;
            const std::array<UvRect, 6> faces{tile_rect(tl.side), tile_rect(tl.side), tile_rect(tl.bottom),
                                              tile_rect(tl.top),  tile_rect(tl.side), tile_rect(front)};
            // A half extent of 0.125 makes a cube a quarter block wide.
            batch.add_box(centre, glm::vec3(0.125f), axes, faces, light.sky, light.block, tint, 0);
        } else if (near) {
            batch.add_extruded_sprite(mask, tile, centre + glm::vec3(0, 0.05f, 0), axes, 0.42f, light.sky, light.block,
                                      tint);
        } else {
            batch.add_billboard(centre + glm::vec3(0, 0.05f, 0), 0.42f, 0.42f, right, up, tile_rect(tile), light.sky,
                                light.block, tint);
        }
    }
}

// The player's own body in third person: the skinned model, then held items, wings and armour.
void Game::draw_own_body(const Cam& cam, const Atmosphere& atm, bool fog, const PlayerLook& look, double t) {
    const Session& s = *session;
    const Player& p = s.player;
    bool invisible = false;
    for (const Effect& e : p.effects)
        if (e.kind == EffectKind::Invisibility) invisible = true;
    // Nothing is drawn in first person (perspective 0), when dead, invisible or spectating.
    if (s.perspective == 0 || p.health <= 0 || invisible || p.spectator) return;

    const Light light = s.world.light_at(floor_i32(p.pos.x), floor_i32(p.pos.y + 1), floor_i32(p.pos.z));
    PlayerPose pose;
    pose.yaw = p.yaw;
    pose.pitch = p.pitch;
    pose.limb_phase = p.limb_phase;
    pose.walk = p.walk_amount;
    pose.swing = s.swing;
    pose.glide = p.glide_blend;
    const float speed = std::sqrt(p.vel.x * p.vel.x + p.vel.y * p.vel.y + p.vel.z * p.vel.z);
    // The climb angle of the velocity; the clamp keeps rounding from pushing asin's input past ±1,
    // and below speed 0.5 the pose stays level.
    pose.glide_pitch = speed > 0.5f ? std::asin(std::clamp(p.vel.y / speed, -1.0f, 1.0f)) : 0.0f;
    pose.hurt = 2 * p.hurt_flash;
    pose.sneaking = p.sneaking;
    const glm::vec3 at(p.pos.x, p.pos.y, p.pos.z);

    batch.clear();
    batch.origin = cam.pos;
    skins::build_player(batch, at, pose, look.legacy, light.sky, light.block);
    // The body is drawn with the skin texture, so the batch is flushed here and refilled for the
    // atlas-textured parts.
    renderer->draw_dynamic(cam, atm, batch, look.skin.id, Pass::Opaque, fog);

    batch.clear();
    batch.origin = cam.pos;
    const std::span<const std::uint8_t> pixels = atlas.image.pixels;
    if (const Slot& held = s.inventory.held()) {
        view::third_person_item(batch, pixels, p, held->kind, 1.0f, s.swing, light.sky, light.block,
                                glint_or_white(*held, t));
    }
    if (const Slot& off = s.inventory.offhand) {
        view::third_person_item(batch, pixels, p, off->kind, -1.0f, 0, light.sky, light.block, glint_or_white(*off, t));
    }
    // Wings only when the second armour slot holds STORMWINGS.
    if (const Slot& chest = s.inventory.armor[1]; chest && chest->kind == items::STORMWINGS) {
        skins::build_wings(batch, at, pose, tile_rect(168), light.sky, light.block);
    }
    skins::build_armor(batch, at, pose, worn_armor(s.inventory), light.sky, light.block);
    renderer->draw_dynamic(cam, atm, batch, atlas_texture.id, Pass::Opaque, fog);
}

// The other players of a hosted world, all in one batch with the skin every other player wears.
void Game::draw_other_players(const Cam& cam, const Atmosphere& atm, bool fog, const PlayerLook& look) {
    const Session& s = *session;
    if (!s.hosted || s.hosted->players.empty()) return;
    batch.clear();
    batch.origin = cam.pos;
    // Every remote player goes into one batch, drawn once with look.others and never with the
    // legacy layout.
    for (const RemotePlayer& rp : s.hosted->players) {
        const auto [x, y, z] = rp.pos;
        const Light light = s.world.light_at(floor_i32(x), floor_i32(y + 1), floor_i32(z));
        PlayerPose pose;
        pose.yaw = rp.yaw;
        pose.pitch = rp.pitch;
        pose.limb_phase = rp.walk;
        pose.walk = rp.walk_amount;
        skins::build_player(batch, {x, y, z}, pose, false, light.sky, light.block);
    }
    renderer->draw_dynamic(cam, atm, batch, look.others.id, Pass::Opaque, fog);
}

// The empty main hand in first person: the skin's right arm, with its sleeve on the newer layout.
void Game::add_bare_arm(const Cam& cam, glm::vec3 right, glm::vec3 up, glm::vec3 bob, Light light, bool legacy) {
    const Session& s = *session;
    const glm::vec3 forward = cam.dir;
    // sw rises from 0 to 1 at half swing and back to 0.
    const float sw = std::sin(3.14159265f * s.swing);
    // The arm starts below and to the right of the eye and sinks half a unit per unit of
    // equip_anim.
    const glm::vec3 p0 = cam.pos + 0.5f * right - 0.42f * up + 0.42f * forward - 0.5f * s.equip_anim * up;
    const float alpha = 1.25f - 0.9f * sw, beta = 0.25f + 0.4f * sw;
    const glm::vec3 a1 = glm::normalize(forward * std::sin(alpha) - up * std::cos(alpha));
    // The swing tips the arm forwards and slightly inwards.
    const glm::vec3 arm = glm::normalize(a1 * std::cos(beta) - 0.3f * right * std::sin(beta));
    // An axis frame around the arm; x is flipped to the right side so the box faces keep one
    // orientation as the arm turns.
    glm::vec3 x = safe_normalise(glm::cross(up, arm));
    if (glm::dot(x, right) < 0) x = -x;
    const glm::vec3 z = safe_normalise(glm::cross(arm, x));
    const glm::vec3 centre = p0 + bob + 0.3375f * arm - 0.15f * sw * up + 0.2f * sw * forward;
    const std::array<glm::vec3, 3> axes{-x, -arm, z};
    const float hgt = legacy ? 32.0f : 64.0f;
    // Pixel corners of a 64-wide skin whose height is 32 on the legacy layout and 64 otherwise:
    // px(40, 20, 44, 32) on legacy gives 0.625, 0.625 to 0.6875, 1.
    auto px = [&](float ua, float va, float ub, float vb) { return UvRect{ua / 64, va / hgt, ub / 64, vb / hgt}; };
    const std::array<UvRect, 6> arm_faces{px(40, 20, 44, 32), px(48, 20, 52, 32), px(48, 20, 52, 16),
                                          px(44, 20, 48, 16), px(52, 20, 56, 32), px(44, 20, 48, 32)};
    batch.add_box(centre, {0.1125f, 0.3375f, 0.1125f}, axes, arm_faces, light.sky, light.block, {255, 255, 255, 255}, 0);
    if (!legacy) {
        const std::array<UvRect, 6> sleeve{px(40, 36, 44, 48), px(48, 36, 52, 48), px(48, 36, 52, 32),
                                           px(44, 36, 48, 32), px(52, 36, 56, 48), px(44, 36, 48, 48)};
        // The sleeve box is 0.014 larger in each half extent, so it wraps the arm.
        batch.add_box(centre, {0.1265625f, 0.3515625f, 0.1265625f}, axes, sleeve, light.sky, light.block,
                      {255, 255, 255, 255}, 0);
    }
}

void Game::draw_loading_screen() {
    // Sizes are in UI units: physical pixels divided by the 2-D scale.
    const float w = float(shell.phys_width()) / draw2d.scale(), h = float(shell.phys_height()) / draw2d.scale();
    const float t = float(shell.clock());
    // A 560-wide panel centred on the screen, 70 units above centre.
    const float cx = w / 2, cy = h / 2, px = (w - 560) / 2, py = cy - 70;
    ui::gradient_rect(draw2d, {0, 0, w, h}, {0.043f, 0.055f, 0.082f, 1}, {0.086f, 0.106f, 0.149f, 1});
    for (int i = 0; i < 8; ++i) {
        // The ring turns at 0.3 radians per second; the 0.785 spacing spreads the eight items
        // round it.
        const float a = 0.3f * t + 0.785f * float(i);
        ui::item_icon(draw2d, atlas_texture, LOADING_RING[i],
                      {cx + 220 * std::cos(a) - 24, cy - 40 + 70 * std::sin(a) - 24, 48, 48},
                      0.25f + 0.2f * (0.5f + 0.5f * std::sin(a)));
    }
    ui::rounded_rect(draw2d, {px + 3, py + 6, 560, 170}, 10, ui::SHADOW);
    ui::rounded_rect(draw2d, {px, py, 560, 170}, 10, {0.075f, 0.09f, 0.122f, 0.94f});
    ui::rounded_outline(draw2d, {px, py, 560, 170}, 10, 1.2f, ui::OUTLINE);
    auto centred = [&](std::string_view text, float x, float baseline, float size, plat::Color c) {
        ui::text_left(draw2d, text, x - ui::text_width(draw2d, text, size) / 2, baseline, size, c);
    };
    centred("Generating terrain", px + 280, py + 52, 30, ui::TEXT);
    centred(session ? session->data.name : std::string(), px + 280, py + 80, 17, ui::TEXT_DIM);

    // total is at least 1, so nothing is divided by zero; more pending than wanted counts as 0
    // done. Wanted 200 and pending 50 give 150, f 0.75 and a bar 360 wide.
    const std::uint32_t total = std::max<std::uint32_t>(stream_stats.wanted, 1);
    const std::uint32_t done = stream_stats.pending > total ? 0 : total - stream_stats.pending;
    const float f = std::min(1.0f, float(done) / float(total));
    ui::rounded_rect(draw2d, {px + 40, py + 100, 480, 14}, 7, {0, 0, 0, 0.5f});
    // The bar is drawn only past 0 and at least 14 wide, so its rounded ends stay whole.
    if (f > 0) ui::rounded_rect(draw2d, {px + 40, py + 100, std::max(480 * f, 14.0f), 14}, 7, ui::ACCENT);
    centred(std::to_string(done) + " / " + std::to_string(total) + " chunks", px + 280, py + 142, 15, ui::TEXT_MUTED);
    // A negative clock shows the first tip; otherwise t = 13 gives tip 3.
    const int tip = t < 0 ? 0 : int(std::trunc(t / 4)) % 7;
    centred(TIPS[tip], cx, py + 210, 16, ui::TEXT_DIM);
}

void Game::draw_playing() {
    // Without a session, or while it is still loading, only the loading screen is drawn.
    if (!session || session->loading) {
        draw_loading_screen();
        return;
    }
    Session& s = *session;
    const Player& p = s.player;
    const World& world = s.world;
    const float w = float(shell.phys_width()) / draw2d.scale(), h = float(shell.phys_height()) / draw2d.scale();
    const double t = shell.clock();

    const PlayerLook look = player_look();
    const Cam cam = view::session_camera(s, settings, {w, h, t});

    atmosphere::PlayInputs in;
    in.game_time = s.game_time;
    in.dimension = world.gen.dimension;
    // A negative render distance becomes 0 before the unsigned cast.
    in.render_distance = static_cast<std::uint32_t>(std::max(settings.render_distance, 0));
    in.brightness = settings.brightness;
    in.clouds = settings.clouds;
    in.clock = float(t);
    const BlockPos eye{floor_i32(p.pos.x), floor_i32(p.pos.y + p.eye_height), floor_i32(p.pos.z)};
    Block eye_block = Block::Air;
    // The eye cell is read only inside heights 0..127 and in a loaded chunk; otherwise eye_block
    // stays Air and in.eye keeps its default.
    if (eye.y >= 0 && eye.y <= 127 && world.chunk(chunk_coord(eye.x), chunk_coord(eye.z))) {
        eye_block = world.get(eye);
        in.eye = eye_block == Block::Water ? atmosphere::EyeCell::Water
                 : eye_block == Block::Lava ? atmosphere::EyeCell::Lava
                                            : atmosphere::EyeCell::Other;
    }
    for (const Effect& e : p.effects)
        if (e.kind == EffectKind::NightVision) in.night_vision = true;
    const atmosphere::Play play = atmosphere::play(in);
    const Atmosphere& atm = play.atmosphere;
    const bool fog = play.liquid;
    const std::span<const std::uint8_t> atlas_pixels = atlas.image.pixels;

    // The screen is cleared to the fog colour before the passes: opaque terrain, sky, opaque
    // dynamics, bodies, translucent terrain, outline, then the hands.
    shell.clear({atm.fog_color[0], atm.fog_color[1], atm.fog_color[2], 1});
    renderer->cull_hidden = render::may_cull_hidden(world, cam);
    renderer->draw_terrain(cam, atm, Pass::Opaque, fog);
    renderer->draw_sky(cam, atm);

    // Zero vectors if the view direction lies along cam.up.
    const glm::vec3 right = safe_normalise(glm::cross(cam.dir, cam.up));
    const glm::vec3 up = safe_normalise(glm::cross(right, cam.dir));

    // The opaque batch: creatures, dropped items, projectiles, experience orbs and particles.
    batch.clear();
    batch.origin = cam.pos;
    for (const Mob& m : s.mobs) {
        // Creatures at or past the far plane cost nothing.
        if (glm::length(glm::vec3(m.pos.x, m.pos.y, m.pos.z) - cam.pos) < cam.far)
            mob_models::build(look_of(m), batch, world);
    }
    for (const DroppedItem& d : s.drops) add_dropped_item(d, cam, right, up, t);
    for (const Projectile& pr : s.projectiles) {
        // Unknown kinds are skipped.
        if (pr.kind >= std::size(PROJECTILE_LOOKS)) continue;
        const ProjectileLook& pl = PROJECTILE_LOOKS[pr.kind];
        // Each projectile billboard spins in the screen plane with its age and the clock.
        const float phi = 3 * pr.age + 9 * float(t);
        const glm::vec3 turned_right = right * std::cos(phi) + up * std::sin(phi);
        const glm::vec3 turned_up = up * std::cos(phi) - right * std::sin(phi);
        batch.add_billboard({pr.pos.x, pr.pos.y, pr.pos.z}, pl.size, pl.size, turned_right, turned_up,
                            tile_rect(pl.tile), 15, 15, pl.tint);
    }
    for (const XpOrb& o : s.orbs) {
        const glm::vec3 centre{o.pos.x, o.pos.y + 0.15f + 0.05f * std::sin(3 * o.age + float(o.value)), o.pos.z};
        // q runs 0..255, so red goes from 200 to 251 and blue from 120 to about 196.
        const float q = 255.0f * (0.5f + 0.5f * std::sin(0.7f * float(o.value) + 4.0f * float(t)));
        const Rgba8 tint{std::uint8_t(std::clamp(200 + 0.2f * q, 0.0f, 255.0f)), 255,
                         std::uint8_t(std::clamp(120 + 0.3f * q, 0.0f, 255.0f)), 255};
        const float size = orb_size(o.value);
        batch.add_billboard(centre, size, size, right, up, tile_rect(174), 15, 15, tint);
    }
    for (const Particle& q : s.particles) {
        // Particles with flag 1 are fully lit; others take the light of their cell.
        const Light light =
            q.flag == 1 ? Light{15, 15} : world.light_at(floor_i32(q.pos.x), floor_i32(q.pos.y), floor_i32(q.pos.z));
        // Particles shrink to half size as their life runs out; life 0.5 of 1 gives 0.75 of full
        // size. The floor on max_life avoids dividing by zero.
        const float size = q.size * (0.5f + 0.5f * std::clamp(q.life / std::max(q.max_life, 1e-6f), 0.0f, 1.0f));
        batch.add_billboard({q.pos.x, q.pos.y, q.pos.z}, size, size, right, up, q.uv, light.sky, light.block, q.tint);
    }
    renderer->draw_dynamic(cam, atm, batch, atlas_texture.id, Pass::Opaque, fog);

    draw_own_body(cam, atm, fog, look, t);
    draw_other_players(cam, atm, fog, look);

    // Translucent terrain comes after every opaque draw, bodies included.
    renderer->draw_terrain(cam, atm, Pass::Translucent, fog);

    // The outline of the targeted block and its breaking overlay.
    batch.clear();
    batch.origin = cam.pos;
    // No outline while a container is open or the player is dead.
    if (s.target && !s.container.open() && !s.dead) {
        const BlockPos c = s.target->cell;
        const Box b = outline_box(s.target->block, world.meta_at(c));
        const glm::vec3 cell(float(c.x), float(c.y), float(c.z));
        // Grown by 0.003 so the lines stand off the block's faces.
        const glm::vec3 lo = cell + b.lo - glm::vec3(0.003f), hi = cell + b.hi + glm::vec3(0.003f);
        const std::array<glm::vec3, 3> axes{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
        const UvRect line_uv = tile_rect(185);
        const std::array<UvRect, 6> line_faces{line_uv, line_uv, line_uv, line_uv, line_uv, line_uv};
        // Twelve edges: for each axis, the four edges along it at the low and high ends of the
        // other two axes; axis 0 with k = 3 is the edge at high y and high z.
        for (int axis = 0; axis < 3; ++axis) {
            for (int k = 0; k < 4; ++k) {
                glm::vec3 a = lo, z = hi;
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                a[u] = z[u] = (k & 1) ? hi[u] : lo[u];
                a[v] = z[v] = (k & 2) ? hi[v] : lo[v];
                // Half length along the edge, at least 0.006 thick across it.
                const glm::vec3 half = glm::max((z - a) / 2.0f, glm::vec3(0.006f));
                batch.add_box((a + z) / 2.0f, half, axes, line_faces, 15, 15, {12, 12, 12, 150}, 5);
            }
        }
        // Cracks appear only while that same cell is being mined.
        if (s.mine_progress > 0 && s.mining && *s.mining == c) {
            // Stage 0..9 from progress: 0.45 gives stage 4 and tile 179.
            const int stage = std::min(9, int(std::trunc(10 * s.mine_progress)));
            const UvRect crack = tile_rect(std::uint16_t(175 + stage));
            const std::array<UvRect, 6> faces{crack, crack, crack, crack, crack, crack};
            const glm::vec3 blo = cell + b.lo, bhi = cell + b.hi;
            batch.add_box((blo + bhi) / 2.0f, (bhi - blo) / 2.0f + glm::vec3(0.004f), axes, faces, 15, 15,
                          {255, 255, 255, 230}, 0);
        }
    }
    renderer->draw_dynamic(cam, atm, batch, atlas_texture.id, Pass::Translucent, fog);

    // The held items in first person, under a camera of their own.
    if (s.perspective == 0 && !s.hide_hud && !p.spectator && p.health > 0) {
        // Depth is cleared so world geometry cannot cover the hands.
        draw2d.clear_depth();
        // A camera of its own with a fixed field of view and a short range for the held items.
        Cam hand = cam;
        hand.fov_deg = 70;
        hand.near = 0.02f;
        hand.far = 10;
        const Light light = world.light_at(eye.x, eye.y, eye.z);
        glm::vec3 bob(0);
        if (settings.view_bobbing) {
            const float phi = p.bob_phase, a = p.walk_amount;
            // Sideways once per bob cycle with sin(phi), downwards twice per cycle with |sin(2
            // phi)|, scaled by walk amount.
            bob = right * (0.025f * a * std::sin(phi)) - up * (0.03f * a * std::abs(std::sin(2 * phi)));
        }
        glm::vec3 eat(0);
        if (s.use_time > 0) {
            // Using an item lifts it and moves it left over its first 0.3 seconds, with a shake at
            // 20 radians per second.
            const float k = std::min(s.use_time / 0.3f, 1.0f);
            eat = (0.14f * up - 0.26f * right) * k + up * (0.04f * std::abs(std::sin(20 * s.use_time)) * k);
        }
        const Slot& held = s.inventory.held();
        if (held) {
            batch.clear();
            batch.origin = cam.pos;
            view::first_person_item(batch, atlas_pixels, held->kind, cam, right, up, cam.dir, 1.0f, s.swing,
                                    bob + eat - 0.5f * s.equip_anim * up, light.sky, light.block,
                                    glint_or_white(*held, t));
            renderer->draw_dynamic(hand, atm, batch, atlas_texture.id, Pass::Opaque, false);
        } else {
            batch.clear();
            batch.origin = cam.pos;
            add_bare_arm(cam, right, up, bob, light, look.legacy);
            // The bare arm uses the skin texture, not the atlas.
            renderer->draw_dynamic(hand, atm, batch, look.skin.id, Pass::Opaque, false);
        }
        if (const Slot& off = s.inventory.offhand) {
            batch.clear();
            batch.origin = cam.pos;
            // The offhand is drawn on the other side, never swings and sits 0.02 lower.
            view::first_person_item(batch, atlas_pixels, off->kind, cam, right, up, cam.dir, -1.0f, 0, bob - 0.02f * up,
                                    light.sky, light.block, glint_or_white(*off, t));
            renderer->draw_dynamic(hand, atm, batch, atlas_texture.id, Pass::Opaque, false);
        }
    }

    // Screen overlays go on top of the 3-D view, then the HUD, the container screen and the toasts
    // last.
    draw_screen_effects(eye_block);
    if (!s.hide_hud) draw_hud();
    if (s.container.open()) draw_container_screen();
    draw_advancement_toasts();
}

// Up to three toasts slide in from the right below the effect list; each lives five seconds.
void Game::draw_advancement_toasts() {
    Session& s = *session;
    const float w = float(shell.phys_width()) / draw2d.scale();
    const double now = session::wall_clock();
    // Toasts 5 seconds old or more are dropped before drawing.
    std::erase_if(s.toasts, [now](const auto& t) { return !(now - t.second < 5.0); });
    const std::size_t effects = s.player.effects.size();
    // Only the first three are drawn; later ones wait until earlier ones expire.
    for (std::size_t i = 0; i < s.toasts.size() && i < 3; ++i) {
        const auto [row_index, time] = s.toasts[i];
        const double e = now - time;
        // Slides in over 0.35 s, holds until 4.5 s, then slides out by 5 s; e = 0.175 gives slide
        // 0.5 and x = w - 166.
        const float slide = e < 0.35 ? float(1 - e / 0.35) : e > 4.5 ? float(2 * (e - 4.5)) : 0.0f;
        const float x = w - 346 + 360 * slide;
        // Stacked below the effect list, 46 units per active effect.
        const float y = 88 + 46 * float(effects) + 74 * float(i);
        // at() throws on an index outside the table.
        const Advancement& row = advancements::TABLE.at(row_index);
        const plat::Color colour = row.challenge ? plat::Color{0.98f, 0.8f, 0.32f, 1} : ui::ACCENT;
        ui::rounded_rect(draw2d, {x, y, 330, 64}, 10, {0.05f, 0.06f, 0.09f, 0.95f});
        ui::rounded_outline(draw2d, {x, y, 330, 64}, 10, 1.6f, colour);
        ui::item_icon(draw2d, atlas_texture, row.icon, {x + 12, y + 12, 40, 40}, 1);
        ui::text_left(draw2d, row.challenge ? "Challenge complete!" : "Advancement unlocked!", x + 64, y + 26, 15, colour);
        ui::text_left(draw2d, row.title, x + 64, y + 48, 18, ui::TEXT);
    }
}

void Game::draw_screen_effects(Block eye_block) {
    const Player& p = session->player;
    const float w = float(shell.phys_width()) / draw2d.scale(), h = float(shell.phys_height()) / draw2d.scale();
    // The vignette is 28% of the smaller side: 201.6 on a 1280 × 720 screen.
    const float k = 0.28f * std::min(w, h);
    const plat::Color a{0, 0, 0, 0.256f}, z{0, 0, 0, 0};
    ui::gradient_rect(draw2d, {0, 0, w, k}, a, z);
    ui::gradient_rect(draw2d, {0, h - k, w, k}, z, a);
    ui::gradient_rect_h(draw2d, {0, 0, k, h}, a, z);
    ui::gradient_rect_h(draw2d, {w - k, 0, k, h}, z, a);

    // Water and lava over the eye tint the whole screen.
    if (eye_block == Block::Water) draw2d.rect(0, 0, w, h, {0.05f, 0.2f, 0.45f, 0.18f});
    if (eye_block == Block::Lava) draw2d.rect(0, 0, w, h, {0.9f, 0.3f, 0.0f, 0.55f});

    if (p.hurt_flash > 0) {
        const float m = std::min(w, h);
        // Ten nested red outlines, fading towards the middle and with hurt_flash.
        for (int i = 0; i < 10; ++i) {
            const float d = 0.022f * float(i) * m;
            draw2d.rect_outline(d, d, w - 2 * d, h - 2 * d, 0.022f * m,
                                {0.8f, 0, 0, 0.5f * p.hurt_flash * (1.0f - float(i) / 10.0f)});
        }
    }
    // Survival players with health 1..4 get a red pulse at the top and bottom edges.
    if (!p.creative && p.health > 0 && p.health <= 4) {
        // The pulse alpha runs from 0 to 0.25.
        const float pulse = float(0.25 * (0.5 + 0.5 * std::sin(3.0 * shell.clock())));
        ui::gradient_rect(draw2d, {0, 0, w, h / 4}, {0.5f, 0, 0, pulse}, {0.5f, 0, 0, 0});
        ui::gradient_rect(draw2d, {0, 3 * h / 4, w, h / 4}, {0.5f, 0, 0, 0}, {0.5f, 0, 0, pulse});
    }
}

}  // namespace qm
