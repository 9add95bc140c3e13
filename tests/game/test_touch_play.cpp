// Touch controls in play, replayed headless: sequences of shell touches in, flags out.

#include <gtest/gtest.h>

#include <vector>

#include "touch_play.hpp"

namespace qm {
namespace {

using plat::Touch;
using P = plat::TouchPhase;

// A 1280 x 720 screen at interface scale 1: slots at x 417 + 50 i, y 660..706; jump (1202, 608) r 40;
// sneak (1202, 510); attack (1104, 570); use (1104, 470); top buttons 54 px apart from x 10; stick x < 512.
struct Driver {
    TouchTrackers t;
    TouchFrame frame{1280, 720, 1, 1, 1, 0};

    TouchFlags step(double now, std::vector<Touch> touches) {
        frame.now = now;
        return read_touches(t, touches, frame);
    }
};

TEST(TouchPlay, StickDirectionsAndSprint) {
    struct Case {
        float dx, dy;
        bool forward, back, left, right, sprint;
    };
    const Case cases[] = {
        {0, -56, true, false, false, false, true},     // full push up sprints
        {0, -52, true, false, false, false, true},     // past 0.92 of the radius
        {0, -50, true, false, false, false, false},    // just short of it walks
        {0, -20, true, false, false, false, false},
        {10, 0, false, false, false, false, false},    // inside the dead zone of 14 px
        {-7, -7, false, false, false, false, false},
        {0, 15, false, true, false, false, false},
        {-30, 0, false, false, true, false, false},
        {40, 40, false, true, false, true, false},     // diagonals drive two directions
        {-35, -40, true, false, true, false, false},   // up-left, too slanted to sprint
    };
    for (const Case& c : cases) {
        Driver d;
        d.step(0, {{1, 200, 400, P::Started}});
        const TouchFlags f = d.step(0.02, {{1, 200 + c.dx, 400 + c.dy, P::Moved}});
        SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
        EXPECT_EQ(f.forward, c.forward);
        EXPECT_EQ(f.back, c.back);
        EXPECT_EQ(f.left, c.left);
        EXPECT_EQ(f.right, c.right);
        EXPECT_EQ(f.sprint, c.sprint);
        EXPECT_FALSE(f.use_pressed);
    }
}

TEST(TouchPlay, StickOriginTrailsTheFingerAndLetsGo) {
    Driver d;
    d.step(0, {{1, 200, 400, P::Started}});
    d.step(0.02, {{1, 200, 300, P::Moved}});
    ASSERT_TRUE(d.t.stick);
    EXPECT_FLOAT_EQ(d.t.stick->origin[0], 200);
    EXPECT_FLOAT_EQ(d.t.stick->origin[1], 356);
    // Turning back responds at once: 36 px below the pulled origin is already "back".
    EXPECT_TRUE(d.step(0.04, {{1, 200, 392, P::Moved}}).back);

    // Lifting the stick finger on the left moves, uses and taps nothing.
    const TouchFlags up = d.step(0.06, {{1, 200, 392, P::Ended}});
    EXPECT_FALSE(d.t.stick);
    EXPECT_FALSE(up.back || up.forward || up.use_pressed);
}

TEST(TouchPlay, SecondLeftTouchLooksAndThirdIsIgnored) {
    Driver d;
    d.step(0, {{1, 200, 400, P::Started}, {2, 100, 300, P::Started}, {3, 150, 350, P::Started}});
    ASSERT_TRUE(d.t.stick);
    EXPECT_EQ(d.t.stick->id, 1u);
    EXPECT_EQ(d.t.look_touch.state, TOUCH_DOWN);
    EXPECT_EQ(d.t.look_touch.id, 2u);
    const TouchFlags f = d.step(0.02, {{1, 200, 400, P::Stationary}, {2, 100, 300, P::Stationary},
                                      {3, 170, 350, P::Moved}});
    EXPECT_FLOAT_EQ(f.look[0], 0);
    EXPECT_FLOAT_EQ(f.look[1], 0);
}

TEST(TouchPlay, JumpTapAndHold) {
    Driver d;
    const TouchFlags down = d.step(0, {{1, 1202, 608, P::Started}});
    EXPECT_TRUE(down.jump_pressed);
    EXPECT_TRUE(down.jump_held);
    const TouchFlags held = d.step(0.1, {{1, 1202, 608, P::Stationary}});
    EXPECT_FALSE(held.jump_pressed);
    EXPECT_TRUE(held.jump_held);
    const TouchFlags lifted = d.step(0.2, {{1, 1202, 608, P::Ended}});
    EXPECT_FALSE(lifted.jump_pressed);  // the press was already counted
    EXPECT_FALSE(lifted.use_pressed);
    EXPECT_FALSE(d.step(0.3, {}).jump_held);

    // Down and up between two frames: one jump, nothing held.
    const TouchFlags tap = d.step(0.4, {{2, 1202, 608, P::Ended}});
    EXPECT_TRUE(tap.jump_pressed);
    EXPECT_FALSE(tap.jump_held);
    EXPECT_FALSE(d.step(0.5, {}).jump_held);
}

TEST(TouchPlay, LookDragTurnsWithSensitivityAndDoesNotPlace) {
    Driver d;
    d.frame.sensitivity = 0.5f;  // 0.5 x 1.6 = 0.8 per pixel
    d.step(0, {{1, 800, 300, P::Started}});
    TouchFlags f = d.step(0.02, {{1, 810, 295, P::Moved}});
    EXPECT_FLOAT_EQ(f.look[0], 8);
    EXPECT_FLOAT_EQ(f.look[1], -4);
    EXPECT_EQ(d.t.look_touch.state, TOUCH_DOWN);  // 11 px from the start: still a tap
    f = d.step(0.04, {{1, 830, 300, P::Moved}});
    EXPECT_FLOAT_EQ(f.look[0], 16);
    EXPECT_FLOAT_EQ(f.look[1], 4);
    EXPECT_EQ(d.t.look_touch.state, TOUCH_DONE);
    // A drag never turns into a held attack, and lifting it places nothing.
    for (double now = 0.1; now < 0.6; now += 0.05) EXPECT_FALSE(d.step(now, {{1, 830, 300, P::Stationary}}).attack_held);
    f = d.step(0.7, {{1, 830, 300, P::Ended}});
    EXPECT_FALSE(f.use_pressed);
    EXPECT_EQ(d.t.look_touch.state, TOUCH_NONE);
}

TEST(TouchPlay, LookTouchHeldAttacksAndTapPlaces) {
    Driver d;
    d.step(0, {{1, 800, 300, P::Started}});
    for (double now : {0.08, 0.16, 0.24}) {
        const TouchFlags f = d.step(now, {{1, 800, 300, P::Stationary}});
        EXPECT_FALSE(f.attack_held || f.attack_pressed);
    }
    TouchFlags f = d.step(0.3, {{1, 800, 300, P::Stationary}});  // the fourth update, 0.3 s old
    EXPECT_TRUE(f.attack_pressed);
    EXPECT_TRUE(f.attack_held);
    f = d.step(0.35, {{1, 800, 300, P::Stationary}});
    EXPECT_FALSE(f.attack_pressed);
    EXPECT_TRUE(f.attack_held);
    f = d.step(0.4, {{1, 800, 300, P::Ended}});
    EXPECT_FALSE(f.use_pressed);
    EXPECT_FALSE(f.attack_held);
    EXPECT_FALSE(d.t.look_hold);

    // Lifted after 0.2 s without moving: it places.
    d.step(1.0, {{2, 800, 300, P::Started}});
    d.step(1.1, {{2, 800, 300, P::Stationary}});
    EXPECT_TRUE(d.step(1.2, {{2, 800, 300, P::Ended}}).use_pressed);

    // A cancelled tap does not.
    d.step(2.0, {{3, 800, 300, P::Started}});
    EXPECT_FALSE(d.step(2.1, {{3, 800, 300, P::Cancelled}}).use_pressed);
    EXPECT_EQ(d.t.look_touch.state, TOUCH_NONE);
}

TEST(TouchPlay, HotbarTapSelectsAndLongPressDropsOnce) {
    Driver d;
    TouchFlags f = d.step(0, {{1, 577, 680, P::Started}});  // slot 3
    EXPECT_EQ(f.select, 3);
    f = d.step(0.5, {{1, 577, 680, P::Stationary}});
    EXPECT_FALSE(f.select);
    EXPECT_FALSE(f.drop_pressed);
    f = d.step(0.65, {{1, 577, 680, P::Stationary}});
    EXPECT_EQ(f.select, 3);
    EXPECT_TRUE(f.drop_pressed);
    f = d.step(0.9, {{1, 577, 680, P::Stationary}});
    EXPECT_FALSE(f.drop_pressed);
    f = d.step(1.0, {{1, 577, 680, P::Ended}});
    EXPECT_FALSE(f.select || f.drop_pressed || f.use_pressed);
    EXPECT_EQ(d.t.hotbar_touch.state, TOUCH_NONE);

    // Slot edges count; a tap seen only as ended selects too.
    EXPECT_EQ(d.step(2.0, {{2, 417 + 8 * 50 + 46, 706, P::Ended}}).select, 8);
}

TEST(TouchPlay, ButtonsFireOnceAtTheirStart) {
    struct Case {
        float x, y;
        bool TouchFlags::*flag;
    };
    const Case cases[] = {
        {890, 680, &TouchFlags::inventory},     // "..."
        {30, 30, &TouchFlags::pause},           // "II"
        {84, 30, &TouchFlags::chat},
        {138, 30, &TouchFlags::camera},
        {192, 30, &TouchFlags::swap},
        {246, 30, &TouchFlags::drop_pressed},
        {300, 30, &TouchFlags::mode},
        {1104, 570, &TouchFlags::attack_pressed},
        {1104, 470, &TouchFlags::use_pressed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y);
        Driver d;
        EXPECT_TRUE(d.step(0, {{1, c.x, c.y, P::Started}}).*c.flag);
        EXPECT_FALSE(d.step(0.1, {{1, c.x, c.y, P::Stationary}}).*c.flag);
        const TouchFlags up = d.step(0.2, {{1, c.x, c.y, P::Ended}});
        EXPECT_FALSE(up.*c.flag);
        EXPECT_EQ(up.use_pressed, false);
        // Down and up between two frames still acts once.
        EXPECT_TRUE(d.step(0.3, {{2, c.x, c.y, P::Ended}}).*c.flag);
    }
}

TEST(TouchPlay, HeldAttackAndUseButtons) {
    Driver d;
    d.step(0, {{1, 1104, 570, P::Started}, {2, 1104, 470, P::Started}});
    const TouchFlags f = d.step(0.1, {{1, 1104, 570, P::Stationary}, {2, 1104, 470, P::Stationary}});
    EXPECT_TRUE(f.attack_held);
    EXPECT_TRUE(f.use_held);
    EXPECT_FALSE(f.attack_pressed || f.use_pressed);
    const TouchFlags g = d.step(0.2, {{1, 1104, 570, P::Ended}, {2, 1104, 470, P::Cancelled}});
    EXPECT_FALSE(g.attack_held || g.use_held);
}

TEST(TouchPlay, SneakToggleOutlivesReset) {
    Driver d;
    EXPECT_TRUE(d.step(0, {{1, 1202, 510, P::Started}}).sneak);
    EXPECT_TRUE(d.step(0.1, {{1, 1202, 510, P::Ended}}).sneak);
    d.step(0.2, {{2, 1202, 608, P::Started}, {3, 200, 400, P::Started}, {4, 800, 300, P::Started}});
    d.t.reset();
    EXPECT_TRUE(d.t.touch_sneak);
    EXPECT_FALSE(d.t.stick);
    EXPECT_TRUE(d.t.touch_buttons.empty());
    EXPECT_EQ(d.t.look_touch.state, TOUCH_NONE);
    EXPECT_FALSE(d.step(0.3, {{5, 1202, 510, P::Started}}).sneak);
}

TEST(TouchPlay, FingersLiftedUnseenAreForgotten) {
    Driver d;
    d.step(0, {{1, 200, 400, P::Started}, {2, 800, 300, P::Started}, {3, 1104, 570, P::Started}});
    d.step(0.02, {{1, 200, 340, P::Moved}, {2, 800, 300, P::Stationary}, {3, 1104, 570, P::Stationary}});
    // Their ends fell into frames that read no touches (a pause, say): nothing walks or attacks on,
    // and the next fingers take the stick and the look touch.
    const TouchFlags f = d.step(1.0, {{4, 300, 400, P::Started}, {5, 900, 300, P::Started}});
    EXPECT_FALSE(f.forward || f.attack_held);
    ASSERT_TRUE(d.t.stick);
    EXPECT_EQ(d.t.stick->id, 4u);
    EXPECT_EQ(d.t.look_touch.id, 5u);
    EXPECT_TRUE(d.t.touch_buttons.empty());
}

TEST(TouchPlay, QuickTapsWhereNothingIsHeld) {
    Driver d;
    EXPECT_TRUE(d.step(0, {{1, 700, 300, P::Ended}}).use_pressed);   // right of the stick line
    EXPECT_TRUE(d.step(0, {{2, 512, 300, P::Ended}}).use_pressed);   // on it
    EXPECT_FALSE(d.step(0, {{3, 511, 300, P::Ended}}).use_pressed);  // left of it
}

TEST(TouchPlay, PositionsAreLogicalPixels) {
    Driver d;
    d.frame = {1280, 720, 2, 1, 1, 0};  // shell positions are physical: twice the logical ones
    EXPECT_TRUE(d.step(0, {{1, 2404, 1216, P::Started}}).jump_pressed);
    // With interface scale 2 the slots are 92 px and the row sits at y = 720 - 120.
    d.frame.gui_scale = 2;
    EXPECT_EQ(d.step(0.1, {{2, 2 * 200, 2 * 610, P::Started}}).select, 0);
}

}  // namespace
}  // namespace qm
