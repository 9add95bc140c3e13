// Preset scenes for automated runs: each name puts the game or the running world into a known
// state, so that a screenshot or a smoke test needs nobody at the controls.

#include <cmath>
#include <limits>

#include "enchant.hpp"
#include "env.hpp"
#include "game.hpp"
#include "structures.hpp"

namespace qm {
namespace {

// Single-precision pi, used for the yaw turned to face back toward the player and for the coast
// scene's circle angles.
constexpr float PI = 3.14159265358979f;

// A stack of count items of one kind with every other field at Item's defaults.
Item stack(ItemKind kind, std::uint32_t count = 1) {
    Item it;
    it.kind = kind;
    it.count = count;
    return it;
}

// Enchantments are applied in list order to one item.
Item enchanted(ItemKind kind, std::initializer_list<std::pair<Enchant, int>> list) {
    Item it = stack(kind);
    for (const auto& [e, level] : list) enchant::apply(it, e, level);
    return it;
}

// The point d blocks ahead along the yaw, at the player's height.
Vec3 ahead(const Player& p, float d) { return {p.pos.x + d * std::sin(p.yaw), p.pos.y, p.pos.z - d * std::cos(p.yaw)}; }

// The block cell d ahead along the yaw, at the feet's cell raised by half a block. Yaw 0 faces -z:
// from (0.2, 64, 0.2) with d = 3, for example, this gives (0, 64, -3).
BlockPos spot_ahead(const Player& p, float d) {
    return {floor_i32(p.pos.x + d * std::sin(p.yaw)), floor_i32(p.pos.y + 0.5f), floor_i32(p.pos.z - d * std::cos(p.yaw))};
}

// Yaw and pitch from the eye (feet + 1.6) towards a target.
void look_at(Player& p, Vec3 target) {
    // The yaw uses the same convention as ahead, so a target straight along -z gives yaw 0. Pitch
    // is positive when the target is above the eye.
    const float dx = target.x - p.pos.x, dy = target.y - (p.pos.y + 1.6f), dz = target.z - p.pos.z;
    p.yaw = std::atan2(dx, -dz);
    p.pitch = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
}

// Kit items go into the first slots that add_to_slots chooses, in the order listed.
void add_starter_kit(Inventory& inv) {
    static constexpr std::pair<ItemKind, std::uint32_t> KIT[] = {
        {items::of_block(Block::OakLog), 12}, {items::of_block(Block::OakPlanks), 40}, {items::STICK, 16},
        {items::of_block(Block::Cobblestone), 64}, {items::IRON_PICKAXE, 1},   {items::DIAMOND_SWORD, 1},
        {items::COAL, 9},                  {items::STEAK, 5},           {items::of_block(Block::Torch), 20},
        {items::of_block(Block::Glass), 30},
    };
    for (const auto& [kind, count] : KIT) {
        items::add_to_slots(inv.slots, stack(kind, count));
    }
    // Only the first iron pickaxe found is given damage 120, so the kit shows a worn tool.
    for (Slot& s : inv.slots) {
        if (s && s->kind == items::IRON_PICKAXE) {
            s->damage = 120;
            break;
        }
    }
}

// The sample account and saved servers of the multiplayer scenes; the caller locks the settings
// so that they never reach the settings file.
void fill_sample_account(Settings& s, bool with_servers) {
    // Fixed sample values and a fixed token; with_servers adds two sample saved servers.
    s.account = account::AccountInfo{"Brackenfold", "brackenfold@example.com", true};
    s.account_token = "demos";
    if (with_servers) {
        s.servers = {{"Castle Builders", "castle.play.quillmere.net"}, {"Quillmere Server", "192.168.1.20:25600"}};
    }
}

}  // namespace

void Game::debug_screen(std::string_view name) {
    // Each option scene opens the options overlay on its own tab. The from-pause flag is true only
    // inside a world, so leaving returns to pause there.
    static constexpr std::pair<std::string_view, std::uint8_t> OPTION_TABS[] = {
        {"options", 0}, {"controls", 1}, {"video", 2}, {"audio", 3}, {"accessibility", 4}};
    for (const auto& [scene, tab] : OPTION_TABS) {
        if (name == scene) {
            overlay = Overlay{Overlay::Kind::Options, session.has_value(), tab};
            return;
        }
    }
    if (name == "home") {
        screen = Screen::Title;
    } else if (name == "worlds") {
        // Sample worlds are saved only when none exist, so repeated runs do not add copies.
        if (save::list_worlds().empty()) {
            (void)save::save_world(WorldData::make_new("Highland Outpost", "survival", 1234));
            (void)save::save_world(WorldData::make_new("One Life Only", "hardcore", 9876));
            (void)save::save_world(WorldData::make_new("Builder's Paradise", "creative", 4242));
        }
        worlds = save::list_worlds();
        screen = Screen::Worlds;
    } else if (name == "newworld") {
        new_world_name = "My Survival World";
        screen = Screen::CreateWorld;
    } else if (name == "skins") {
        overlay = Overlay{Overlay::Kind::Skins, false, 0};
    } else if (name == "pause") {
        overlay = Overlay{Overlay::Kind::Pause, false, 0};
    } else if (name == "advancements") {
        if (session) {
            // These advancements are unlocked only when a world is running; without one, the
            // overlay opens with none unlocked.
            for (const char* id : {"timber", "workbench", "strike_earth", "torchbearer", "glittering"}) session->unlock(id);
        }
        overlay = Overlay{Overlay::Kind::Advancements, false, 0};
    } else if (name == "gmswitch") {
        // The highlighted card is the third one.
        gm_switch = 2;
    } else if (name == "touch") {
        settings.touch_mode = 1;
        // The same lock as the account scenes keeps this touch mode out of the settings file.
        settings_locked = true;
    } else if (name == "login" || name == "signup") {
        screen = Screen::Multiplayer;
        mp_page = name == "login" ? MpPage::LogIn : MpPage::CreateAccount;
        reset_mp_form(true);
    } else if (name == "account") {
        fill_sample_account(settings, false);
        settings_locked = true;
        screen = Screen::Multiplayer;
        mp_page = MpPage::Account;
        reset_mp_form(false);
    } else if (name == "servers") {
        fill_sample_account(settings, true);
        settings_locked = true;
        screen = Screen::Multiplayer;
        mp_page = MpPage::ServerList;
        reset_mp_form(false);
        // The first of the two sample servers is selected.
        selected_server = 0;
    } else if (name == "addserver") {
        fill_sample_account(settings, true);
        settings_locked = true;
        server_fields[0] = "Quillmere Server";
        screen = Screen::Multiplayer;
        debug_mp_page();
    } else if (name == "host") {
        fill_sample_account(settings, true);
        settings_locked = true;
        open_host_server();
        server_fields[2] = "castle";
    } else if (name == "join") {
        // The environment variable can point the scene at any server; without it the join goes to
        // localhost.
        direct_address = env::text("QUILLMERE_JOIN").value_or("localhost");
        join_server();
    } else if (session) {
        world_scene(name);
    }
}

// A name matching no branch changes nothing.
void Game::world_scene(std::string_view name) {
    Session& s = *session;
    Player& p = s.player;
    Inventory& inv = s.inventory;
    World& world = s.world;

    if (name == "xp") {
        // Five orbs, worth 1 to 70, sit 1.3 above the feet, 3.5 blocks ahead. They are spread 0.9
        // apart from -1.8 to +1.8 along the line across the view, since (cos yaw, sin yaw) is at
        // right angles to ahead's direction.
        p.xp = 133;
        const Vec3 c = ahead(p, 3.5f);
        const std::uint32_t values[5] = {1, 4, 10, 30, 70};
        for (int i = 0; i < 5; ++i) {
            const float d = -1.8f + 0.9f * float(i);
            XpOrb o;
            o.value = values[i];
            o.pos = {c.x + d * std::cos(p.yaw), p.pos.y + 1.3f, c.z + d * std::sin(p.yaw)};
            o.age = -100;
            s.orbs.push_back(o);
        }
    } else if (name == "night") {
        s.game_time = 2040;
        inv.add(items::of_block(Block::Torch), 16);
    } else if (name == "sunset") {
        s.game_time = 1764;
    } else if (name == "toast") {
        s.unlock("timber");
    } else if (name == "death") {
        // Only health is set here; the play frame shows the death overlay once the session reports
        // the player dead.
        p.health = 0;
    } else if (name == "block") {
        inv.slots[0] = stack(items::of_block(Block::Bricks), 64);
        inv.offhand = stack(items::APPLE, 3);
    } else if (name == "offhand") {
        inv.slots[0] = stack(items::IRON_PICKAXE);
        inv.offhand = stack(items::of_block(Block::Torch), 32);
    } else if (name == "effects") {
        p.add_effect(EffectKind::Speed, 1, 90);
        p.add_effect(EffectKind::NightVision, 0, std::numeric_limits<float>::infinity());
        p.add_effect(EffectKind::Regeneration, 0, 8);
        inv.slots[0] = stack(items::DIAMOND_SWORD);
    } else if (name == "enchanted") {
        inv.slots[0] = enchanted(items::DIAMOND_SWORD, {{Enchant::KeenEdge, 4}, {Enchant::Emberstrike, 2}, {Enchant::Sturdy, 3}});
        inv.slots[1] = enchanted(items::DIAMOND_PICKAXE, {{Enchant::Swiftwork, 5}, {Enchant::Prospector, 3}});
        inv.slots[2] = stack(items::IRON_SWORD);
    } else if (name == "armor") {
        // The armor entries go helm, breastplate, greaves, boots, in that order.
        inv.armor = {stack(items::IRON_HELM), stack(items::DIAMOND_BREASTPLATE), stack(items::GOLD_GREAVES),
                     stack(items::LEATHER_BOOTS)};
        static constexpr ItemKind SPARE[9] = {items::LEATHER_HOOD,    items::LEATHER_VEST,     items::LEATHER_TROUSERS,
                                              items::GOLD_HELM,       items::IRON_BREASTPLATE, items::IRON_GREAVES,
                                              items::DIAMOND_HELM,    items::DIAMOND_BOOTS,    items::GOLD_BOOTS};
        for (int i = 0; i < 9; ++i) inv.slots[std::size_t(i)] = stack(SPARE[i]);
        Vec3 at = ahead(p, 3.5f);
        // With no surface found, the mob keeps the player's height.
        if (const auto top = world.surface_y(floor_i32(at.x), floor_i32(at.z))) at.y = float(*top + 1);
        Mob& zombie = s.add_mob(Mob::make(MobKind::Zombie, at, p.yaw + PI));
        zombie.health = 20;
        zombie.armor = {std::uint8_t(2), std::uint8_t(2), std::uint8_t(1), std::uint8_t(0)};
    } else if (name == "wings" || name == "glide") {
        Item wings = stack(items::STORMWINGS);
        wings.damage = 120;
        inv.armor[1] = wings;
        if (name == "glide") {
            p.pos.y += 30;
            p.pitch = -0.2f;
            p.gliding = true;
            // Thirty blocks up, the player moves at speed 22 along the view pitched 0.2 down:
            // about 21.6 forward and 4.4 down.
            p.vel = {22 * std::cos(0.2f) * std::sin(p.yaw), -22 * std::sin(0.2f), -22 * std::cos(0.2f) * std::cos(p.yaw)};
        }
    } else if (name == "gale") {
        p.creative = true;
        Vec3 at = ahead(p, 4);
        at.y += 1;
        // The mob spawns four blocks ahead and one up, facing back at the player.
        s.add_mob(Mob::make(MobKind::Gale, at, p.yaw + PI)).health = 20;
        inv.slots[0] = stack(items::VAULT_KEY);
        inv.slots[1] = stack(items::MACE);
        inv.slots[2] = stack(items::STORM_CORE);
    } else if (name == "wind") {
        static constexpr ItemKind KINDS[5] = {items::WIND_CHARGE, items::GALE_ROD, items::LUMEN_SHARD, items::BOOK,
                                              items::ENCHANTED_BOOK};
        for (int i = 0; i < 5; ++i) inv.slots[std::size_t(i)] = stack(KINDS[i], 8);
        const Vec3 dir = s.view();
        Projectile charge;
        charge.kind = 0;
        // The charge appears 2.5 blocks along the view from the eye.
        charge.pos = {p.pos.x + 2.5f * dir.x, p.pos.y + p.eye_height + 2.5f * dir.y, p.pos.z + 2.5f * dir.z};
        charge.age = -100;
        s.projectiles.push_back(charge);
    } else if (name == "drifter") {
        p.creative = true;
        Vec3 at = ahead(p, 5);
        if (const auto top = world.surface_y(floor_i32(at.x), floor_i32(at.z))) at.y = float(*top + 1);
        s.add_mob(Mob::make(MobKind::Drifter, at, p.yaw + PI)).health = 26;
        inv.slots[0] = stack(items::DRIFT_PEARL, 3);
        inv.slots[1] = stack(items::GALE_EYE, 8);
    } else if (name == "warden") {
        s.change_dimension(2);
        p.pos = {0.5f, 71, 13.5f};
        p.yaw = 0;
        p.pitch = 0.12f;
        p.creative = true;
        s.add_mob(Mob::make(MobKind::TempestWarden, {0.5f, 71, 4.5f}, PI)).health = 132;
        s.add_mob(Mob::make(MobKind::Stormling, {4.5f, 76, 6.5f}, 1.0f)).health = 12;
        // Moving to fixed spots in another dimension needs fresh terrain, so the next play frame
        // clears it and shows loading.
        s.reload_terrain = true;
    } else if (name == "skygate") {
        // The centre is 4 blocks ahead at the feet's level. A 5×5 floor is laid one below with
        // three layers of air cleared above it.
        const BlockPos c{floor_i32(p.pos.x + 4 * std::sin(p.yaw)), floor_i32(p.pos.y), floor_i32(p.pos.z - 4 * std::cos(p.yaw))};
        for (int dz = -2; dz <= 2; ++dz) {
            for (int dx = -2; dx <= 2; ++dx) {
                world.set({c.x + dx, c.y - 1, c.z + dz}, Block::Cloudstone);
                for (int dy = 0; dy < 3; ++dy) world.set({c.x + dx, c.y + dy, c.z + dz}, Block::Air);
            }
        }
        // The eight cells around the centre in that floor become frame blocks; the one at (+1, +1)
        // is left unfilled and the centre stays floor.
        for (int dz = -1; dz <= 1; ++dz) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dz == 0) continue;
                world.set({c.x + dx, c.y - 1, c.z + dz}, dx == 1 && dz == 1 ? Block::SkyGateFrame : Block::SkyGateFrameFilled);
            }
        }
        inv.slots[0] = stack(items::GALE_EYE);
        p.pitch = -0.75f;
    } else if (name == "skyreach") {
        s.change_dimension(2);
        p.pos = {0.5f, 70, 6.5f};
        p.yaw = 0.8f;
        p.pitch = -0.1f;
        s.reload_terrain = true;
    } else if (name == "underglow") {
        s.change_dimension(1);
        p.pos = {0.5f, 60, 0.5f};
        if (world.gen.underglow) {
            // The scene tries up to 64 points along the line (5t, 3t) and stands on the first
            // floor found. If none is found, or there is no underglow generator, the player stays
            // at (0.5, 60, 0.5).
            for (int t = 0; t < 64; ++t) {
                if (const auto h = world.gen.underglow->find_floor(5 * t, 3 * t)) {
                    p.pos = {5.0f * float(t) + 0.5f, float(*h), 3.0f * float(t) + 0.5f};
                    break;
                }
            }
        }
        p.pitch = 0.05f;
        s.reload_terrain = true;
    } else if (name == "spectator") {
        s.set_game_mode(2);
    } else if (name == "coast") {
        coast_scene();
    } else if (name == "dungeon" || name == "tower" || name == "shrine" || name == "vault") {
        // Each name maps to its structure kind; "vault" gives GaleVault.
        structure_scene(name == "dungeon" ? StructureKind::Dungeon
                        : name == "tower" ? StructureKind::Tower
                        : name == "shrine" ? StructureKind::Shrine
                                           : StructureKind::GaleVault);
    } else if (name == "forge") {
        const BlockPos at = spot_ahead(p, 3);
        world.set(at, Block::ForgeBench);
        s.craft_grid[0] = enchanted(items::DIAMOND_SWORD, {{Enchant::KeenEdge, 3}});
        s.craft_grid[1] = stack(items::SUNFORGE_INGOT, 2);
        // The screen is tied to the block just placed, with the grid already filled.
        s.open_screen({ContainerScreen::ForgeBench, at.x, at.y, at.z});
    } else if (name == "anvil") {
        p.xp = 1038;
        const BlockPos at = spot_ahead(p, 3);
        world.set(at, Block::Anvil);
        Item sword = enchanted(items::IRON_SWORD, {{Enchant::KeenEdge, 2}});
        sword.damage = 120;
        s.craft_grid[0] = sword;
        s.craft_grid[1] = enchanted(items::ENCHANTED_BOOK, {{Enchant::KeenEdge, 2}, {Enchant::Sturdy, 2}});
        s.anvil_name = "Dawnbreaker";
        s.open_screen({ContainerScreen::Anvil, at.x, at.y, at.z});
    } else if (name == "enchanting") {
        p.xp = 1038;
        const BlockPos t = spot_ahead(p, 3);
        world.set(t, Block::EnchantingTable);
        // Eight bookshelves at the table's level, at dx of ±2 and dz from 0 to 2, with one more at
        // (1, 2).
        static constexpr int SHELVES[8][2] = {{-2, 0}, {2, 0}, {0, 2}, {-2, 1}, {2, 1}, {-2, 2}, {2, 2}, {1, 2}};
        for (const auto& [dx, dz] : SHELVES) world.set({t.x + dx, t.y, t.z + dz}, Block::Bookshelf);
        s.craft_grid[0] = stack(items::DIAMOND_SWORD);
        s.craft_grid[1] = stack(items::LUMEN_SHARD, 12);
        s.open_screen({ContainerScreen::Enchanting, t.x, t.y, t.z});
    } else if (name == "chat") {
        s.message("<" + settings::player_name(settings.username) + "> hi everyone, welcome to Quillmere 3!", {1, 1, 1, 1});
        s.message("Type /help for a list of commands.", {0.65f, 0.8f, 1.0f, 1.0f});
        s.chat_open = true;
        s.chat_input = "/time set night";
    } else if (name == "debug") {
        s.show_debug = true;
    } else if (name == "back" || name == "front") {
        s.perspective = name == "back" ? 1 : 2;
    } else if (name == "inventory" || name == "chest" || name == "furnace" || name == "crafting" || name == "creative") {
        add_starter_kit(inv);
        // The chest and furnace are stored under this position only; no block is placed there.
        // insert_or_assign replaces anything already stored there, and the screen is opened on the
        // same position.
        const BlockPos box{0, 200, 0};
        if (name == "inventory") {
            s.open_screen({ContainerScreen::Inventory, 0, 0, 0});
        } else if (name == "chest") {
            Container c = Container::new_chest();
            auto& slots = c.chest()->slots;
            slots[0] = stack(items::DIAMOND, 7);
            slots[4] = stack(items::GOLDEN_APPLE);
            slots[10] = stack(items::of_block(Block::Bricks), 48);
            slots[20] = stack(items::IRON_INGOT, 21);
            world.containers.insert_or_assign(box, c);
            s.open_screen({ContainerScreen::Chest, box.x, box.y, box.z});
        } else if (name == "furnace") {
            Container::Furnace f;
            f.input = stack(items::of_block(Block::IronOre), 6);
            f.fuel = stack(items::COAL, 3);
            f.output = stack(items::IRON_INGOT, 2);
            f.burn_left = 25;
            f.burn_max = 40;
            f.cook = 3;
            world.containers.insert_or_assign(box, Container{f});
            s.open_screen({ContainerScreen::Furnace, box.x, box.y, box.z});
        } else if (name == "crafting") {
            // Planks go in cells 0 to 2 and sticks in cells 4 and 7.
            for (int i : {0, 1, 2}) s.craft_grid[std::size_t(i)] = stack(items::of_block(Block::OakPlanks));
            s.craft_grid[4] = stack(items::STICK);
            s.craft_grid[7] = stack(items::STICK);
            s.open_screen({ContainerScreen::CraftingTable, 0, 0, 0});
        } else {
            p.creative = true;
            s.open_screen({ContainerScreen::Creative, 0, 0, 0});
        }
    }
}

// A shore view: the first water at sea level on widening rings, seen from dry land behind it.
void Game::coast_scene() {
    Session& s = *session;
    Player& p = s.player;
    const World& world = s.world;
    // The casts cut toward zero rather than flooring, so negative positions round up.
    const auto px = static_cast<std::int32_t>(p.pos.x), pz = static_cast<std::int32_t>(p.pos.z);
    // Rings run from 8 to 156 blocks in steps of 4, with 64 directions each; the first column with
    // water at y 47 wins.
    for (int r = 8; r <= 156; r += 4) {
        for (int i = 0; i < 64; ++i) {
            const float a = float(i) / 64.0f * 2.0f * PI;
            const std::int32_t wx = px + static_cast<std::int32_t>(std::cos(a) * float(r));
            const std::int32_t wz = pz + static_cast<std::int32_t>(std::sin(a) * float(r));
            if (world.get(wx, 47, wz) != Block::Water) continue;
            const float dx = float(px - wx), dz = float(pz - wz);
            const float len = std::sqrt(dx * dx + dz * dz);
            if (len < 1e-6f) return;
            // The search walks from the water past the player, 40 to 85 blocks out, for a dry
            // surface above 47. With the player at (0, 0) and water at (8, 0), d = 40 gives cx =
            // floor(8.5 - 40) = -32.
            for (int d = 40; d <= 85; d += 5) {
                const std::int32_t cx = floor_i32(float(wx) + 0.5f + dx / len * float(d));
                const std::int32_t cz = floor_i32(float(wz) + 0.5f + dz / len * float(d));
                const auto top = world.surface_y(cx, cz);
                if (!top || *top <= 47 || world.get(cx, *top, cz) == Block::Water) continue;
                p.pos = {float(cx) + 0.5f, float(*top) + 1, float(cz) + 0.5f};
                // The player faces the water at eye level, then the pitch is tipped slightly down.
                look_at(p, {float(wx) + 0.5f, p.pos.y + 1.6f, float(wz) + 0.5f});
                p.pitch = -0.08f;
                return;
            }
            // The first water found ends the search even when no dry column is found, and the
            // player then stays put.
            return;
        }
    }
}

void Game::structure_scene(StructureKind kind) {
    Session& s = *session;
    Player& p = s.player;
    std::optional<Placement> best;
    float best_d = 0;
    // Regions -12 to 11 on both axes, 576 in all, are searched. The nearest placement by
    // horizontal distance wins, and on a tie the first one found is kept.
    for (std::int32_t rz = -12; rz <= 11; ++rz) {
        for (std::int32_t rx = -12; rx <= 11; ++rx) {
            const auto found = s.world.gen.placement(kind, rx, rz);
            if (!found) continue;
            const float d = std::hypot(float(found->x) - p.pos.x, float(found->z) - p.pos.z);
            if (!best || d < best_d) best = found, best_d = d;
        }
    }
    // If no placement is found, the player is not moved.
    if (!best) return;
    const float bx = float(best->x), by = float(best->y), bz = float(best->z);
    const bool low = kind == StructureKind::Dungeon || kind == StructureKind::GaleVault;
    // Dungeons and vaults are viewed from just outside their corner at floor level. The others are
    // viewed from 6.5 back and 13 up, looking at a point 4 above the centre.
    p.pos = low ? Vec3{bx - 1, by, bz - 1} : Vec3{bx - 6.5f, by + 13, bz - 6.5f};
    look_at(p, low ? Vec3{bx + 2.5f, by + 0.5f, bz + 2.5f} : Vec3{bx + 0.5f, by + 4, bz + 0.5f});
    p.vel = {};
    // Flying keeps the raised view from falling, and loading makes the play frame stream the new
    // spot before the world moves.
    p.flying = true;
    s.loading = true;
    s.loading_since = session::wall_clock();
}

}  // namespace qm
