#pragma once
// The player's preferences and key bindings, and their file "settings.json".

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage.hpp"

namespace qm {

// ---- Key bindings ----

// Declaration order gives the numbers 0 to 26.
enum class Action : std::uint8_t {
    MoveForward, MoveBack, MoveLeft, MoveRight, Jump, Sprint, Sneak, Inventory, Pause,
    Attack, Use, PickBlock, DropItem, Perspective, Chat, HideHud, SwapHands, Advancements,
    Hotbar1, Hotbar2, Hotbar3, Hotbar4, Hotbar5, Hotbar6, Hotbar7, Hotbar8, Hotbar9,
};
inline constexpr std::size_t ACTION_COUNT = 27;

// The order the options page shows, the defaults are made in and the swap search walks:
// SwapHands follows Use.
inline constexpr std::array<Action, ACTION_COUNT> ACTION_LIST = {
    Action::MoveForward, Action::MoveBack, Action::MoveLeft, Action::MoveRight, Action::Jump,
    Action::Sprint, Action::Sneak, Action::Inventory, Action::Pause, Action::Attack, Action::Use,
    Action::SwapHands, Action::PickBlock, Action::DropItem, Action::Perspective, Action::Chat,
    Action::HideHud, Action::Advancements, Action::Hotbar1, Action::Hotbar2, Action::Hotbar3,
    Action::Hotbar4, Action::Hotbar5, Action::Hotbar6, Action::Hotbar7, Action::Hotbar8, Action::Hotbar9,
};

// Pointer buttons as the shell numbers them; Unknown stands for any other button.
enum class MouseButton : std::uint8_t { Left = 0, Middle = 1, Right = 2, Unknown = 255 };

// One key (16-bit code in the X keysym numbering), mouse button, or side button (4 or 5).
struct Binding {
    enum class Kind : std::uint8_t { Key, Mouse, Side };
    Kind kind = Kind::Key;
    std::uint16_t code = 0;  // key code, mouse button number or side button number

    static constexpr Binding key(std::uint16_t c) { return {Kind::Key, c}; }
    static constexpr Binding mouse(MouseButton b) { return {Kind::Mouse, static_cast<std::uint16_t>(b)}; }
    static constexpr Binding side(std::uint16_t n) { return {Kind::Side, n}; }

    // The stored text: "key:W", "mouse:Left", "mouse:Button4".
    std::string to_code() const;
    // Reads a stored text; nothing when it names no binding.
    static std::optional<Binding> from_code(std::string_view text);

    bool operator==(const Binding&) const = default;
};

// What the shell saw in this frame, in the terms the bindings use.
struct InputState {
    std::vector<std::uint16_t> keys_pressed;  // keys that went down this frame (no auto-repeat)
    std::vector<std::uint16_t> keys_down;     // keys held now
    std::vector<MouseButton> mouse_pressed;   // buttons that went down this frame
    std::vector<MouseButton> mouse_down;      // buttons held now
};

// Each action's binding as its stored text. An action missing from the map, or whose text does
// not read, uses its default binding.
struct KeyBindings {
    std::map<Action, std::string> binds;

    // All 27 actions with their default bindings.
    static KeyBindings defaults();
    static Binding default_binding(Action a);

    Binding get(Action a) const;
    // Binds `a` to `b`; an action that held `b` takes `a`'s old binding, so bindings stay unique.
    void set(Action a, Binding b);

    // The action's input went down in this frame / is held now. Mouse bindings are inert while
    // touch controls are on; side buttons read `side_mouse`.
    bool pressed(Action a, const InputState& in) const;
    bool down(Action a, const InputState& in) const;

    bool operator==(const KeyBindings&) const = default;
};

namespace settings {

// The display and storage name of a key code, or "?".
std::string_view key_name(std::uint16_t code);
// The code of a named key; nothing for "?" or an unknown name.
std::optional<std::uint16_t> key_code(std::string_view name);

std::string_view action_name(Action a);
std::optional<Action> action_by_name(std::string_view name);

// The name the player goes by: the user name without surrounding white space, "Player" when blank.
std::string player_name(std::string_view username);

}  // namespace settings

// ---- Settings record ----

namespace account {

// The logged-in account of the web service. The account module reads its replies into this same
// record.
struct AccountInfo {
    std::string username;
    std::string email;
    bool is_founder = false;

    bool operator==(const AccountInfo&) const = default;
};

}  // namespace account

// One remembered multiplayer server.
struct SavedServer {
    std::string name;
    std::string address;

    bool operator==(const SavedServer&) const = default;
};

// Every preference of the player. The fields are the file's keys, in the file's order.
struct Settings {
    float mouse_sensitivity = 1.0f;
    float scroll_sensitivity = 1.0f;
    float movement_smoothing = 0.25f;
    bool invert_y = false;
    bool auto_jump = true;
    float fov = 75.0f;
    std::int32_t render_distance = 8;
    float brightness = 0.5f;
    bool clouds = true;
    float gui_scale = 1.0f;
    std::uint8_t touch_mode = 0;  // 0 automatic, 1 always on, 2 always off
    float touch_sensitivity = 1.0f;
    float touch_opacity = 0.7f;
    bool view_bobbing = true;
    bool damage_tilt = true;
    bool fov_tilt = true;
    bool show_fps = true;
    bool fullscreen = false;
    float master_volume = 0.7f;
    float music_volume = 0.5f;
    float block_volume = 1.0f;
    float hostile_volume = 1.0f;
    float friendly_volume = 1.0f;
    float player_volume = 1.0f;
    float ui_volume = 1.0f;
    std::string music_source = "builtin";
    std::string username = "Brackenfold";
    std::string skin = "scout";
    std::optional<std::string> custom_skin;
    std::vector<std::string> custom_skins;
    KeyBindings keys = KeyBindings::defaults();
    // A secret: never printed, logged or shown, and only ever written to the owner-only file.
    std::optional<std::string> account_token;
    std::optional<account::AccountInfo> account;
    std::vector<SavedServer> servers;
    std::uint32_t version = 4;

    static Settings defaults() { return {}; }

    // Reads a whole settings file; nothing when any part of it is malformed.
    static std::optional<Settings> from_json(std::string_view text);
    // "settings.json" read, migrated and clamped; the defaults when it is missing or unreadable.
    static Settings load();

    // Brings a file older than version 4 up to date.
    void migrate();
    // Pulls every value into its range.
    void clamp();

    // The file's text: pretty JSON, keys in their fixed order.
    std::string to_json() const;
    // Writes "settings.json" (owner-only, since it holds the token).
    storage::Status save() const;

    bool operator==(const Settings&) const = default;
};

}  // namespace qm
