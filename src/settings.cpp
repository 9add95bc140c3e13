/*
 * Translates between key codes, action names and their saved text forms, and holds each game
 * action's binding. KeyBindings stores one text code per action; Binding::to_code writes it and
 * Binding::from_code parses it back each time get reads it. An entry that is missing or fails to
 * parse falls back to the built-in default for that action. set moves a clashing binding onto
 * another action instead of leaving two actions on one input. pressed and down test the resolved
 * binding against the frame's InputState, the side-button bit masks and whether touch controls are
 * on.
 */
#include "settings.hpp"

#include <algorithm>

#include "side_mouse.hpp"
#include "touch.hpp"

namespace qm {

namespace {

// ---- Key names ----

// The 47 printable keys, each named by its own character (its code is its ASCII value).
constexpr std::string_view PRINTABLE_KEYS = "',-./0123456789;=ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]`";

// Pairs a non-printable key code with the name used in saved binding text.
struct NamedKey {
    std::uint16_t code;
    std::string_view name;
};

// Space is listed here rather than in PRINTABLE_KEYS, so its saved name is a word and not a blank
// character; names must be unique so that key_code maps each one to a single code.
constexpr NamedKey NAMED_KEYS[] = {
    {0x0020, "Space"},    {0xFF08, "Backspace"},   {0xFF09, "Tab"},      {0xFF0D, "Enter"},
    {0xFF13, "Pause"},    {0xFF14, "ScrollLock"},  {0xFF1B, "Esc"},      {0xFF50, "Home"},
    {0xFF51, "Left"},     {0xFF52, "Up"},          {0xFF53, "Right"},    {0xFF54, "Down"},
    {0xFF55, "PageUp"},   {0xFF56, "PageDown"},    {0xFF57, "End"},      {0xFF63, "Insert"},
    {0xFF67, "Menu"},     {0xFF7F, "NumLock"},     {0xFF8D, "NumEnter"}, {0xFFAA, "Num*"},
    {0xFFAB, "Num+"},     {0xFFAD, "Num-"},        {0xFFAE, "Num."},     {0xFFAF, "Num/"},
    {0xFFB0, "Num0"},     {0xFFB1, "Num1"},        {0xFFB2, "Num2"},     {0xFFB3, "Num3"},
    {0xFFB4, "Num4"},     {0xFFB5, "Num5"},        {0xFFB6, "Num6"},     {0xFFB7, "Num7"},
    {0xFFB8, "Num8"},     {0xFFB9, "Num9"},        {0xFFBD, "Num="},     {0xFFBE, "F1"},
    {0xFFBF, "F2"},       {0xFFC0, "F3"},          {0xFFC1, "F4"},       {0xFFC2, "F5"},
    {0xFFC3, "F6"},       {0xFFC4, "F7"},          {0xFFC5, "F8"},       {0xFFC6, "F9"},
    {0xFFC7, "F10"},      {0xFFC8, "F11"},         {0xFFC9, "F12"},      {0xFFE1, "LShift"},
    {0xFFE2, "RShift"},   {0xFFE3, "LCtrl"},       {0xFFE4, "RCtrl"},    {0xFFE5, "CapsLock"},
    {0xFFE9, "LAlt"},     {0xFFEA, "RAlt"},        {0xFFEB, "LSuper"},   {0xFFEC, "RSuper"},
    {0xFFFF, "Delete"},   {0xFD1D, "PrintScreen"},
};
// Stops the build if an entry is added to or removed from either table without changing the total
// of 105.
static_assert(PRINTABLE_KEYS.size() + std::size(NAMED_KEYS) == 105);

constexpr std::uint16_t KEY_SPACE = 0x0020, KEY_ESC = 0xFF1B, KEY_F1 = 0xFFBE, KEY_F5 = 0xFFC2,
                        KEY_LSHIFT = 0xFFE1, KEY_LCTRL = 0xFFE3;

// ---- Actions ----

constexpr std::string_view ACTION_NAMES[ACTION_COUNT] = {
    "MoveForward", "MoveBack", "MoveLeft", "MoveRight", "Jump", "Sprint", "Sneak", "Inventory", "Pause",
    "Attack", "Use", "PickBlock", "DropItem", "Perspective", "Chat", "HideHud", "SwapHands", "Advancements",
    "Hotbar1", "Hotbar2", "Hotbar3", "Hotbar4", "Hotbar5", "Hotbar6", "Hotbar7", "Hotbar8", "Hotbar9",
};

// Indexed by declaration order.
constexpr Binding DEFAULT_BINDINGS[ACTION_COUNT] = {
    Binding::key('W'), Binding::key('S'), Binding::key('A'), Binding::key('D'), Binding::key(KEY_SPACE),
    Binding::key(KEY_LSHIFT), Binding::key(KEY_LCTRL), Binding::key('E'), Binding::key(KEY_ESC),
    Binding::mouse(MouseButton::Left), Binding::mouse(MouseButton::Right), Binding::mouse(MouseButton::Middle),
    Binding::key('Q'), Binding::key(KEY_F5), Binding::key('T'), Binding::key(KEY_F1), Binding::key('F'),
    Binding::key('L'), Binding::key('1'), Binding::key('2'), Binding::key('3'), Binding::key('4'),
    Binding::key('5'), Binding::key('6'), Binding::key('7'), Binding::key('8'), Binding::key('9'),
};

// Action values double as array indices, so ACTION_NAMES and DEFAULT_BINDINGS must list the
// actions in the enum's order.
constexpr std::size_t index(Action a) { return static_cast<std::size_t>(a); }

template <class T>
bool contains(const std::vector<T>& v, T x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Bit of `side_mouse` for a side button number; 0 for numbers that are not side buttons.
std::uint8_t side_bit(std::uint16_t n) { return n == 4 ? 1 : n == 5 ? 2 : 0; }

}  // namespace

namespace settings {

std::string_view key_name(std::uint16_t code) {
    // Zero and codes from 0x80 up skip the character search; a lowercase 'a' (0x61) is not in
    // PRINTABLE_KEYS and has no named entry, so it yields "?".
    if (code < 0x80 && code != 0) {
        if (std::size_t i = PRINTABLE_KEYS.find(static_cast<char>(code)); i != std::string_view::npos) {
            // Returns a view into the constant table, so the name stays valid for the whole run.
            return PRINTABLE_KEYS.substr(i, 1);
        }
    }
    for (const NamedKey& k : NAMED_KEYS) {
        if (k.code == code) return k.name;
    }
    // "?" is in neither table, so key_code cannot read it back; a binding saved for an unknown key
    // fails to parse, and get then returns the default.
    return "?";
}

std::optional<std::uint16_t> key_code(std::string_view name) {
    // Only a listed printable character counts, so "a" and "?" give no code; the byte is widened
    // through unsigned char so it equals the code that key_name accepts.
    if (name.size() == 1 && PRINTABLE_KEYS.find(name[0]) != std::string_view::npos) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(name[0]));
    }
    for (const NamedKey& k : NAMED_KEYS) {
        if (k.name == name) return k.code;
    }
    return std::nullopt;
}

std::string_view action_name(Action a) { return ACTION_NAMES[index(a)]; }

std::optional<Action> action_by_name(std::string_view name) {
    for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
        // Index i becomes the Action with that value, relying on ACTION_NAMES being in enum order.
        if (ACTION_NAMES[i] == name) return static_cast<Action>(i);
    }
    return std::nullopt;
}

}  // namespace settings

// ---- Binding ----

std::string Binding::to_code() const {
    // Writes "key:" plus key_name, or a "mouse:" name; a key binding for 'W' gives "key:W", and a
    // side binding for button 4 gives "mouse:Button4".
    switch (kind) {
        case Kind::Key:
            return "key:" + std::string(settings::key_name(code));
        case Kind::Mouse:
            // Mouse codes 0, 1 and 2 are written as Left, Middle and Right; any other code becomes
            // "mouse:Unknown".
            switch (code) {
                case 0: return "mouse:Left";
                case 1: return "mouse:Middle";
                case 2: return "mouse:Right";
                default: return "mouse:Unknown";
            }
        case Kind::Side:
            return "mouse:Button" + std::to_string(code);
    }
    return {};
}

// Parses the text forms that to_code writes; any text it does not recognise gives nullopt, which
// get treats as "use the default".
std::optional<Binding> Binding::from_code(std::string_view text) {
    if (text.starts_with("key:")) {
        // The name after the four-character prefix is looked up as written, so "key:Space" gives
        // 0x0020 and "key:space" gives nullopt.
        if (auto c = settings::key_code(text.substr(4))) return key(*c);
        return std::nullopt;
    }
    if (text == "mouse:Left") return mouse(MouseButton::Left);
    if (text == "mouse:Middle") return mouse(MouseButton::Middle);
    if (text == "mouse:Right") return mouse(MouseButton::Right);
    if (text == "mouse:Unknown") return mouse(MouseButton::Unknown);
    // Only side buttons 4 and 5 are accepted, the two numbers side_bit has bits for.
    if (text == "mouse:Button4") return side(4);
    if (text == "mouse:Button5") return side(5);
    return std::nullopt;
}

// ---- KeyBindings ----

KeyBindings KeyBindings::defaults() {
    KeyBindings k;
    // Every action gets its default stored as text, so get on the result finds an entry for each
    // action.
    for (Action a : ACTION_LIST) k.binds[a] = default_binding(a).to_code();
    return k;
}

Binding KeyBindings::default_binding(Action a) { return DEFAULT_BINDINGS[index(a)]; }

// Parses the stored text on every call; a missing entry or text that does not parse returns the
// action's DEFAULT_BINDINGS entry.
Binding KeyBindings::get(Action a) const {
    if (auto it = binds.find(a); it != binds.end()) {
        if (auto b = Binding::from_code(it->second)) return *b;
    }
    return default_binding(a);
}

void KeyBindings::set(Action a, Binding b) {
    // Read before anything changes, so the clashing action receives the binding that a had when
    // set was called.
    const Binding old = get(a);
    for (Action other : ACTION_LIST) {
        // Only the first other action holding b is moved. Example: with Jump on Space and Sneak on
        // LCtrl, setting Sneak to Space moves Jump to LCtrl.
        if (other != a && get(other) == b) {
            binds[other] = old.to_code();
            break;
        }
    }
    binds[a] = b.to_code();
}

bool KeyBindings::pressed(Action a, const InputState& in) const {
    // Edge check: true only in the frame the bound input went down.
    const Binding b = get(a);
    switch (b.kind) {
        case Binding::Kind::Key:
            return contains(in.keys_pressed, b.code);
        case Binding::Kind::Mouse:
            // Mouse bindings read false while touch::active() is true.
            return !touch::active() && contains(in.mouse_pressed, static_cast<MouseButton>(b.code));
        case Binding::Kind::Side: {
            const std::uint8_t bit = side_bit(b.code);
            // A side button counts as pressed when its bit is set in CURRENT but clear in
            // PREVIOUS; a number with no bit gives mask 0 and never reads as pressed.
            return (side_mouse::CURRENT & bit) != 0 && (side_mouse::PREVIOUS & bit) == 0;
        }
    }
    return false;
}

bool KeyBindings::down(Action a, const InputState& in) const {
    // Level check: true on every frame the bound input is held, unlike pressed.
    const Binding b = get(a);
    switch (b.kind) {
        case Binding::Kind::Key:
            return contains(in.keys_down, b.code);
        case Binding::Kind::Mouse:
            return !touch::active() && contains(in.mouse_down, static_cast<MouseButton>(b.code));
        case Binding::Kind::Side:
            // Only the current mask matters here, so a held side button stays down across frames.
            return (side_mouse::CURRENT & side_bit(b.code)) != 0;
    }
    return false;
}

}  // namespace qm
