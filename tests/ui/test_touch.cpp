#include <gtest/gtest.h>

#include <vector>

#include "phone_kb.hpp"
#include "touch.hpp"

using namespace qm;

namespace {

struct TouchCells : ::testing::Test {
    void SetUp() override {
        touch::MODE = 0;
        touch::SEEN = false;
        phone_kb::STATE = {};
    }
    void TearDown() override { SetUp(); }
};

}  // namespace

TEST(TouchLayout, ControlsOfAWideScreen) {
    const touch::Layout l = touch::Layout::make(1280, 720, 1);
    EXPECT_FLOAT_EQ(l.slots[0].w, 46);
    EXPECT_FLOAT_EQ(l.slots[0].x, 417);
    EXPECT_FLOAT_EQ(l.slots[0].y, 660);
    EXPECT_FLOAT_EQ(l.slots[1].x, 467);
    EXPECT_FLOAT_EQ(l.slots[8].x, 817);
    EXPECT_FLOAT_EQ(l.more.x, 873);
    EXPECT_FLOAT_EQ(l.more.y, 660);
    EXPECT_FLOAT_EQ(l.more.w, 46);
    EXPECT_FLOAT_EQ(l.more.h, 46);
    EXPECT_FLOAT_EQ(l.jump.cx, 1202);
    EXPECT_FLOAT_EQ(l.jump.cy, 608);
    EXPECT_FLOAT_EQ(l.sneak.cy, 510);
    EXPECT_FLOAT_EQ(l.attack.cx, 1104);
    EXPECT_FLOAT_EQ(l.attack.radius, 36);
    EXPECT_FLOAT_EQ(l.use.cx, 1104);
    EXPECT_FLOAT_EQ(l.use.cy, 470);
    EXPECT_FLOAT_EQ(l.stick_width, 512);
    EXPECT_EQ(l.top[0].label, "II");
    EXPECT_EQ(l.top[5].label, "Mode");
    EXPECT_FLOAT_EQ(l.top[5].rect.x, 280);
    EXPECT_FLOAT_EQ(l.top[5].rect.h, 38);
}

TEST(TouchLayout, InterfaceScaleGrowsOnlyTheHotbarRow) {
    const touch::Layout l = touch::Layout::make(1280, 720, 2);
    EXPECT_FLOAT_EQ(l.slots[0].w, 92);
    EXPECT_FLOAT_EQ(l.slots[0].y, 600);
    EXPECT_FLOAT_EQ(l.slots[1].x - l.slots[0].x, 100);
    EXPECT_FLOAT_EQ(l.more.w, 92);
    EXPECT_FLOAT_EQ(l.top[1].rect.x, 64);
    EXPECT_FLOAT_EQ(l.top[1].rect.w, 46);
    EXPECT_FLOAT_EQ(l.jump.radius, 40);
    EXPECT_FLOAT_EQ(l.jump.cy, 608);
}

TEST(TouchLayout, ButtonAt) {
    const touch::Layout l = touch::Layout::make(1280, 720, 1);
    struct Case {
        float x, y;
        std::uint8_t id;
    };
    const std::vector<Case> cases{
        {1202 + 44, 608, touch::JUMP},  // within 1.15 × 40
        {1202, 608 - 46, touch::JUMP},
        {1202 + 47, 608, touch::NONE},
        {1202, 510, touch::SNEAK},
        {1104, 570, touch::ATTACK},
        {1104 + 41, 470, touch::USE},
        {873, 660, touch::MORE},        // edges are inside
        {919, 706, touch::MORE},
        {919.5f, 680, touch::NONE},
        {10, 10, touch::PAUSE},
        {100, 30, touch::CHAT},
        {118, 48, touch::CAMERA},
        {200, 20, touch::SWAP},
        {250, 40, touch::DROP},
        {326, 48, touch::MODE_CARDS},
        {58, 20, touch::NONE},          // the gap between two top buttons
        {500, 680, touch::NONE},        // hotbar slots are not controls
    };
    for (const Case& c : cases) EXPECT_EQ(l.button_at(c.x, c.y), c.id) << c.x << "," << c.y;

    // On a narrower screen at scale 2 the "..." square runs under the jump circle; the circle wins.
    const touch::Layout narrow = touch::Layout::make(1100, 720, 2);
    ASSERT_TRUE(narrow.more.contains({1022, 608}));
    EXPECT_EQ(narrow.button_at(1022, 608), touch::JUMP);
    EXPECT_EQ(narrow.button_at(1010, 690), touch::MORE);
}

using PhoneKeyboard = TouchCells;

TEST_F(PhoneKeyboard, OpenRequestsNeedTouchControls) {
    touch::MODE = 2;
    touch::SEEN = true;
    phone_kb::want_open();
    EXPECT_FALSE(phone_kb::STATE.want_open);
    touch::MODE = 0;
    phone_kb::want_open();
    EXPECT_TRUE(phone_kb::STATE.want_open);
    phone_kb::STATE.want_open = false;
    touch::MODE = 1;
    touch::SEEN = false;
    phone_kb::want_open();
    EXPECT_TRUE(phone_kb::STATE.want_open);
}

TEST_F(PhoneKeyboard, FrameStepsKeepTypedTextUntilTheKeyboardCloses) {
    touch::MODE = 1;
    auto& kb = phone_kb::STATE;
    kb.chars = {U'a'};
    kb.backspaces = 3;
    kb.submit = true;
    phone_kb::frame_start();
    EXPECT_FALSE(kb.submit);
    EXPECT_EQ(kb.backspaces, 0u);
    EXPECT_EQ(kb.chars.size(), 1u);

    // The chat line asks during the frame update: the keyboard opens.
    phone_kb::want_open();
    phone_kb::frame_end();
    EXPECT_TRUE(kb.was_open);
    EXPECT_EQ(kb.chars.size(), 1u);

    // Still asked for: nothing changes, characters stay.
    phone_kb::frame_start();
    phone_kb::want_open();
    kb.chars.push_back(U'b');
    phone_kb::frame_end();
    EXPECT_TRUE(kb.was_open);
    EXPECT_EQ(kb.chars.size(), 2u);

    // Not asked for any more: it closes and drops what was never taken.
    phone_kb::frame_start();
    phone_kb::frame_end();
    EXPECT_FALSE(kb.was_open);
    EXPECT_TRUE(kb.chars.empty());

    // Closed and staying closed leaves late characters alone.
    kb.chars = {U'z'};
    phone_kb::frame_start();
    phone_kb::frame_end();
    EXPECT_EQ(kb.chars.size(), 1u);
}

// Pages draw after the frame update: a focused field's request, made while drawing, must survive
// into the next update's end, and one request opens the keyboard for one frame end only.
TEST_F(PhoneKeyboard, RequestMadeWhileDrawingReachesTheNextFrameEnd) {
    touch::MODE = 1;
    auto& kb = phone_kb::STATE;
    for (int frame = 0; frame < 3; ++frame) {
        phone_kb::frame_start();
        phone_kb::frame_end();
        EXPECT_EQ(kb.was_open, frame > 0) << frame;
        phone_kb::want_open();  // the focused field, drawn after the update
    }
    // The field loses its focus: the next frame end closes the keyboard.
    phone_kb::frame_start();
    phone_kb::frame_end();
    EXPECT_TRUE(kb.was_open);
    phone_kb::frame_start();
    phone_kb::frame_end();
    EXPECT_FALSE(kb.was_open);
}
