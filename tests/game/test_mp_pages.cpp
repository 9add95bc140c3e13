// The multiplayer pages apart from drawing: back rules, Tab order, form checks, the account panel,
// server rows and the host page's address rules.

#include <gtest/gtest.h>

#include "account_ui.hpp"
#include "servers_ui.hpp"

namespace qm {
namespace {

TEST(MpPages, BackStepPerPage) {
    struct Case {
        MpPage from;
        std::optional<MpPage> to;
        bool reset, focus_first;
    };
    const Case cases[] = {
        {MpPage::CreateAccount, MpPage::LogIn, true, true},
        {MpPage::ForgotPassword, MpPage::LogIn, true, true},
        {MpPage::ResetPassword, MpPage::ForgotPassword, true, true},
        {MpPage::Account, MpPage::ServerList, true, false},
        {MpPage::EditServer, MpPage::ServerList, true, false},
        {MpPage::DirectConnect, MpPage::ServerList, true, false},
        // These leave for the title screen and clear nothing.
        {MpPage::LogIn, std::nullopt, false, false},
        {MpPage::ServerList, std::nullopt, false, false},
        {MpPage::HostServer, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const account_ui::BackStep s = account_ui::back_step(c.from);
        EXPECT_EQ(s.page, c.to) << int(c.from);
        EXPECT_EQ(s.reset, c.reset) << int(c.from);
        EXPECT_EQ(s.focus_first, c.focus_first) << int(c.from);
    }
}

TEST(MpPages, TabMovesFocusAndWraps) {
    using account_ui::tab_focus;
    EXPECT_EQ(tab_focus(std::nullopt, 2, false), 0);
    EXPECT_EQ(tab_focus(std::nullopt, 4, true), 0);
    EXPECT_EQ(tab_focus(0, 2, false), 1);
    EXPECT_EQ(tab_focus(1, 2, false), 0);
    EXPECT_EQ(tab_focus(0, 4, true), 3);  // Shift+Tab on the first field of the sign-up form
    EXPECT_EQ(tab_focus(2, 3, true), 1);
    EXPECT_EQ(tab_focus(0, 1, false), 0);  // the single field of the forgotten-password form
    EXPECT_EQ(tab_focus(0, 1, true), 0);
    EXPECT_EQ(account_ui::field_count(MpPage::LogIn), 2u);
    EXPECT_EQ(account_ui::field_count(MpPage::CreateAccount), 4u);
    EXPECT_EQ(account_ui::field_count(MpPage::ForgotPassword), 1u);
    EXPECT_EQ(account_ui::field_count(MpPage::ResetPassword), 3u);
    EXPECT_EQ(account_ui::field_count(MpPage::Account), 0u);
}

TEST(MpPages, UsernameChecks) {
    const std::string too_long(31, 'a');
    const std::string longest = "a" + std::string(29, '1');
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"abc", std::nullopt},
        {longest, std::nullopt},
        {"  Ann_9  ", std::nullopt},  // spaces around are not counted
        {"ab", "Username must be 3 to 30 characters."},
        {"  ab  ", "Username must be 3 to 30 characters."},
        {too_long, "Username must be 3 to 30 characters."},
        {"9lives", "Username must start with a letter."},
        {"_ann", "Username must start with a letter."},
        {"ann-b", "Username can only use letters, digits and _."},
        {"an n", "Username can only use letters, digits and _."},
        {"\xC3\xA9mile", "Username must start with a letter."},
        {"ren\xC3\xA9", "Username can only use letters, digits and _."},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(account_ui::check_username(name), want) << name;
}

TEST(MpPages, PasswordChecksCountCharacters) {
    using account_ui::check_password;
    EXPECT_EQ(check_password("1234567", "1234567"), "Password must be at least 8 characters.");
    EXPECT_EQ(check_password("12345678", "12345678"), std::nullopt);
    // Eight two-byte characters are eight characters.
    const std::string wide = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    EXPECT_EQ(check_password(wide, wide), std::nullopt);
    EXPECT_EQ(check_password(wide.substr(2), wide.substr(2)), "Password must be at least 8 characters.");
    EXPECT_EQ(check_password(std::string(128, 'x'), std::string(128, 'x')), std::nullopt);
    EXPECT_EQ(check_password(std::string(129, 'x'), std::string(129, 'x')), "Password must be at most 128 characters.");
    EXPECT_EQ(check_password("12345678", "12345679"), "The passwords don't match.");
}

TEST(MpPages, SignupChecksRunInOrder) {
    using account_ui::check_signup;
    EXPECT_EQ(check_signup("x", "bad", "1", "2"), "Username must be 3 to 30 characters.");
    EXPECT_EQ(check_signup("Ann", "bad", "1", "2"), "Enter a valid email address.");
    EXPECT_EQ(check_signup("Ann", "ann@example.com", "1", "2"), "Password must be at least 8 characters.");
    EXPECT_EQ(check_signup("Ann", "ann@example.com", "password1", "password2"), "The passwords don't match.");
    EXPECT_EQ(check_signup("Ann", "ann@example.com", "password1", "password1"), std::nullopt);
}

TEST(MpPages, LoginNeedsBothFields) {
    const std::string want = "Enter your username (or email) and password.";
    EXPECT_EQ(account_ui::check_login("   ", "secret"), want);
    EXPECT_EQ(account_ui::check_login("ann", ""), want);
    EXPECT_EQ(account_ui::check_login(" ann ", " "), std::nullopt);  // the password is taken as typed
}

TEST(MpPages, AccountPanelPlacement) {
    // Centred while there is room.
    account_ui::Panel p = account_ui::panel(MpPage::LogIn, 0, 1280, 1000);
    EXPECT_FLOAT_EQ(p.width, 540);
    EXPECT_FLOAT_EQ(p.height, 350);
    EXPECT_FLOAT_EQ(p.x0, 370);
    EXPECT_FLOAT_EQ(p.y0, 325);
    // Two message lines make it 52 taller; the sign-up panel is wider.
    p = account_ui::panel(MpPage::CreateAccount, 2, 1280, 1000);
    EXPECT_FLOAT_EQ(p.width, 680);
    EXPECT_FLOAT_EQ(p.message_h, 52);
    EXPECT_FLOAT_EQ(p.height, 352);
    // Less room: the top stays at 160, then the bottom rests on the screen's edge, then the top is 0.
    EXPECT_FLOAT_EQ(account_ui::panel(MpPage::LogIn, 0, 1280, 600).y0, 160);
    EXPECT_FLOAT_EQ(account_ui::panel(MpPage::LogIn, 0, 1280, 450).y0, 100);
    EXPECT_FLOAT_EQ(account_ui::panel(MpPage::ResetPassword, 0, 1280, 300).y0, 0);
}

TEST(MpPages, ShownAddressLeavesOutCredentials) {
    using account_ui::shown_address;
    EXPECT_EQ(shown_address("https://services.quillmere.net/api"), "https://services.quillmere.net/api");
    EXPECT_EQ(shown_address("https://ann:hunter2@example.com/api"), "https://example.com/api");
    EXPECT_EQ(shown_address("http://ann@127.0.0.1:8080"), "http://127.0.0.1:8080");
    EXPECT_EQ(shown_address("https://a:b@c@example.com"), "https://example.com");
    // An "@" after the host is part of the path, not a user name.
    EXPECT_EQ(shown_address("https://example.com/users/@me"), "https://example.com/users/@me");
}

TEST(MpPages, ServerRowTexts) {
    using servers_ui::Status;
    const SavedServer saved{"Lobby", "lobby7"};
    EXPECT_EQ(servers_ui::row_texts(saved, nullptr).state, "Pinging...");
    EXPECT_EQ(servers_ui::row_texts(saved, nullptr).second_line, "lobby7");

    Status found;
    found.kind = Status::Kind::Found;
    found.info.address = "lobby7";
    found.info.gamemode = "survival";
    found.info.owner = "Ann";
    found.info.whitelist = true;
    found.info.online = 3;
    found.info.max_players = 20;
    servers_ui::RowTexts t = servers_ui::row_texts(saved, &found);
    EXPECT_EQ(t.second_line, "lobby7 \xC2\xB7 survival \xC2\xB7 by Ann \xC2\xB7 whitelist");
    EXPECT_EQ(t.state, "3/20");
    found.info.whitelist = false;
    EXPECT_EQ(servers_ui::row_texts(saved, &found).second_line, "lobby7 \xC2\xB7 survival \xC2\xB7 by Ann");
    found.info.motd = "Welcome!";
    EXPECT_EQ(servers_ui::row_texts(saved, &found).second_line, "Welcome!");

    Status direct;
    direct.kind = Status::Kind::Direct;
    EXPECT_EQ(servers_ui::row_texts(saved, &direct).state, "Direct");
    Status down;
    down.kind = Status::Kind::Unreachable;
    down.error = "Bad reply";
    t = servers_ui::row_texts(saved, &down);
    EXPECT_EQ(t.second_line, "lobby7 \xC2\xB7 Bad reply");
    EXPECT_EQ(t.state, "Can't reach");
}

TEST(MpPages, RowsThatFitAndDoublePresses) {
    // At 720 px (k = 1) the list ends at 584: rows start at 72, 148, ..., six fit whole.
    EXPECT_EQ(servers_ui::rows_fitting(10, 720, 1), 6u);
    EXPECT_EQ(servers_ui::rows_fitting(3, 720, 1), 3u);
    EXPECT_EQ(servers_ui::rows_fitting(5, 150, servers_ui::k_factor(150)), 0u);

    const std::optional<std::pair<std::size_t, double>> last = std::pair<std::size_t, double>{2, 10.0};
    EXPECT_TRUE(servers_ui::double_press(last, 2, 10.39));
    EXPECT_FALSE(servers_ui::double_press(last, 2, 10.4));
    EXPECT_FALSE(servers_ui::double_press(last, 1, 10.1));
    EXPECT_FALSE(servers_ui::double_press(std::nullopt, 2, 10.1));
}

TEST(MpPages, HostAddressRules) {
    const std::string refused = "Pick an address: 3-32 letters, digits or dashes.";
    EXPECT_EQ(servers_ui::host_sub("  My-Castle "), "my-castle");
    EXPECT_EQ(servers_ui::check_sub("my-castle"), std::nullopt);
    EXPECT_EQ(servers_ui::check_sub("ab"), refused);
    EXPECT_EQ(servers_ui::check_sub("my_castle"), refused);
    EXPECT_EQ(servers_ui::check_sub(""), refused);
    EXPECT_EQ(servers_ui::host_mode_name(0), "survival");
    EXPECT_EQ(servers_ui::host_mode_name(1), "hardcore");
    EXPECT_EQ(servers_ui::host_mode_name(2), "creative");
}

TEST(MpPages, SavedAddressesCompareNormalised) {
    const std::vector<SavedServer> saved = {{"Keep", "keep.play.quillmere.net"}};
    EXPECT_TRUE(servers_ui::already_saved(saved, "  HTTPS://Keep.play.quillmere.net/ "));
    EXPECT_FALSE(servers_ui::already_saved(saved, "keep2.play.quillmere.net"));
    EXPECT_FALSE(servers_ui::already_saved({}, "keep"));
}

}  // namespace
}  // namespace qm
