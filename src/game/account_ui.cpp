// The multiplayer screen's frame and its account pages: log-in, account creation, the two
// password-reset forms and the account page; entering and leaving the screen.

#include "account_ui.hpp"

#include <algorithm>
#include <cmath>

#include "game.hpp"
#include "menus.hpp"
#include "webjson.hpp"

namespace qm::account_ui {

namespace {
// Fixed ASCII ranges, independent of the C locale, so any byte outside them fails the username
// check.
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Pages not listed here, the server pages among them, get an empty title and subtitle.
Heading heading(MpPage page) {
    switch (page) {
        case MpPage::LogIn: return {"Multiplayer", "Log in to your Quillmere account."};
        case MpPage::CreateAccount: return {"Create Account", "One account for every Quillmere server."};
        case MpPage::ForgotPassword: return {"Forgot Password", "We'll email you a code to reset it."};
        case MpPage::ResetPassword: return {"Reset Password", "Enter the code and choose a new password."};
        case MpPage::Account: return {"Account", "Your Quillmere account."};
        default: return {"", ""};
    }
}

// The number of mp_fields entries the page uses. 0 turns off Tab cycling for that page.
std::size_t field_count(MpPage page) {
    switch (page) {
        case MpPage::LogIn: return 2;
        case MpPage::CreateAccount: return 4;
        case MpPage::ForgotPassword: return 1;
        case MpPage::ResetPassword: return 3;
        default: return 0;
    }
}

// With no focus, Tab lands on the first field. An out-of-range focus is clamped to the last field
// before moving, and Shift moves backwards with wrap-around. For example, with n = 4, Shift from 0
// gives 3, and a focus of 9 is clamped to 3 and then moves to 0.
std::optional<std::uint8_t> tab_focus(std::optional<std::uint8_t> focus, std::size_t n, bool shift) {
    if (n == 0) return focus;
    if (!focus) return 0;
    const std::size_t f = std::min<std::size_t>(*focus, n - 1);
    return std::uint8_t(shift ? (n + f - 1) % n : (f + 1) % n);
}

// Account-form pages step back to LogIn or ForgotPassword with a cleared form and focus on its
// first field. Account and the server-editing pages return to ServerList with a cleared, unfocused
// form. Any other page has no step back, and the caller leaves the screen.
BackStep back_step(MpPage page) {
    switch (page) {
        case MpPage::CreateAccount:
        case MpPage::ForgotPassword: return {MpPage::LogIn, true, true};
        case MpPage::ResetPassword: return {MpPage::ForgotPassword, true, true};
        case MpPage::Account:
        case MpPage::EditServer:
        case MpPage::DirectConnect: return {MpPage::ServerList, true, false};
        default: return {std::nullopt, false, false};
    }
}

Panel panel(MpPage page, std::size_t message_lines, float w, float h) {
    float content = 220;
    switch (page) {
        case MpPage::LogIn: content = 350; break;
        case MpPage::CreateAccount: content = 300; break;
        case MpPage::ForgotPassword: content = 230; break;
        case MpPage::ResetPassword: content = 380; break;
        default: break;
    }
    Panel p{};
    p.width = page == MpPage::CreateAccount ? 680.0f : 540.0f;
    // The message area is 22 px per wrapped line plus 8, so two lines on LogIn make the panel 52 +
    // 350 = 402 px tall.
    p.message_h = message_lines > 0 ? 22.0f * float(message_lines) + 8 : 0.0f;
    p.height = p.message_h + content;
    p.x0 = (w - p.width) / 2;
    // The panel is centred but kept at least 160 px from the top, unless that would push its
    // bottom off screen. For a 402 px panel, h = 600 gives 160, while h = 500 gives min(160, 98) =
    // 98.
    p.y0 = std::min(std::max((h - p.height) / 2, 160.0f), std::max(h - p.height, 0.0f));
    return p;
}

std::optional<std::string> check_login(std::string_view login, std::string_view password) {
    // The login is trimmed before the emptiness test; the password is not, so a password of spaces
    // passes.
    if (webjson::trim(login).empty() || password.empty()) return "Enter your username (or email) and password.";
    return std::nullopt;
}

std::optional<std::string> check_username(std::string_view field) {
    const std::string u = webjson::trim(field);
    const std::size_t n = ui::char_count(u);
    // Counts characters of the trimmed text with ui::char_count. Since n is at least 3 past this
    // line, u[0] exists.
    if (n < 3 || n > 30) return "Username must be 3 to 30 characters.";
    if (!ascii_letter(u[0])) return "Username must start with a letter.";
    for (char c : u) {
        if (!ascii_letter(c) && !ascii_digit(c) && c != '_') return "Username can only use letters, digits and _.";
    }
    return std::nullopt;
}

std::optional<std::string> check_password(std::string_view password, std::string_view again) {
    // The password is measured untrimmed. Length errors are reported before a mismatch with the
    // repeated entry.
    const std::size_t n = ui::char_count(password);
    if (n < 8) return "Password must be at least 8 characters.";
    if (n > 128) return "Password must be at most 128 characters.";
    if (again != password) return "The passwords don't match.";
    return std::nullopt;
}

std::optional<std::string> check_signup(std::string_view username, std::string_view email, std::string_view password,
                                        std::string_view again) {
    // The checks run in order (username, email, then password), and only the first failure is
    // returned.
    if (auto bad = check_username(username)) return bad;
    if (auto bad = account::check_email(email)) return bad;
    return check_password(password, again);
}

std::string shown_address(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

}  // namespace qm::account_ui

namespace qm {
namespace {

using menus::text;
using menus::text_centred;
using ui::Rect;

}  // namespace

void Game::reset_mp_form(bool focus_first) {
    // Clears every field and both messages, not only the fields the current page uses.
    for (std::string& f : mp_fields) f.clear();
    mp_focus = focus_first ? std::optional<std::uint8_t>(0) : std::nullopt;
    mp_error.reset();
    mp_info.reset();
}

void Game::open_multiplayer() {
    screen = Screen::Multiplayer;
    // Without a token, the screen opens on the log-in form with the first field focused.
    if (!settings.account_token) {
        mp_page = MpPage::LogIn;
        reset_mp_form(true);
        return;
    }
    mp_page = MpPage::ServerList;
    reset_mp_form(false);
    refresh_servers();
    // Starts a Me request only when no other account call is in flight, since only one call is
    // held at a time.
    if (!account_call) {
        account_call.emplace(account::Call::make(account::CallKind::Me, "GET", "/v1/me", settings.account_token, std::nullopt));
    }
}

void Game::multiplayer_back() {
    const account_ui::BackStep step = account_ui::back_step(mp_page);
    if (!step.page) {
        screen = Screen::Title;
        return;
    }
    mp_page = *step.page;
    if (step.reset) reset_mp_form(step.focus_first);
}

void Game::debug_mp_page() {
    mp_page = MpPage::EditServer;
    reset_mp_form(false);
}

// Draws a label and a 46 px field at y. It returns whether Enter was pressed and the y for the
// next field, 84 px further down.
std::pair<bool, float> Game::mp_field(std::size_t i, float x, float y, float width, std::string_view label,
                                      std::string_view placeholder, std::size_t max_chars, bool masked) {
    text(draw2d, label, x, y + 14, 17, menus::LABEL);
    bool focused = mp_focus == i;
    const bool enter = ui.text_field_ex(draw2d, keys, shell.clock(), {x, y + 24, width, 46}, mp_fields[i], focused,
                                        placeholder, max_chars, masked);
    if (focused) {
        mp_focus = std::uint8_t(i);
    } else if (mp_focus == i) {
        mp_focus.reset();
    }
    return {enter, y + 84};
}

void Game::draw_multiplayer() {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    d.rect(0, 0, w, h, {0.02f, 0.03f, 0.05f, 0.55f});
    // The server pages draw their own frames; only the account pages share the panel drawn below.
    switch (mp_page) {
        case MpPage::ServerList: draw_server_list(); return;
        case MpPage::EditServer: draw_edit_server(); return;
        case MpPage::DirectConnect: draw_direct_connect(); return;
        case MpPage::HostServer: draw_host(); return;
        default: break;
    }

    const MpPage page = mp_page;
    const account_ui::Heading head = account_ui::heading(page);
    ui::page_title(d, head.title, head.subtitle);
    if (ui.button(d, {28, 24, 112, 40}, "< Back", true)) {
        multiplayer_back();
        return;
    }
    const std::size_t n = account_ui::field_count(page);
    // Tab is ignored while the UI is blocked.
    if (n > 0 && !ui.blocked && shell.key_pressed(plat::key::TAB)) {
        const bool shift = shell.key_down(plat::key::LSHIFT) || shell.key_down(plat::key::RSHIFT);
        mp_focus = account_ui::tab_focus(mp_focus, n, shift);
    }

    // An error takes precedence over an info message and is drawn in red.
    const std::optional<std::string>& message = mp_error ? mp_error : mp_info;
    // Uses the same width rule as account_ui::panel, so text is wrapped to the panel width less
    // its two 40 px margins.
    const float pw = page == MpPage::CreateAccount ? 680.0f : 540.0f;
    const std::vector<std::string> lines = message ? ui::wrap(d, *message, 16, pw - 80) : std::vector<std::string>{};
    const account_ui::Panel p = account_ui::panel(page, lines.size(), w, h);
    menus::panel(d, p.x0, p.y0, p.width, p.height);
    const float x = p.x0 + 40;
    float y = p.y0 + 34;
    const plat::Color colour = mp_error ? menus::RED : ui::ACCENT;
    for (std::size_t i = 0; i < lines.size(); ++i) text(d, lines[i], x, y + 6 + 22 * float(i), 16, colour);
    y += p.message_h;

    draw_account_page(x, y, p.width - 80);

    if (account_call) text_centred(d, "Please wait...", p.x0 + p.width / 2, p.y0 + p.height + 30, 17, menus::LABEL);
    // Shows the account server's address with any user name and key taken out of it.
    const std::string footer = "Account server: " + account_ui::shown_address(account::api_base());
    text(d, footer, w - 28 - ui::text_width(d, footer, 14), h - 26, 14, menus::MUTED);
}

// x and y are the form's top-left corner and f its width. A form is submitted by its button or by
// Enter in any of its fields, but only while no call is running. A failed check sets mp_error and
// sends nothing.
void Game::draw_account_page(float x, float y, float f) {
    plat::Draw2D& d = draw2d;
    const bool idle = !account_call;
    // The submit button: primary while nothing runs, a disabled plain button while a request does.
    const auto submit = [&](const Rect& r, std::string_view label) {
        return idle ? ui.primary_button(d, r, label) : ui.button(d, r, label, false);
    };
    const auto fail = [&](std::optional<std::string> bad) {
        if (!bad) return false;
        mp_error = std::move(bad);
        return true;
    };
    using account::Call;
    using account::CallKind;

    switch (mp_page) {
        case MpPage::LogIn: {
            const auto [e0, y1] = mp_field(0, x, y, f, "Username or Email", "", 254, false);
            const auto [e1, y2] = mp_field(1, x, y1, f, "Password", "", 128, true);
            (void)y2;
            // 176 px places the button below the two fields, which take 84 px each.
            const bool go = submit({x, y + 176, f, 52}, "Log In") || e0 || e1;
            if (go && idle && !fail(account_ui::check_login(mp_fields[0], mp_fields[1]))) {
                mp_error.reset();
                // The login is sent trimmed and the password exactly as typed.
                account_call.emplace(Call::make(CallKind::Login, "POST", "/v1/login", std::nullopt,
                                                nlohmann::json::object({{"login", webjson::trim(mp_fields[0])},
                                                                        {"password", mp_fields[1]}})));
            }
            const float bw = (f - 12) / 2;
            // The else-if lets only one page change happen per frame.
            if (ui.button(d, {x, y + 244, bw, 44}, "Create Account", !account_call)) {
                mp_page = MpPage::CreateAccount;
                reset_mp_form(true);
            } else if (ui.button(d, {x + bw + 12, y + 244, bw, 44}, "Forgot Password?", !account_call)) {
                mp_page = MpPage::ForgotPassword;
                reset_mp_form(true);
            }
            break;
        }
        case MpPage::CreateAccount: {
            // Two columns of equal width with a 16 px gap; the password row sits 84 px below the
            // first.
            const float c = (f - 16) / 2, xr = x + c + 16;
            const bool e0 = mp_field(0, x, y, c, "Username (3-30: letters, digits, _)", "", 30, false).first;
            const bool e1 = mp_field(1, xr, y, c, "Email", "", 254, false).first;
            const bool e2 = mp_field(2, x, y + 84, c, "Password (8+ characters)", "", 128, true).first;
            const bool e3 = mp_field(3, xr, y + 84, c, "Confirm Password", "", 128, true).first;
            const bool go = submit({x, y + 176, f, 52}, "Create Account") || e0 || e1 || e2 || e3;
            if (go && idle &&
                !fail(account_ui::check_signup(mp_fields[0], mp_fields[1], mp_fields[2], mp_fields[3]))) {
                mp_error.reset();
                account_call.emplace(Call::signup(mp_fields[0], mp_fields[1], mp_fields[2]));
            }
            break;
        }
        case MpPage::ForgotPassword: {
            const bool e0 = mp_field(0, x, y, f, "Email", "", 254, false).first;
            const bool go = submit({x, y + 92, f, 52}, "Send Code") || e0;
            if (go && idle && !fail(account::check_email(mp_fields[0]))) {
                mp_error.reset();
                account_call.emplace(Call::make(CallKind::ResetRequest, "POST", "/v1/password-reset/request",
                                                std::nullopt,
                                                nlohmann::json::object({{"email", webjson::trim(mp_fields[0])}})));
            }
            break;
        }
        case MpPage::ResetPassword: {
            const auto [e0, y1] = mp_field(0, x, y, f, "6-digit code", "123456", 6, false);
            const auto [e1, y2] = mp_field(1, x, y1, f, "New Password", "", 128, true);
            const bool e2 = mp_field(2, x, y2, f, "Confirm New Password", "", 128, true).first;
            const bool go = submit({x, y + 260, f, 52}, "Reset Password") || e0 || e1 || e2;
            // Only the two password fields are checked locally; the code and reset_email go to the
            // server as they are.
            if (go && idle && !fail(account_ui::check_password(mp_fields[1], mp_fields[2]))) {
                mp_error.reset();
                account_call.emplace(Call::reset_confirm(reset_email, mp_fields[0], mp_fields[1]));
            }
            break;
        }
        case MpPage::Account: {
            if (!settings.account) {
                // Without account details it falls back to log-in, unless a call (such as a
                // pending Me request) is still running.
                if (!account_call) {
                    mp_page = MpPage::LogIn;
                    reset_mp_form(true);
                }
                break;
            }
            const account::AccountInfo& a = *settings.account;
            if (a.is_founder) {
                text(d, "[Founder of Quillmere]", x, y + 18, 18, {1, 0.33f, 0.33f, 1});
                // The founder line pushes everything below it down by 28 px.
                y += 28;
            }
            text(d, a.username, x, y + 34, 36, ui::TEXT);
            text(d, a.email, x, y + 68, 17, menus::LABEL);
            if (ui.button(d, {x, y + 94, f, 46}, "Log Out", !account_call)) {
                // The logout request is sent only if a token exists. The local token and account
                // are cleared and saved at once, without waiting for the server's reply.
                if (settings.account_token) {
                    account_call.emplace(
                        Call::make(CallKind::Logout, "POST", "/v1/logout", settings.account_token, std::nullopt));
                }
                settings.account_token.reset();
                settings.account.reset();
                save_settings();
                mp_page = MpPage::LogIn;
                reset_mp_form(true);
                show_toast("Logged out.", 3.2);
            }
            break;
        }
        default: break;
    }
}

}  // namespace qm
