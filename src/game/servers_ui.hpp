#pragma once
// The multiplayer sub-pages and what the server pages show: the status of a saved server, the
// texts of a server row, the rows that fit, double presses, and the host page's address rules.
// The pages themselves are members of Game.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosted.hpp"
#include "http.hpp"
#include "draw2d.hpp"
#include "settings.hpp"

namespace qm {

// The page shown on the multiplayer screen; 0 to 4 are the account pages, 5 to 8 the server pages.
enum class MpPage : std::uint8_t {
    LogIn = 0,
    CreateAccount = 1,
    ForgotPassword = 2,
    ResetPassword = 3,
    Account = 4,
    ServerList = 5,
    EditServer = 6,
    DirectConnect = 7,
    HostServer = 8,
};

namespace servers_ui {

// The state of one saved server's status lookup.
struct Status {
    enum class Kind : std::uint8_t { Pinging, Found, Direct, Unreachable };
    Kind kind = Kind::Pinging;
    std::optional<Pending> lookup;  // Pinging: the running lookup
    hosted::ServerInfo info;        // Found
    std::string error;              // Unreachable

    static Status pinging(Pending lookup);
};

// The hosted-server domain, and sample addresses for the placeholders.
inline constexpr std::string_view HOSTED_DOMAIN = "play.quillmere.net";
inline constexpr std::string_view SAMPLE_HOSTED_ADDRESS = "castle.play.quillmere.net";
inline constexpr std::string_view SAMPLE_CUSTOM_HOST = "play.yourdomain.com";
inline constexpr std::string_view DEFAULT_SERVER_NAME = "Quillmere Server";
// Under the address field of the editing page, on one line as wide as the form.
inline constexpr std::string_view ADDRESS_HINT =
    "A hosted address (a name under play.quillmere.net), or a game server's IP and port.";

inline constexpr plat::Color LINK_BLUE{0.45f, 0.75f, 1.0f, 1.0f};

// The server pages scale with the window height, within 0.62 to 1.
float k_factor(float h);

// The two texts of a row that depend on its status, and the state text's colour.
struct RowTexts {
    std::string second_line;
    std::string state;
    plat::Color state_colour;
};
RowTexts row_texts(const SavedServer& server, const Status* status);

// How many of n rows fit above the list panel's bottom: rows are whole or not drawn.
std::size_t rows_fitting(std::size_t n, float h, float k);

// A press on a row joins when the same row was pressed less than 0.4 s before.
bool double_press(const std::optional<std::pair<std::size_t, double>>& last, std::size_t row, double now);

// The address name as the host page sends it: trimmed and lower-cased.
std::string host_sub(std::string_view field);
// None when the name is a usable hosted address name, else the text to show.
std::optional<std::string> check_sub(std::string_view sub);
std::string_view host_mode_name(std::uint8_t mode);

// Whether an address is already saved, compared as the service compares them.
bool already_saved(const std::vector<SavedServer>& servers, std::string_view address);

}  // namespace servers_ui

}  // namespace qm
