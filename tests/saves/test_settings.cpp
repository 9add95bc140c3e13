/*
 * Tests the settings layer through its public calls: key names and the text form of bindings, how
 * KeyBindings answers get, set, pressed and down, and how a Settings record is written to JSON,
 * read back, migrated and clamped. Bindings are stored per action as text such as "key:W" and
 * parsed on each get, so a missing or unreadable entry falls back to that action's default.
 * Loading runs from_json, then migrate, then clamp, against the folder named by the QUILLMERE_DATA
 * environment variable. The input tests also depend on the touch and side_mouse globals, which
 * their fixture resets after each test so test order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "settings.hpp"
#include "side_mouse.hpp"
#include "touch_state.hpp"

namespace qm {
// Readable failures for bindings.
void PrintTo(const Binding& b, std::ostream* os) { *os << b.to_code(); }
}  // namespace qm

using namespace qm;

namespace {

// Key codes shared by several tests; key_name(SPACE) is "Space" and Binding::key(F1) is HideHud's
// default.
constexpr std::uint16_t SPACE = 0x20, F1 = 0xFFBE, LSHIFT = 0xFFE1, ESC = 0xFF1B;

// ---- Key bindings ----

TEST(KeyNames, EveryNamedCodeRoundTripsAndTheRestAreUnnamed) {
    // A 32-bit counter lets the loop reach 0xFFFF and stop; a uint16_t counter would wrap to 0 and
    // never end.
    int named = 0;
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        const auto code = static_cast<std::uint16_t>(c);
        const std::string_view name = settings::key_name(code);
        // "?" marks an unnamed code, so only named codes are round-tripped through key_code.
        if (name == "?") continue;
        ++named;
        EXPECT_EQ(settings::key_code(name), code) << name;
    }
    // The exact count pins the whole name table, so adding or dropping any name must update this
    // number.
    EXPECT_EQ(named, 105);
    EXPECT_EQ(settings::key_name(SPACE), "Space");
    EXPECT_EQ(settings::key_name('`'), "`");
    EXPECT_EQ(settings::key_name('\\'), "\\");
    EXPECT_EQ(settings::key_name(0xFFB7), "Num7");
    EXPECT_EQ(settings::key_name(0xFD1D), "PrintScreen");
    EXPECT_EQ(settings::key_name('w'), "?");  // letters are their capitals
    // The placeholder is not itself a name, so "key:?" can never parse back to a key.
    EXPECT_EQ(settings::key_code("?"), std::nullopt);
}

TEST(KeyBindings, DefaultsHoldEveryActionInTheirTextForm) {
    const KeyBindings k = KeyBindings::defaults();
    // defaults() stores one text entry for every action.
    EXPECT_EQ(k.binds.size(), ACTION_COUNT);
    const std::pair<Action, const char*> cases[] = {
        {Action::MoveForward, "key:W"}, {Action::Jump, "key:Space"},     {Action::Sprint, "key:LShift"},
        {Action::Sneak, "key:LCtrl"},   {Action::Pause, "key:Esc"},      {Action::Attack, "mouse:Left"},
        {Action::Use, "mouse:Right"},   {Action::PickBlock, "mouse:Middle"}, {Action::Perspective, "key:F5"},
        {Action::HideHud, "key:F1"},    {Action::SwapHands, "key:F"},    {Action::Hotbar9, "key:9"},
    };
    // binds.at throws on a missing action, which fails the test instead of letting it pass
    // silently.
    for (auto [a, text] : cases) EXPECT_EQ(k.binds.at(a), text) << settings::action_name(a);
    for (Action a : ACTION_LIST) {
        // action_name and action_by_name are inverses for every action; these names are the keys
        // written under "binds" in the file.
        EXPECT_EQ(settings::action_by_name(settings::action_name(a)), a);
        // Parsing each stored default text gives back exactly default_binding, so the text form
        // loses nothing for defaults.
        EXPECT_EQ(k.get(a), KeyBindings::default_binding(a));
    }
    // Every default is distinct.
    for (Action a : ACTION_LIST) {
        // Pairs are ordered, so each pair is checked both ways; a != b skips comparing an action
        // with itself, which is always equal.
        for (Action b : ACTION_LIST) {
            if (a != b) {
                EXPECT_NE(k.get(a), k.get(b));
            }
        }
    }
}

TEST(KeyBindings, TextForms) {
    EXPECT_EQ(Binding::side(4).to_code(), "mouse:Button4");
    EXPECT_EQ(Binding::side(5).to_code(), "mouse:Button5");
    EXPECT_EQ(Binding::mouse(MouseButton::Unknown).to_code(), "mouse:Unknown");
    // An unnamed key code is written as "key:?" and its value is lost; the set test below shows
    // that text then reads as the default.
    EXPECT_EQ(Binding::key(0x1234).to_code(), "key:?");
    // from_code inverts to_code for every readable form, including side buttons and the Unknown
    // mouse button.
    EXPECT_EQ(Binding::from_code("mouse:Button5"), Binding::side(5));
    EXPECT_EQ(Binding::from_code("mouse:Unknown"), Binding::mouse(MouseButton::Unknown));
    EXPECT_EQ(Binding::from_code("key:Num+"), Binding::key(0xFFAB));
}

TEST(KeyBindings, UnreadableOrMissingTextsReadAsTheDefault) {
    // A default-constructed KeyBindings has an empty map, so get falls back to default_binding,
    // e.g. Chat reads as key T.
    KeyBindings k;  // nothing stored at all
    EXPECT_EQ(k.get(Action::Chat), Binding::key('T'));
    // Each text is bad in its own way: a lowercase letter, an unknown name, the placeholder, an
    // empty name, a side button past 5, a lowercase mouse name, no prefix, nothing at all. Every
    // one must read as Jump's default Space instead of failing.
    for (const char* text : {"key:w", "key:Foo", "key:?", "key:", "mouse:Button6", "mouse:left", "W", ""}) {
        k.binds[Action::Jump] = text;
        EXPECT_EQ(k.get(Action::Jump), Binding::key(SPACE)) << text;
    }
}

TEST(KeyBindings, SetSwapsWithTheActionThatHeldTheBinding) {
    KeyBindings k = KeyBindings::defaults();
    // W was MoveForward's, so set hands Jump's old Space to MoveForward, keeping every binding
    // held by a single action.
    k.set(Action::Jump, Binding::key('W'));
    EXPECT_EQ(k.get(Action::Jump), Binding::key('W'));
    EXPECT_EQ(k.binds.at(Action::MoveForward), "key:Space");

    k = KeyBindings::defaults();
    k.binds.erase(Action::MoveForward);  // its default W still counts
    k.set(Action::Jump, Binding::key('W'));
    // MoveForward gains a stored entry even though it had none before the swap.
    EXPECT_EQ(k.binds.at(Action::MoveForward), "key:Space");

    k = KeyBindings::defaults();
    // Swapping also works between mouse bindings: Use takes Attack's old Left button.
    k.set(Action::Attack, Binding::mouse(MouseButton::Right));
    EXPECT_EQ(k.get(Action::Use), Binding::mouse(MouseButton::Left));

    k = KeyBindings::defaults();
    k.set(Action::Jump, Binding::key(SPACE));  // what it already has
    // Giving an action the binding it already has changes nothing; == compares the whole stored
    // map.
    EXPECT_EQ(k, KeyBindings::defaults());

    k.set(Action::Jump, Binding::side(5));  // nobody holds it: no swap
    EXPECT_EQ(k.binds.at(Action::Jump), "mouse:Button5");
    // With no holder there is no swap, so every other action keeps its binding.
    EXPECT_EQ(k.get(Action::MoveForward), Binding::key('W'));

    k.set(Action::DropItem, Binding::key(0x1234));  // an unnamed key is stored as "key:?"
    EXPECT_EQ(k.binds.at(Action::DropItem), "key:?");
    // get then finds "key:?" unreadable and falls back to DropItem's default Q.
    EXPECT_EQ(k.get(Action::DropItem), Binding::key('Q'));
}

// Fixture for the pressed and down tests: it holds fresh default bindings and zeroes the touch and
// side_mouse globals after each test, because those globals outlive a single test.
class BindingInput : public ::testing::Test {
protected:
    void TearDown() override {
        touch::MODE = 0;
        touch::SEEN = false;
        side_mouse::CURRENT = side_mouse::PREVIOUS = 0;
    }
    // Advances the side buttons by one frame, as the frame loop does.
    static void side_frame(std::uint8_t held) {
        // PREVIOUS must take the old CURRENT before CURRENT is overwritten; otherwise both hold
        // the new value and a press edge is never seen.
        side_mouse::PREVIOUS = side_mouse::CURRENT;
        side_mouse::CURRENT = held;
    }
    KeyBindings k = KeyBindings::defaults();
};

TEST_F(BindingInput, KeysAndMouseButtons) {
    InputState in;
    // keys_pressed lists keys that went down this frame and keys_down every key held; pressed
    // reads the first set and down the second.
    in.keys_pressed = {'W'};
    in.keys_down = {'W', LSHIFT};
    in.mouse_down = {MouseButton::Left};
    EXPECT_TRUE(k.pressed(Action::MoveForward, in));
    // LShift is only held, so Sprint is down but not pressed.
    EXPECT_FALSE(k.pressed(Action::Sprint, in));
    EXPECT_TRUE(k.down(Action::Sprint, in));
    EXPECT_TRUE(k.down(Action::Attack, in));
    // Left is held but mouse_pressed is empty, so Attack is down without being pressed.
    EXPECT_FALSE(k.pressed(Action::Attack, in));
    EXPECT_FALSE(k.down(Action::Use, in));
    in.keys_pressed = {ESC};
    EXPECT_TRUE(k.pressed(Action::Pause, in));
}

TEST_F(BindingInput, MouseBindingsAreInertWhileTouchControlsAreOn) {
    InputState in;
    // A mouse button and a key are both active; Use is rebound to K so it has a key binding while
    // Attack keeps mouse Left.
    in.mouse_pressed = in.mouse_down = {MouseButton::Left};
    in.keys_pressed = in.keys_down = {'K'};
    k.set(Action::Use, Binding::key('K'));

    struct Case {
        std::uint8_t mode;
        bool seen;
        bool touch_on;
    };
    // From these cases: mode 0 turns touch on only once SEEN is set, mode 1 turns it on
    // regardless, and mode 2 keeps it off even when SEEN is set.
    for (Case c : {Case{0, false, false}, Case{0, true, true}, Case{1, false, true}, Case{2, true, false}}) {
        touch::MODE = c.mode;
        touch::SEEN = c.seen;
        EXPECT_EQ(touch::active(), c.touch_on);
        // A mouse binding reports neither pressed nor down while touch is active, and behaves
        // normally otherwise.
        EXPECT_EQ(k.pressed(Action::Attack, in), !c.touch_on) << int(c.mode) << c.seen;
        EXPECT_EQ(k.down(Action::Attack, in), !c.touch_on) << int(c.mode) << c.seen;
        EXPECT_TRUE(k.pressed(Action::Use, in));  // a key still works
        EXPECT_TRUE(k.down(Action::Use, in));
    }
}

TEST_F(BindingInput, SideButtonIsPressedInItsFirstFrameOnlyAndDownThroughout) {
    k.set(Action::Jump, Binding::side(4));
    k.set(Action::Sneak, Binding::side(5));
    touch::MODE = 1;  // side buttons are not mouse bindings: touch does not silence them
    // The InputState stays empty: side buttons are read from the side_mouse globals, not from it.
    const InputState in;
    // held is a bit mask per frame: bit value 1 is button 4 (Jump) and 2 is button 5 (Sneak), as
    // the frame after the loop shows.
    const std::uint8_t held[] = {0, 1, 1, 1, 0};
    // Only frame 1 has mask 1 after mask 0, so only it is a press; frames 2 and 3 keep holding and
    // frame 4 releases.
    const bool pressed[] = {false, true, false, false, false};
    for (int f = 0; f < 5; ++f) {
        side_frame(held[f]);
        EXPECT_EQ(k.pressed(Action::Jump, in), pressed[f]) << f;
        EXPECT_EQ(k.down(Action::Jump, in), held[f] != 0) << f;
        EXPECT_FALSE(k.down(Action::Sneak, in)) << f;
    }
    // The previous mask was 0 from frame 4, so Sneak gets its press edge while Jump's bit is clear
    // and it reads as released.
    side_frame(2);
    EXPECT_TRUE(k.pressed(Action::Sneak, in));
    EXPECT_FALSE(k.down(Action::Jump, in));
}

// ---- Settings file ----

// Settings are compared with == only: a failing EXPECT_EQ would print the record, token and all.
Settings full_record() {
    Settings s;
    s.mouse_sensitivity = 0.1f;
    // One third, 109.99999 and 0.30000001 need the shortest text that reads back to the same
    // float, so lossy float printing fails the round trip.
    s.movement_smoothing = 1.0f / 3.0f;
    s.fov = 109.99999f;
    s.render_distance = 16;
    s.touch_mode = 2;
    s.touch_opacity = 0.30000001f;
    s.master_volume = 0.0f;
    s.invert_y = true;
    s.fullscreen = true;
    s.music_source = "custom";
    // Non-ASCII characters and embedded quotes exercise string escaping.
    s.username = "Ōkami \"quoted\"";
    s.skin = "custom";
    s.custom_skin = "skins/me.png";
    s.custom_skins = {"skins/me.png", "skins/other.png"};
    s.keys.set(Action::Jump, Binding::side(4));
    // The erased Hotbar9 entry must stay absent after the round trip instead of being filled in
    // with its default.
    s.keys.binds.erase(Action::Hotbar9);
    s.account_token = "tok-abc";
    // AccountInfo fields are username, email, is_founder in that order, matching the member order
    // checked further down.
    s.account = account::AccountInfo{"bracken", "b@example.org", true};
    // The second server has an empty name, which must survive as an empty string and not as null.
    s.servers = {{"Home", "127.0.0.1:25600"}, {"", "play.example.org"}};
    // Version 7 is above the current 4; reading must keep it as written.
    s.version = 7;
    return s;
}

TEST(SettingsFile, DefaultsAreWrittenAsThePrettyFileAndReadBackIdentical) {
    const std::string text = Settings::defaults().to_json();
    // rfind with start position 0 only matches at offset 0, so this is a starts-with check on the
    // file's first lines.
    EXPECT_EQ(text.rfind("{\n  \"mouse_sensitivity\": 1.0,\n  \"scroll_sensitivity\": 1.0,\n"
                         "  \"movement_smoothing\": 0.25,\n", 0), 0u) << text;
    // Whole floats keep a decimal point, absent optionals are written as null, and empty lists as
    // [].
    for (const char* line : {"\n  \"fov\": 75.0,\n", "\n  \"render_distance\": 8,\n", "\n  \"touch_opacity\": 0.7,\n",
                             "\n  \"custom_skin\": null,\n", "\n  \"custom_skins\": [],\n",
                             "\n  \"keys\": {\n    \"binds\": {\n      \"MoveForward\": \"key:W\",\n",
                             "\n  \"account_token\": null,\n", "\n  \"account\": null,\n",
                             "\n  \"servers\": [],\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Version is the last key with no newline after the closing brace.
    EXPECT_TRUE(text.ends_with("\n  \"version\": 4\n}")) << text;
    const auto back = Settings::from_json(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == Settings::defaults());
}

TEST(SettingsFile, EveryFieldRoundTripsAndSavingTwiceGivesTheSameBytes) {
    const Settings s = full_record();
    const std::string text = s.to_json();
    const auto back = Settings::from_json(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == s);
    // Writing the read-back record gives identical bytes, so the output depends only on the
    // values: fixed key order and deterministic float text.
    EXPECT_EQ(back->to_json(), text);
    EXPECT_EQ(back->keys.binds.count(Action::Hotbar9), 0u);  // only the actions in the map are written
}

TEST(SettingsFile, KeysAreWrittenInTheirFixedOrder) {
    // ordered_json keeps members in file order, unlike plain nlohmann::json which sorts keys, so
    // items() yields the order written.
    const auto j = nlohmann::ordered_json::parse(full_record().to_json());
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    const std::vector<std::string> expected = {
        "mouse_sensitivity", "scroll_sensitivity", "movement_smoothing", "invert_y", "auto_jump", "fov",
        "render_distance", "brightness", "clouds", "gui_scale", "touch_mode", "touch_sensitivity",
        "touch_opacity", "view_bobbing", "damage_tilt", "fov_tilt", "show_fps", "fullscreen",
        "master_volume", "music_volume", "block_volume", "hostile_volume", "friendly_volume",
        "player_volume", "ui_volume", "music_source", "username", "skin", "custom_skin", "custom_skins",
        "keys", "account_token", "account", "servers", "version"};
    EXPECT_EQ(keys, expected);
    // The keys object carries only binds.
    EXPECT_EQ(j["keys"].size(), 1u);
    std::vector<std::string> account_keys, server_keys;
    for (const auto& [k, v] : j["account"].items()) account_keys.push_back(k);
    for (const auto& [k, v] : j["servers"][0].items()) server_keys.push_back(k);
    EXPECT_EQ(account_keys, (std::vector<std::string>{"username", "email", "is_founder"}));
    EXPECT_EQ(server_keys, (std::vector<std::string>{"name", "address"}));
}

TEST(SettingsFile, FloatsAreShortestWithADecimalPointAndNonFiniteOnesAreNotWritten) {
    Settings s;
    s.fov = 90.0f;
    s.brightness = 0.1f;
    // NaN and negative infinity are not valid JSON numbers; the checks below show both fields
    // written as 1.0, so the file stays parseable.
    s.gui_scale = std::nanf("");
    s.ui_volume = -INFINITY;
    const std::string text = s.to_json();
    EXPECT_NE(text.find("\"fov\": 90.0,"), std::string::npos);
    // 0.1f comes out as 0.1 rather than its full binary expansion, the shortest text that reads
    // back to the same float.
    EXPECT_NE(text.find("\"brightness\": 0.1,"), std::string::npos);
    EXPECT_NE(text.find("\"gui_scale\": 1.0,"), std::string::npos);
    EXPECT_NE(text.find("\"ui_volume\": 1.0,"), std::string::npos);
    EXPECT_TRUE(Settings::from_json(text).has_value());
}

TEST(SettingsFile, PartialAndLenientFilesRead) {
    // Whitespace around the object is allowed, and an empty object yields all defaults.
    auto s = Settings::from_json("  {}  \n");
    ASSERT_TRUE(s);
    EXPECT_TRUE(*s == Settings::defaults());

    // Unknown keys are skipped whatever they hold, even when repeated or holding repeated keys;
    // only known keys are rejected when repeated.
    s = Settings::from_json(R"({"fov": 90, "future_key": [1, {"a": 1, "a": 2}], "future_key": 3})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fov, 90.0f);

    // Inside binds a repeated action takes its last value and an unreadable text is kept as
    // stored; the unknown "x" beside binds is ignored.
    s = Settings::from_json(R"({"keys": {"binds": {"Jump": "key:G", "Jump": "key:Space", "Chat": "nonsense"}, "x": 1}})");
    ASSERT_TRUE(s);
    // Only Jump and Chat are stored; Chat's text stays "nonsense" and reads as the default.
    EXPECT_EQ(s->keys.binds.size(), 2u);
    EXPECT_EQ(s->keys.get(Action::Jump), Binding::key(SPACE));  // a repeated action keeps its last value
    EXPECT_EQ(s->keys.get(Action::Chat), Binding::key('T'));
    EXPECT_EQ(s->keys.get(Action::MoveForward), Binding::key('W'));

    // A missing is_founder reads as false, missing server fields as empty strings, and extra
    // account members are ignored.
    s = Settings::from_json(R"({"account": {"email": "e", "username": "u", "extra": 1},
                                "servers": [{"name": "only name"}, {}], "custom_skin": "a.png"})");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->account);
    EXPECT_TRUE(*s->account == (account::AccountInfo{"u", "e", false}));
    EXPECT_TRUE(s->servers == (std::vector<SavedServer>{{"only name", ""}, {"", ""}}));
    EXPECT_EQ(s->custom_skin, "a.png");

    // null clears the optional fields, and touch_mode and version accept their full uint8 and
    // uint32 ranges at read time; range limits come later from clamp.
    s = Settings::from_json(R"({"account": null, "account_token": null, "touch_mode": 255, "version": 4294967295})");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->account);
    EXPECT_EQ(s->touch_mode, 255);
    EXPECT_EQ(s->version, 4294967295u);
}

TEST(SettingsFile, DamagedFilesAreRejectedWhole) {
    const std::string good = Settings::defaults().to_json();
    const std::string cases[] = {
        "",
        "[]",
        "{} x",
        good.substr(0, good.size() / 2),                        // truncated
        good.substr(0, good.size() - 1),                        // closing brace lost
        R"({"touch_mode": 300})",
        R"({"touch_mode": -1})",
        R"({"render_distance": 1.5})",
        R"({"render_distance": 8.0})",
        R"({"render_distance": 3000000000})",
        R"({"version": -1})",
        R"({"version": 4294967296})",
        R"({"fov": "75"})",
        R"({"fov": null})",
        R"({"fov": 1e39})",                                     // not a finite 32-bit float
        R"({"invert_y": 1})",
        R"({"username": null})",
        R"({"custom_skins": [1]})",
        R"({"custom_skins": null})",
        R"({"keys": {}})",
        R"({"keys": {"binds": {}, "binds": {}}})",
        R"({"keys": {"binds": {"Fly": "key:G"}}})",
        R"({"keys": {"binds": {"Jump": 32}}})",
        R"({"keys": {"binds": []}})",
        R"({"account": {"username": "u"}})",
        R"({"account": {"username": "u", "email": "e", "username": "v"}})",
        R"({"account": {"username": "u", "email": "e", "is_founder": "yes"}})",
        R"({"account": "u"})",
        R"({"servers": [1]})",
        R"({"servers": [{"name": 3}]})",
        R"({"servers": [{"name": "a", "name": "b"}]})",
        R"({"fov": 80, "fov": 90})",                             // a repeated key
        "{\"username\": \"\xff\xfe\"}",                          // not UTF-8
        R"({"username": "\ud800"})",                             // a lone surrogate
        R"({"fov": 80} // comment)",
        R"({"future_key": )" + std::string(100, '[') + std::string(100, ']') + "}",  // nested past any real file
    };
    // Each case must fail the whole read rather than yield a partial record: wrong top-level
    // shape, trailing text, truncation, integers out of range or written with a fraction (8.0
    // included), wrong types, null where no option exists, a missing binds, unknown actions,
    // missing account fields, repeated known keys, invalid UTF-8 or lone surrogates, comments, and
    // nesting past a depth limit.
    for (const std::string& text : cases) EXPECT_FALSE(Settings::from_json(text).has_value()) << text;
}

// ---- Migration and clamping ----

TEST(SettingsClamp, EveryValueIsPulledIntoItsRange) {
    struct Case {
        // A pointer to member lets one loop drive every float field.
        float Settings::*field;
        float lo, hi;
    };
    const Case cases[] = {
        {&Settings::mouse_sensitivity, 0.1f, 3.0f},  {&Settings::scroll_sensitivity, 0.25f, 3.0f},
        {&Settings::movement_smoothing, 0.0f, 1.0f}, {&Settings::fov, 50.0f, 110.0f},
        {&Settings::brightness, 0.0f, 1.0f},         {&Settings::gui_scale, 0.75f, 1.5f},
        {&Settings::touch_sensitivity, 0.2f, 3.0f},  {&Settings::touch_opacity, 0.1f, 1.0f},
        {&Settings::master_volume, 0.0f, 1.0f},      {&Settings::music_volume, 0.0f, 1.0f},
        {&Settings::block_volume, 0.0f, 1.0f},       {&Settings::hostile_volume, 0.0f, 1.0f},
        {&Settings::friendly_volume, 0.0f, 1.0f},    {&Settings::player_volume, 0.0f, 1.0f},
        {&Settings::ui_volume, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // For each field: just below lo, lo, the middle, hi, above hi, and a huge negative; for
        // fov 50..110, 49.95 becomes 50 and 110.5 becomes 110.
        const std::pair<float, float> steps[] = {
            {c.lo - 0.05f, c.lo}, {c.lo, c.lo}, {(c.lo + c.hi) / 2, (c.lo + c.hi) / 2}, {c.hi, c.hi},
            {c.hi + 0.5f, c.hi},  {-1e30f, c.lo}};
        for (auto [in, out] : steps) {
            Settings s;
            s.*c.field = in;
            s.clamp();
            // Exact equality holds because clamp either leaves the value alone or replaces it with
            // the bound itself.
            EXPECT_EQ(s.*c.field, out) << c.lo << ".." << c.hi << " from " << in;
        }
    }
    // render_distance is kept to 3..16 inclusive; -5 and 2 rise to 3, 17 and 40 drop to 16.
    const std::pair<std::int32_t, std::int32_t> distances[] = {{-5, 3}, {2, 3}, {3, 3}, {16, 16}, {17, 16}, {40, 16}};
    for (auto [in, out] : distances) {
        Settings s;
        s.render_distance = in;
        s.clamp();
        EXPECT_EQ(s.render_distance, out) << in;
    }
    // touch_mode is kept to 0..2; being unsigned, it can only exceed the top.
    const std::pair<int, int> modes[] = {{0, 0}, {2, 2}, {3, 2}, {7, 2}, {255, 2}};
    for (auto [in, out] : modes) {
        Settings s;
        s.touch_mode = static_cast<std::uint8_t>(in);
        s.clamp();
        EXPECT_EQ(s.touch_mode, out) << in;
    }
}

TEST(SettingsClamp, TextsAndSkinLists) {
    // music_source accepts exactly off, custom and builtin, case-sensitively; anything else
    // becomes builtin.
    const std::pair<const char*, const char*> sources[] = {
        {"off", "off"}, {"custom", "custom"}, {"builtin", "builtin"}, {"Custom", "builtin"}, {"", "builtin"}};
    for (auto [in, out] : sources) {
        Settings s;
        s.music_source = in;
        s.clamp();
        EXPECT_EQ(s.music_source, out) << in;
    }
    // From the cases: C0, DEL and C1 controls are removed, the name is cut to 20 code points,
    // Unicode white space is trimmed from both ends, and an empty result becomes the fallback
    // name.
    const std::pair<std::string, std::string> names[] = {
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},
        {"     ", "Brackenfold"},
        {"\x01\x02\x1f\x7f", "Brackenfold"},
        {"", "Brackenfold"},
        {"Bob\tby", "Bobby"},
        {"\xc2\x85" "Bob\xc2\x9f", "Bob"},                       // C1 controls are dropped too
        {"   abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopq"},  // leading spaces count before the trim
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},  // characters, not bytes
        {"\xe3\x80\x80 Ann \xc2\xa0", "Ann"},                    // Unicode white space is trimmed
    };
    for (const auto& [in, out] : names) {
        Settings s;
        s.username = in;
        s.clamp();
        EXPECT_EQ(s.username, out) << in;
    }
    Settings s;
    // Empty and white-space-only skin paths are dropped; others keep their spaces untouched.
    s.custom_skins = {"", "a.png", "   ", " b.png ", "\t\n"};
    s.clamp();
    EXPECT_EQ(s.custom_skins, (std::vector<std::string>{"a.png", " b.png "}));
}

// Compares effective bindings via get, so defaults standing in for missing entries count as held.
bool bindings_unique(const KeyBindings& k) {
    for (Action a : ACTION_LIST) {
        for (Action b : ACTION_LIST) {
            if (a != b && k.get(a) == k.get(b)) return false;
        }
    }
    return true;
}

TEST(SettingsMigrate, EveryOlderVersionComesUpToFour) {
    for (std::uint32_t v : {0u, 1u, 2u, 3u}) {
        // The same file is read at each version older than 4, with a small distance, an old skin
        // name and a few bindings.
        auto s = Settings::from_json(R"({"version": )" + std::to_string(v) + R"(, "render_distance": 4,
            "skin": "Ember", "keys": {"binds": {"Chat": "key:G", "HideHud": "key:H", "Jump": "key:Space"}}})");
        ASSERT_TRUE(s);
        s->migrate();
        EXPECT_EQ(s->version, 4u);
        EXPECT_EQ(s->render_distance, v == 3 ? 4 : 8) << v;  // a version-3 file keeps a small distance
        EXPECT_EQ(s->skin, "scout") << v;                       // case-sensitive
        // Chat and HideHud lose their stored values for T and F1, SwapHands and Advancements gain
        // entries, and Jump keeps Space.
        EXPECT_EQ(s->keys.binds.at(Action::Chat), "key:T") << v;
        EXPECT_EQ(s->keys.binds.at(Action::HideHud), "key:F1") << v;
        EXPECT_EQ(s->keys.binds.at(Action::SwapHands), "key:F") << v;
        EXPECT_EQ(s->keys.binds.at(Action::Advancements), "key:L") << v;
        EXPECT_EQ(s->keys.binds.at(Action::Jump), "key:Space") << v;
        // Migration writes only the actions it touches; MoveForward stays absent and still reads
        // as its default.
        EXPECT_EQ(s->keys.binds.count(Action::MoveForward), 0u) << v;
    }
}

TEST(SettingsMigrate, CurrentAndLaterVersionsAreLeftAlone) {
    for (std::uint32_t v : {4u, 5u}) {
        auto s = Settings::from_json(R"({"version": )" + std::to_string(v) +
                                     R"(, "render_distance": 4, "skin": "Ember", "keys": {"binds": {"Jump": "key:G"}}})");
        ASSERT_TRUE(s);
        // A copy taken before migrate lets == catch any change at all, including at version 5,
        // above the current one.
        const Settings before = *s;
        s->migrate();
        EXPECT_TRUE(*s == before) << v;
    }
}

TEST(SettingsMigrate, AKeyAlreadyTakenIsNotMovedAndNoTwoActionsShareOne) {
    // Inventory took T in an old file that had no Chat yet: Chat must not read as T beside it.
    auto s = Settings::from_json(R"({"version": 1, "keys": {"binds": {"Inventory": "key:T"}}})");
    ASSERT_TRUE(s);
    s->migrate();
    // Inventory's stored T is kept; only the action being moved yields.
    EXPECT_EQ(s->keys.get(Action::Inventory), Binding::key('T'));
    EXPECT_EQ(s->keys.get(Action::Chat), Binding::key('E'));  // the first default nobody holds
    EXPECT_EQ(s->keys.get(Action::HideHud), Binding::key(F1));
    EXPECT_TRUE(bindings_unique(s->keys));

    // Defaults are walked in list order: Sprint's freed LShift comes before Inventory's E.
    s = Settings::from_json(R"({"version": 1, "keys": {"binds": {"Inventory": "key:T", "Sprint": "key:F"}}})");
    ASSERT_TRUE(s);
    s->migrate();
    EXPECT_EQ(s->keys.get(Action::Sprint), Binding::key('F'));
    // Chat takes LShift, the first free default in list order, because Sprint holds F; SwapHands,
    // whose default F Sprint now holds, then takes E, free because Inventory holds T.
    EXPECT_EQ(s->keys.get(Action::Chat), Binding::key(LSHIFT));
    EXPECT_EQ(s->keys.get(Action::SwapHands), Binding::key('E'));
    EXPECT_TRUE(bindings_unique(s->keys));
}

// ---- Loading and saving through the data folder ----

class SettingsFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder; mkdtemp replaces the XXXXXX in place, which is why it takes
    // pattern.data(), and QUILLMERE_DATA then points load and save there.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        data = pattern;
        ::setenv("QUILLMERE_DATA", data.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QUILLMERE_DATA");
        // The error_code overload keeps a failed removal from throwing in TearDown.
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
    // Writes the exact bytes given; binary mode stops newline translation.
    void put(const std::string& bytes) { std::ofstream(data / "settings.json", std::ios::binary) << bytes; }
    std::string slurp() {
        std::ifstream in(data / "settings.json", std::ios::binary);
        // Reads the whole file as bytes; an absent file gives an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path data;
};

TEST_F(SettingsFileTest, SavedFileIsTheOwnersAloneAndLoadsBack) {
    // The file is made world-readable before saving, so the mode check shows save sets 0600 itself
    // rather than keeping the old mode.
    put("{}");
    ::chmod((data / "settings.json").c_str(), 0644);
    Settings s = full_record();
    s.version = 4;
    ASSERT_TRUE(s.save().ok);
    struct stat st {};
    ASSERT_EQ(::stat((data / "settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(data / "settings.json.tmp"));
    // load also runs migrate and clamp, so this equality shows neither changes any full_record
    // value.
    EXPECT_TRUE(Settings::load() == s);
}

TEST_F(SettingsFileTest, MissingOrDamagedFilesLoadAsDefaultsAndAreLeftAlone) {
    // No file exists yet.
    EXPECT_TRUE(Settings::load() == Settings::defaults());
    // A truncated object, an invalid UTF-8 sequence, and an out-of-range touch_mode: the whole
    // file is dropped, so the valid fov beside it is not kept either.
    for (const std::string& bad : {std::string("{\"fov\": 90"), std::string("{\"username\": \"\xc3\x28\"}"),
                                  std::string(R"({"touch_mode": 300, "fov": 90})")}) {
        put(bad);
        EXPECT_TRUE(Settings::load() == Settings::defaults()) << bad;
        // load leaves a rejected file byte for byte as it was.
        EXPECT_EQ(slurp(), bad);
    }
}

TEST_F(SettingsFileTest, LoadMigratesThenClamps) {
    // migrate first resets the version-2 distance of 4 to 8, as in the migration test, then clamp
    // pulls fov to 110, touch_mode to 2 and music_volume to 1.
    put(R"({"version": 2, "render_distance": 4, "fov": 120, "touch_mode": 7, "music_volume": 1.5})");
    const Settings s = Settings::load();
    EXPECT_EQ(s.version, 4u);
    EXPECT_EQ(s.render_distance, 8);
    EXPECT_EQ(s.fov, 110.0f);
    EXPECT_EQ(s.touch_mode, 2);
    EXPECT_EQ(s.music_volume, 1.0f);
    // With no version key, the default version 4 makes migrate leave the distance alone, and clamp
    // raises 2 to 3.
    put(R"({"render_distance": 2})");
    EXPECT_EQ(Settings::load().render_distance, 3);
}

}  // namespace
