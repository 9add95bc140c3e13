#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "hud.hpp"
#include "vertex.hpp"

namespace qm {
namespace {

TEST(Hud, HotbarGeometryFollowsTheGuiScale) {
    const hud::Hotbar one = hud::hotbar(1280, 720, 1.0f);
    EXPECT_FLOAT_EQ(one.w, 446);
    EXPECT_FLOAT_EQ(one.x0, 640 - 223);
    EXPECT_FLOAT_EQ(one.y0, 660);
    EXPECT_FLOAT_EQ(one.slot(8).x, 640 - 223 + 400);
    const hud::Hotbar big = hud::hotbar(1280, 720, 1.5f);
    EXPECT_FLOAT_EQ(big.w, 669);
    EXPECT_FLOAT_EQ(720 - big.y0, 90);
    EXPECT_FLOAT_EQ(big.slot(0).w, 69);
}

TEST(Hud, HeartAndFoodIconsFromTheValue) {
    struct Case {
        float value;
        int full, partial, empty;
    };
    for (const Case& c : std::vector<Case>{{20, 10, 0, 0}, {3, 1, 1, 8}, {0, 0, 0, 10}, {19, 9, 1, 0}, {0.5f, 0, 1, 9}}) {
        const hud::IconCounts n = hud::icon_counts(c.value);
        EXPECT_EQ(n.full, c.full) << c.value;
        EXPECT_EQ(n.partial, c.partial) << c.value;
        EXPECT_EQ(n.empty, c.empty) << c.value;
    }
    EXPECT_FLOAT_EQ(hud::icon_fill(3, 1), 0.5f);
}

TEST(Hud, AirBubbles) {
    EXPECT_EQ(hud::air_bubbles(15), 10);
    EXPECT_EQ(hud::air_bubbles(14.9f), 10);
    EXPECT_EQ(hud::air_bubbles(1.4f), 1);
    EXPECT_EQ(hud::air_bubbles(0), 0);
    EXPECT_EQ(hud::air_bubbles(-2), 0);
}

TEST(Hud, ExperienceLevelAndBar) {
    EXPECT_EQ(hud::xp_bar(7).level, 0u);
    EXPECT_FLOAT_EQ(hud::xp_bar(7).progress, 7.0f / 8.0f);
    EXPECT_EQ(hud::xp_bar(8).level, 1u);
    EXPECT_FLOAT_EQ(hud::xp_bar(8).progress, 0.0f);
    EXPECT_EQ(hud::xp_bar(2000).level, 32u);
}

TEST(Hud, ClockDayAndSun) {
    struct Case {
        double time;
        std::uint64_t day;
        const char* text;
        bool sun;
    };
    for (const Case& c : std::vector<Case>{{0, 1, "06:00", true},
                                           {720, 1, "20:24", false},
                                           {1200, 2, "06:00", true},
                                           {300, 1, "12:00", true},
                                           {900, 1, "00:00", false},
                                           // Times from a world file saturate instead of wrapping.
                                           {1e300, std::numeric_limits<std::uint64_t>::max(), "06:00", true},
                                           {-1e300, 1, "06:00", true}}) {
        const hud::Clock k = hud::clock_of(c.time);
        EXPECT_EQ(k.day, c.day) << c.time;
        EXPECT_EQ(hud::clock_text(k), c.text) << c.time;
        EXPECT_EQ(hud::sun_up(c.time), c.sun) << c.time;
    }
    EXPECT_EQ(std::lround(hud::daylight_percent(0)), 48);
    EXPECT_EQ(std::lround(hud::daylight_percent(300)), 100);
    EXPECT_EQ(std::lround(hud::daylight_percent(900)), 22);
}

TEST(Hud, CompassAndMemoryTexts) {
    EXPECT_EQ(hud::compass_name(0), "North (-Z)");
    EXPECT_EQ(hud::compass_name(-std::numbers::pi_v<float> / 2), "West (-X)");
    EXPECT_EQ(hud::compass_name(std::numbers::pi_v<float>), "South (+Z)");
    EXPECT_EQ(hud::compass_name(2 * std::numbers::pi_v<float> - 0.1f), "North (-Z)");
    EXPECT_EQ(hud::memory_amount(1536ull * 1048576), "1.50 GB");
    EXPECT_EQ(hud::memory_amount(std::uint64_t(1023.9 * 1048576)), "1023.9 MB");
    EXPECT_EQ(hud::server_line("play.test:7000", std::nullopt), "Server play.test:7000   ping ...");
    EXPECT_EQ(hud::server_line("play.test", 41.6f), "Server play.test   ping 42 ms");
}

TEST(Hud, ChatFadeAndRows) {
    EXPECT_FLOAT_EQ(hud::chat_alpha(9.75, false), 0.5f);
    EXPECT_FLOAT_EQ(hud::chat_alpha(100, true), 1.0f);

    // Three fresh lines among five stale ones: stacked without gaps, newest lowest.
    const double now = 1000;
    std::vector<double> times{now - 50, now - 40, now - 30, now - 1, now - 20, now - 2, now - 15, now - 3};
    const auto rows = hud::chat_rows(times, now, false, false, 900, 1.5f);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].line, 7u);
    EXPECT_FLOAT_EQ(rows[0].baseline, 675);
    EXPECT_EQ(rows[1].line, 5u);
    EXPECT_FLOAT_EQ(rows[1].baseline, 652);
    EXPECT_EQ(rows[2].line, 3u);
    EXPECT_FLOAT_EQ(rows[2].baseline, 629);

    // Twenty stale lines: nothing closed; the newest 16 (keyboard) or 8 (touch) when open.
    const std::vector<double> stale(20, now - 60);
    EXPECT_TRUE(hud::chat_rows(stale, now, false, false, 900, 1).empty());
    const auto open = hud::chat_rows(stale, now, true, false, 900, 1.5f);
    ASSERT_EQ(open.size(), 16u);
    EXPECT_FLOAT_EQ(open[0].baseline, 635);
    EXPECT_EQ(open[0].line, 19u);
    const auto touch_open = hud::chat_rows(stale, now, true, true, 900, 1);
    ASSERT_EQ(touch_open.size(), 8u);
    EXPECT_EQ(touch_open[0].line, 12u);  // oldest of the shown lines first, going down
    EXPECT_FLOAT_EQ(touch_open[0].baseline, 124);
    EXPECT_FLOAT_EQ(touch_open[7].baseline, 124 + 7 * 23);
}

TEST(Hud, EffectCardsBlinkOnlyNearTheirEnd) {
    EXPECT_FLOAT_EQ(hud::effect_card_alpha(INFINITY, 0.0), 0.6f);
    EXPECT_FLOAT_EQ(hud::effect_card_alpha(30, 0.0), 0.6f);
    EXPECT_FLOAT_EQ(hud::effect_card_alpha(9.5f, 0.0), 0.3f);
    EXPECT_FLOAT_EQ(hud::effect_card_alpha(9.5f, 0.3), 0.6f);
    EXPECT_TRUE(hud::harmful(EffectKind::Poison));
    EXPECT_FALSE(hud::harmful(EffectKind::Speed));
    EXPECT_FLOAT_EQ(hud::effect_colour(EffectKind::FireResistance).g, 153.0f / 255.0f);
}

TEST(Hud, GameModeCardsAndBossBar) {
    const auto cards = hud::gm_card_rects(1280, 720);
    EXPECT_FLOAT_EQ(cards[0].x, 459);
    EXPECT_FLOAT_EQ(cards[1].x, 585);
    EXPECT_FLOAT_EQ(cards[2].x, 711);
    EXPECT_NEAR(cards[2].y, 170.4f, 1e-4);
    EXPECT_FLOAT_EQ(cards[2].w, 110);
    EXPECT_EQ(hud::mode_card(true, false), 0);
    EXPECT_EQ(hud::mode_card(false, false), 1);
    EXPECT_EQ(hud::mode_card(true, true), 2);

    EXPECT_FLOAT_EQ(hud::boss_fill(240, 512), 512);
    EXPECT_FLOAT_EQ(hud::boss_fill(3, 512), 10);
    EXPECT_EQ(hud::pylon_line(1), "1 Storm Pylon healing it");
    EXPECT_EQ(hud::pylon_line(2), "2 Storm Pylons healing it");
}

TEST(Hud, NameTagsShowInFrontWithinRangeAndJustPastTheEdges) {
    Cam cam;
    cam.pos = {0, 0, 0};
    cam.dir = {0, 0, -1};
    cam.aspect = 16.0f / 9.0f;
    const glm::mat4 vp = cam.view_proj();
    const auto centre = hud::name_tag_point(vp, cam.pos, {0, -2.2f, -10}, 1280, 720);
    ASSERT_TRUE(centre);
    EXPECT_NEAR((*centre)[0], 640, 0.01);
    EXPECT_NEAR((*centre)[1], 360, 0.01);
    EXPECT_FALSE(hud::name_tag_point(vp, cam.pos, {0, -2.2f, 10}, 1280, 720)) << "behind the camera";
    EXPECT_FALSE(hud::name_tag_point(vp, cam.pos, {0, -2.2f, -64.5f}, 1280, 720)) << "past 64 blocks";
    EXPECT_TRUE(hud::name_tag_point(vp, cam.pos, {0, -2.2f, -63.5f}, 1280, 720));
    // ndc x of -1.05 still gets a (partly hidden) tag; -1.2 does not.
    const float half_w = std::tan(35.0f * 3.14159265f / 180.0f) * cam.aspect * 10;
    const auto edge = hud::name_tag_point(vp, cam.pos, {-1.05f * half_w, -2.2f, -10}, 1280, 720);
    ASSERT_TRUE(edge);
    EXPECT_LT((*edge)[0], 0);
    EXPECT_FALSE(hud::name_tag_point(vp, cam.pos, {-1.2f * half_w, -2.2f, -10}, 1280, 720));
}

TEST(Hud, StickKnobStaysWithinTheStick) {
    EXPECT_EQ(hud::knob_offset(100, 0), (std::array<float, 2>{56, 0}));
    EXPECT_EQ(hud::knob_offset(-20, 30), (std::array<float, 2>{-20, 30}));
    const auto [x, y] = hud::knob_offset(60, -80);
    EXPECT_NEAR(std::hypot(x, y), 56, 1e-4);
    EXPECT_NEAR(x / y, -0.75, 1e-5);
}

}  // namespace
}  // namespace qm
