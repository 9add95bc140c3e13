/*
 * Checks how actions map to key and mouse bindings: key names and their codes, the default table
 * and its "key:"/"mouse:" text forms, the swap that set performs, and how pressed and down read
 * keyboard, mouse and side-button input. Bindings are kept as text in binds and parsed again on
 * each get, and any text that is missing or fails to parse reads as the action's default. The
 * BindingInput fixture resets the global touch and side-button cells after each test, so a mode
 * set in one test does not carry into the next.
 */
#include <gtest/gtest.h>

#include "settings.hpp"
#include "side_mouse.hpp"
#include "touch.hpp"

using namespace qm;

namespace {

// Key codes the tests spell out by hand; bindings store codes like these, and key_name turns them
// into names such as "Space".
constexpr std::uint16_t SPACE = 0x20, F1 = 0xFFBE, LSHIFT = 0xFFE1, ESC = 0xFF1B;

// ---- Key bindings ----

TEST(KeyNames, EveryNamedCodeRoundTripsAndTheRestAreUnnamed) {
    int named = 0;
    // The counter is 32-bit so the loop can end: a 16-bit counter would wrap from 0xFFFF back to 0
    // and never pass the bound.
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        const auto code = static_cast<std::uint16_t>(c);
        const std::string_view name = settings::key_name(code);
        // Codes answering "?" are skipped, so only named codes are counted, and each named code
        // must parse back to itself.
        if (name == "?") continue;
        ++named;
        EXPECT_EQ(settings::key_code(name), code) << name;
    }
    // Adding or removing a key name changes this count.
    EXPECT_EQ(named, 105);
    EXPECT_EQ(settings::key_name(SPACE), "Space");
    EXPECT_EQ(settings::key_name('`'), "`");
    EXPECT_EQ(settings::key_name('\\'), "\\");
    EXPECT_EQ(settings::key_name(0xFFB7), "Num7");
    EXPECT_EQ(settings::key_name(0xFD1D), "PrintScreen");
    EXPECT_EQ(settings::key_name('w'), "?");  // letters are their capitals
    // "?" is not itself a name, which is why a stored "key:?" cannot be read back.
    EXPECT_EQ(settings::key_code("?"), std::nullopt);
}

TEST(KeyBindings, DefaultsHoldEveryActionInTheirTextForm) {
    const KeyBindings k = KeyBindings::defaults();
    EXPECT_EQ(k.binds.size(), ACTION_COUNT);
    const std::pair<Action, const char*> cases[] = {
        {Action::MoveForward, "key:W"}, {Action::Jump, "key:Space"},     {Action::Sprint, "key:LShift"},
        {Action::Sneak, "key:LCtrl"},   {Action::Pause, "key:Esc"},      {Action::Attack, "mouse:Left"},
        {Action::Use, "mouse:Right"},   {Action::PickBlock, "mouse:Middle"}, {Action::Perspective, "key:F5"},
        {Action::HideHud, "key:F1"},    {Action::SwapHands, "key:F"},    {Action::Hotbar9, "key:9"},
    };
    // at throws if an action has no stored text, so every listed default must be present in binds.
    for (auto [a, text] : cases) EXPECT_EQ(k.binds.at(a), text) << settings::action_name(a);
    for (Action a : ACTION_LIST) {
        EXPECT_EQ(settings::action_by_name(settings::action_name(a)), a);
        // With every text stored, get parses each one to the same binding that default_binding
        // gives.
        EXPECT_EQ(k.get(a), KeyBindings::default_binding(a));
    }
    // Every default is distinct.
    for (Action a : ACTION_LIST) {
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
    EXPECT_EQ(Binding::key(0x1234).to_code(), "key:?");
    EXPECT_EQ(Binding::from_code("mouse:Button5"), Binding::side(5));
    EXPECT_EQ(Binding::from_code("mouse:Unknown"), Binding::mouse(MouseButton::Unknown));
    EXPECT_EQ(Binding::from_code("key:Num+"), Binding::key(0xFFAB));
}

TEST(KeyBindings, UnreadableOrMissingTextsReadAsTheDefault) {
    KeyBindings k;  // nothing stored at all
    EXPECT_EQ(k.get(Action::Chat), Binding::key('T'));
    // Names are case sensitive and need their prefix. A lowercase letter or button, an unknown
    // name, "?", an empty name, a sixth button, a bare name and an empty string all fail to parse,
    // and get then gives Jump's default, Space.
    for (const char* text : {"key:w", "key:Foo", "key:?", "key:", "mouse:Button6", "mouse:left", "W", ""}) {
        k.binds[Action::Jump] = text;
        EXPECT_EQ(k.get(Action::Jump), Binding::key(SPACE)) << text;
    }
}

TEST(KeyBindings, SetSwapsWithTheActionThatHeldTheBinding) {
    KeyBindings k = KeyBindings::defaults();
    k.set(Action::Jump, Binding::key('W'));
    EXPECT_EQ(k.get(Action::Jump), Binding::key('W'));
    // The action that held W takes Jump's old binding, so no two actions end up sharing one.
    EXPECT_EQ(k.binds.at(Action::MoveForward), "key:Space");

    k = KeyBindings::defaults();
    k.binds.erase(Action::MoveForward);  // its default W still counts
    k.set(Action::Jump, Binding::key('W'));
    // The holder is found through get, which falls back to the default, and not only among the
    // stored texts.
    EXPECT_EQ(k.binds.at(Action::MoveForward), "key:Space");

    k = KeyBindings::defaults();
    k.set(Action::Attack, Binding::mouse(MouseButton::Right));
    EXPECT_EQ(k.get(Action::Use), Binding::mouse(MouseButton::Left));

    k = KeyBindings::defaults();
    k.set(Action::Jump, Binding::key(SPACE));  // what it already has
    EXPECT_EQ(k, KeyBindings::defaults());

    k.set(Action::Jump, Binding::side(5));  // nobody holds it: no swap
    EXPECT_EQ(k.binds.at(Action::Jump), "mouse:Button5");
    EXPECT_EQ(k.get(Action::MoveForward), Binding::key('W'));

    k.set(Action::DropItem, Binding::key(0x1234));  // an unnamed key is stored as "key:?"
    EXPECT_EQ(k.binds.at(Action::DropItem), "key:?");
    // The stored "key:?" fails to parse, so get returns DropItem's default Q instead of the new
    // key.
    EXPECT_EQ(k.get(Action::DropItem), Binding::key('Q'));
}

// touch::MODE, touch::SEEN and the side_mouse cells are globals shared by every test, which is why
// TearDown resets them.
class BindingInput : public ::testing::Test {
protected:
    void TearDown() override {
        touch::MODE = 0;
        touch::SEEN = false;
        side_mouse::CURRENT = side_mouse::PREVIOUS = 0;
    }
    // Advances the side buttons by one frame, as the frame loop does.
    static void side_frame(std::uint8_t held) {
        // PREVIOUS must take the old CURRENT before CURRENT is overwritten; otherwise both would
        // equal held and no first-frame press could be seen.
        side_mouse::PREVIOUS = side_mouse::CURRENT;
        side_mouse::CURRENT = held;
    }
    KeyBindings k = KeyBindings::defaults();
};

TEST_F(BindingInput, KeysAndMouseButtons) {
    InputState in;
    in.keys_pressed = {'W'};
    in.keys_down = {'W', LSHIFT};
    in.mouse_down = {MouseButton::Left};
    EXPECT_TRUE(k.pressed(Action::MoveForward, in));
    EXPECT_FALSE(k.pressed(Action::Sprint, in));
    // pressed reads keys_pressed and down reads keys_down, so Shift that is held but was not
    // pressed this frame counts as down and not as pressed.
    EXPECT_TRUE(k.down(Action::Sprint, in));
    EXPECT_TRUE(k.down(Action::Attack, in));
    EXPECT_FALSE(k.pressed(Action::Attack, in));
    EXPECT_FALSE(k.down(Action::Use, in));
    in.keys_pressed = {ESC};
    EXPECT_TRUE(k.pressed(Action::Pause, in));
}

TEST_F(BindingInput, MouseBindingsAreInertWhileTouchControlsAreOn) {
    InputState in;
    in.mouse_pressed = in.mouse_down = {MouseButton::Left};
    in.keys_pressed = in.keys_down = {'K'};
    k.set(Action::Use, Binding::key('K'));

    struct Case {
        std::uint8_t mode;
        bool seen;
        bool touch_on;
    };
    // The cases show that touch is on with MODE 1, or with MODE 0 once SEEN is set, and off with
    // MODE 2 even when seen.
    for (Case c : {Case{0, false, false}, Case{0, true, true}, Case{1, false, true}, Case{2, true, false}}) {
        touch::MODE = c.mode;
        touch::SEEN = c.seen;
        EXPECT_EQ(touch::active(), c.touch_on);
        // While touch is on, mouse bindings report neither pressed nor down, but key bindings keep
        // working.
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
    const InputState in;
    const std::uint8_t held[] = {0, 1, 1, 1, 0};
    // A press is only the frame where PREVIOUS lacks the button and CURRENT has it, which here is
    // frame 1.
    const bool pressed[] = {false, true, false, false, false};
    for (int f = 0; f < 5; ++f) {
        side_frame(held[f]);
        EXPECT_EQ(k.pressed(Action::Jump, in), pressed[f]) << f;
        EXPECT_EQ(k.down(Action::Jump, in), held[f] != 0) << f;
        // A held value of 1 means Button4 alone, so the Sneak binding on Button5 stays up.
        EXPECT_FALSE(k.down(Action::Sneak, in)) << f;
    }
    side_frame(2);
    // A value of 2 means Button5 alone: Sneak is newly held, so it counts as pressed, and Jump's
    // Button4 is released.
    EXPECT_TRUE(k.pressed(Action::Sneak, in));
    EXPECT_FALSE(k.down(Action::Jump, in));
}

}  // namespace
