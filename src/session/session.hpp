#pragma once
// The one world being played: its loaded dimension, the player and the small entities, the chat log,
// the queued sounds, timers and the random state; and the per-frame rules that act on them.
// Headless: nothing here draws or plays; sounds are queued for the shell.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "enchant.hpp"
#include "entities.hpp"
#include "hosted_client.hpp"
#include "items.hpp"
#include "mobs.hpp"
#include "netclient.hpp"
#include "player.hpp"
#include "save.hpp"
#include "settings.hpp"
#include "sfx.hpp"
#include "world.hpp"

namespace qm {

using Rgba = std::array<float, 4>;

namespace colours {
inline constexpr Rgba FAILURE{0.898f, 0.345f, 0.345f, 1.0f};
inline constexpr Rgba NOTICE{0.647f, 0.686f, 0.749f, 1.0f};
inline constexpr Rgba WELCOME{0.6f, 0.95f, 0.65f, 1.0f};
inline constexpr Rgba OLD_EDITION{1.0f, 0.85f, 0.4f, 1.0f};
inline constexpr Rgba GAME_MODE{0.65f, 0.8f, 1.0f, 1.0f};
inline constexpr Rgba GOLD{0.98f, 0.8f, 0.32f, 1.0f};  // dimension entries, the Sky Gate, challenges
inline constexpr Rgba ADVANCEMENT{0.55f, 0.95f, 0.6f, 1.0f};
}  // namespace colours

struct ChatLine {
    std::string text;
    Rgba colour{};
    double time = 0;  // wall clock when posted; the HUD fades lines by age
};

struct ContainerScreen {
    static constexpr std::int32_t None = -1;
    static constexpr std::int32_t Inventory = 0;
    static constexpr std::int32_t CraftingTable = 1;
    static constexpr std::int32_t Furnace = 2;
    static constexpr std::int32_t Chest = 3;
    static constexpr std::int32_t Creative = 4;
    static constexpr std::int32_t Enchanting = 5;
    static constexpr std::int32_t Anvil = 6;
    static constexpr std::int32_t ForgeBench = 7;

    std::int32_t kind = None;
    std::int32_t x = 0, y = 0, z = 0;  // the station or container; unused by inventory, crafting, creative

    bool open() const { return kind != None; }
};

struct Advancement {
    std::string_view id;
    std::string_view title;
    std::string_view description;
    ItemKind icon;
    bool challenge;
};

namespace advancements {
extern const std::array<Advancement, 38> TABLE;
std::optional<std::size_t> row_of(std::string_view id);
}  // namespace advancements

// One frame of the player's input, filled by the shell from the bindings, mouse, wheel and touch.
struct PlayerInput {
    std::optional<std::uint8_t> select;  // hotbar slot 0..8 chosen this frame
    bool forward = false;
    bool back = false;
    bool left = false;
    bool right = false;
    bool jump_pressed = false;
    bool jump_held = false;
    bool sprint = false;
    bool sneak = false;
    std::array<float, 2> look{0.0f, 0.0f};  // logical pixels, x right, y down
    std::int32_t scroll = 0;                // -1, 0 or +1
    bool attack_held = false;
    bool attack_pressed = false;
    bool use_held = false;  // also true in the frame it goes down
    bool use_pressed = false;
    bool pick_pressed = false;
    bool drop_pressed = false;
    bool drop_stack = false;
    bool swap_pressed = false;

    MoveInput keys() const {
        return {forward, back, left, right, jump_pressed, jump_held, sprint, sneak};
    }
};

namespace session {

inline constexpr std::size_t CHAT_LIMIT = 100;
inline constexpr std::uint64_t DEFAULT_SEED = 0x5EED1234;
inline constexpr float DAY_LENGTH = 1200.0f;

// Seconds since 1970 as a double; a clock before 1970 reads as 0.
double wall_clock();
// The session's first random state from the clock in milliseconds and the saved seed; never 0.
std::uint64_t seed_rng(std::uint64_t millis, std::uint64_t saved_seed);
// The foliage tint of the biome at a cell, which leaf and grass debris take on.
std::array<std::uint8_t, 4> biome_tint(const World& world, BlockPos cell);
// 0.22 at midnight to 1.0 at noon.
float daylight(double game_time);
// Fraction of the day, 0 <= f < 1.
float day_fraction(double game_time);
// The view direction of a yaw and pitch: yaw 0 faces -z and grows toward +x.
Vec3 view_direction(float yaw, float pitch);

}  // namespace session

struct Session {
    // World, record and player.
    World world;
    WorldData data;
    Player player;
    Inventory inventory;
    std::array<Slot, 9> craft_grid{};  // crafting grid and station inputs
    Slot cursor_stack;                 // the stack on the pointer in a container screen
    Vec3 spawn_point;

    // Entities.
    std::vector<Mob> mobs;
    std::uint32_t next_mob_id = 1;  // the id the next creature gets
    std::vector<DroppedItem> drops;
    std::vector<XpOrb> orbs;
    std::vector<Projectile> projectiles;
    std::vector<Particle> particles;

    // Chat, sounds and screens.
    std::vector<ChatLine> chat;  // oldest first, at most 100
    std::string chat_input;
    std::vector<std::string> chat_history;
    bool chat_open = false;
    std::vector<SoundEvent> sounds;  // drained by the shell once a frame
    ContainerScreen container;
    std::string creative_search;
    std::string anvil_name;
    bool search_focus = false;
    bool anvil_focus = false;
    bool recipe_book = false;
    std::uint8_t creative_tab = 0;
    float creative_scroll = 0;
    bool show_debug = false;
    bool hide_hud = false;
    std::uint8_t perspective = 0;

    // Advancements.
    std::vector<std::string> advancements;
    std::vector<std::pair<std::size_t, double>> toasts;  // (row, wall clock shown)

    // Looking, mining and using.
    std::optional<RayHit> target;
    std::optional<BlockPos> mining;
    float mine_progress = 0;
    float dig_timer = 0;
    float attack_cooldown = 0;  // melee pause, and the pause after a creative break
    float use_cooldown = 0;
    float swing = 0;
    float use_time = 0;  // seconds Use has been held on food
    ItemKind held_kind = 0;
    float equip_anim = 0;
    float throw_cooldown = 0;
    float shake = 0;
    std::optional<std::pair<float, MoveInput>> last_step;

    // Timers, counters, clocks and flags.
    float portal_time = 0;
    bool portal_armed = false;
    float spawn_timer = 3.0f;
    float ambient_timer = 5.0f;
    float scan_timer = 0;
    float glide_wear = 0;
    float glide_sound = 0;
    std::unordered_map<BlockPos, float, BlockPosHash> spawner_timers;
    std::uint32_t mobs_defeated = 0;
    std::uint32_t deaths = 0;
    std::uint64_t rng = 1;  // xorshift64 state, never 0
    double game_time = 0;
    float day_fraction = 0;
    double playtime = 0;
    std::uint64_t enchant_seed = 0;
    bool loading = true;
    double loading_since = 0;
    bool needs_snap = false;
    bool reload_terrain = false;
    bool dead = false;
    bool died_tonight = false;

    // Multiplayer link: a hosted world's client or a direct server's connection, never both.
    std::optional<HostedClient> hosted;
    std::optional<NetClient> net;

    // Builds the session of a saved world. `fresh` marks a world entered for the first time (welcome
    // line, and in creative or spectator the starter hotbar); `user_name` greets the player.
    static Session start(WorldData data, bool fresh, std::string_view user_name);

    // ---- Chat, sounds, randomness ----
    void message(std::string text, Rgba colour);
    void play(Sfx sfx, float volume, std::optional<Vec3> pos = std::nullopt,
              SoundMaterial material = SoundMaterial::Stone);
    std::uint64_t rng_next() { return entities::rng_next(rng); }
    float rng_f32() { return entities::rng_f32(rng); }

    // ---- Advancements ----
    void unlock(std::string_view id);

    // ---- Player control ----
    void update_player(float dt, const PlayerInput& input, const Settings& settings);
    void snap_player();
    void change_dimension(std::uint8_t dimension);
    // 0 survival, 1 creative, 2 spectator.
    void set_game_mode(std::uint8_t mode);
    void open_screen(ContainerScreen screen);
    // Hands the station slots and the carried stack back to the player, then closes the screen.
    void close_screen();

    // ---- Using and placing ----
    void use_item(float dt, bool use_held, bool use_pressed);
    void throw_pearl();
    void throw_wind_charge();
    // One point of wear on the held stack, which Sturdy may spare; true when it broke.
    bool wear_held_tool();

    // ---- Mining ----
    void mine(float dt);
    void break_block(BlockPos cell, bool by_player);
    // Effective seconds to mine the block with what is held, or none when it cannot be mined.
    std::optional<float> mining_time(Block block) const;

    // ---- Dropped items and experience ----
    void spawn_item(const Item& item, Vec3 pos, Vec3 vel, float pickup_delay);
    void spawn_xp(Vec3 pos, std::uint32_t amount);
    // Into the general slots; what does not fit is thrown in front of the player.
    void give(const Item& item);
    // Grants experience, with the orb sound and the level-up chime, line and advancement.
    void gain_xp(std::uint32_t points);
    // Experience for items taken from a furnace output; nothing in creative or spectator mode.
    void smelt_xp(ItemKind kind, std::uint32_t count);
    // Spends points on worn Renewal gear (two wear per point); returns the points left.
    std::uint32_t renewal_repair(std::uint32_t points);
    // Alive and not a spectator: may attract and collect items and orbs.
    bool can_collect() const;

    // ---- Chat commands ----
    // A submitted chat line beginning with "/".
    void run_command(std::string_view line);
    // "/effect" with all the words of the line, the command word first.
    void effect_command(const std::vector<std::string>& words);

    // ---- Enchanting table, anvil and Forge Bench (inputs in craft_grid[0] and [1]) ----
    // Marks an anvil result that is to be named with the rename text.
    static constexpr std::uint32_t RENAME_MARKER = 0xFFFFFFFF;
    std::uint32_t table_power(BlockPos table) const;
    void take_offer(BlockPos table, std::size_t offer);
    std::optional<enchant::AnvilResult> anvil_result() const;
    static std::optional<std::string_view> anvil_blocked(std::uint32_t xp_total, bool creative, std::uint32_t cost);
    void take_anvil(BlockPos anvil);
    void take_forge();
    // Lowers the level by n and keeps the filled fraction of the bar.
    void spend_levels(std::uint32_t n);

    // ---- Hosted worlds ----
    // The player's state as a hosted server stores it, compact JSON.
    std::string hosted_state() const;
    // The played frame's exchange with the hosted server; the text when the server closed the link.
    std::optional<std::string> hosted_exchange(float dt);
    // Moves the world's local block changes into the hosted client's outgoing edits.
    void queue_hosted_edits();
    // A hit another player dealt through the hosted server.
    void hosted_hit(const std::string& from, float damage, float knockback_x, float knockback_z);
    // A hosted world just started from a join reply: the server's edits, the change log, the
    // owner's commands, the client and the joined line.
    void join_hosted(const hosted::JoinInfo& join, std::string token);
    // The played frame's exchange with a direct server (`now`: the shell clock); the text when the
    // connection ended.
    std::optional<std::string> net_exchange(float dt, double now);
    // A welcomed direct world: the welcome's edits, the change log, the connection and the line.
    void join_direct(const ServerMsg::Welcome& welcome, NetClient client);

    // ---- World tick ----
    void tick_world(float dt);

    // ---- Skyreach ----
    // The Storm Pylons standing in the arena's four loaded columns, as block centres.
    std::vector<Vec3> standing_pylons() const;
    // For the removal of the dead Tempest Warden, after its experience: the world marks it defeated,
    // the Sky Gate home opens at the centre, and the result is its loot (Storm Cores, Stormwings).
    std::vector<Item> warden_falls(const Mob& warden);

    // ---- Creatures ----
    // Adds a creature with a fresh id.
    Mob& add_mob(Mob mob);
    // The player's melee hit on the creature at that index of `mobs`.
    void attack_mob(std::size_t index);
    // The living creature whose box the crosshair ray enters first, nearer than `block_distance`,
    // with the distance at which the ray enters it.
    std::optional<std::pair<std::size_t, float>> pick_mob(float block_distance) const;
    // The other player of a hosted world whose box the crosshair ray enters first, nearer than `limit`.
    std::optional<std::size_t> pick_player(float limit) const;
    // The player's hit on another player of a hosted world, sent with the next sync.
    void attack_player(std::size_t index);
    // Loot of a removed creature: each item at its position + (0, 0.5, 0), thrown up a little.
    void drop_mob_items(const Mob& mob, const std::vector<Item>& items);

    Vec3 eye() const { return {player.pos.x, player.pos.y + player.eye_height, player.pos.z}; }
    Vec3 view() const { return session::view_direction(player.yaw, player.pitch); }
    std::uint8_t dimension() const { return world.gen.dimension; }

private:
    // Creature steps of the world tick: the pass with its hits, teleports and shots, the removal of
    // the dead, despawning, the ambient voice, spawner cages and natural spawning.
    void tick_mobs(float dt, float daylight);
    void despawn_mobs(float daylight);
    void mob_voice();
    void tick_spawners(float dt);
    void natural_spawning(float dt);
    bool spawn_overworld(float daylight);
    void spawn_underglow();
    void spawn_skyreach();
    std::vector<Item> mob_loot(Mob& mob);
    explicit Session(World w) : world(std::move(w)) {}

    void wear_armor();
    void portals(float dt);
    void generate_around(Vec3 centre, std::int32_t radius);
    BlockPos glow_portal_arrival(Vec3 target);
    void movement_sounds(const MoveEvents& events, float dt);
    void die();
    void pick_block();
    void drop_held(bool whole_stack);
    void throw_forward(const Item& item);
    void advancement_scan();
    bool consume_one();
    bool eat(float dt, bool use_held);
    void place(bool use_pressed);
    void light_portal(BlockPos start);
    void set_gale_eye(BlockPos cell);
    void open_vault(BlockPos cell);
    void tick_drops(float dt);
    void tick_projectiles(float dt);
    void pearl_landing(Vec3 landing, Vec3 vel);
    // `struck` is the creature the projectile ended on, if any.
    void wind_burst(Vec3 b, Mob* struck, bool on_player, bool owned);
    void pearl_particles(Vec3 at);
    void wind_ring(Vec3 at);
    void burning_particles(float dt);
    void skyreach_rules(float dt);
    bool warden_may_awaken() const;
    void tick_orbs(float dt);
};

}  // namespace qm
