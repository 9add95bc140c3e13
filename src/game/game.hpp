#pragma once
// The one application record: it owns every long-lived part of the program and runs the
// frame's update and draw. The parts do their own work; Game wires them together.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "atlas.hpp"
#include "audio.hpp"
#include "account.hpp"
#include "online.hpp"
#include "servers_ui.hpp"
#include "session.hpp"
#include "touch_play.hpp"
#include "mesher.hpp"
#include "music.hpp"
#include "draw2d.hpp"
#include "shell.hpp"
#include "render.hpp"
#include "save.hpp"
#include "settings.hpp"
#include "models.hpp"
#include "skins.hpp"
#include "stream.hpp"
#include "structures.hpp"
#include "ui.hpp"
#include "vertex.hpp"
#include "world.hpp"

namespace qm {

enum class Screen : std::uint8_t { Title = 0, Worlds = 1, CreateWorld = 2, Multiplayer = 3, Playing = 4 };

struct Overlay {
    enum class Kind : std::uint8_t { Options = 0, Pause = 2, Skins = 4, Death = 5, Advancements = 6 };
    Kind kind = Kind::Pause;
    bool from_pause = false;
    std::uint8_t tab = 0;  // the options tab
};

// The result of a session save: only a real write earns "Game saved".
enum class SaveOutcome : std::uint8_t { Saved, Skipped, Failed };

// The fixed daylight the player model previews are lit by.
Atmosphere preview_atmosphere(const Settings& settings);
// The armour material of each worn slot: leather, gold, iron, diamond by the piece, Sunforge 4.
ArmorSlots worn_armor(const Inventory& inventory);

struct Game {
    // Builds every long-lived part on the title page. A shader program that does not build stops
    // the process with its message.
    static std::unique_ptr<Game> create(plat::Shell& shell, plat::Draw2D& draw);
    ~Game();

    void show_toast(std::string text, double seconds = 3.2);
    void update();
    void draw();
    void save_settings();

    // Player skins: a custom skin file's texture (read once, then cached) and the frame's textures.
    std::optional<plat::Texture> custom_skin(const std::string& path);
    PlayerLook player_look();

    // Worlds.
    void start_world(WorldData data, bool fresh);
    SaveOutcome save_session();
    void quit_to_title(bool save);
    void respawn();
    void tell_hosted_server_we_leave();
    void stream_test_world();
    // The quit sequence: a container screen closed, the world and the settings saved.
    void shut_down();

    // The in-game frame.
    void update_playing(float dt);
    void update_chat_line();
    void draw_playing();
    void draw_hud();
    void draw_container_screen();
    // The inventory screen's turning player model in its preview box (logical pixels).
    void draw_inventory_model(const ui::Rect& box);
    void draw_loading_screen();
    void draw_own_body(const Cam& cam, const Atmosphere& atm, bool fog, const PlayerLook& look, double t);
    void draw_other_players(const Cam& cam, const Atmosphere& atm, bool fog, const PlayerLook& look);
    void add_bare_arm(const Cam& cam, glm::vec3 right, glm::vec3 up, glm::vec3 bob, Light light, bool legacy);
    void add_dropped_item(const DroppedItem& d, const Cam& cam, glm::vec3 right, glm::vec3 up, double t);
    void draw_screen_effects(Block eye_block);
    void draw_advancement_toasts();

    // Preset scenes of automated runs.
    void debug_screen(std::string_view name);
    void world_scene(std::string_view name);
    void coast_scene();
    void structure_scene(StructureKind kind);

    // Page and overlay state.
    Screen screen = Screen::Title;
    std::optional<Overlay> overlay;
    std::optional<Action> capture;
    bool quit = false;
    std::optional<std::string> toast;
    double toast_until = 0;

    // Clocks, counters and per-frame input.
    float ui_clock = 0;
    float frame_ms = 16.0f;
    float autosave_in = 60.0f;
    StreamStats stream_stats;
    bool cursor_grabbed = false;
    std::optional<std::pair<float, float>> look_last;
    bool f3_used = false;
    double chat_opened_at = 0;
    std::optional<std::uint8_t> gm_switch;
    double gm_switch_at = 0;
    Ui ui;
    ui::FrameKeys keys;  // this frame's typed characters, Enter and Backspace

    // ---- Touch controls in play (touch_play.cpp) ----
    // The fingers followed between frames; reset in every played frame that does not read touches.
    TouchTrackers touch_trackers;
    TouchFlags read_touch_controls();
    // ---- end of touch controls ----

    // Owned parts.
    Settings settings;
    bool settings_locked = false;  // preset scenes changed them: never written
    bool touch_env = false;        // "QUILLMERE_TOUCH" was set at start-up
    InputState frame_input;        // this frame's keys and buttons, for the bindings
    Atlas atlas;
    plat::Texture atlas_texture;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<stream::Streamer> streamer;  // its workers and the main thread's mesher
    std::array<plat::Texture, skins::PRESETS.size()> skin_textures{};  // preset order
    // Custom skin textures by file path; none records a file that could not be used.
    std::unordered_map<std::string, std::optional<plat::Texture>> skin_cache;
    DynBatch batch;
    std::shared_ptr<plat::Mixer> mixer;
    std::optional<Audio> audio;
    std::optional<Music> music;
    std::optional<Session> session;
    std::optional<World> title_world;
    Vec3 title_center;
    std::vector<WorldSummary> worlds;

    // ---- Menu pages and overlays (menus*.cpp) ----
    void draw_title();
    void draw_worlds();
    void draw_create_world();
    void open_create_world();
    void create_world();
    void draw_delete_dialog();
    void draw_rename_dialog();
    void open_saves_folder();
    void export_world(const std::string& id);
    void import_worlds();
    void rename_world(const std::string& id, const std::string& name);
    void draw_overlay();
    void draw_options(std::uint8_t tab, bool from_pause);
    void draw_options_controls(float x0, float top, float width, float height);
    void draw_pause();
    void draw_death();
    void draw_advancements(bool from_pause);
    void draw_skins(bool from_pause);
    void import_skin();
    std::string equipped_skin_name() const;
    std::size_t preset_page() const;  // the skins page of the equipped preset
    // The turning player model in a screen rectangle (logical pixels), over the 2-D drawn so far.
    void draw_model_preview(const ui::Rect& r, const plat::Texture& texture, bool legacy, float yaw);

    // Menu state: the Create World form, the world list's dialogs, scroll offsets, the skins page.
    std::string new_world_name;
    std::string new_world_seed;
    bool new_world_name_focus = false;
    bool new_world_seed_focus = false;
    std::uint8_t new_world_mode = 0;  // 0 Survival, 1 Hardcore, 2 Creative
    bool new_world_commands = true;
    std::optional<std::pair<std::string, std::string>> delete_dialog;  // (world id, world name)
    std::optional<std::pair<std::string, std::string>> rename_dialog;  // (world id, name being edited)
    bool rename_focus = false;
    float list_scroll = 0;     // the world list, shared with the advancements list
    float options_scroll = 0;  // the key list; never reset
    std::size_t skins_page = 0;
    // ---- end of menu state ----

    // ---- Online replies and the multiplayer links (online.cpp, multiplayer.cpp) ----
    // The played frame's exchange with the world's server; true when the link ended and the world
    // was left, which ends the in-game frame.
    bool multiplayer_exchange(float dt);
    // Leaves a linked world whose link ended, for the multiplayer pages with the reason.
    void leave_linked_world(const std::string& text);
    // The web replies of the frame, on every screen: the server pages' requests, then the account.
    void update_servers();
    void update_account_reply();
    // A join reply: a hosted world, a hand-over to a direct connection, or a text on the page.
    void join_reply(const std::string& address, const std::variant<hosted::Json, ApiError>& parsed);
    online::MpLines mp_lines();
    // The direct connection still joining: its welcome starts the world.
    void update_joining();
    void join_server();
    std::optional<NetClient> joining;
    // ---- end of online replies ----

    // ---- Multiplayer pages (servers_ui.cpp, account_ui.cpp) ----
    void open_multiplayer();
    void multiplayer_back();
    void debug_mp_page();
    void draw_multiplayer();
    // One labelled account field: whether Enter was pressed in it, and the top of the next field.
    std::pair<bool, float> mp_field(std::size_t i, float x, float y, float width, std::string_view label,
                                    std::string_view placeholder, std::size_t max_chars, bool masked);
    void draw_account_page(float x, float y, float width);
    void reset_mp_form(bool focus_first);
    void open_host_server();
    void draw_host();
    void draw_server_list();
    void draw_edit_server();
    void draw_direct_connect();
    // One server or host form field; true when Enter was pressed in it.
    bool server_field(std::size_t i, const ui::Rect& r, std::string_view placeholder, std::size_t max_chars);
    void join_address(std::string_view address);
    void refresh_servers();
    void remember_server(const std::string& name, const std::string& address);
    bool join_running() const;

    MpPage mp_page = MpPage::LogIn;
    std::array<std::string, 4> mp_fields;    // the account form; meaning by page
    std::optional<std::uint8_t> mp_focus;    // focused account field
    std::optional<account::Call> account_call;
    std::optional<std::string> mp_error;
    std::optional<std::string> mp_info;
    std::string reset_email;
    std::string direct_address = "localhost";
    std::optional<std::size_t> selected_server;
    std::optional<std::size_t> editing_server;  // none while a server is being added
    // 0 server name, 1 server address, 2 hosted address name, 3 founder's custom address.
    std::array<std::string, 4> server_fields;
    std::optional<std::uint8_t> server_focus;
    std::optional<std::pair<std::size_t, double>> last_row_click;  // (row, shell clock)
    std::optional<std::pair<std::string, Pending>> join_call;       // (address as typed, trimmed)
    std::optional<Pending> farewell;  // the last sync and "leave" of a hosted world just left
    std::optional<Pending> create_call;
    std::optional<Pending> mine_call;
    std::optional<Pending> delete_call;
    std::vector<std::optional<servers_ui::Status>> server_status;  // one per saved server
    std::vector<hosted::ServerInfo> my_servers;
    std::uint8_t host_mode = 0;  // 0 survival, 1 hardcore, 2 creative
    // ---- end of multiplayer pages ----


    plat::Shell& shell;
    plat::Draw2D& draw2d;

private:
    Game(plat::Shell& shell, plat::Draw2D& draw);

    void read_input_state();
    void read_pointer_and_cells();
    void read_touch_pointer();
    void take_screenshot();
    void update_capture();
    void update_menus();
    void make_title_world();
    void update_cursor_grab();
    void play_session_sounds();
    void draw_title_panorama();
    void draw_toast();
    bool pause_pressed() const;
};

}  // namespace qm
