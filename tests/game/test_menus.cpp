#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "menus.hpp"
#include "save.hpp"

namespace qm {
namespace {

TEST(MenusTitle, LayoutScalesWithHeightWithinItsBounds) {
    const menus::TitleLayout t = menus::title_layout(1280, 720);
    EXPECT_FLOAT_EQ(t.r, 1.0f);
    EXPECT_FLOAT_EQ(t.logo_size, 92);
    EXPECT_FLOAT_EQ(t.baseline, 139);
    EXPECT_NEAR(t.top, 259.2f, 1e-3);
    EXPECT_NEAR(t.top + 3 * t.button_h + 45, 442.2f, 1e-3);

    EXPECT_FLOAT_EQ(menus::title_scale(400), 0.62f);
    EXPECT_FLOAT_EQ(menus::title_scale(1080), 1.0f);
    EXPECT_NEAR(menus::title_layout(1920, 1080).top, 388.8f, 1e-3);

    const menus::TitleLayout narrow = menus::title_layout(800, 720);
    EXPECT_FLOAT_EQ(narrow.col_w, 352);
    EXPECT_FLOAT_EQ(narrow.side_w, 160);
    EXPECT_FLOAT_EQ(narrow.side_x, 616);
    EXPECT_FLOAT_EQ(narrow.model_w, 144);
    EXPECT_FLOAT_EQ(narrow.model_x, 32);
}

TEST(MenusTitle, ShownPlayerName) {
    Settings s;
    s.username = "   ";
    EXPECT_EQ(menus::shown_player_name(s), "Player");
    s.username = "  Wren ";
    EXPECT_EQ(menus::shown_player_name(s), "Wren");
    s.account = account::AccountInfo{"online_wren", "w@example.org", false};
    EXPECT_EQ(menus::shown_player_name(s), "online_wren");
}

TEST(MenusWorldList, PlayTimeAndLastPlayedTexts) {
    const std::pair<double, const char*> play[] = {{59.9, "59s"}, {60, "1m"},      {3599, "59m"},
                                                   {3600, "1h 0m"}, {7325, "2h 2m"}, {-5, "0s"},
                                                   {NAN, "0s"}, {1e300, "5124095576030431h 0m"},
                                                   {-1e300, "0s"}};
    for (const auto& [secs, want] : play) EXPECT_EQ(menus::play_time_text(secs), want) << secs;

    const std::uint64_t now = 10'000'000'000;
    const std::pair<std::uint64_t, const char*> ago[] = {
        {59'999, "just now"}, {60'000, "1m ago"}, {3'600'000, "1h ago"}, {86'400'000, "1d ago"}};
    for (const auto& [d, want] : ago) EXPECT_EQ(menus::last_played_text(now, now - d), want) << d;
    EXPECT_EQ(menus::last_played_text(now, now + 5000), "just now");
}

TEST(MenusWorldList, ModeLabelsAndLegacyMark) {
    EXPECT_EQ(menus::mode_look("hardcore").label, "HARDCORE");
    EXPECT_EQ(menus::mode_look("creative").label, "CREATIVE");
    EXPECT_EQ(menus::mode_look("spectator").label, "SURVIVAL");
    EXPECT_EQ(menus::mode_look("survival").label, "SURVIVAL");
    EXPECT_TRUE(menus::is_legacy_version("R 1.2"));
    EXPECT_FALSE(menus::is_legacy_version("R"));
    EXPECT_FALSE(menus::is_legacy_version("4.0"));
}

TEST(MenusWorldList, ScrollingStaysWithinTheList) {
    EXPECT_FLOAT_EQ(menus::list_scroll_limit(10, 720), 636);
    EXPECT_FLOAT_EQ(menus::list_scroll_limit(0, 720), 0);
    // The wheel moves the list only over it; a shorter list pulls the offset back either way.
    EXPECT_FLOAT_EQ(menus::list_scroll_step(0, -2, true, 10, 720), 80);
    EXPECT_FLOAT_EQ(menus::list_scroll_step(0, -2, false, 10, 720), 0);
    EXPECT_FLOAT_EQ(menus::list_scroll_step(630, -1, true, 10, 720), 636);
    EXPECT_FLOAT_EQ(menus::list_scroll_step(20, 1, true, 10, 720), 0);
    EXPECT_FLOAT_EQ(menus::list_scroll_step(636, 0, false, 3, 720), 0);

    EXPECT_TRUE(menus::row_visible(80, 720));
    EXPECT_FALSE(menus::row_visible(79, 720));
    EXPECT_TRUE(menus::row_visible(624, 720));
    EXPECT_FALSE(menus::row_visible(625, 720));
}

TEST(MenusCreateWorld, PanelNameAndSeedRules) {
    EXPECT_FLOAT_EQ(menus::create_panel_top(720), 170);
    EXPECT_FLOAT_EQ(menus::create_panel_top(600), 80);
    EXPECT_FLOAT_EQ(menus::create_panel_top(1080), 280);

    EXPECT_EQ(menus::new_world_name(""), "New World");
    EXPECT_EQ(menus::new_world_name("   "), "New World");
    EXPECT_EQ(menus::new_world_name("  Hill Top  "), "Hill Top");
    EXPECT_EQ(menus::mode_word(0), "survival");
    EXPECT_EQ(menus::mode_word(1), "hardcore");
    EXPECT_EQ(menus::mode_word(2), "creative");

    EXPECT_EQ(save::seed_from_text(" 42 ", "x"), 42u);
    EXPECT_EQ(save::seed_from_text("+7", "x"), 7u);
    EXPECT_EQ(save::seed_from_text("18446744073709551615", "x"), 18446744073709551615ull);
    // A word seeds the same world whatever the world is called.
    EXPECT_EQ(save::seed_from_text("hello", "a"), save::seed_from_text(" hello ", "b"));
    EXPECT_NE(save::seed_from_text("-5", "a"), 5u);
}

TEST(MenusCreateWorld, HardcoreIsStoredAsSurvivalWithTheFlag) {
    WorldData w = WorldData::make_new(menus::new_world_name(""), menus::mode_word(1), 1);
    EXPECT_EQ(w.mode, "survival");
    EXPECT_TRUE(w.hardcore);
    EXPECT_TRUE(menus::hardcore_world(w.hardcore, w.mode));
    EXPECT_TRUE(menus::hardcore_world(false, "hardcore"));
    EXPECT_FALSE(menus::hardcore_world(false, "creative"));
}

TEST(MenusOptions, ValueTexts) {
    EXPECT_EQ(menus::volume_text(0.005f), "Off");
    EXPECT_EQ(menus::volume_text(0.01f), "1%");
    EXPECT_EQ(menus::volume_text(1.0f), "100%");
    EXPECT_EQ(menus::brightness_text(0.04f), "Moody");
    EXPECT_EQ(menus::brightness_text(0.5f), "50%");
    EXPECT_EQ(menus::brightness_text(0.96f), "Bright");
    EXPECT_EQ(menus::percent_text(0.125f), "12%");  // ties go to even
    EXPECT_EQ(menus::factor_text(1.05f), "1.05x");
    EXPECT_EQ(menus::degrees_text(74.6f), "75\xC2\xB0");
    EXPECT_EQ(menus::chunks_text(8.4f), "8 chunks");
    EXPECT_EQ(menus::touch_mode_text(0), "Auto");
    EXPECT_EQ(menus::touch_mode_text(1), "On");
    EXPECT_EQ(menus::touch_mode_text(2), "Off");
}

TEST(MenusOptions, FrameGeometry) {
    const menus::OptionsFrame big = menus::options_frame(1280, 720);
    EXPECT_FLOAT_EQ(big.gw, 980);
    EXPECT_FLOAT_EQ(big.gh, 640);
    EXPECT_FLOAT_EQ(big.px, 150);
    EXPECT_FLOAT_EQ(big.py, 40);
    const menus::OptionsFrame small = menus::options_frame(800, 600);
    EXPECT_FLOAT_EQ(small.gw, 760);
    EXPECT_FLOAT_EQ(small.gh, 570);
    EXPECT_FLOAT_EQ(small.px, 20);
    EXPECT_FLOAT_EQ(small.py, 15);
    EXPECT_NEAR(small.tab_w, 130.4f, 1e-4);
    // The key list of a 1280 × 720 window: 436 high, so it scrolls by 644.
    EXPECT_FLOAT_EQ(menus::key_scroll_limit(big.height - 14), 644);
    EXPECT_FLOAT_EQ(menus::key_scroll_limit(1200), 0);
}

TEST(MenusOptions, KeyListOrderLabelsAndBindingNames) {
    EXPECT_EQ(menus::action_label(ACTION_LIST[0]), "Move Forward");
    EXPECT_EQ(menus::action_label(ACTION_LIST[10]), "Use / Place / Eat");
    EXPECT_EQ(menus::action_label(ACTION_LIST[11]), "Offhand (Swap Hands)");
    EXPECT_EQ(menus::action_label(ACTION_LIST[17]), "Advancements");
    EXPECT_EQ(menus::action_label(ACTION_LIST[26]), "Hotbar Slot 9");
    for (Action a : ACTION_LIST) EXPECT_FALSE(menus::action_label(a).empty());

    EXPECT_EQ(menus::binding_text(Binding::mouse(MouseButton::Left)), "Mouse Left");
    EXPECT_EQ(menus::binding_text(Binding::mouse(MouseButton::Middle)), "Mouse Middle");
    EXPECT_EQ(menus::binding_text(Binding::mouse(MouseButton::Unknown)), "Mouse ?");
    EXPECT_EQ(menus::binding_text(Binding::side(5)), "Mouse 5");
    EXPECT_EQ(menus::binding_text(Binding::key('W')), settings::key_name('W'));
}

TEST(MenusOverlays, DayClockAndAdvancementScroll) {
    EXPECT_EQ(menus::day_number(0), 1);
    EXPECT_EQ(menus::clock_text(0), "06:00");
    EXPECT_EQ(menus::clock_text(720), "20:24");
    EXPECT_EQ(menus::day_number(1200), 2);
    EXPECT_EQ(menus::day_number(-1200), 0);
    // Times from a world file saturate instead of wrapping.
    EXPECT_EQ(menus::day_number(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(menus::day_number(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(menus::play_time_text(3725), "1h 2m");
    EXPECT_FLOAT_EQ(menus::advancement_scroll_limit(640), 370);
    EXPECT_FLOAT_EQ(menus::advancement_scroll_limit(1010), 0);

    // The 510 px list of a 720 px window shows 510 of 880: the thumb runs from the top to the bottom.
    const auto top = menus::scroll_thumb(104, 510, 880, 0);
    ASSERT_TRUE(top);
    EXPECT_FLOAT_EQ(top->y, 104);
    EXPECT_NEAR(top->h, 295.57f, 0.01f);
    const auto bottom = menus::scroll_thumb(104, 510, 880, 370);
    ASSERT_TRUE(bottom);
    EXPECT_NEAR(bottom->y + bottom->h, 614, 0.01f);
    EXPECT_NEAR(menus::scroll_thumb(0, 100, 10000, 0)->h, 24, 0.01f);
    EXPECT_FALSE(menus::scroll_thumb(104, 880, 880, 0));
}

TEST(MenusSkins, CardsPagesAndNames) {
    EXPECT_FLOAT_EQ(menus::skin_cards(800, 720).card_w, 220);
    EXPECT_FLOAT_EQ(menus::skin_cards(800, 720).x0, 46);
    EXPECT_FLOAT_EQ(menus::skin_cards(1400, 900).card_w, 320);
    EXPECT_EQ(menus::skin_pages(0), 3u);
    EXPECT_EQ(menus::skin_pages(1), 4u);
    EXPECT_EQ(menus::skin_file_label("/data/skins/skin.backup.png"), "skin.backup");
    EXPECT_EQ(menus::skin_file_label("/data/skins/.png"), "Custom");
    EXPECT_EQ(menus::preset_name("gold"), "Gilded");
    EXPECT_EQ(menus::safe_file_name("my skin\xC3\xA9.png"), "my_skin_.png");
    EXPECT_EQ(menus::safe_file_name(".hidden.png"), "_.hidden.png");
}

}  // namespace
}  // namespace qm
