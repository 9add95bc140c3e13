/*
 * Reads, repairs and writes the player's settings file, and turns key and mouse bindings into text
 * codes and back. Settings::load reads "settings.json" through storage. from_json first checks
 * UTF-8 and nesting depth, then parses with RepeatWatch as the parser callback so that a known key
 * given twice rejects the file, and reads each field with typed readers that also check ranges.
 * After that, migrate brings older files up to version 4 and clamp forces every value into its
 * range. KeyBindings keeps each action's binding as text and falls back to the default whenever
 * that text is missing or unreadable. to_json writes the fields in a fixed order, and save stores
 * the result readable by the owner only.
 */
#include "settings.hpp"

#include <algorithm>
#include <span>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "env.hpp"
#include "json_depth.hpp"
#include "side_mouse.hpp"
#include "touch_state.hpp"

namespace qm {

namespace {

// ---- Key names ----

// The 47 printable keys, each named by its own character (its code is its ASCII value).
constexpr std::string_view PRINTABLE_KEYS = "',-./0123456789;=ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]`";

// A key code and the name it has in the file; key_name searches by code and key_code searches by
// name, so each name must stay unique.
struct NamedKey {
    std::uint16_t code;
    std::string_view name;
};

// The keys that cannot be named by a single printable character (Space included). Lookups are
// linear and the first match wins.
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
// 47 printable keys plus 58 named ones make 105; adding or removing a key means changing this
// count too.
static_assert(PRINTABLE_KEYS.size() + std::size(NAMED_KEYS) == 105);

// The non-letter codes that the default table refers to by name.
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

// Turns an action into its position in ACTION_NAMES and DEFAULT_BINDINGS; action_by_name casts
// positions back the same way, so both tables follow the order of the enum.
constexpr std::size_t index(Action a) { return static_cast<std::size_t>(a); }

// Linear search, used on the per-frame input lists.
template <class T>
bool contains(const std::vector<T>& v, T x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Bit of `side_mouse` for a side button number; 0 for numbers that are not side buttons.
std::uint8_t side_bit(std::uint16_t n) { return n == 4 ? 1 : n == 5 ? 2 : 0; }

}  // namespace

namespace settings {

// Printable ASCII names itself, so 0x41 gives "A". Space and the keys above 0x7F are looked up in
// NAMED_KEYS, and an unknown code gives "?". "?" is not a name key_code accepts, so a binding
// saved as "key:?" reads back as the action's default.
std::string_view key_name(std::uint16_t code) {
    if (code < 0x80 && code != 0) {
        if (std::size_t i = PRINTABLE_KEYS.find(static_cast<char>(code)); i != std::string_view::npos) {
            return PRINTABLE_KEYS.substr(i, 1);
        }
    }
    for (const NamedKey& k : NAMED_KEYS) {
        if (k.code == code) return k.name;
    }
    return "?";
}

// The inverse of key_name. Only upper-case letters are in PRINTABLE_KEYS, so "a" is not found and
// gives none.
std::optional<std::uint16_t> key_code(std::string_view name) {
    if (name.size() == 1 && PRINTABLE_KEYS.find(name[0]) != std::string_view::npos) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(name[0]));
    }
    for (const NamedKey& k : NAMED_KEYS) {
        if (k.name == name) return k.code;
    }
    return std::nullopt;
}

// No bounds check is made; `a` must be one of the ACTION_COUNT actions.
std::string_view action_name(Action a) { return ACTION_NAMES[index(a)]; }

// Exact, case-sensitive match against the file names of the actions.
std::optional<Action> action_by_name(std::string_view name) {
    for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
        if (ACTION_NAMES[i] == name) return static_cast<Action>(i);
    }
    return std::nullopt;
}

}  // namespace settings

// ---- Binding ----

std::string Binding::to_code() const {
    // Forms such as "key:W", "mouse:Right" or "mouse:Button4". Mouse codes 0, 1 and 2 become Left,
    // Middle and Right, and from_code must map the same names back, so these two functions change
    // together.
    switch (kind) {
        case Kind::Key:
            return "key:" + std::string(settings::key_name(code));
        case Kind::Mouse:
            switch (code) {
                case 0: return "mouse:Left";
                case 1: return "mouse:Middle";
                case 2: return "mouse:Right";
                default: return "mouse:Unknown";
            }
        case Kind::Side:
            return "mouse:Button" + std::to_string(code);
    }
    // Reached only for a kind outside the three cases; the empty text is one that from_code
    // refuses.
    return {};
}

// Side buttons read back only as 4 or 5. Any other text gives none, and get then falls back to the
// default binding.
std::optional<Binding> Binding::from_code(std::string_view text) {
    if (text.starts_with("key:")) {
        if (auto c = settings::key_code(text.substr(4))) return key(*c);
        return std::nullopt;
    }
    if (text == "mouse:Left") return mouse(MouseButton::Left);
    if (text == "mouse:Middle") return mouse(MouseButton::Middle);
    if (text == "mouse:Right") return mouse(MouseButton::Right);
    if (text == "mouse:Unknown") return mouse(MouseButton::Unknown);
    if (text == "mouse:Button4") return side(4);
    if (text == "mouse:Button5") return side(5);
    return std::nullopt;
}

// ---- KeyBindings ----

KeyBindings KeyBindings::defaults() {
    // Stores every action's default as text, so a file written from these bindings lists every
    // action.
    KeyBindings k;
    for (Action a : ACTION_LIST) k.binds[a] = default_binding(a).to_code();
    return k;
}

Binding KeyBindings::default_binding(Action a) { return DEFAULT_BINDINGS[index(a)]; }

// Never fails: an entry that is missing or that from_code refuses gives the action's default
// binding.
Binding KeyBindings::get(Action a) const {
    if (auto it = binds.find(a); it != binds.end()) {
        if (auto b = Binding::from_code(it->second)) return *b;
    }
    return default_binding(a);
}

// Swaps instead of sharing. Say Jump is on Space and Sneak on LCtrl: set(Sneak, Space) finds Jump
// holding Space, gives Jump LCtrl (Sneak's old binding) and then gives Sneak Space. `old` is read
// before anything changes. Only the first holder in list order is moved.
void KeyBindings::set(Action a, Binding b) {
    const Binding old = get(a);
    for (Action other : ACTION_LIST) {
        if (other != a && get(other) == b) {
            binds[other] = old.to_code();
            break;
        }
    }
    binds[a] = b.to_code();
}

// True only on the frame the input went down. Mouse buttons count only while touch input is
// inactive. A side button counts when its bit is set in CURRENT and clear in PREVIOUS; side_bit
// gives 0 for any number other than 4 or 5, so those are never pressed.
bool KeyBindings::pressed(Action a, const InputState& in) const {
    const Binding b = get(a);
    switch (b.kind) {
        case Binding::Kind::Key:
            return contains(in.keys_pressed, b.code);
        case Binding::Kind::Mouse:
            return !touch::active() && contains(in.mouse_pressed, static_cast<MouseButton>(b.code));
        case Binding::Kind::Side: {
            const std::uint8_t bit = side_bit(b.code);
            return (side_mouse::CURRENT & bit) != 0 && (side_mouse::PREVIOUS & bit) == 0;
        }
    }
    return false;
}

// Like pressed, but true for as long as the input is held.
bool KeyBindings::down(Action a, const InputState& in) const {
    const Binding b = get(a);
    switch (b.kind) {
        case Binding::Kind::Key:
            return contains(in.keys_down, b.code);
        case Binding::Kind::Mouse:
            return !touch::active() && contains(in.mouse_down, static_cast<MouseButton>(b.code));
        case Binding::Kind::Side:
            return (side_mouse::CURRENT & side_bit(b.code)) != 0;
    }
    return false;
}

// ---- Settings file: reading ----

namespace {

using Json = nlohmann::json;

// The root keys that may not repeat. These are the same 35 names that from_json reads.
constexpr std::string_view SETTINGS_KEYS[] = {
    "mouse_sensitivity", "scroll_sensitivity", "movement_smoothing", "invert_y", "auto_jump", "fov",
    "render_distance", "brightness", "clouds", "gui_scale", "touch_mode", "touch_sensitivity",
    "touch_opacity", "view_bobbing", "damage_tilt", "fov_tilt", "show_fps", "fullscreen",
    "master_volume", "music_volume", "block_volume", "hostile_volume", "friendly_volume",
    "player_volume", "ui_volume", "music_source", "username", "skin", "custom_skin", "custom_skins",
    "keys", "account_token", "account", "servers", "version",
};
static_assert(std::size(SETTINGS_KEYS) == 35);

// "binds" has no list here: a repeated action inside it keeps its last value, as the note on
// RepeatWatch says.
constexpr std::string_view KEYS_KEYS[] = {"binds"};
constexpr std::string_view ACCOUNT_KEYS[] = {"username", "email", "is_founder"};
constexpr std::string_view SERVER_KEYS[] = {"name", "address"};

// Where an object or array sits in the file, which decides which of its keys may not repeat.
enum class Place : std::uint8_t { Other, Root, Keys, Binds, Account, Servers, Server };

// Binds, Servers and Other get an empty list, so their keys are never checked for repeats.
std::span<const std::string_view> known_keys(Place p) {
    switch (p) {
        case Place::Root: return SETTINGS_KEYS;
        case Place::Keys: return KEYS_KEYS;
        case Place::Account: return ACCOUNT_KEYS;
        case Place::Server: return SERVER_KEYS;
        default: return {};
    }
}

// Watches the parse for a known key given twice in one record; the document model alone would
// silently keep the last one. Repeated unknown keys are skipped like any unknown key, and a
// repeated action in "binds" keeps its last value.
class RepeatWatch {
public:
    // Set once a known key appears twice in one object and never cleared. from_json reads it after
    // the parse ends.
    bool repeated = false;

    // Keeps every value (it always returns true) and ignores the parser's own depth; the place of
    // each object comes from this class's own stack of frames.
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        switch (event) {
            case E::object_start:
            case E::array_start:
                // A child's place comes from its parent and the parent's last key. For
                // {"keys":{"binds":{}}} the root frame has read "keys", so the next object is
                // Keys; that frame then reads "binds", so the object after it is Binds.
                frames_.push_back({child_place(event == E::object_start), {}, {}});
                break;
            case E::object_end:
            case E::array_end:
                if (!frames_.empty()) frames_.pop_back();
                break;
            case E::key: {
                // A key event arrives inside an open object, so the guard only covers an empty
                // stack.
                if (frames_.empty() || !parsed.is_string()) break;
                Frame& f = frames_.back();
                f.key = parsed.get_ref<const std::string&>();
                const auto known = known_keys(f.place);
                // Unknown keys, and keys in places without a list, are not counted.
                if (std::find(known.begin(), known.end(), f.key) == known.end()) break;
                // The parse goes on to the end; from_json refuses the document afterwards.
                if (std::find(f.seen.begin(), f.seen.end(), f.key) != f.seen.end()) repeated = true;
                f.seen.push_back(f.key);
                break;
            }
            case E::value:
                break;
        }
        return true;
    }

private:
    struct Frame {
        Place place;
        std::string key;                // the last key read in this object
        std::vector<std::string> seen;  // known keys read so far
    };

    // The top-level object is Root and a top-level array is Other. An object directly inside the
    // "servers" array is a Server.
    Place child_place(bool object) const {
        if (frames_.empty()) return object ? Place::Root : Place::Other;
        const Frame& parent = frames_.back();
        switch (parent.place) {
            case Place::Root:
                if (object && parent.key == "keys") return Place::Keys;
                if (object && parent.key == "account") return Place::Account;
                if (!object && parent.key == "servers") return Place::Servers;
                return Place::Other;
            case Place::Keys:
                return object && parent.key == "binds" ? Place::Binds : Place::Other;
            case Place::Servers:
                return object ? Place::Server : Place::Other;
            default:
                return Place::Other;
        }
    }

    // One frame for each open object or array, with the innermost last.
    std::vector<Frame> frames_;
};

// Each reader leaves `out` alone and answers false when the value has the wrong type or range.

bool read_value(const Json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

// Any JSON number, but it must be a finite 32-bit float.
bool read_value(const Json& v, float& out) {
    // Integers are accepted too, so 1 gives 1.0f. 1e39 is refused because it is beyond FLT_MAX.
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(FLT_MAX)) return false;
    out = static_cast<float>(d);
    return true;
}

template <class Int>
bool read_int(const Json& v, Int& out) {
    if (!v.is_number_integer()) return false;  // fractions and exponent forms are not integers
    // The parser stores non-negative integers as unsigned. So 300 read into a uint8_t fails the
    // max check here, and -1 takes the signed branch and fails against the minimum of 0.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
        out = static_cast<Int>(u);
    } else {
        const auto i = v.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
            return false;
        out = static_cast<Int>(i);
    }
    return true;
}

// These overloads pick the integer width through read_int.
bool read_value(const Json& v, std::int32_t& out) { return read_int(v, out); }
bool read_value(const Json& v, std::uint8_t& out) { return read_int(v, out); }
bool read_value(const Json& v, std::uint32_t& out) { return read_int(v, out); }

bool read_value(const Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

// JSON null clears the value; any other type must be a string.
bool read_value(const Json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    std::string s;
    if (!read_value(v, s)) return false;
    out = std::move(s);
    return true;
}

// The list is built apart from `out`, so an element that is not a string leaves `out` as it was.
bool read_value(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return false;
    std::vector<std::string> list;
    for (const Json& e : v) {
        if (!read_value(e, list.emplace_back())) return false;
    }
    out = std::move(list);
    return true;
}

// Needs a "binds" object. An unknown action name or a value that is not a string refuses the whole
// file, but the binding text itself is not checked here; get falls back on unreadable text later.
// Actions absent from the file stay absent, and get reads them as their defaults.
bool read_value(const Json& v, KeyBindings& out) {
    if (!v.is_object()) return false;
    const auto binds = v.find("binds");
    if (binds == v.end() || !binds->is_object()) return false;
    KeyBindings k;
    for (const auto& [name, text] : binds->items()) {
        const std::optional<Action> a = settings::action_by_name(name);
        if (!a || !text.is_string()) return false;
        k.binds[*a] = text.get<std::string>();
    }
    out = std::move(k);
    return true;
}

// Declared ahead of read_field so that its call can find these overloads; they are defined after
// it because they use read_field themselves.
bool read_value(const Json& v, std::optional<account::AccountInfo>& out);
bool read_value(const Json& v, std::vector<SavedServer>& out);

// An optional field of a record: a missing key keeps the value already in `out`.
template <class T>
bool read_field(const Json& obj, const char* key, T& out) {
    const auto it = obj.find(key);
    return it == obj.end() || read_value(*it, out);
}

// "username" and "email" must both be present; "is_founder" may be left out and keeps the default
// of AccountInfo.
bool read_value(const Json& v, std::optional<account::AccountInfo>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    if (!v.is_object() || !v.contains("username") || !v.contains("email")) return false;
    account::AccountInfo a;
    if (!read_field(v, "username", a.username) || !read_field(v, "email", a.email) ||
        !read_field(v, "is_founder", a.is_founder))
        return false;
    out = std::move(a);
    return true;
}

// Each element must be an object. A missing "name" or "address" keeps the default of SavedServer.
bool read_value(const Json& v, std::vector<SavedServer>& out) {
    if (!v.is_array()) return false;
    std::vector<SavedServer> list;
    for (const Json& e : v) {
        SavedServer& s = list.emplace_back();
        if (!e.is_object() || !read_field(e, "name", s.name) || !read_field(e, "address", s.address)) return false;
    }
    out = std::move(list);
    return true;
}

// ---- Unicode helpers for the name and skin checks ----

std::u32string decode_utf8(std::string_view s) {
    // Finds the sequence length from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4, and anything else is invalid. Each sequence must also pass env::valid_utf8. A
    // bad byte becomes U+FFFD and the scan moves on by one byte.
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size() || !env::valid_utf8(s.substr(i, len))) {
            out.push_back(0xFFFD);  // only reachable for text that never came through the reader
            ++i;
            continue;
        }
        // The mask removes the length marker bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For "é" (C3 A9): 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += len;
    }
    return out;
}

// Writes each code point in the byte count its range needs, for example U+00E9 as C3 A9 and U+3000
// as E3 80 80.
std::string encode_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The Unicode White_Space characters.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Strips Unicode white space from both ends. A string that is all white space becomes empty.
std::u32string_view trim(std::u32string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Trims using Unicode white space, so "  Ana" followed by U+3000 becomes "Ana"; a blank name gives
// "Player".
std::string settings::player_name(std::string_view username) {
    const std::string name = encode_utf8(trim(decode_utf8(username)));
    return name.empty() ? "Player" : name;
}

// Every check runs before any field is read. A syntax error gives a discarded document, because
// exceptions are off. Each read_field leaves its Settings default when the key is missing, and the
// && chain stops at the first field with the wrong type, refusing the whole file. Unknown root
// keys are ignored. Values are not migrated or clamped here.
std::optional<Settings> Settings::from_json(std::string_view text) {
    if (!env::valid_utf8(text) || !json_depth::within(text)) return std::nullopt;
    RepeatWatch watch;
    const Json doc = Json::parse(text, std::ref(watch), /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object() || watch.repeated) return std::nullopt;

    Settings s;
    const bool ok = read_field(doc, "mouse_sensitivity", s.mouse_sensitivity) &&
                    read_field(doc, "scroll_sensitivity", s.scroll_sensitivity) &&
                    read_field(doc, "movement_smoothing", s.movement_smoothing) &&
                    read_field(doc, "invert_y", s.invert_y) && read_field(doc, "auto_jump", s.auto_jump) &&
                    read_field(doc, "fov", s.fov) && read_field(doc, "render_distance", s.render_distance) &&
                    read_field(doc, "brightness", s.brightness) && read_field(doc, "clouds", s.clouds) &&
                    read_field(doc, "gui_scale", s.gui_scale) && read_field(doc, "touch_mode", s.touch_mode) &&
                    read_field(doc, "touch_sensitivity", s.touch_sensitivity) &&
                    read_field(doc, "touch_opacity", s.touch_opacity) &&
                    read_field(doc, "view_bobbing", s.view_bobbing) &&
                    read_field(doc, "damage_tilt", s.damage_tilt) && read_field(doc, "fov_tilt", s.fov_tilt) &&
                    read_field(doc, "show_fps", s.show_fps) && read_field(doc, "fullscreen", s.fullscreen) &&
                    read_field(doc, "master_volume", s.master_volume) &&
                    read_field(doc, "music_volume", s.music_volume) &&
                    read_field(doc, "block_volume", s.block_volume) &&
                    read_field(doc, "hostile_volume", s.hostile_volume) &&
                    read_field(doc, "friendly_volume", s.friendly_volume) &&
                    read_field(doc, "player_volume", s.player_volume) && read_field(doc, "ui_volume", s.ui_volume) &&
                    read_field(doc, "music_source", s.music_source) && read_field(doc, "username", s.username) &&
                    read_field(doc, "skin", s.skin) && read_field(doc, "custom_skin", s.custom_skin) &&
                    read_field(doc, "custom_skins", s.custom_skins) && read_field(doc, "keys", s.keys) &&
                    read_field(doc, "account_token", s.account_token) && read_field(doc, "account", s.account) &&
                    read_field(doc, "servers", s.servers) && read_field(doc, "version", s.version);
    if (!ok) return std::nullopt;
    return s;
}

// A missing, unreadable or refused file gives defaults() without migration. migrate runs before
// clamp, so a render distance set by migration is still kept in range.
Settings Settings::load() {
    const std::optional<std::string> text = storage::read("settings.json");
    if (!text) return defaults();
    std::optional<Settings> s = from_json(*text);
    if (!s) return defaults();
    s->migrate();
    s->clamp();
    return std::move(*s);
}

// ---- Migration and clamping ----

namespace {

// Any other skin is replaced during migration.
constexpr std::string_view KNOWN_SKINS[] = {"scout", "ranger", "ember", "frost", "shade",
                                            "moss",  "gold",   "reef",  "rose",  "custom"};

// Uses get, so an action with no entry counts as holding its default binding.
bool held_by_other(const KeyBindings& k, Action a, Binding b) {
    for (Action other : ACTION_LIST) {
        if (other != a && k.get(other) == b) return true;
    }
    return false;
}

// Gives an action that older files lack its key, unless another action already holds that key.
void add_binding(KeyBindings& k, Action a, std::uint16_t key) {
    if (!held_by_other(k, a, Binding::key(key))) {
        k.set(a, Binding::key(key));
        return;
    }
    // Left as it is, the action would share a binding with another one (typically its missing
    // entry reading as the very key the other action took), so it gets the first default binding,
    // walking the actions in list order, that nobody holds.
    if (!held_by_other(k, a, k.get(a))) return;
    // Writes binds directly instead of calling set, so no other action is swapped. When every
    // default is taken, nothing changes.
    for (Action d : ACTION_LIST) {
        const Binding b = KeyBindings::default_binding(d);
        if (!held_by_other(k, a, b)) {
            k.binds[a] = b.to_code();
            return;
        }
    }
}

void clamp_to(float& v, float lo, float hi) {
    // Also catches NaN, which fails every comparison, and turns it into `lo`.
    if (!(v >= lo)) v = lo;  // also catches NaN
    else if (v > hi) v = hi;
}

}  // namespace

// Files newer than version 3 are left alone. Everything else ends at version 4 after the skin
// check and the four added bindings.
void Settings::migrate() {
    if (version > 3) return;
    // Version 2 with a distance of 4 becomes 8. Version 3 keeps 4, and clamp accepts it because it
    // is at least 3.
    if (render_distance < 6 && version != 3) render_distance = 8;
    if (std::find(std::begin(KNOWN_SKINS), std::end(KNOWN_SKINS), skin) == std::end(KNOWN_SKINS)) skin = "scout";
    add_binding(keys, Action::Chat, 'T');
    add_binding(keys, Action::HideHud, KEY_F1);
    add_binding(keys, Action::SwapHands, 'F');
    add_binding(keys, Action::Advancements, 'L');
    version = 4;
}

void Settings::clamp() {
    clamp_to(mouse_sensitivity, 0.1f, 3.0f);
    clamp_to(scroll_sensitivity, 0.25f, 3.0f);
    clamp_to(movement_smoothing, 0.0f, 1.0f);
    clamp_to(fov, 50.0f, 110.0f);
    // Integers cannot be NaN, so std::clamp is enough here.
    render_distance = std::clamp(render_distance, 3, 16);
    // The touch mode is 0, 1 or 2; it is unsigned, so only the top needs a cap.
    touch_mode = std::min<std::uint8_t>(touch_mode, 2);
    clamp_to(brightness, 0.0f, 1.0f);
    clamp_to(gui_scale, 0.75f, 1.5f);
    clamp_to(touch_sensitivity, 0.2f, 3.0f);
    clamp_to(touch_opacity, 0.1f, 1.0f);
    for (float* v : {&master_volume, &music_volume, &block_volume, &hostile_volume, &friendly_volume,
                     &player_volume, &ui_volume})
        clamp_to(*v, 0.0f, 1.0f);

    // Any unknown source becomes "builtin".
    if (music_source != "off" && music_source != "custom" && music_source != "builtin") music_source = "builtin";

    std::u32string name;
    for (char32_t c : decode_utf8(username)) {
        // Drops C0 and C1 control characters (0–31 and 127–159).
        if (c <= 31 || (c >= 127 && c <= 159)) continue;
        name.push_back(c);
        // The 20-character cap counts code points before trimming, so leading spaces use up room:
        // "  \tBob" loses the tab, keeps the spaces, and trims to "Bob".
        if (name.size() == 20) break;
    }
    username = encode_utf8(trim(name));
    if (username.empty()) username = "Brackenfold";

    // Removes custom skin paths that are empty or only white space.
    std::erase_if(custom_skins, [](const std::string& p) { return trim(decode_utf8(p)).empty(); });
}

// ---- Settings file: writing ----

namespace {

using OrderedJson = nlohmann::ordered_json;

// The shortest decimal that reads back to the same 32-bit float (the serializer adds ".0" to whole
// numbers). A value that is not finite would make the file unreadable, so it is written as the
// field's default instead.
OrderedJson float_value(float v, float fallback) {
    // Example: 0.1f prints as "0.1", strtod gives the double 0.1, and that is written instead of
    // 0.100000001490116.
    if (!std::isfinite(v)) v = fallback;
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::strtod(std::string(buf, res.ptr).c_str(), nullptr);
}

// An empty optional is written as JSON null, which the reader turns back into an empty optional.
OrderedJson text_or_null(const std::optional<std::string>& s) { return s ? OrderedJson(*s) : OrderedJson(nullptr); }

}  // namespace

// ordered_json keeps the order in which keys are inserted, so the file lists the fields in this
// sequence. `d` supplies the fallback for any float that is not finite.
std::string Settings::to_json() const {
    const Settings d;
    OrderedJson j = OrderedJson::object();
    j["mouse_sensitivity"] = float_value(mouse_sensitivity, d.mouse_sensitivity);
    j["scroll_sensitivity"] = float_value(scroll_sensitivity, d.scroll_sensitivity);
    j["movement_smoothing"] = float_value(movement_smoothing, d.movement_smoothing);
    j["invert_y"] = invert_y;
    j["auto_jump"] = auto_jump;
    j["fov"] = float_value(fov, d.fov);
    j["render_distance"] = render_distance;
    j["brightness"] = float_value(brightness, d.brightness);
    j["clouds"] = clouds;
    j["gui_scale"] = float_value(gui_scale, d.gui_scale);
    j["touch_mode"] = touch_mode;
    j["touch_sensitivity"] = float_value(touch_sensitivity, d.touch_sensitivity);
    j["touch_opacity"] = float_value(touch_opacity, d.touch_opacity);
    j["view_bobbing"] = view_bobbing;
    j["damage_tilt"] = damage_tilt;
    j["fov_tilt"] = fov_tilt;
    j["show_fps"] = show_fps;
    j["fullscreen"] = fullscreen;
    j["master_volume"] = float_value(master_volume, d.master_volume);
    j["music_volume"] = float_value(music_volume, d.music_volume);
    j["block_volume"] = float_value(block_volume, d.block_volume);
    j["hostile_volume"] = float_value(hostile_volume, d.hostile_volume);
    j["friendly_volume"] = float_value(friendly_volume, d.friendly_volume);
    j["player_volume"] = float_value(player_volume, d.player_volume);
    j["ui_volume"] = float_value(ui_volume, d.ui_volume);
    j["music_source"] = music_source;
    j["username"] = username;
    j["skin"] = skin;
    j["custom_skin"] = text_or_null(custom_skin);
    j["custom_skins"] = custom_skins;
    OrderedJson binds = OrderedJson::object();
    // Only the actions stored in binds are written, each with its text exactly as stored.
    for (const auto& [a, text] : keys.binds) binds[std::string(settings::action_name(a))] = text;
    j["keys"] = OrderedJson{{"binds", std::move(binds)}};
    j["account_token"] = text_or_null(account_token);
    // A signed-out account is written as null.
    if (account) {
        OrderedJson acc = OrderedJson::object();
        acc["username"] = account->username;
        acc["email"] = account->email;
        acc["is_founder"] = account->is_founder;
        j["account"] = std::move(acc);
    } else {
        j["account"] = nullptr;
    }
    OrderedJson list = OrderedJson::array();
    for (const SavedServer& s : servers) {
        OrderedJson o = OrderedJson::object();
        o["name"] = s.name;
        o["address"] = s.address;
        list.push_back(std::move(o));
    }
    j["servers"] = std::move(list);
    j["version"] = version;
    // Text that is not UTF-8 never comes from the reader; should it appear, it is mended, not thrown.
    return j.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

// The file includes account_token; it is stored with OwnerOnly access.
storage::Status Settings::save() const {
    return storage::write("settings.json", to_json(), storage::Access::OwnerOnly);
}

}  // namespace qm
