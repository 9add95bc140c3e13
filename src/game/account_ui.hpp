#pragma once
// The account pages of the multiplayer screen apart from drawing: headings, the back rules, the
// Tab order of the form fields, the panel's layout and the checks each form makes before it
// sends anything. The pages themselves are members of Game.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "servers_ui.hpp"

namespace qm::account_ui {

struct Heading {
    std::string_view title, subtitle;
};
// Account pages only.
Heading heading(MpPage page);

// The number of form fields of a form page; 0 on every other page.
std::size_t field_count(MpPage page);

// Tab moves the focus forwards (backwards with Shift), wrapping; with no focus it goes to field 0.
std::optional<std::uint8_t> tab_focus(std::optional<std::uint8_t> focus, std::size_t n, bool shift);

// One step back: the page shown next (none: the title screen), and whether the account form is
// reset and with the focus on its first field.
struct BackStep {
    std::optional<MpPage> page;
    bool reset = false;
    bool focus_first = false;
};
BackStep back_step(MpPage page);

// The panel of an account page for a message of `message_lines` lines on a w × h screen.
struct Panel {
    float width, height, x0, y0, message_h;
};
Panel panel(MpPage page, std::size_t message_lines, float w, float h);

// The form checks; each gives the first problem's text, none when the form may be sent.
std::optional<std::string> check_login(std::string_view login, std::string_view password);
std::optional<std::string> check_username(std::string_view field);
std::optional<std::string> check_password(std::string_view password, std::string_view again);
std::optional<std::string> check_signup(std::string_view username, std::string_view email, std::string_view password,
                                        std::string_view again);

// A web address as the page may show it: any user name or password written into it is left out.
std::string shown_address(std::string_view url);

}  // namespace qm::account_ui
