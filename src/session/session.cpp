/*
 * Holds one player's game and applies its rules each frame. start rebuilds a session from its
 * saved WorldData. update_player turns one frame of input into looking, armour values, movement,
 * portal travel, death, hotbar changes, attacking or mining, and using or placing. tick_world then
 * advances time, creatures, projectiles, drops, orbs, particles, spawning and the advancement
 * checks. Results leave through shared lists: message() for chat, play() for queued sounds, the
 * drops, orbs and particles vectors, and unlock() for advancements. Breaking and placing change
 * the world in place and pass effects on to neighbouring cells. change_dimension replaces the
 * World and empties every entity list.
 */
#include "session.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <unordered_set>

#include "effects.hpp"
#include "enchant.hpp"
#include "noise.hpp"
#include "xp.hpp"

namespace qm {

namespace {

// One full turn in radians, used for particle angles and the daylight curve.
constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vec3 centre_of(BlockPos p) {
    return {static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f, static_cast<float>(p.z) + 0.5f};
}
BlockPos offset(BlockPos p, std::int32_t dx, std::int32_t dy, std::int32_t dz) {
    return {p.x + dx, p.y + dy, p.z + dz};
}

// Face offsets of a raycast face (the side the ray entered through).
constexpr std::array<std::array<std::int32_t, 3>, 6> FACE_OFFSETS{{
    {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1},
}};

// The face is taken modulo 6, so any byte picks one of the six neighbours; face 7, for example,
// acts as face 1, which is +x.
BlockPos beside(BlockPos p, std::uint8_t face) {
    const auto& o = FACE_OFFSETS[face % 6];
    return offset(p, o[0], o[1], o[2]);
}

// Saved floats that are NaN or infinite fall back to a default before they reach the player.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Unknown names fall to 0. dimension_text maps 0 back to an empty string, so the overworld is
// saved with no name.
std::uint8_t dimension_of(std::string_view dim) {
    if (dim == "underglow") return 1;
    if (dim == "skyreach") return 2;
    return 0;
}

std::string_view dimension_text(std::uint8_t d) {
    switch (d) {
        case 1: return "underglow";
        case 2: return "skyreach";
        default: return "";
    }
}

// A saved seed of zero means the default seed. World creation on start and on every dimension
// change goes through this function, so both agree.
std::uint64_t world_seed(std::uint64_t saved) { return saved == 0 ? session::DEFAULT_SEED : saved; }

// Only the first "{}" is replaced. A pattern without one is returned as it is, and the value is
// dropped.
std::string format1(std::string_view pattern, std::string_view value) {
    std::string out;
    const auto at = pattern.find("{}");
    if (at == std::string_view::npos) return std::string(pattern);
    out.append(pattern.substr(0, at));
    out.append(value);
    out.append(pattern.substr(at + 2));
    return out;
}

// ---- Block sets of the use, place and sound rules ----

bool is_station(Block b) {
    // The blocks whose use opens a screen in use_item. The three anvil states reach its default
    // branch and all open the anvil screen.
    switch (b) {
        case Block::CraftingTable:
        case Block::Furnace:
        case Block::Chest:
        case Block::FurnaceLit:
        case Block::EnchantingTable:
        case Block::Anvil:
        case Block::ChippedAnvil:
        case Block::DamagedAnvil:
        case Block::ForgeBench: return true;
        default: return false;
    }
}

// Liquids and a lit furnace are never placed from the hand, and prefers_hand ignores items of
// these blocks.
bool placeable(Block b) {
    return b != Block::Air && b != Block::Water && b != Block::Lava && b != Block::FurnaceLit;
}

// Placing into these targets the cell itself instead of the one in front of the hit face.
bool placed_into(Block b) {
    // Air and plants count as empty here, so a block placed on them takes their cell instead of
    // the one in front of the hit face.
    return b == Block::Air || b == Block::TallGrass || b == Block::DeadBush || b == Block::Fern;
}

// Liquids also count as replaceable, so a block placed against a face can fill water or lava
// there.
bool replaceable(Block b) { return placed_into(b) || b == Block::Water || b == Block::Lava; }

// Cells a placed block may push bodies out of: the passable ones but the two portal blocks.
bool non_solid(Block b) { return world::is_passable(b) && b != Block::GlowPortal && b != Block::SkyGate; }

// Open cells: nothing a cactus or a landing sound cares about.
bool open_cell(Block b) { return world::is_passable(b); }

// A torch needs a full solid block behind or below it: the same blocks that suffocate.
bool holds_torch(Block b) { return player::suffocates(b); }

// Tall grass and fern count as flowers, so like the flowers they need soil under them to be
// placed.
bool is_flower(Block b) {
    return b == Block::TallGrass || b == Block::RedTulip || b == Block::Buttercup || b == Block::Bluebell ||
           b == Block::Fern;
}

bool soil(Block b) { return b == Block::GrassBlock || b == Block::Dirt || b == Block::SnowyGrass; }

// Boxes that only touch the cell's faces leave it free.
bool box_overlaps_cell(const std::pair<Vec3, Vec3>& box, BlockPos cell) {
    // Both comparisons are strict. A box whose max x is exactly 1.0 does not overlap the cell at x
    // = 1, so a creature standing flush against a cell does not block placing there.
    const double lo[3] = {box.first.x, box.first.y, box.first.z};
    const double hi[3] = {box.second.x, box.second.y, box.second.z};
    const double c[3] = {double(cell.x), double(cell.y), double(cell.z)};
    for (int a = 0; a < 3; ++a) {
        if (!(c[a] < hi[a] && lo[a] < c[a] + 1.0)) return false;
    }
    return true;
}

// ---- Mining tables ----

enum class ToolClass : std::uint8_t { None, Pickaxe, Axe, Shovel };

// The tool that speeds a block up, and the lowest pickaxe tier that mines it at speed and with
// drops (0 when any hand will do). Blocks not listed take no tool.
struct MiningRow {
    Block block;
    ToolClass tool;
    std::uint8_t tier;
};

// The table is scanned in order for each lookup. The tier is compared against the held tool's tier
// from items::tool_info, and 0 means any hand drops the block.
constexpr MiningRow MINING[]{
    {Block::Stone, ToolClass::Pickaxe, 1},          {Block::Cobblestone, ToolClass::Pickaxe, 1},
    {Block::CoalOre, ToolClass::Pickaxe, 1},        {Block::IronOre, ToolClass::Pickaxe, 2},
    {Block::GoldOre, ToolClass::Pickaxe, 3},        {Block::DiamondOre, ToolClass::Pickaxe, 3},
    {Block::Ice, ToolClass::Pickaxe, 0},            {Block::Furnace, ToolClass::Pickaxe, 1},
    {Block::FurnaceLit, ToolClass::Pickaxe, 1},     {Block::Sandstone, ToolClass::Pickaxe, 1},
    {Block::Bricks, ToolClass::Pickaxe, 1},         {Block::StoneBricks, ToolClass::Pickaxe, 1},
    {Block::Lantern, ToolClass::Pickaxe, 1},        {Block::MossyCobblestone, ToolClass::Pickaxe, 1},
    {Block::EnchantingTable, ToolClass::Pickaxe, 1}, {Block::Anvil, ToolClass::Pickaxe, 1},
    {Block::ChippedAnvil, ToolClass::Pickaxe, 1},   {Block::DamagedAnvil, ToolClass::Pickaxe, 1},
    {Block::LumenOre, ToolClass::Pickaxe, 2},       {Block::SpawnerCage, ToolClass::Pickaxe, 0},
    {Block::Glowshard, ToolClass::Pickaxe, 3},      {Block::Emberstone, ToolClass::Pickaxe, 1},
    {Block::MagmaCrust, ToolClass::Pickaxe, 1},     {Block::CinderColumn, ToolClass::Pickaxe, 1},
    {Block::EmberBrick, ToolClass::Pickaxe, 1},     {Block::Cloudstone, ToolClass::Pickaxe, 1},
    {Block::OakLog, ToolClass::Axe, 0},             {Block::OakPlanks, ToolClass::Axe, 0},
    {Block::CraftingTable, ToolClass::Axe, 0},      {Block::BirchLog, ToolClass::Axe, 0},
    {Block::PineLog, ToolClass::Axe, 0},            {Block::Chest, ToolClass::Axe, 0},
    {Block::BirchPlanks, ToolClass::Axe, 0},        {Block::PinePlanks, ToolClass::Axe, 0},
    {Block::Bookshelf, ToolClass::Axe, 0},          {Block::GlowcapStem, ToolClass::Axe, 0},
    {Block::Glowcap, ToolClass::Axe, 0},            {Block::ForgeBench, ToolClass::Axe, 0},
    {Block::GrassBlock, ToolClass::Shovel, 0},      {Block::Dirt, ToolClass::Shovel, 0},
    {Block::Sand, ToolClass::Shovel, 0},            {Block::Gravel, ToolClass::Shovel, 0},
    {Block::SnowyGrass, ToolClass::Shovel, 0},      {Block::SnowBlock, ToolClass::Shovel, 0},
    {Block::Clay, ToolClass::Shovel, 0},            {Block::AshSand, ToolClass::Shovel, 0},
    {Block::Skymoss, ToolClass::Shovel, 0},
};

// Blocks missing from the table get no tool class and tier 0, so they break at the same bare speed
// for every tool.
constexpr MiningRow mining_row(Block b) {
    for (const MiningRow& row : MINING)
        if (row.block == b) return row;
    return {b, ToolClass::None, 0};
}

ToolClass tool_class(Block b) { return mining_row(b).tool; }
std::uint8_t pickaxe_tier(Block b) { return mining_row(b).tier; }

// The divisor a matching tool applies to break time: tiers 1 to 4 give 2, 4, 6 and 8, and any
// other tier gives 10.
float tier_speed(std::uint8_t tier) {
    switch (tier) {
        case 1: return 2.0f;
        case 2: return 4.0f;
        case 3: return 6.0f;
        case 4: return 8.0f;
        default: return 10.0f;
    }
}

// Tool type 1 is the pickaxe class here, as mining_time also assumes. A block needing tier 2
// refuses a tier-1 pickaxe and every non-pickaxe.
bool pickaxe_enough(const Slot& held, Block b) {
    const std::uint8_t need = pickaxe_tier(b);
    if (need == 0) return true;
    if (!held) return false;
    const items::ToolInfo t = items::tool_info(held->kind);
    return t.type == 1 && t.tier >= need;
}

// Only leaves, tall grass and fern take the biome's colour for their debris; every other block
// gets white.
std::array<std::uint8_t, 4> debris_tint(const World& world, BlockPos cell, Block b) {
    if (b != Block::OakLeaves && b != Block::BirchLeaves && b != Block::TallGrass && b != Block::Fern)
        return entities::WHITE;
    return session::biome_tint(world, cell);
}

Item one_of(ItemKind kind, std::uint32_t count = 1) { return Item{kind, count}; }

// ---- Food ----

struct Food {
    std::uint8_t food;
    float saturation;
    std::uint8_t health;
};

// Each food gives food points, saturation and instant health. Only the golden apple restores
// health, 8 points.
std::optional<Food> food_of(ItemKind kind) {
    switch (kind) {
        case items::APPLE: return Food{4, 2.4f, 0};
        case items::RAW_PORK:
        case items::RAW_BEEF: return Food{3, 1.8f, 0};
        case items::COOKED_PORK:
        case items::STEAK: return Food{8, 4.8f, 0};
        case items::ROTTEN_FLESH: return Food{2, 1.2f, 0};
        case items::GOLDEN_APPLE: return Food{4, 2.4f, 8};
        default: return std::nullopt;
    }
}

// Placeable blocks and food are used with the offhand when the main hand has no use of its own.
bool prefers_hand(const Slot& s) {
    // An empty slot never claims the use.
    if (!s) return false;
    // A block item claims the use only if it can be placed. Any other item claims it only if it is
    // food.
    if (const auto b = items::block_of(s->kind)) return placeable(*b);
    return food_of(s->kind).has_value();
}

// Two fixed ranges of item kinds count as armour pieces for wearing and equipping.
bool is_armor_piece(ItemKind k) { return (k >= 132 && k <= 147) || (k >= 162 && k <= 165); }

// RGB colours of the status-effect particles that tick_world spawns around the player. None and
// any unlisted value give white.
std::array<std::uint8_t, 3> effect_colour(EffectKind k) {
    switch (k) {
        case EffectKind::Speed: return {124, 196, 230};
        case EffectKind::Slowness: return {90, 108, 129};
        case EffectKind::Haste: return {217, 192, 67};
        case EffectKind::MiningFatigue: return {74, 66, 23};
        case EffectKind::Strength: return {255, 199, 0};
        case EffectKind::Weakness: return {72, 77, 72};
        case EffectKind::InstantHealth: return {248, 36, 35};
        case EffectKind::InstantDamage: return {169, 101, 106};
        case EffectKind::JumpBoost: return {253, 255, 132};
        case EffectKind::Regeneration: return {205, 92, 171};
        case EffectKind::Resistance: return {145, 70, 207};
        case EffectKind::FireResistance: return {255, 153, 0};
        case EffectKind::WaterBreathing: return {152, 218, 192};
        case EffectKind::NightVision: return {194, 255, 102};
        case EffectKind::Invisibility: return {246, 246, 246};
        case EffectKind::Poison: return {135, 163, 99};
        case EffectKind::Hunger: return {88, 118, 83};
        case EffectKind::Saturation: return {248, 36, 35};
        case EffectKind::Levitation: return {206, 255, 255};
        case EffectKind::SlowFalling: return {243, 207, 185};
        case EffectKind::None: break;
    }
    return {255, 255, 255};
}

// The plain particle texture: atlas tile 185, inset.
constexpr std::array<float, 4> PLAIN_UV{9.0f / 16 + 0.0004f, 11.0f / 16 + 0.0004f, 10.0f / 16 - 0.0004f,
                                       12.0f / 16 - 0.0004f};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Advancements

namespace advancements {

// Each row holds the id looked up by row_of, the title shown in the unlock message, the
// description, a number, and the challenge flag, which picks gold for the message.
const std::array<Advancement, 38> TABLE{{
    {"root", "A New World", "Step into a Quillmere world", 1, false},
    {"timber", "Timber!", "Collect your first log", 5, false},
    {"workbench", "Workbench Ready", "Craft a crafting table", 9, false},
    {"strike_earth", "Strike the Earth", "Make a wooden pickaxe", 102, false},
    {"stone_age", "Stone Age", "Make a stone pickaxe", 105, false},
    {"fired_up", "Fired Up", "Build a furnace", 25, false},
    {"ironclad", "Ironclad", "Smelt an iron ingot", 119, false},
    {"iron_will", "Iron Will", "Make an iron pickaxe", 108, false},
    {"glittering", "Glittering Find", "Find a diamond", 121, false},
    {"diamond_edge", "Diamond Edge", "Make a diamond pickaxe or sword", 110, true},
    {"glass_act", "Glass Act", "Smelt sand into glass", 24, false},
    {"torchbearer", "Torchbearer", "Place a torch", 26, false},
    {"lantern", "Bright Idea", "Craft a lantern", 40, false},
    {"pack_rat", "Pack Rat", "Open a chest", 34, false},
    {"snack", "Snack Time", "Eat something", 122, false},
    {"golden_treat", "Golden Treat", "Eat a golden apple", 130, true},
    {"first_blood", "Monster Slayer", "Defeat a hostile mob", 101, false},
    {"monster_hunter", "Monster Hunter", "Defeat 25 mobs", 107, true},
    {"rancher", "Rancher", "Get food from a pig or cow", 125, false},
    {"night_owl", "Night Owl", "Survive a whole night without dying", 40, false},
    {"deep", "Into the Deep", "Dig down below height 16", 3, false},
    {"summit", "On Top of the World", "Climb above height 110", 35, false},
    {"hot_stuff", "Hot Stuff", "Get close to lava", 117, false},
    {"explorer", "Wanderer", "Travel 1000 blocks from spawn", 10, true},
    {"builder", "Master Builder", "Place 100 blocks", 32, false},
    {"excavator", "Excavator", "Mine 500 blocks", 115, true},
    {"ambidextrous", "Ambidextrous", "Put an item in your offhand", 26, false},
    {"ghost", "Ghost", "Fly through walls in spectator mode", 24, false},
    {"take_flight", "Take Flight", "Glide on Stormwings", 131, true},
    {"seasoned", "Seasoned", "Reach experience level 10", 121, false},
    {"spellbound", "Spellbound", "Enchant something at an enchanting table", 149, false},
    {"heavy_hitter", "Heavy Hitter", "Land a smash attack with a mace", 153, true},
    {"vault_raider", "Vault Raider", "Open a Gale Vault with a Vault Key", 155, true},
    {"into_the_glow", "Into the Glow", "Step through a portal into the Underglow", 53, false},
    {"skyreach", "Above the Clouds", "Reach the Skyreach", 63, true},
    {"gatekeeper", "Gatekeeper", "Open a Sky Gate with eight Gale Eyes", 167, false},
    {"eye_of_the_storm", "Eye of the Storm", "Defeat the Tempest Warden", 131, true},
    {"sunforged", "Sunforged", "Upgrade diamond gear at a Forge Bench", 158, true},
}};

// A linear search over 38 rows. Unknown ids give none, which both unlock and start use to drop
// them.
std::optional<std::size_t> row_of(std::string_view id) {
    for (std::size_t i = 0; i < TABLE.size(); ++i)
        if (TABLE[i].id == id) return i;
    return std::nullopt;
}

}  // namespace advancements

void Session::unlock(std::string_view id) {
    // Unlocking is idempotent: an id already earned does nothing, and an id not in the table is
    // ignored.
    if (std::find(advancements.begin(), advancements.end(), id) != advancements.end()) return;
    const auto row = advancements::row_of(id);
    if (!row) return;
    advancements.emplace_back(id);
    // "root" is recorded with no toast, sound or chat line, so every start can call it silently.
    if (id == "root") return;
    const Advancement& a = advancements::TABLE[*row];
    // A toast stores the table row and the wall-clock time it appeared.
    toasts.emplace_back(*row, session::wall_clock());
    play(Sfx::Chime, 0.8f);
    message(format1("Advancement unlocked: [{}]", a.title), a.challenge ? colours::GOLD : colours::ADVANCEMENT);
}

// ---------------------------------------------------------------------------------------------
// Clock, randomness, daylight

namespace session {

double wall_clock() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const double s = std::chrono::duration<double>(since).count();
    // A clock set before the epoch reads as zero, so later subtractions stay non-negative.
    return s > 0 ? s : 0.0;
}

// The final OR keeps the state non-zero, because xorshift never leaves a zero state.
std::uint64_t seed_rng(std::uint64_t millis, std::uint64_t saved_seed) { return mix64(millis ^ saved_seed) | 1; }

float day_fraction(double game_time) {
    // fmod keeps the sign of a negative time, so one is added to bring the value into range.
    double d = std::fmod(game_time / DAY_LENGTH, 1.0);
    if (d < 0) d += 1.0;
    // A tiny negative value plus one can round to exactly 1.0. That, NaN and infinity all become
    // 0.
    if (!(d < 1.0)) d = 0.0;  // also NaN
    return static_cast<float>(d);
}

std::array<std::uint8_t, 4> biome_tint(const World& world, BlockPos cell) {
    // The biome's byte is used directly as an index into BIOME_TINT, and alpha is always opaque.
    const auto& t = BIOME_TINT[std::size_t(world.biome_at(cell.x, cell.z))];
    return {t[0], t[1], t[2], 255};
}

float daylight(double game_time) {
    const float d = day_fraction(game_time);
    const float s = std::sin(TAU * d), c = std::cos(TAU * d);
    // The sine of the day angle is softened by a constant and shifted, then mapped onto 0..1. At a
    // quarter day the ratio clamps to 1; at three quarters it clamps to 0; at zero it is about
    // 0.39.
    const float e = std::clamp((s / std::sqrt(s * s + c * c + 0.0784f) + 0.18f) / 0.46f, 0.0f, 1.0f);
    // A smoothstep of e scaled into 0.22..1.0. A quarter day gives full light, three quarters
    // gives 0.22, and the start of the day gives about 0.48.
    return (3.0f - 2.0f * e) * e * e * 0.78f + 0.22f;
}

Vec3 view_direction(float yaw, float pitch) {
    const float cp = std::cos(pitch);
    // Yaw 0 and pitch 0 look toward -z, the same convention as the atan2(dx, -dz) facing of
    // creatures.
    return {std::sin(yaw) * cp, std::sin(pitch), -std::cos(yaw) * cp};
}

}  // namespace session

// ---------------------------------------------------------------------------------------------
// Start

Session Session::start(WorldData data, bool fresh, std::string_view user_name) {
    // 1. World of the saved dimension, with that dimension's saved changes.
    Session s(World::new_in(world_seed(data.seed), dimension_of(data.dim)));
    // Saved changes go onto a freshly generated world of the saved dimension, before anything
    // reads its blocks.
    data.apply_to(s.world);

    // 2. Mode.
    if (data.mode == "hardcore") {
        // Hardcore is stored as survival with the hardcore flag set, and commands are turned off
        // for it.
        data.mode = "survival";
        data.hardcore = true;
        data.allow_commands = false;
    }
    // Spectator also counts as creative for every creative check below.
    const bool spectator = data.mode == "spectator";
    const bool creative = spectator || data.mode == "creative";

    // 3. Spawn point, searched once and kept in the record.
    if (!data.spawn) {
        // The found cell becomes the middle of its column at the cell's floor height, and it is
        // saved so later starts skip the search.
        const auto p = s.world.gen.find_spawn();
        data.spawn = Vec3{static_cast<float>(p[0]) + 0.5f, static_cast<float>(p[1]), static_cast<float>(p[2]) + 0.5f};
    }
    // The record keeps its place; the body keeps to the edge.
    s.spawn_point = player::within_edge(*data.spawn);

    // 4, 5. Placement; an old-edition record keeps its column but is dropped from above.
    const bool legacy = data.is_legacy();
    // Step 4: a missing or bad height spawns the player. Step 5: an old-edition record keeps its
    // column. Both cases snap to the ground on the first frame.
    Player& pl = s.player;
    // The negated comparison also catches NaN, so a corrupt height falls back to the spawn point.
    if (!(data.player.y >= 0)) {
        pl.pos = s.spawn_point;
        s.needs_snap = true;
    } else if (legacy) {
        // Old-edition terrain is regenerated, so the saved height means nothing. The body starts
        // at 128, and snap_player puts it on the surface.
        pl.pos = {data.player.x, 128.0f, data.player.z};
        s.needs_snap = true;
    } else {
        pl.pos = {data.player.x, data.player.y, data.player.z};
    }
    // A saved place beyond the edge is brought inside it and settled on the ground there.
    if (!(player::within_edge(pl.pos) == pl.pos)) {
        // A body outside the edge is moved back inside and snapped, so it does not hang in the air
        // at its old height.
        pl.pos = player::within_edge(pl.pos);
        s.needs_snap = true;
    }
    pl.yaw = finite_or(data.player.yaw, 0.0f);
    // A saved pitch is clamped to the look limits so the view never flips.
    pl.pitch = std::clamp(finite_or(data.player.pitch, 0.0f), -player::PITCH_LIMIT, player::PITCH_LIMIT);

    // 6. Status.
    pl.health = data.hp > 0 ? std::min(data.hp, 20.0f) : 20.0f;
    // A saved health of zero, a negative value or NaN restores a full 20, so a record saved while
    // dead starts alive. Food and saturation are clamped to 0..20.
    pl.food = std::clamp(finite_or(data.food, 20.0f), 0.0f, 20.0f);
    pl.saturation = std::clamp(finite_or(data.saturation, 0.0f), 0.0f, 20.0f);
    pl.xp = data.xp;
    pl.creative = creative;
    pl.spectator = spectator;
    // Spectators always fly. Creative players fly only if they were flying when saved.
    pl.flying = spectator || (creative && data.player.flying);
    // Labels are set before the inventory is rebuilt from the saved record.
    items::set_labels(data.labels);
    pl.effects = effects::from_saved(data.effects);
    s.inventory = Inventory::from_saved(data.inventory);
    for (const std::string& id : data.advancements)
        if (advancements::row_of(id)) s.advancements.push_back(id);

    // 7. Clocks, counters and the random state.
    s.game_time = data.game_time;
    // The day fraction is seeded here so the first tick's day-crossing checks compare against the
    // saved time, not zero.
    s.day_fraction = session::day_fraction(data.game_time);
    s.playtime = data.playtime;
    // A missing enchant seed is derived from the world seed and made odd, so the same world always
    // gets the same first enchant offers.
    s.enchant_seed = data.enchant_seed != 0 ? data.enchant_seed : (data.seed * 0x2545F4914F6CDD1DULL) | 1;
    s.mobs_defeated = data.stats.mobs_defeated;
    s.deaths = data.stats.deaths;
    const double now = session::wall_clock();
    s.loading_since = now;
    const double ms = now * 1000.0;
    // Milliseconds past the largest 64-bit value saturate rather than overflow the cast. The rng
    // then mixes this clock value with the seed, so each start draws differently.
    const auto millis = ms >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(ms);
    s.rng = session::seed_rng(millis, data.seed);

    // 8. Messages and unlocks.
    if (legacy) s.message("This world was made with Quillmere 2. Its terrain has been regenerated.", colours::OLD_EDITION);
    // A silent unlock, so every world has "root" without a toast.
    s.unlock("root");

    // 9. A world entered for the first time.
    if (fresh) {
        // A fresh creative world fills the first nine slots with full stacks of 64 of a fixed kit.
        if (creative) {
            constexpr std::array<ItemKind, 9> KIT{1, 3, 8, 24, 32, 33, 26, 5, 40};
            for (std::size_t i = 0; i < KIT.size(); ++i) s.inventory.slots[i] = Item{KIT[i], 64};
        }
        s.message("Welcome to " + data.name + ", " + settings::player_name(user_name) +
                      "! Press T to chat, /help for commands.",
                  colours::WELCOME);
    }
    // The record moves into the session last, because every earlier step reads fields of `data`.
    s.data = std::move(data);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Chat and sounds

void Session::message(std::string text, Rgba colour) {
    // The check is made before the push. When the log was already full, it is trimmed from the
    // front to exactly CHAT_LIMIT entries, so the oldest lines go.
    const bool full = chat.size() >= session::CHAT_LIMIT;
    chat.push_back({std::move(text), colour, session::wall_clock()});
    if (full) chat.erase(chat.begin(), chat.end() - session::CHAT_LIMIT);
}

void Session::play(Sfx sfx, float volume, std::optional<Vec3> pos, SoundMaterial material) {
    // Sounds are only queued here; a position of none leaves the sound unplaced.
    sounds.push_back({pos, volume, sfx, material});
}

// ---------------------------------------------------------------------------------------------
// Placing the body, dimensions and screens

void Session::snap_player() {
    Vec3& p = player.pos;
    // Old-edition records and bodies at 127 or higher are first moved onto the column's surface,
    // one above its top block.
    if (data.is_legacy() || p.y >= 127.0f) {
        if (const auto h = world.surface_y(floor_i32(p.x), floor_i32(p.z))) p.y = static_cast<float>(*h + 1);
    }
    const float h = player.sneaking && !player.flying ? 1.5f : 1.8f;
    // The 0.6-wide body is raised one block at a time, up to 128 steps, until it no longer
    // overlaps solid cells.
    for (int i = 0; i < 128; ++i) {
        if (!world.collides({p.x - 0.3f, p.y, p.z - 0.3f}, {p.x + 0.3f, p.y + h, p.z + 0.3f})) break;
        p.y += 1.0f;
    }
    // Velocity and fall distance are cleared so the move neither carries momentum nor counts as a
    // fall.
    player.vel = {};
    player.fall_distance = 0;
    needs_snap = false;
}

void Session::change_dimension(std::uint8_t d) {
    // Entering the current dimension does nothing, which keeps a repeated request from rebuilding
    // the world.
    if (d == dimension()) return;
    // The changes of the world being left are stored first. The next world then gets the stored
    // changes of its own dimension, and the mined and placed counters carry across.
    data.capture_from(world);
    World next = World::new_in(world_seed(data.seed), d);
    data.apply_to(next);
    next.mined = world.mined;
    next.placed = world.placed;
    world = std::move(next);
    data.dim = std::string(dimension_text(d));
    // Every entity and target belongs to the old world's positions, so all of them are dropped.
    drops.clear();
    orbs.clear();
    projectiles.clear();
    particles.clear();
    spawner_timers.clear();
    mobs.clear();
    target.reset();
    mining.reset();
    portal_time = 0;
    // Disarming the portal makes the traveller step out of the arrival portal before it can carry
    // them again.
    portal_armed = false;
    reload_terrain = true;
    static constexpr std::array<std::string_view, 3> NAMES{"Overworld", "The Underglow", "The Skyreach"};
    // Any dimension above 2 is named as the third entry.
    message(format1("Entered {}.", NAMES[std::min<std::size_t>(d, 2)]), colours::GOLD);
    if (d == 1) unlock("into_the_glow");
    if (d == 2) unlock("skyreach");
}

void Session::open_screen(ContainerScreen screen) {
    container = screen;
    // Opening a screen stops mining and resets eating progress.
    mining.reset();
    mine_progress = 0;
    use_time = 0;
    play(Sfx::Click, 0.4f);
}

void Session::close_screen() {
    search_focus = false;
    std::vector<Item> back;
    // Items left in the crafting grid and on the cursor go back through give(), which throws
    // anything that does not fit out in front of the player.
    for (Slot& slot : craft_grid) {
        if (slot) back.push_back(*slot);
        slot.reset();
    }
    if (cursor_stack) back.push_back(*cursor_stack);
    cursor_stack.reset();
    for (const Item& item : back) give(item);
    container.kind = ContainerScreen::None;
}

// ---------------------------------------------------------------------------------------------
// Dropped items and experience

void Session::spawn_item(const Item& item, Vec3 pos, Vec3 vel, float pickup_delay) {
    // Tools, armour and the three special items never merge with other drops.
    const bool stacks = !items::is_tool(item.kind) && !items::is_armor(item.kind) && item.kind != items::STORMWINGS &&
                        item.kind != items::MACE && item.kind != items::EMBER_STRIKER;
    // A new drop merges into an existing one of the same kind and label within 0.8 blocks, as long
    // as neither is enchanted and the sum stays within the limit. An enchanted book's limit of 1
    // means it never merges.
    if (!drops.empty() && item.enchants == 0 && stacks) {
        const std::uint32_t limit = item.kind == items::ENCHANTED_BOOK ? 1 : items::MAX_STACK;
        for (DroppedItem& d : drops) {
            const Item& o = d.item;
            if (o.kind != item.kind || o.enchants != 0 || o.label != item.label) continue;
            if (length({d.pos.x - pos.x, d.pos.y - pos.y, d.pos.z - pos.z}) >= 0.8f) continue;
            // The sum is taken in 64 bits, so two huge counts cannot wrap around and pass the
            // limit.
            if (static_cast<std::uint64_t>(o.count) + item.count > limit) continue;
            d.item.count += item.count;
            return;
        }
    }
    // The conversion truncates toward zero, sends NaN to 0 and saturates at the 32-bit limits, so
    // the float-to-int conversion stays defined. A coordinate of -0.5 gives 0 here.
    auto trunc = [](float v) -> std::int32_t {
        if (!(v == v)) return 0;
        if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
        if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(v);
    };
    // The spin is hashed from the whole-number position, so drops made at the same spot draw at
    // the same angle.
    drops.push_back({item, pos, vel, 0.0f, pickup_delay, entities::drop_spin(trunc(pos.x), trunc(pos.y), trunc(pos.z))});
}

void Session::give(const Item& item) {
    // Whatever the slots cannot take is thrown forward rather than lost.
    if (const Slot rest = items::add_to_slots(inventory.slots, item)) throw_forward(*rest);
}

void Session::throw_forward(const Item& item) {
    const Vec3 d = view();
    // The item leaves 0.4 blocks ahead of a point just below the eyes, at 6 along the view plus a
    // 1.5 upward lift. It cannot be picked up for 1.5 s, so the thrower does not catch it at once.
    const Vec3 from{player.pos.x + 0.4f * d.x, player.pos.y + player.eye_height - 0.3f + 0.4f * d.y,
                    player.pos.z + 0.4f * d.z};
    spawn_item(item, from, {6 * d.x, 6 * d.y + 1.5f, 6 * d.z}, 1.5f);
}

void Session::spawn_xp(Vec3 pos, std::uint32_t amount) {
    // The amount is split into orb values. Each orb gets its own random velocity: x and z in
    // [-1.5, 1.5) and y in [2, 4).
    for (const std::uint32_t v : xp::orb_values(amount)) {
        const float u1 = rng_f32(), u2 = rng_f32(), u3 = rng_f32();
        orbs.push_back({v, pos, {3 * u1 - 1.5f, 2 * u2 + 2, 3 * u3 - 1.5f}, 0.0f});
    }
}

// ---------------------------------------------------------------------------------------------
// Player control

void Session::update_player(float dt, const PlayerInput& input, const Settings& settings) {
    // An open screen or chat line blocks looking, the movement keys and every action below.
    // Falling and physics still run.
    const bool blocked = container.open() || chat_open;

    // 1. Snap.
    if (needs_snap) snap_player();

    // 2. Look.
    const ControlSettings controls{std::clamp(settings.mouse_sensitivity, 0.1f, 3.0f) * 0.0021f,
                                   std::clamp(settings.movement_smoothing, 0.0f, 1.0f),
                                   settings.invert_y,
                                   settings.auto_jump,
                                   settings.fov_tilt,
                                   settings.view_bobbing};
    // Mouse sensitivity is clamped to 0.1..3 and scaled by 0.0021 to get radians per count.
    if (!blocked) player.apply_look_delta(input.look[0], input.look[1], controls);

    // 3. Stormwings.
    {
        const Slot& chest = inventory.armor[1];
        // Stormwings give flight only while their damage plus one is below 432, so a worn-out pair
        // still worn gives none.
        player.has_wings = chest && chest->kind == items::STORMWINGS && chest->damage + 1 < 432;
    }

    // 4, 5. Armour wear and armour values.
    wear_armor();
    {
        // Points from each worn piece are summed, with negative values counted as zero. Guard
        // levels add 4 % protection each across all pieces, so two pieces at Guard 2 give 0.16.
        // Soft landing comes from the boots only.
        std::uint32_t points = 0, guard = 0;
        for (const Slot& piece : inventory.armor) {
            if (!piece) continue;
            points += static_cast<std::uint32_t>(std::max(items::armor_points(piece->kind), 0));
            guard += enchant::level(piece->enchants, Enchant::Guard);
        }
        player.armor_points = points;
        player.protection = 0.04f * static_cast<float>(guard);
        const Slot& boots = inventory.armor[3];
        player.soft_landing = boots ? enchant::level(boots->enchants, Enchant::SoftLanding) : 0;
    }

    // 6. Movement.
    const MoveInput keys = blocked ? MoveInput{} : input.keys();
    // The body still steps with empty keys when blocked, so gravity and water keep acting. The
    // returned events drive gliding and the sounds below.
    const MoveEvents events = player.update(dt, world, keys, controls);
    // The frame's dt and keys are kept for later use.
    last_step = std::pair{dt, keys};

    // 7. Portals.
    portals(dt);

    // 8. Gliding.
    if (events.glide_started) {
        // Starting a glide plays the wind sound at once and unlocks the flight advancement.
        glide_sound = 0;
        unlock("take_flight");
    }
    if (player.gliding) {
        if (!player.creative) {
            // Each whole second of gliding wears the wings by one. With Sturdy at level L, each
            // wear happens with chance 0.6 + 0.4/(L+1), so 0.8 at level 1.
            glide_wear += dt;
            while (glide_wear >= 1.0f) {
                glide_wear -= 1.0f;
                const Slot& chest = inventory.armor[1];
                const std::uint8_t sturdy = chest ? enchant::level(chest->enchants, Enchant::Sturdy) : 0;
                if (sturdy == 0 || 0.6f + 0.4f / static_cast<float>(sturdy + 1) > rng_f32())
                    inventory.damage_armor(1, 1);
            }
        }
        glide_sound -= dt;
        if (glide_sound <= 0) {
            glide_sound = 1.0f;
            // The wind gets louder with speed: 0.15 at rest, rising to the 0.75 cap at a speed of
            // 45.
            play(Sfx::Wind, std::min(length(player.vel) / 45.0f * 0.6f + 0.15f, 0.75f));
        }
    } else {
        // The part-second of wear left over is dropped when gliding stops.
        glide_wear = 0;
    }

    // 9. Movement sounds.
    movement_sounds(events, dt);

    // 10. Death.
    if (player.health <= 0 && !dead) {
        // The dead flag keeps die() from running again on later frames while health stays at or
        // below zero.
        die();
        return;
    }

    // 11. Nothing more for the dead or while a screen or the chat line is open.
    if (dead || blocked) {
        // Clearing mining, mine progress and eating progress keeps them from resuming after the
        // screen closes or the player respawns.
        mining.reset();
        mine_progress = 0;
        use_time = 0;
        return;
    }

    // 12. Hotbar.
    if (input.select && *input.select < 9) inventory.selected = *input.select;
    // The number keys are accepted only for 0..8; the scroll wheel goes through the inventory's
    // own stepping.
    if (input.scroll != 0) inventory.scroll(input.scroll);

    // 13. Swap hands.
    if (input.swap_pressed && !player.spectator) {
        // Spectators cannot swap hands. Anything arriving in the offhand unlocks its advancement.
        std::swap(inventory.held(), inventory.offhand);
        if (inventory.offhand) unlock("ambidextrous");
    }

    // 14. Held item.
    const ItemKind kind = inventory.held() ? inventory.held()->kind : 0;
    // A change of held kind restarts the equip animation and resets eating progress.
    if (kind != held_kind) {
        held_kind = kind;
        equip_anim = 1.0f;
        use_time = 0;
    }

    // 15. Spectators only look.
    if (player.spectator) {
        // Spectators target nothing. Their thin body box overlapping anything solid unlocks the
        // ghost advancement.
        target.reset();
        mining.reset();
        mine_progress = 0;
        const Vec3 p = player.pos;
        if (world.collides(p, {p.x + 0.1f, p.y + 1.8f, p.z + 0.1f})) unlock("ghost");
        return;
    }

    // 16. Targeting.
    target = world.raycast(eye(), view(), player.creative ? 6.0f : 5.0f);
    // Reach is 6 blocks in creative and 5 otherwise. Whatever is nearest along the ray wins: the
    // block distance limits the creature pick, and the creature distance limits the player pick.
    const float block_at = target ? target->distance : std::numeric_limits<float>::infinity();
    const auto target_mob = pick_mob(block_at);
    const std::optional<std::size_t> target_player = pick_player(target_mob ? target_mob->second : block_at);

    // 17. Cooldowns.
    attack_cooldown = std::max(attack_cooldown - dt, 0.0f);
    // Cooldowns count down here, and pressing attack starts a swing if none is running.
    use_cooldown = std::max(use_cooldown - dt, 0.0f);
    if (input.attack_pressed && swing == 0) swing = 0.01f;

    // 18. Attack: with nothing but blocks to hit, holding it mines.
    if (target_player && (input.attack_held || input.attack_pressed)) {
        // Another player in reach takes the attack before any creature or block, and mining stops
        // while attacking.
        attack_player(*target_player);
        mining.reset();
        mine_progress = 0;
    } else if (target_mob && (input.attack_held || input.attack_pressed)) {
        // Holding attack on a creature only strikes when the cooldown is ready. Mining still
        // resets, so the block behind it is not dug.
        if (attack_cooldown <= 0) attack_mob(target_mob->first);
        mining.reset();
        mine_progress = 0;
    } else if (input.attack_held) {
        // Only holding attack mines; a single press with nothing else to hit starts a dig but does
        // not finish it.
        mine(dt);
    } else {
        mining.reset();
        mine_progress = 0;
    }

    // 19. Use, with the offhand's block or food when the main hand has no use of its own.
    if (prefers_hand(inventory.held()) || !prefers_hand(inventory.offhand)) {
        // The main hand is used unless only the offhand holds a placeable block or food. In that
        // case the hands are swapped, used and swapped back, because use_item only knows the held
        // slot; a sword with bread in the offhand eats the bread.
        use_item(dt, input.use_held, input.use_pressed);
    } else {
        std::swap(inventory.held(), inventory.offhand);
        use_item(dt, input.use_held, input.use_pressed);
        std::swap(inventory.held(), inventory.offhand);
    }
    // held_kind is refreshed after use, so an item used up or swapped out by using it does not
    // count as a fresh equip next frame.
    held_kind = inventory.held() ? inventory.held()->kind : 0;

    // 20, 21.
    if (input.pick_pressed) pick_block();
    // A plain drop throws one item, and the stack key throws the whole stack.
    if (input.drop_pressed || input.drop_stack) drop_held(input.drop_stack);
}

void Session::wear_armor() {
    // Hits taken during movement are collected and cleared each frame. Creative players clear them
    // without any wear.
    const std::uint32_t count = player.armor_hits;
    player.armor_hits = 0;
    if (count == 0 || player.creative) return;
    // At most a thousand wear rolls are made per piece per frame, however many hits came in.
    const std::uint32_t n = std::min<std::uint32_t>(count, 1000);
    for (int slot = 0; slot < 4; ++slot) {
        const Slot& piece = inventory.armor[slot];
        // Only kinds that is_armor_piece accepts wear from hits.
        if (!piece || !is_armor_piece(piece->kind)) continue;
        const std::uint8_t sturdy = enchant::level(piece->enchants, Enchant::Sturdy);
        std::uint32_t wear = 0;
        for (std::uint32_t t = 0; t < n; ++t) {
            // Each hit wears the piece with the same Sturdy chance as gliding: always at level 0,
            // and 0.8 at level 1.
            if (sturdy == 0 || 0.6f + 0.4f / static_cast<float>(sturdy + 1) > rng_f32()) ++wear;
        }
        if (wear == 0) continue;
        const ItemKind kind = piece->kind;
        inventory.damage_armor(slot, wear);
        // damage_armor empties the slot when the piece breaks, which is what triggers the message.
        if (!inventory.armor[slot]) {
            message(format1("Your {} broke!", items::item_name(kind)), colours::FAILURE);
            play(Sfx::Break, 0.6f, std::nullopt, SoundMaterial::Stone);
        }
    }
}

void Session::movement_sounds(const MoveEvents& ev, float dt) {
    // A step byte of 255 means no step this frame.
    if (ev.step_block != 255) {
        play(Sfx::Step, player.sneaking ? 0.15f : 0.32f, std::nullopt,
             sound_material::of_block(blocks::from_byte(ev.step_block)));
    }
    // Landing is heard only after more than 1.5 blocks of fall onto a non-passable block. Volume
    // is 0.3 plus 0.05 per block, capped at 0.8, so a fall of 5 plays at 0.55.
    if (ev.landing_block != 255 && ev.landing_fall > 1.5f) {
        const Block b = blocks::from_byte(ev.landing_block);
        if (!open_cell(b))
            play(Sfx::Step, std::min(ev.landing_fall * 0.05f + 0.3f, 0.8f), std::nullopt, sound_material::of_block(b));
    }
    if (ev.splashed) play(Sfx::Land, 0.6f);
    if (ev.damage > 0) play(Sfx::Hurt, 0.8f);
    // A chance of 3·dt each frame gives about three lava crackles per second.
    if (player.in_lava && rng_f32() < 3.0f * dt) play(Sfx::Warp, 0.4f);
}

void Session::die() {
    // Marking the night as died-in keeps the night-survival advancement away until the next
    // midday.
    dead = true;
    ++deaths;
    died_tonight = true;
    play(Sfx::Death, 0.9f);
    message(format1("You {}.", player::death_text(player.last_cause)), colours::FAILURE);
    // Creative players keep everything: items, armour, cursor stack and experience.
    if (!player.creative) {
        const Vec3 at{player.pos.x, player.pos.y + 1.0f, player.pos.z};
        // One spin is shared by every drop from the death.
        const float spin = entities::drop_spin(floor_i32(at.x), floor_i32(at.y), floor_i32(at.z));
        auto throw_out = [&](Slot& slot) {
            if (!slot) return;
            // Each slot flies out with its own random velocity, x and z in [-3, 3) and y in [2,
            // 5). It cannot be picked up for one second.
            const float u1 = rng_f32(), u2 = rng_f32(), u3 = rng_f32();
            drops.push_back({*slot, at, {6 * u1 - 3, 3 * u2 + 2, 6 * u3 - 3}, 0.0f, 1.0f, spin});
            slot.reset();
        };
        for (Slot& s : inventory.slots) throw_out(s);
        throw_out(inventory.offhand);
        for (Slot& s : inventory.armor) throw_out(s);
        const std::uint32_t points = player.xp;
        // All points are lost. The orbs dropped are the smallest of six per level, the points held
        // and 150, so level 5 with 80 points drops 30. At level 0 nothing drops.
        const std::uint32_t level = xp::level_of(points).level;
        player.xp = 0;
        if (level > 0) spawn_xp(at, std::min({6 * level, points, 150u}));
        if (cursor_stack) {
            drops.push_back({*cursor_stack, at, {}, 0.0f, 1.0f, spin});
            cursor_stack.reset();
        }
    }
    container = ContainerScreen{};
    chat_open = false;
}

void Session::pick_block() {
    if (!target) return;
    // A lit furnace picks up as a plain furnace.
    const Block b = target->block == Block::FurnaceLit ? Block::Furnace : target->block;
    const ItemKind kind = items::of_block(b);
    // Creative picking selects a hotbar slot that already holds the kind. Otherwise it puts a full
    // stack in the first empty hotbar slot, or in the selected one when none is free.
    if (player.creative) {
        for (std::uint8_t i = 0; i < Inventory::HOTBAR; ++i) {
            if (inventory.slots[i] && inventory.slots[i]->kind == kind) {
                inventory.selected = i;
                return;
            }
        }
        std::uint8_t slot = inventory.selected;
        for (std::uint8_t i = 0; i < Inventory::HOTBAR; ++i) {
            if (!inventory.slots[i]) {
                slot = i;
                break;
            }
        }
        inventory.slots[slot] = Item{kind, items::stack_limit(kind)};
        inventory.selected = slot;
        return;
    }
    // In survival a hotbar match is selected. A match in the main inventory is swapped into the
    // hand. Anything beyond GENERAL is left alone.
    const auto found = inventory.find_kind(kind);
    if (!found) return;
    if (*found < Inventory::HOTBAR) {
        inventory.selected = static_cast<std::uint8_t>(*found);
    } else if (*found < Inventory::GENERAL) {
        std::swap(inventory.slots[*found], inventory.held());
    }
}

void Session::drop_held(bool whole_stack) {
    Slot& held = inventory.held();
    if (!held) return;
    Item out = *held;
    // Dropping one item splits it off the stack, and an emptied slot is cleared.
    out.count = whole_stack ? held->count : 1;
    held->count -= out.count;
    if (held->count == 0) held.reset();
    throw_forward(out);
    swing = 0.01f;
}

void Session::portals(float dt) {
    const Vec3 p = player.pos;
    const std::int32_t x = floor_i32(p.x), z = floor_i32(p.z);
    // The feet are sampled 0.2 above the soles and the head at eye height. Touching a portal with
    // either counts.
    const Block feet = world.get(x, floor_i32(p.y + 0.2f), z);
    const Block head = world.get(x, floor_i32(p.y + player.eye_height), z);
    // A Sky Gate wins when both kinds of portal are touched.
    const bool sky = feet == Block::SkyGate || head == Block::SkyGate;
    const bool glow = !sky && (feet == Block::GlowPortal || head == Block::GlowPortal);
    if (!sky && !glow) {
        portal_time = 0;
        // Stepping out of every portal resets the timer and arms travel again.
        portal_armed = true;
        return;
    }
    // A server owns the world and its dimensions: portals only carry a player who plays alone.
    if (!portal_armed || net || hosted) return;
    // Standing in the portal builds time. The trip happens after 1 s for the Sky Gate or 2 s for a
    // Glow Portal, and much sooner in creative.
    portal_time += dt;
    const float due = sky ? (player.creative ? 0.4f : 1.0f) : (player.creative ? 0.6f : 2.0f);
    if (portal_time < due) return;

    Vec3 arrival;
    if (sky) {
        const bool home = dimension() == 2;
        change_dimension(home ? 0 : 2);
        // The Sky Gate leads to a fixed point in the Skyreach, or back to the spawn point from
        // there. One chunk of terrain around the arrival is generated before the body lands.
        arrival = home ? spawn_point : Vec3{0.5f, 70.0f, 6.5f};
        generate_around(arrival, 1);
    } else {
        const std::uint8_t from = dimension();
        Vec3 target = spawn_point;
        // The Glow Portal divides coordinates by 8 going down and multiplies by 8 coming back, so
        // overworld x 800 arrives near x 100. From the Skyreach it falls back to the spawn point
        // and leads to the overworld.
        if (from == 0) target = {p.x / 8.0f, p.y, p.z / 8.0f};
        if (from == 1) target = {p.x * 8.0f, p.y, p.z * 8.0f};
        change_dimension(from == 0 ? 1 : 0);
        generate_around(target, 2);
        const BlockPos cell = glow_portal_arrival(target);
        arrival = {static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.y), static_cast<float>(cell.z) + 0.5f};
    }
    player.pos = arrival;
    player.vel = {};
    player.fall_distance = 0;
    // The new position is snapped, so the body stands clear of blocks before the next movement
    // step.
    needs_snap = true;
}

void Session::generate_around(Vec3 centre, std::int32_t radius) {
    for (const ChunkPos c : world.wanted_chunks(centre, radius)) world.generate_chunk(c.x, c.z);
}

// The nearest Glow Portal cell within 16 columns of the target, or a new portal built there.
BlockPos Session::glow_portal_arrival(Vec3 target) {
    const std::int32_t tx = floor_i32(target.x), tz = floor_i32(target.z);
    std::optional<BlockPos> best;
    float best_d2 = 0;
    // Every cell within 16 columns and at heights 1..126 is checked. The nearest Glow Portal by
    // horizontal distance wins, and ties keep the first one found.
    for (std::int32_t dz = -16; dz <= 16; ++dz) {
        for (std::int32_t dx = -16; dx <= 16; ++dx) {
            const std::int32_t x = tx + dx, z = tz + dz;
            for (std::int32_t y = 1; y <= 126; ++y) {
                if (world.get(x, y, z) != Block::GlowPortal) continue;
                const float ex = static_cast<float>(x) + 0.5f - target.x, ez = static_cast<float>(z) + 0.5f - target.z;
                const float d2 = ex * ex + ez * ez;
                if (!best || d2 < best_d2) {
                    best = BlockPos{x, y, z};
                    best_d2 = d2;
                }
            }
        }
    }
    if (best) return *best;

    const bool underglow = dimension() == 1;
    const Block rock = underglow ? Block::Emberstone : Block::Cobblestone;
    const std::int32_t X = tx, Z = tz;
    std::optional<std::int32_t> Y;
    // In the Underglow the floor search widens in steps of eight columns around the target, out to
    // 15 blocks, and stops at the first floor found.
    if (underglow && world.gen.underglow) {
        for (std::int32_t i = 0; i < 16 && !Y; ++i) {
            const std::array<std::pair<std::int32_t, std::int32_t>, 8> columns{
                {{X + i, Z}, {X - i, Z}, {X, Z + i}, {X, Z - i}, {X + i, Z + i}, {X - i, Z - i}, {X + i, Z - i}, {X - i, Z + i}}};
            for (const auto& [cx, cz] : columns) {
                if ((Y = world.gen.underglow->find_floor(cx, cz))) break;
            }
        }
    } else if (!underglow) {
        // Outside the Underglow the portal stands on the column's surface.
        if (const auto h = world.surface_y(X, Z)) Y = *h + 1;
    }
    // With no floor or surface found, a 5 by 5 Emberstone platform is laid at height 37 and the
    // portal stands on it.
    if (!Y) {
        for (std::int32_t dz = -2; dz <= 2; ++dz)
            for (std::int32_t dx = -2; dx <= 2; ++dx) world.set({X + dx, 37, Z + dz}, Block::Emberstone);
        Y = 38;
    }
    const std::int32_t y0 = *Y;
    // The chunks around the site are generated before carving, so generation cannot overwrite the
    // new frame.
    generate_around({static_cast<float>(X), static_cast<float>(y0), static_cast<float>(Z)}, 1);
    // A space 4 wide, 3 deep and 4 tall is cleared of everything before the frame goes in.
    for (std::int32_t y = y0; y <= y0 + 3; ++y)
        for (std::int32_t z = Z - 1; z <= Z + 1; ++z)
            for (std::int32_t x = X - 1; x <= X + 2; ++x) world.set({x, y, z}, Block::Air);
    // The frame runs along x at row Z. Glowshard rows sit below and above, Glowshard columns at
    // X-1 and X+2, and two by three portal cells at X and X+1.
    for (std::int32_t x = X - 1; x <= X + 2; ++x) {
        world.set({x, y0 - 1, Z}, Block::Glowshard);
        world.set({x, y0 + 3, Z}, Block::Glowshard);
    }
    for (std::int32_t y = y0; y <= y0 + 2; ++y) {
        world.set({X - 1, y, Z}, Block::Glowshard);
        world.set({X + 2, y, Z}, Block::Glowshard);
        world.set({X, y, Z}, Block::GlowPortal);
        world.set({X + 1, y, Z}, Block::GlowPortal);
    }
    // Open cells along both sides of the frame's base are filled with rock, so an arrival on a
    // ledge still has ground to step onto.
    if (y0 - 1 >= 0 && y0 - 1 < WORLD_HEIGHT) {
        for (std::int32_t x = X - 1; x <= X + 2; ++x)
            for (const std::int32_t z : {Z - 1, Z + 1})
                if (open_cell(world.get(x, y0 - 1, z))) world.set({x, y0 - 1, z}, rock);
    }
    return {X, y0, Z};
}

// ---------------------------------------------------------------------------------------------
// Mining and breaking

std::optional<float> Session::mining_time(Block block) const {
    // Creative breaks everything but air and liquids at once.
    if (player.creative) {
        if (block == Block::Air || block == Block::Water || block == Block::Lava) return std::nullopt;
        return 0.0f;
    }
    const float h = blocks::hardness(block);
    // A negative hardness means the block cannot be broken.
    if (h < 0) return std::nullopt;
    // A block of zero hardness breaks in 0.05 s whatever is held.
    float t = 0.05f;
    if (h > 0) {
        const Slot& held = inventory.held();
        // The base time is 1.5 × hardness with a good enough pickaxe and 5 × hardness without. A
        // tool of the block's class then divides by its tier speed and by 1 + 0.35 per Swiftwork
        // level. For hardness 3 and a tier-2 tool with Swiftwork 1: 4.5 / 4 / 1.35, about 0.83 s.
        float base = pickaxe_enough(held, block) ? 1.5f * h : 5.0f * h;
        if (held) {
            const items::ToolInfo tool = items::tool_info(held->kind);
            const ToolClass cls = tool_class(block);
            const bool matches = (tool.type == 1 && cls == ToolClass::Pickaxe) ||
                                 (tool.type == 2 && cls == ToolClass::Axe) ||
                                 (tool.type == 3 && cls == ToolClass::Shovel);
            if (matches) {
                const float swift = enchant::level(held->enchants, Enchant::Swiftwork);
                base = base / tier_speed(tool.tier) / (1.0f + 0.35f * swift);
            }
        }
        // Mining with the head under water takes three times as long.
        if (player.head_in_water) base *= 3.0f;
        t = std::max(base, 0.05f);
    }
    // The player's own multiplier is applied last, after the 0.05 s floor.
    return t * player.mining_multiplier();
}

void Session::mine(float dt) {
    if (!target) {
        mining.reset();
        mine_progress = 0;
        return;
    }
    // In creative a 0.18 s pause follows each broken block, so holding attack does not clear a
    // whole line in one sweep.
    if (player.creative && attack_cooldown > 0) return;
    const BlockPos cell = target->cell;
    const Block block = target->block;
    const auto time = mining_time(block);
    if (!time) {
        mining.reset();
        mine_progress = 0;
        return;
    }
    // Moving to another cell restarts progress and the dig sound timer.
    if (mining != cell) {
        mining = cell;
        mine_progress = 0;
        dig_timer = 0;
    }
    // A time of zero means instant, so creative breaking finishes in one frame.
    mine_progress += *time > 0 ? dt / *time : 1.0f;
    if (swing == 0) swing = 0.01f;
    dig_timer -= dt;
    // Every 0.24 s of digging plays a sound and throws two debris particles.
    if (dig_timer <= 0) {
        dig_timer = 0.24f;
        play(Sfx::Dig, 0.45f, std::nullopt, sound_material::of_block(block));
        entities::block_particles(particles, rng, cell, block, 2, debris_tint(world, cell, block));
    }
    if (mine_progress >= 1.0f) {
        break_block(cell, true);
        mining.reset();
        mine_progress = 0;
        if (player.creative) attack_cooldown = 0.18f;
    }
}

void Session::break_block(BlockPos cell, bool by_player) {
    // 1.
    if (cell.y < 0 || cell.y >= WORLD_HEIGHT || !world.is_loaded(cell.x, cell.z)) return;
    // Out-of-world rows, unloaded columns and air cells end the call before anything changes.
    const Block block = world.get(cell);
    if (block == Block::Air) return;

    // 2.
    const Slot held = inventory.held();

    // 3. Drops.
    std::vector<Item> drops_out;
    // Creative breaking and breaking without a good enough pickaxe drop nothing, but the block
    // still goes.
    if (!player.creative && pickaxe_enough(held, block)) {
        // Gentle Hand on a real tool drops the block itself, except for blocks that never drop.
        const bool gentle = held && items::tool_info(held->kind).type != items::NO_TOOL &&
                            enchant::level(held->enchants, Enchant::GentleHand) > 0;
        // Prospector level p raises ore yields. Coal and diamond give 1 to p+1, so 1 to 3 at level
        // 2; lumen gives 2 to p+4.
        const std::uint64_t p = held ? enchant::level(held->enchants, Enchant::Prospector) : 0;
        const bool keeps_nothing = block == Block::Water || block == Block::Bedrock || block == Block::Lava ||
                                   block == Block::FurnaceLit || block == Block::SpawnerCage ||
                                   block == Block::GlowPortal;
        if (gentle && !keeps_nothing) {
            drops_out.push_back(one_of(items::of_block(block)));
        } else {
            switch (block) {
                case Block::GrassBlock:
                case Block::SnowyGrass: drops_out.push_back(one_of(items::of_block(Block::Dirt))); break;
                case Block::Stone: drops_out.push_back(one_of(items::of_block(Block::Cobblestone))); break;
                case Block::FurnaceLit: drops_out.push_back(one_of(items::of_block(Block::Furnace))); break;
                case Block::CoalOre:
                    drops_out.push_back(one_of(items::COAL, static_cast<std::uint32_t>(1 + rng_next() % (p + 1))));
                    break;
                case Block::DiamondOre:
                    drops_out.push_back(one_of(items::DIAMOND, static_cast<std::uint32_t>(1 + rng_next() % (p + 1))));
                    break;
                case Block::LumenOre:
                    drops_out.push_back(
                        one_of(items::LUMEN_SHARD, static_cast<std::uint32_t>(2 + rng_next() % (p + 3))));
                    break;
                case Block::OakLeaves:
                    if (rng_f32() < 0.06f) drops_out.push_back(one_of(items::APPLE));
                    if (rng_f32() < 0.05f) drops_out.push_back(one_of(items::STICK));
                    break;
                case Block::BirchLeaves:
                case Block::PineNeedles:
                    if (rng_f32() < 0.05f) drops_out.push_back(one_of(items::STICK));
                    break;
                case Block::DeadBush: {
                    // A dead bush gives 0, 1 or 2 sticks, with an empty roll giving nothing.
                    const auto k = static_cast<std::uint32_t>(rng_next() % 3);
                    if (k > 0) drops_out.push_back(one_of(items::STICK, k));
                    break;
                }
                case Block::Water:
                case Block::Bedrock:
                case Block::Ice:
                case Block::Glass:
                case Block::TallGrass:
                case Block::Lava:
                case Block::Fern:
                case Block::SpawnerCage:
                case Block::GlowPortal: break;
                default: drops_out.push_back(one_of(items::of_block(block))); break;
            }
        }
    }

    // 4, 5. The block goes; ores pay experience, other blocks take their neighbours' state with them.
    std::uint32_t ore_xp = 0;
    // The ore path covers breaks by the player whose first drop is not the block's own item, such
    // as stone to cobblestone, grass to dirt or leaves to an apple. Only coal, diamond and lumen
    // ore then pay experience.
    const bool ore_path = by_player && !drops_out.empty() && drops_out.front().kind != items::of_block(block);
    if (ore_path) {
        // Coal pays 0 to 2 experience, diamond 3 to 7, and lumen 1 to 4.
        if (block == Block::CoalOre) ore_xp = static_cast<std::uint32_t>(rng_next() % 3);
        if (block == Block::DiamondOre) ore_xp = static_cast<std::uint32_t>(3 + rng_next() % 5);
        if (block == Block::LumenOre) ore_xp = static_cast<std::uint32_t>(1 + (rng_next() & 3));
    }
    // The meta of the cell, such as a facing or torch side, goes with the block.
    world.set(cell, Block::Air);
    world.meta.erase(cell);
    if (!ore_path) {
        // Breaking any frame or portal cell clears connected portal cells through their six
        // neighbours, breadth first. The removal count stops at 600.
        if (block == Block::Glowshard || block == Block::GlowPortal) {
            // The whole portal goes with its frame or any of its cells.
            std::deque<BlockPos> queue{cell};
            // Seeding `seen` with the start cell keeps the broken cell from being queued again.
            std::unordered_set<BlockPos, BlockPosHash> seen{cell};
            int removed = 0;
            while (!queue.empty() && removed < 600) {
                const BlockPos c = queue.front();
                queue.pop_front();
                for (int f = 0; f < 6 && removed < 600; ++f) {
                    const BlockPos n = beside(c, static_cast<std::uint8_t>(f));
                    if (!seen.insert(n).second || world.get(n) != Block::GlowPortal) continue;
                    world.set(n, Block::Air);
                    ++removed;
                    queue.push_back(n);
                }
            }
        } else if (block == Block::Chest) {
            // Called for a broken chest before the container lookup below, which spills and erases
            // what it finds.
            world.ensure_chest(cell);
        } else if (block == Block::SpawnerCage) {
            // Breaking a cage ends its spawning. A survival player earns 15 to 34 experience for
            // it.
            world.spawners.erase(cell);
            if (by_player && !player.creative)
                spawn_xp(centre_of(cell), static_cast<std::uint32_t>(15 + rng_next() % 20));
        }
    }

    // 6, 7. A container spills first, then the drops.
    std::vector<Item> out;
    // Container contents spill before the block's own drops. Creative breaking destroys the
    // contents and only removes the container.
    if (const auto it = world.containers.find(cell); it != world.containers.end()) {
        if (!player.creative) out = it->second.contents();
        world.containers.erase(it);
    }
    out.insert(out.end(), drops_out.begin(), drops_out.end());
    const Vec3 from{static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.y) + 0.3f,
                    static_cast<float>(cell.z) + 0.5f};
    for (const Item& item : out) {
        const float r1 = rng_f32(), r2 = rng_f32(), r3 = rng_f32();
        spawn_item(item, from, {3 * r1 - 1.5f, 2 * r2 + 2, 3 * r3 - 1.5f}, 0.4f);
    }

    // 8 to 10.
    entities::block_particles(particles, rng, cell, block, 18, debris_tint(world, cell, block));
    // Each item gets its own random velocity from 0.3 above the cell's floor, with a 0.4 s pickup
    // delay.
    if (ore_xp > 0) spawn_xp(centre_of(cell), ore_xp);
    play(Sfx::Break, 0.8f, centre_of(cell), sound_material::of_block(block));

    // 11. Counters, hunger and tool wear.
    if (by_player) {
        // Counters, hunger and tool wear only follow the player's own breaks, not the knock-on
        // breaks below.
        ++world.mined;
        player.exhaustion += 0.005f;
        if (!player.creative && blocks::hardness(block) > 0 && held) {
            const std::uint8_t type = items::tool_info(held->kind).type;
            if (type != items::NO_TOOL) {
                // Tool type 0 wears by two points per break and every other tool type by one. With
                // Sturdy at level L, a break wears the tool only with chance 1/(L+1).
                const std::uint32_t points = type == 0 ? 2 : 1;
                const std::uint8_t sturdy = enchant::level(held->enchants, Enchant::Sturdy);
                const bool wears = sturdy == 0 || rng_f32() < 1.0f / static_cast<float>(sturdy + 1);
                if (wears && inventory.damage_held_tool(points)) {
                    play(Sfx::Break, 0.8f, std::nullopt, SoundMaterial::Wood);
                    // The name comes from the copy taken before wear, so it is still there after
                    // damage_held_tool has cleared the broken tool.
                    message(format1("Your {} broke!", items::item_name(held->kind)), colours::FAILURE);
                }
            }
        }
    }

    // 12 to 14. Knock-on effects.
    for (const BlockPos& c : world.unsupported_around(cell)) break_block(c, false);
    // Unsupported neighbours break as non-player breaks, so they pay no counters and no experience
    // but can trigger further knock-on breaks. Falling blocks above then settle and water flows
    // in.
    world.settle_falling(cell);
    world.fill_from_water(cell);
}

bool Session::wear_held_tool() {
    const Slot& held = inventory.held();
    if (held) {
        const std::uint8_t sturdy = enchant::level(held->enchants, Enchant::Sturdy);
        // With Sturdy at level L, the use is skipped with chance L/(L+1). The result says whether
        // the tool broke.
        if (sturdy > 0 && !(rng_f32() < 1.0f / static_cast<float>(sturdy + 1))) return false;
    }
    return inventory.damage_held_tool(1);
}

// ---------------------------------------------------------------------------------------------
// Using and placing

bool Session::consume_one() {
    // Creative never uses anything up. The result says whether one item was taken.
    if (player.creative) return false;
    Slot& held = inventory.held();
    if (!held) return false;
    if (--held->count == 0) held.reset();
    return true;
}

void Session::use_item(float dt, bool use_held, bool use_pressed) {
    Slot& held = inventory.held();
    const ItemKind kind = held ? held->kind : 0;
    // Each one-shot use blocks placing for 0.3 s afterwards.
    auto one_shot = [&] { use_cooldown = 0.3f; };

    // 1. Stations open unless the player sneaks.
    if (use_pressed && target && is_station(target->block) && !player.sneaking) {
        // Opening a station stops any mining and eating. Sneaking skips this, so a block can be
        // placed against a station.
        const BlockPos c = target->cell;
        mining.reset();
        mine_progress = 0;
        use_time = 0;
        play(Sfx::Click, 0.4f);
        one_shot();
        switch (target->block) {
            case Block::CraftingTable: container = {ContainerScreen::CraftingTable, 0, 0, 0}; break;
            case Block::Furnace:
            case Block::FurnaceLit:
                // A furnace's container is made on first use if the world has none there yet.
                if (!world.containers.contains(c)) world.containers.emplace(c, Container::new_furnace());
                container = {ContainerScreen::Furnace, c.x, c.y, c.z};
                break;
            case Block::Chest:
                world.ensure_chest(c);
                container = {ContainerScreen::Chest, c.x, c.y, c.z};
                unlock("pack_rat");
                break;
            case Block::EnchantingTable: container = {ContainerScreen::Enchanting, c.x, c.y, c.z}; break;
            case Block::ForgeBench: container = {ContainerScreen::ForgeBench, c.x, c.y, c.z}; break;
            default: container = {ContainerScreen::Anvil, c.x, c.y, c.z}; break;
        }
        return;
    }

    // 2. One-shot uses of particular items and blocks.
    if (use_pressed) {
        // Using a piece of armour or the wings swaps it with the worn one, so the old piece lands
        // in the hand.
        if (const auto slot = kind ? items::armor_slot(kind) : std::nullopt; slot && (is_armor_piece(kind) || kind == items::STORMWINGS)) {
            std::swap(held, inventory.armor[*slot]);
            play(Sfx::Throw, 0.6f);
            held_kind = held ? held->kind : 0;
            one_shot();
            return;
        }
        if (kind == items::EMBER_STRIKER && target) {
            // The striker lights the air cell in front of the hit face.
            light_portal(beside(target->cell, target->face));
            return;
        }
        if (kind == items::GALE_EYE && target && target->block == Block::SkyGateFrame) {
            set_gale_eye(target->cell);
            one_shot();
            return;
        }
        if (target && target->block == Block::VaultDoor) {
            if (kind == items::VAULT_KEY) {
                open_vault(target->cell);
            } else {
                message("The vault is sealed. A Vault Key from a Gale opens it.", colours::NOTICE);
            }
            one_shot();
            return;
        }
        if (kind == items::DRIFT_PEARL) {
            // Pearls and wind charges share throw_cooldown. A press during the cooldown is used up
            // without a throw.
            if (throw_cooldown <= 0) throw_pearl();
            return;
        }
        if (kind == items::WIND_CHARGE) {
            if (throw_cooldown <= 0) throw_wind_charge();
            return;
        }
    }

    // 3. Eating.
    if (kind && food_of(kind)) {
        // Food in hand is eaten rather than placed; eat() handles holding and progress.
        eat(dt, use_held);
        return;
    }
    use_time = 0;

    // 4. Placing.
    if (!use_held || use_cooldown > 0) return;
    // Placing repeats while use is held, each time after use_cooldown has run out.
    place(use_pressed);
}

bool Session::eat(float dt, bool use_held) {
    // Letting go of use cancels eating and loses its progress.
    if (!use_held) {
        use_time = 0;
        return false;
    }
    const ItemKind kind = inventory.held()->kind;
    const Food food = *food_of(kind);
    // The player can eat only when hungry, in creative, or when eating a golden apple.
    if (!(kind == items::GOLDEN_APPLE || player.food < 20 || player.creative)) return false;
    // A sound and crumbs come each time use_time × 6 crosses a whole number, so six times a second
    // while chewing.
    const float before = std::floor(use_time * 6.0f);
    use_time += dt;
    if (std::floor(use_time * 6.0f) != before) {
        play(Sfx::Eat, 0.5f);
        const Vec3 d = view();
        const Vec3 from{player.pos.x + 0.35f * d.x, player.pos.y + player.eye_height + 0.35f * d.y - 0.15f,
                        player.pos.z + 0.35f * d.z};
        const std::uint16_t tile = items::item_tile(kind);
        // The item's tile sits in a 16-wide atlas grid, inset slightly. Each crumb shows a random
        // 4 by 4 texel patch starting at texel 0 to 11.
        const float u0 = static_cast<float>(tile % 16) / 16.0f + 0.0004f;
        const float v0 = static_cast<float>(tile / 16) / 16.0f + 0.0004f;
        const float texel = (1.0f / 16.0f - 0.0008f) / 16.0f;
        for (int i = 0; i < 3; ++i) {
            Particle p;
            p.pos = from;
            const float r1 = rng_f32(), r2 = rng_f32(), r3 = rng_f32();
            p.vel = {d.x + 2 * r1 - 1, d.y + 1.5f * r2 + 0.5f, d.z + 2 * r3 - 1};
            const float a = static_cast<float>(rng_next() % 12);
            const float b = static_cast<float>(rng_next() % 12);
            p.uv = {u0 + a * texel, v0 + b * texel, u0 + (a + 4) * texel, v0 + (b + 4) * texel};
            // Crumbs fall and fade like block debris.
            p.life = p.max_life = 0.5f;
            p.size = 0.07f;
            p.gravity = 14.0f;
            p.flag = 0;
            particles.push_back(p);
        }
    }
    // A meal takes 1.6 s of holding; the progress then resets for the next one.
    if (use_time < 1.6f) return false;
    use_time = 0;
    player.health = std::min(player.health + food.health, 20.0f);
    player.food = std::min(player.food + food.food, 20.0f);
    // Saturation can never exceed the food level just reached.
    player.saturation = std::min(player.saturation + food.saturation, player.food);
    unlock("snack");
    if (kind == items::GOLDEN_APPLE) {
        unlock("golden_treat");
        // The golden apple also gives level-1 Regeneration for 5 s and level-0 Resistance for 30
        // s.
        player.add_effect(EffectKind::Regeneration, 1, 5.0f);
        player.add_effect(EffectKind::Resistance, 0, 30.0f);
    }
    consume_one();
    play(Sfx::Swallow, 0.5f);
    return true;
}

void Session::place(bool use_pressed) {
    const Slot& held = inventory.held();
    const std::optional<Block> item_block = held ? items::block_of(held->kind) : std::nullopt;
    // A failed press adds a short 0.1 s pause; holding use without a press retries every frame.
    if (!item_block || !placeable(*item_block) || !target) {
        if (use_pressed) use_cooldown = 0.1f;
        return;
    }
    const Block block = *item_block;
    // A target that can be placed into is itself the cell; otherwise the new block goes against
    // the hit face.
    const bool replace = placed_into(target->block);
    const BlockPos cell = replace ? target->cell : beside(target->cell, target->face);

    auto placed = [&]() -> bool {
        // Placement is limited to heights 1..127, so row 0 is never replaced.
        if (cell.y < 1 || cell.y > 127) return false;
        const Block here = world.get(cell);
        // Only air, plants and liquids can be replaced, and never by the same block already there.
        if (!replaceable(here) || here == block) return false;
        const Block below = world.get(offset(cell, 0, -1, 0));
        std::optional<std::uint8_t> meta;
        bool check_bodies = !non_solid(block);
        if (block == Block::Furnace || block == Block::Chest) {
            // The front faces the player.
            const Vec3 d = view();
            // Furnace and chest fronts face the player along the stronger horizontal component of
            // the view. Values 0 and 1 are the x directions and 4 and 5 the z directions.
            if (std::fabs(d.x) > std::fabs(d.z)) {
                meta = d.x > 0 ? 0 : 1;
            } else {
                meta = d.z > 0 ? 4 : 5;
            }
        } else if (block == Block::Torch) {
            BlockPos support;
            std::uint8_t side = 0;
            // A torch placed on a top face or into a plant cell stands on the block below. A side
            // face mounts it on the clicked block with a side code.
            if (replace || target->face == blocks::FACE_TOP) {
                support = offset(cell, 0, -1, 0);
            } else {
                switch (target->face) {
                    case blocks::FACE_NEG_X: side = 2; break;
                    case blocks::FACE_POS_X: side = 1; break;
                    case blocks::FACE_NEG_Z: side = 4; break;
                    case blocks::FACE_POS_Z: side = 3; break;
                    default: return false;  // under a block
                }
                support = target->cell;
            }
            if (!holds_torch(world.get(support))) return false;
            meta = side;
            // Torches, dead bushes and portal blocks skip the body check; any other non-solid
            // block also skips it.
            check_bodies = false;
        } else if (is_flower(block)) {
            if (!soil(below)) return false;
        } else if (block == Block::Cactus) {
            if (below != Block::Cactus && below != Block::Sand) return false;
            // Cactus needs cactus or sand below and all four side cells passable.
            for (const auto& [dx, dz] : std::array<std::pair<int, int>, 4>{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}}) {
                if (!open_cell(world.get(offset(cell, dx, 0, dz)))) return false;
            }
        } else if (block == Block::DeadBush) {
            if (below != Block::Sand) return false;
            check_bodies = false;
        } else if (block == Block::GlowPortal || block == Block::SkyGate) {
            check_bodies = false;
        }
        // A solid block may not go into a cell the player or any creature overlaps.
        if (check_bodies) {
            if (player.intersects_block(cell, block)) return false;
            for (const Mob& m : mobs)
                if (box_overlaps_cell(m.aabb(), cell)) return false;
        }
        // world.set can refuse a change, and then nothing else happens.
        if (!world.set(cell, block)) return false;
        if (meta) {
            world.meta[cell] = *meta;
        } else {
            world.meta.erase(cell);
        }
        if (block == Block::Furnace) world.containers.insert_or_assign(cell, Container::new_furnace());
        if (block == Block::Chest) world.containers.insert_or_assign(cell, Container::new_chest());
        if (block == Block::Torch) unlock("torchbearer");
        // The world's placed counter unlocks the builder advancement from the hundredth placement
        // on.
        if (++world.placed > 99) unlock("builder");
        consume_one();
        play(Sfx::Dig, 0.7f, centre_of(cell), sound_material::of_block(block));
        // Sand or gravel placed over a replaceable cell starts to fall at once.
        if ((block == Block::Sand || block == Block::Gravel) && replaceable(below))
            world.settle_falling(offset(cell, 0, -1, 0));
        // A successful placement waits 0.22 s before the next, which sets the speed of held
        // building.
        use_cooldown = 0.22f;
        swing = 0.01f;
        return true;
    };
    if (!placed() && use_pressed) use_cooldown = 0.1f;
}

void Session::light_portal(BlockPos start) {
    // Plane 0 spreads along x, plane 1 along z; both spread along y.
    for (int plane = 0; plane < 2; ++plane) {
        // Each plane floods from the start cell through four directions and stops at Glowshard.
        // The first plane that closes properly is filled.
        const std::array<std::array<std::int32_t, 3>, 4> steps =
            plane == 0 ? std::array<std::array<std::int32_t, 3>, 4>{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}}
                       : std::array<std::array<std::int32_t, 3>, 4>{{{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}}};
        std::deque<BlockPos> queue{start};
        std::unordered_set<BlockPos, BlockPosHash> seen{start};
        std::vector<BlockPos> filled;
        // The count caps the flood at 441 queued cells, a 21 by 21 face, so an open frame fails
        // quickly.
        std::size_t queued = 1;
        bool ok = true;
        while (ok && !queue.empty()) {
            const BlockPos c = queue.front();
            queue.pop_front();
            // Reaching any cell that is neither air nor Glowshard fails the plane, so the inside
            // must be wholly empty.
            if (world.get(c) != Block::Air) {
                ok = false;
                break;
            }
            filled.push_back(c);
            for (const auto& st : steps) {
                const BlockPos n = offset(c, st[0], st[1], st[2]);
                if (world.get(n) == Block::Glowshard || !seen.insert(n).second) continue;
                queue.push_back(n);
                if (++queued > 441) {
                    ok = false;
                    break;
                }
            }
        }
        if (!ok) continue;
        std::int32_t lo_h = std::numeric_limits<std::int32_t>::max(), hi_h = std::numeric_limits<std::int32_t>::min();
        std::int32_t lo_y = lo_h, hi_y = hi_h;
        for (const BlockPos& c : filled) {
            const std::int32_t h = plane == 0 ? c.x : c.z;
            lo_h = std::min(lo_h, h);
            hi_h = std::max(hi_h, h);
            lo_y = std::min(lo_y, c.y);
            hi_y = std::max(hi_y, c.y);
        }
        const std::int64_t width = static_cast<std::int64_t>(hi_h) - lo_h + 1;
        const std::int64_t height = static_cast<std::int64_t>(hi_y) - lo_y + 1;
        // The filled area's bounding box must be 2 to 21 wide and 3 to 21 tall. A 2 by 3 inside is
        // the smallest that lights.
        if (width < 2 || width > 21 || height < 3 || height > 21) continue;
        for (const BlockPos& c : filled) world.set(c, Block::GlowPortal);
        play(Sfx::Warp, 0.9f, centre_of(start));
        play(Sfx::Chime, 0.4f, centre_of(start));
        // A successful lighting wears the striker once, outside creative.
        if (!player.creative) wear_held_tool();
        use_cooldown = 0.3f;
        swing = 0.01f;
        return;
    }
    // Both planes failing gives a hint and the same cooldown as success.
    message("Build an upright Glowshard frame (2x3 inside or bigger) and strike inside it.", colours::NOTICE);
    use_cooldown = 0.3f;
    swing = 0.01f;
}

void Session::set_gale_eye(BlockPos cell) {
    // The eye is used up only if the frame was empty and the world took the change.
    if (world.get(cell) == Block::SkyGateFrame && world.set(cell, Block::SkyGateFrameFilled)) {
        consume_one();
        play(Sfx::Warp, 0.6f, centre_of(cell));
    }
    // Each of the eight cells around the new eye could be the gate's middle. The first one ringed
    // by eight filled frames becomes a Sky Gate.
    constexpr std::array<std::pair<int, int>, 8> AROUND{{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
    for (const auto& [cx, cz] : AROUND) {
        const BlockPos centre = offset(cell, cx, 0, cz);
        // A middle that is already a gate is skipped, so filling an extra frame does not open it
        // again or repeat the unlock.
        if (world.get(centre) == Block::SkyGate) continue;
        const bool ring = std::all_of(AROUND.begin(), AROUND.end(), [&](const auto& o) {
            return world.get(offset(centre, o.first, 0, o.second)) == Block::SkyGateFrameFilled;
        });
        if (!ring || !world.set(centre, Block::SkyGate)) continue;
        message("The Sky Gate opens.", colours::GOLD);
        play(Sfx::Chime, 0.6f);
        unlock("gatekeeper");
        return;
    }
}

void Session::open_vault(BlockPos cell) {
    std::vector<BlockPos> stack{cell};
    std::unordered_set<BlockPos, BlockPosHash> seen{cell};
    int opened = 0;
    // Connected vault door cells are opened depth first through six neighbours, up to 65 cells.
    while (!stack.empty() && opened < 65) {
        const BlockPos c = stack.back();
        stack.pop_back();
        if (world.get(c) != Block::VaultDoor) continue;
        world.set(c, Block::Air);
        ++opened;
        for (const BlockPos n : {offset(c, 1, 0, 0), offset(c, -1, 0, 0), offset(c, 0, 1, 0), offset(c, 0, -1, 0),
                                 offset(c, 0, 0, 1), offset(c, 0, 0, -1)}) {
            if (seen.insert(n).second) stack.push_back(n);
        }
    }
    // The key is used up only if at least one door cell opened.
    if (opened == 0) return;
    consume_one();
    play(Sfx::Forge, 0.7f, centre_of(cell));
    play(Sfx::Chime, 0.4f);
    unlock("vault_raider");
}

void Session::throw_pearl() {
    const Vec3 d = view();
    // The pearl starts 0.6 blocks ahead of the eyes at 26 along the view, plus 30 % of the
    // player's own velocity. It has no owner and is kind 2.
    projectiles.push_back({std::nullopt, add(eye(), scale(d, 0.6f)), add(scale(d, 26.0f), scale(player.vel, 0.3f)), 0.0f, 2});
    consume_one();
    swing = 0.01f;
    play(Sfx::Throw, 0.4f);
    throw_cooldown = 1.0f;
}

void Session::throw_wind_charge() {
    const Vec3 d = view();
    // A wind charge flies at 22 along the view and ignores the player's velocity. It is kind 0,
    // with a shorter 0.5 s throw cooldown.
    projectiles.push_back({std::nullopt, add(eye(), scale(d, 0.6f)), scale(d, 22.0f), 0.0f, 0});
    consume_one();
    swing = 0.01f;
    play(Sfx::Throw, 0.5f);
    throw_cooldown = 0.5f;
}

// ---------------------------------------------------------------------------------------------
// World tick

void Session::tick_world(float dt) {
    // 1, 2.
    game_time += dt;
    // Containers such as furnaces tick here, even while no screen is open.
    playtime += dt;
    world.tick_containers(dt);

    // 3.
    if (swing > 0) {
        // A running swing climbs by 3.6 per second and restarts at zero once it reaches 1, so one
        // swing lasts about 0.28 s.
        swing = std::min(1.0f, swing + 3.6f * dt);
        if (swing >= 1.0f) swing = 0;
    }
    // The equip animation fades from 1 in 0.2 s.
    equip_anim = std::max(0.0f, equip_anim - 5.0f * dt);

    // 4 to 10. Creatures think, move and attack; the dead and the far go.
    const float daylight = session::daylight(game_time);
    // Creatures move before the despawn check, so one killed this tick can be removed in the same
    // tick.
    tick_mobs(dt, daylight);
    despawn_mobs(daylight);

    // 11. The ambient voice timer runs even without creatures to speak.
    ambient_timer -= dt;
    // The next ambient voice comes after 4 to 10 s.
    if (ambient_timer <= 0) {
        ambient_timer = 4.0f + 6.0f * rng_f32();
        mob_voice();
    }

    // 12, 14.
    throw_cooldown = std::max(0.0f, throw_cooldown - dt);
    // Screen shake fades at 1.8 per second.
    shake = std::max(0.0f, shake - 1.8f * dt);

    // 13, 15. Projectiles fly and hit; burning creatures give off flames.
    tick_projectiles(dt);
    // Burning creatures give off flames after the projectiles move.
    burning_particles(dt);

    // 16, 17. Dropped items and experience orbs.
    tick_drops(dt);
    // Dropped items move before experience orbs.
    tick_orbs(dt);

    // 18. Particles.
    entities::update_particles(particles, world, dt);

    // 19. Status-effect particles.
    if (!player.spectator && !player.effect(EffectKind::Invisibility)) {
        // Each active effect has a chance of 3·dt per tick to release a particle tinted with its
        // colour. Invisible players and spectators show none.
        for (const Effect& e : player.effects) {
            if (!(rng_f32() < 3.0f * dt)) continue;
            Particle p;
            const float a = TAU * rng_f32();
            const float ry = rng_f32();
            p.pos = {player.pos.x + 0.5f * std::cos(a), player.pos.y + 0.1f + 0.9f * ry, player.pos.z + 0.5f * std::sin(a)};
            p.vel = {0.0f, 0.3f + 0.5f * rng_f32(), 0.0f};
            p.life = p.max_life = 0.9f;
            p.uv = PLAIN_UV;
            p.size = 0.09f;
            p.gravity = -0.2f;
            const auto c = effect_colour(e.kind);
            p.tint = {c[0], c[1], c[2], 220};
            particles.push_back(p);
        }
    }

    // 20. Dimension rules.
    skyreach_rules(dt);

    // 21, 22. Spawner cages, then natural spawning.
    tick_spawners(dt);
    // Spawner cages run before natural spawning.
    natural_spawning(dt);

    // 23. Advancement checks: the night survived, then the periodic scan.
    const float f = session::day_fraction(game_time);
    // Passing the middle of the day fraction clears the death mark. Wrapping from above 0.9 to
    // below 0.1 without a death that night unlocks the advancement, but not in creative.
    if (day_fraction < 0.5f && f >= 0.49999998f) died_tonight = false;
    if (day_fraction > 0.9f && f < 0.1f && !died_tonight && !player.creative) unlock("night_owl");
    day_fraction = f;
    scan_timer -= dt;
    if (scan_timer <= 0) {
        // The scan runs every half second, not every tick.
        scan_timer = 0.5f;
        advancement_scan();
    }
}

void Session::advancement_scan() {
    // Kind 0 pads the lists and matches nothing, since empty slots are never looked at.
    using Kinds = std::array<ItemKind, 3>;
    // Only the inventory slots and offhand count, not worn armour or the cursor stack.
    auto holds = [&](const Kinds& kinds) {
        auto has = [&](const Slot& s) { return s && std::find(kinds.begin(), kinds.end(), s->kind) != kinds.end(); };
        return std::any_of(inventory.slots.begin(), inventory.slots.end(), has) || has(inventory.offhand);
    };
    if (!player.creative) {
        struct Goal {
            std::string_view id;
            Kinds kinds;
        };
        // Holding any listed kind unlocks a goal. Zero entries only pad a row; creative players
        // earn none of these.
        const std::array<Goal, 11> goals{{
            {"timber", {5, 17, 19}},
            {"workbench", {9}},
            {"strike_earth", {items::WOODEN_PICKAXE}},
            {"stone_age", {items::STONE_PICKAXE}},
            {"fired_up", {25}},
            {"ironclad", {items::IRON_INGOT}},
            {"iron_will", {items::IRON_PICKAXE}},
            {"glittering", {items::DIAMOND}},
            {"diamond_edge", {items::DIAMOND_PICKAXE, items::DIAMOND_SWORD}},
            {"glass_act", {24}},
            {"lantern", {40}},
        }};
        for (const Goal& g : goals) {
            if (std::find(advancements.begin(), advancements.end(), g.id) == advancements.end() && holds(g.kinds))
                unlock(g.id);
        }
    }
    const Vec3 p = player.pos;
    // The deep advancement needs a height in (0, 16], so a body fallen below zero does not count.
    if (p.y > 0 && p.y <= 16) unlock("deep");
    // The summit counts only when standing or walking at 110 or higher, not while flying.
    if (p.y >= 110 && !player.flying) unlock("summit");
    // The distance from spawn is horizontal.
    if (std::hypot(p.x - spawn_point.x, p.z - spawn_point.z) > 1000) unlock("explorer");
    if (world.mined >= 500) unlock("excavator");
    if (!player.spectator) {
        const float h = player.sneaking && !player.flying ? 1.5f : 1.8f;
        // 64-bit bounds: far out, an end saturated at the largest cell would make a 32-bit loop endless.
        const std::int64_t x0 = floor_i32(p.x - 2.3f), x1 = floor_i32(p.x + 2.3f - 0.0001f);
        // Lava anywhere within 2.3 blocks sideways and from 2 below the feet to 2 above the head
        // counts as close. The scan stops at the first lava found.
        const std::int32_t y0 = floor_i32(p.y - 2.0f), y1 = floor_i32(p.y + h + 2.0f - 0.0001f);
        const std::int64_t z0 = floor_i32(p.z - 2.3f), z1 = floor_i32(p.z + 2.3f - 0.0001f);
        for (std::int32_t y = std::max(y0, 0); y <= std::min(y1, WORLD_HEIGHT - 1); ++y)
            for (std::int64_t z = z0; z <= z1; ++z)
                for (std::int64_t x = x0; x <= x1; ++x)
                    if (world.get(std::int32_t(x), y, std::int32_t(z)) == Block::Lava) {
                        unlock("hot_stuff");
                        return;
                    }
    }
}

}  // namespace qm
