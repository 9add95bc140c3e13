// The server pages of the multiplayer screen: the saved-server list, adding and editing a saved
// server, the direct connection, the host page, and joining by address.

#include "servers_ui.hpp"

#include <algorithm>
#include <cmath>

#include "game.hpp"
#include "menus.hpp"
#include "webjson.hpp"

namespace qm::servers_ui {

namespace {
constexpr std::string_view DOT = " \xC2\xB7 ";  // a middle dot with a space either side
}

// Builds a status in the Pinging state that owns the running lookup. The info and error fields
// keep their defaults until the status changes kind.
Status Status::pinging(Pending lookup) {
    Status s;
    s.kind = Kind::Pinging;
    s.lookup.emplace(std::move(lookup));
    return s;
}

// Layout scale taken from the window height against 720. For example, h = 540 gives 0.75, h = 360
// gives 0.5 and is raised to 0.62, and h = 1080 gives 1.5 and is capped at 1, so windows 720 or
// taller draw at full size.
float k_factor(float h) { return std::clamp(h / 720.0f, 0.62f, 1.0f); }

RowTexts row_texts(const SavedServer& server, const Status* status) {
    using K = Status::Kind;
    // A row without a status, and a row whose lookup is still running, look the same: the address
    // in muted colour with "Pinging...".
    if (!status || status->kind == K::Pinging) return {server.address, "Pinging...", menus::MUTED};
    switch (status->kind) {
        case K::Found: {
            const hosted::ServerInfo& s = status->info;
            // The server's own message wins. Only a blank message falls back to a built line, for
            // example "a · survival · by x", with " · whitelist" added when the whitelist is on.
            std::string line = s.motd;
            if (line.empty()) {
                line = s.address;
                line.append(DOT).append(s.gamemode).append(DOT).append("by ").append(s.owner);
                if (s.whitelist) line.append(DOT).append("whitelist");
            }
            // The state text is the player count, for example 3 online of 20 gives "3/20".
            return {line, std::to_string(s.online) + "/" + std::to_string(s.max_players), menus::LABEL};
        }
        case K::Direct: return {server.address, "Direct", menus::MUTED};
        // Only Unreachable is left here, so the server's address, a dot and the lookup's error
        // text are shown in red.
        default: return {server.address + std::string(DOT) + status->error, "Can't reach", menus::RED};
    }
}

// The list panel ends at h - 136k, and row i spans from 64k + 8 + i(70k + 6) down by 70k. With h =
// 720 and k = 1 the bottom is 584 and row i ends at 142 + 76i. Row 5 ends at 522 and fits, but row
// 6 ends at 598 and does not, so at most 6 rows are counted.
std::size_t rows_fitting(std::size_t n, float h, float k) {
    const float bottom = h - 136 * k;
    std::size_t i = 0;
    while (i < n && 64 * k + 8 + float(i) * (70 * k + 6) + 70 * k <= bottom) ++i;
    return i;
}

bool double_press(const std::optional<std::pair<std::size_t, double>>& last, std::size_t row, double now) {
    // The pair holds the last pressed row and its clock time. A press at 10.0 and a second press
    // on the same row at 10.3 differ by 0.3 and count as a double press. A press on another row,
    // or no earlier press, never does.
    return last && last->first == row && now - last->second < 0.4;
}

std::string host_sub(std::string_view field) { return webjson::lower(webjson::trim(field)); }

std::optional<std::string> check_sub(std::string_view sub) {
    // The name needs at least three characters, each an ASCII letter, digit or dash. An empty name
    // fails on its size, "ab" fails, and "my-world" passes.
    const bool ok = sub.size() >= 3 && std::all_of(sub.begin(), sub.end(), [](char c) {
                        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
                    });
    if (ok) return std::nullopt;
    // draw_host shows this text as the page's error.
    return "Pick an address: 3-32 letters, digits or dashes.";
}

// The indexes follow the tab order of draw_host: 0 Survival, 1 Hardcore, 2 Creative. Any other
// value is also sent as survival.
std::string_view host_mode_name(std::uint8_t mode) {
    switch (mode) {
        case 1: return "hardcore";
        case 2: return "creative";
        default: return "survival";
    }
}

bool already_saved(const std::vector<SavedServer>& servers, std::string_view address) {
    // Both the new address and every saved one are passed through hosted::normalize before they
    // are compared, so two spellings that normalize alike count as the same server. An empty list
    // gives false.
    const std::string a = hosted::normalize(address);
    return std::any_of(servers.begin(), servers.end(),
                       [&](const SavedServer& s) { return hosted::normalize(s.address) == a; });
}

}  // namespace qm::servers_ui

namespace qm {
namespace {

using menus::text;
using menus::text_centred;
using servers_ui::k_factor;
using ui::Rect;

void text_right(plat::Draw2D& d, std::string_view s, float right, float baseline, float size, plat::Color c) {
    // Measures the text at its size and starts it that far left of the right edge, so the text
    // ends at the right edge.
    text(d, s, right - ui::text_width(d, s, size), baseline, size, c);
}

// The single message line of the server pages: the error wins over the information.
struct MessageLine {
    // Points into the optional that was passed in, so the line is read at once, while that
    // optional still holds its text.
    const std::string* text;
    plat::Color colour;
};
std::optional<MessageLine> message_line(const std::optional<std::string>& error, const std::optional<std::string>& info) {
    if (error) return MessageLine{&*error, menus::RED};
    if (info) return MessageLine{&*info, ui::ACCENT};
    return std::nullopt;
}

}  // namespace

// A join runs while its web request does, or while a direct connection waits for its welcome.
bool Game::join_running() const { return join_call.has_value() || joining.has_value(); }

// server_focus holds the index of the one focused field. After the call, a field that reports
// focus takes the index, and the field that held it but no longer reports focus clears it. The
// return value is used by callers as the submit press.
bool Game::server_field(std::size_t i, const Rect& r, std::string_view placeholder, std::size_t max_chars) {
    bool focused = server_focus == i;
    const bool enter = ui.text_field_ex(draw2d, keys, shell.clock(), r, server_fields[i], focused, placeholder,
                                        max_chars, false);
    if (focused) {
        server_focus = std::uint8_t(i);
    } else if (server_focus == i) {
        server_focus.reset();
    }
    return enter;
}

// Checks run in a fixed order: a blank address gives an error, and no account token sends the
// player to the log-in page. Only then does the page show "Connecting to ..." and send a join
// request with the normalized address. join_call keeps the address as typed (trimmed) together
// with the pending request. Any earlier join request is dropped first.
void Game::join_address(std::string_view address) {
    const std::string a = webjson::trim(address);
    if (a.empty()) {
        mp_error = "Type the server's address first.";
        return;
    }
    if (!settings.account_token) {
        mp_page = MpPage::LogIn;
        reset_mp_form(true);
        mp_error = "Log in to play on servers.";
        return;
    }
    mp_error.reset();
    mp_info = "Connecting to " + a + "...";
    Pending p = hosted::call(settings.account_token,
                             hosted::Json::object({{"action", "join"}, {"address", hosted::normalize(a)}}));
    join_call.reset();
    join_call.emplace(a, std::move(p));
}

void Game::refresh_servers() {
    // Rebuilds the statuses as one entry per saved server, in the same order, each with a new
    // lookup, so status i always belongs to server i.
    server_status.clear();
    for (const SavedServer& s : settings.servers) server_status.emplace_back(servers_ui::Status::pinging(hosted::lookup(s.address)));
}

void Game::remember_server(const std::string& name, const std::string& address) {
    // Nothing happens when the address is already saved. Otherwise the server and a matching
    // pinging status are appended together, which keeps the two lists the same length, and the
    // settings are saved.
    if (servers_ui::already_saved(settings.servers, address)) return;
    settings.servers.push_back({name, address});
    server_status.emplace_back(servers_ui::Status::pinging(hosted::lookup(address)));
    save_settings();
}

// ---- Server list ----

void Game::draw_server_list() {
    plat::Draw2D& d = draw2d;
    // Physical pixels divided by the draw scale give the logical size that every position below
    // uses.
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    const float k = k_factor(h);

    text_centred(d, "Play Multiplayer", w / 2, 40 * k, 26 * k, ui::TEXT);
    if (settings.account) {
        // Returns at once after switching pages, so the list is not drawn or acted on in the same
        // frame.
        if (ui.button(d, {w - 190 * k, 16 * k, 170 * k, 36 * k}, "Account: " + settings.account->username, true)) {
            mp_page = MpPage::Account;
            reset_mp_form(false);
            return;
        }
    }
    // The panel spans 8% to 92% of the width, from 64k down to h - 136k, the same bottom that
    // rows_fitting uses.
    const Rect list{0.08f * w, 64 * k, 0.84f * w, h - 200 * k};
    d.rect(list.x, list.y, list.w, list.h, ui::SHADOW);
    ui::rounded_outline(d, list, 4, 1, ui::OUTLINE);
    if (const auto m = message_line(mp_error, mp_info)) text_centred(d, *m->text, w / 2, h - 116 * k, 15 * k, m->colour);
    if (settings.servers.empty()) {
        text_centred(d, "No servers yet. Add one, or host your own from the title screen.", w / 2, 114 * k, 16 * k,
                     menus::LABEL);
    }
    // When the status count differs from the saved servers, every lookup restarts, so row i can
    // index server_status directly.
    if (server_status.size() != settings.servers.size()) refresh_servers();

    const double now = shell.clock();
    // A double press only records the address here. The join starts after every row has been
    // drawn.
    std::optional<std::string> join_now;
    const float x = 0.08f * w + 8, rw = 0.84f * w - 16, right = x + rw, row_h = 70 * k;
    // Rows that do not fit whole are neither drawn nor clickable.
    const std::size_t shown = servers_ui::rows_fitting(settings.servers.size(), h, k);
    for (std::size_t i = 0; i < shown; ++i) {
        const SavedServer& server = settings.servers[i];
        const float yi = 64 * k + 8 + float(i) * (row_h + 6);
        const Rect row{x, yi, rw, row_h};
        if (selected_server == i) {
            ui::rounded_rect(d, row, 4, {1, 1, 1, 0.06f});
            ui::rounded_outline(d, row, 4, 1.5f, menus::LABEL);
        }
        // The double press is tested before last_row_click is overwritten, so it compares against
        // the previous press.
        if (ui.clicked(row)) {
            if (servers_ui::double_press(last_row_click, i, now)) join_now = server.address;
            last_row_click = std::pair{i, now};
            selected_server = i;
        }
        const float icon = row_h - 12;
        ui::rounded_rect(d, {x + 6, yi + 6, icon, icon}, 4, ui::ACCENT_DARK);
        text_centred(d, "QM", x + 6 + icon / 2, yi + 6 + 0.64f * icon, 22 * k, ui::TEXT);
        text(d, server.name, x + row_h + 6, yi + 24 * k, 18 * k, ui::TEXT);
        // An empty status slot is passed as null, which row_texts shows as "Pinging...".
        const servers_ui::Status* status = server_status[i] ? &*server_status[i] : nullptr;
        const servers_ui::RowTexts t = servers_ui::row_texts(server, status);
        text(d, t.second_line, x + row_h + 6, yi + 50 * k, 15 * k, servers_ui::LINK_BLUE);
        // The state text ends 40 units left of the row's right edge, leaving room for the signal
        // bars.
        text_right(d, t.state, right - 40, yi + 24 * k, 16 * k, t.state_colour);
        // Signal bars appear only for a found server. There are four of them, 4 wide and 6 apart,
        // with heights 4, 7, 10 and 13, all standing on the same baseline.
        if (status && status->kind == servers_ui::Status::Kind::Found) {
            const float base = yi + 26 * k;
            for (int b = 0; b < 4; ++b) {
                const float bh = 4.0f + 3.0f * float(b);
                d.rect(right - 32 + 6 * float(b), base - bh, 4, bh, ui::ACCENT);
            }
        }
    }
    if (join_now) join_address(*join_now);

    // The selection counts only while it is still inside the list, so an index left past the end
    // disables the buttons that need one.
    const bool has_selection = selected_server && *selected_server < settings.servers.size();
    // Three buttons share 0.84w with two gaps of 10.
    const float b = (0.84f * w - 20) / 3;
    const float y1 = h - 104 * k;
    // The join button is disabled while a join runs, and it shows "Connecting..." instead.
    if (ui.button(d, {0.08f * w, y1, b, 40 * k}, join_running() ? "Connecting..." : "Join Server",
                  !join_running() && has_selection)) {
        join_address(settings.servers[*selected_server].address);
    }
    if (ui.button(d, {0.08f * w + (b + 10), y1, b, 40 * k}, "Direct Connection", true)) {
        // Opens the direct page with the address last joined there, with the address field
        // focused.
        server_fields[1] = direct_address;
        server_focus = 1;
        mp_page = MpPage::DirectConnect;
        reset_mp_form(false);
        return;
    }
    if (ui.button(d, {0.08f * w + 2 * (b + 10), y1, b, 40 * k}, "Add Server", true)) {
        // With no server being edited, the edit page's Done appends a new entry. The name starts
        // at the default, the address starts empty and holds the focus.
        editing_server.reset();
        server_fields[0] = servers_ui::DEFAULT_SERVER_NAME;
        server_fields[1].clear();
        server_focus = 1;
        mp_page = MpPage::EditServer;
        reset_mp_form(false);
        return;
    }

    const float c = (0.84f * w - 30) / 4;
    const float y2 = h - 56 * k;
    const auto at = [&](int j) { return Rect{0.08f * w + float(j) * (c + 10), y2, c, 40 * k}; };
    if (ui.button(d, at(0), "Edit", has_selection)) {
        // Copies the selected server into fields 0 and 1 and focuses the name field. The edit page
        // writes back to this index.
        const std::size_t i = *selected_server;
        editing_server = i;
        server_fields[0] = settings.servers[i].name;
        server_fields[1] = settings.servers[i].address;
        server_focus = 0;
        mp_page = MpPage::EditServer;
        reset_mp_form(false);
        return;
    }
    if (ui.button(d, at(1), "Delete", has_selection)) {
        const std::size_t i = *selected_server;
        // The server and its status are removed at the same index to keep the two lists parallel.
        // The status erase is bounded because that list may be shorter. The selection is cleared
        // because the index would now point at the next server.
        settings.servers.erase(settings.servers.begin() + std::ptrdiff_t(i));
        if (i < server_status.size()) server_status.erase(server_status.begin() + std::ptrdiff_t(i));
        selected_server.reset();
        save_settings();
    }
    if (ui.button(d, at(2), "Refresh", true)) refresh_servers();
    if (ui.button(d, at(3), "Back", true)) {
        // Leaving the screen drops a pending join request.
        join_call.reset();
        screen = Screen::Title;
    }
}

// ---- Adding or editing a saved server ----

void Game::draw_edit_server() {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    const float k = k_factor(h);
    // The form is 520k wide, or the window width minus 40 when that is narrower, and it is
    // centred.
    const float fw = std::min(520 * k, w - 40), fx = (w - fw) / 2;
    // The title sits at 12% of the height, and never above 20.
    const float t = std::max(0.12f * h, 20.0f);
    text_centred(d, editing_server ? "Edit Server Info" : "Add Server", w / 2, t, 24 * k, ui::TEXT);
    const float y0 = t + 30 * k;
    text(d, "Server Name", fx, y0 + 14, 16 * k, menus::LABEL);
    (void)server_field(0, {fx, y0 + 22, fw, 44 * k}, servers_ui::DEFAULT_SERVER_NAME, 40);
    const float y1 = y0 + 44 * k + 40;
    text(d, "Server Address", fx, y1 + 14, 16 * k, menus::LABEL);
    const bool enter = server_field(1, {fx, y1 + 22, fw, 44 * k}, servers_ui::SAMPLE_HOSTED_ADDRESS, 120);
    text(d, servers_ui::ADDRESS_HINT, fx, y1 + 44 * k + 44, 13 * k, menus::MUTED);

    // A blank address disables Done, and the check below also ignores Enter while the address is
    // blank.
    const std::string address = webjson::trim(server_fields[1]);
    const bool done = ui.button(d, {fx, y1 + 84 * k + 30, fw, 44 * k}, "Done", !address.empty());
    if ((done || enter) && !address.empty()) {
        std::string name = webjson::trim(server_fields[0]);
        // A blank name is saved as the default name.
        if (name.empty()) name = servers_ui::DEFAULT_SERVER_NAME;
        // An edit index that is out of range is treated as an add, so the server is appended.
        if (editing_server && *editing_server < settings.servers.size()) {
            settings.servers[*editing_server] = {name, address};
        } else {
            settings.servers.push_back({name, address});
        }
        save_settings();
        // Every lookup restarts, so the changed or new row gets a fresh status at a matching
        // index.
        refresh_servers();
        mp_page = MpPage::ServerList;
        reset_mp_form(false);
        return;
    }
    if (ui.button(d, {fx, y1 + 136 * k + 30, fw, 44 * k}, "Cancel", true)) {
        mp_page = MpPage::ServerList;
        reset_mp_form(false);
    }
}

// ---- Direct connection ----

void Game::draw_direct_connect() {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    const float k = k_factor(h);
    const float fw = std::min(520 * k, w - 40), fx = (w - fw) / 2;
    // The title sits lower than on the edit page, at 20% of the height, and never above 20.
    const float t = std::max(0.2f * h, 20.0f);
    text_centred(d, "Direct Connection", w / 2, t, 24 * k, ui::TEXT);
    const float y0 = t + 30 * k;
    text(d, "Server Address", fx, y0 + 14, 16 * k, menus::LABEL);
    const bool enter = server_field(1, {fx, y0 + 22, fw, 44 * k}, servers_ui::SAMPLE_HOSTED_ADDRESS, 120);
    // A message line moves the buttons down by 18.
    float c = y0 + 44 * k + 46;
    if (const auto m = message_line(mp_error, mp_info)) {
        text_centred(d, *m->text, w / 2, c - 4, 15 * k, m->colour);
        c += 18;
    }
    const bool running = join_running();
    const bool join = ui.button(d, {fx, c, fw, 44 * k}, running ? "Connecting..." : "Join Server", !running);
    if ((join || enter) && !running) {
        // The untrimmed field text is kept for the next visit to this page. join_address trims it
        // itself.
        direct_address = server_fields[1];
        join_address(server_fields[1]);
    }
    if (ui.button(d, {fx, c + 52 * k, fw, 44 * k}, "Cancel", true)) {
        // Cancel drops the pending web request and any waiting connection, clears the status text
        // and returns to the list.
        join_call.reset();
        joining.reset();  // ends its connection
        mp_info.reset();
        mp_page = MpPage::ServerList;
        reset_mp_form(false);
    }
}

// ---- Hosting a server ----

void Game::open_host_server() {
    // The screen is switched first, so the log-in page is shown on the multiplayer screen when
    // there is no token.
    screen = Screen::Multiplayer;
    if (!settings.account_token) {
        mp_page = MpPage::LogIn;
        reset_mp_form(true);
        mp_error = "Log in to host a server.";
        return;
    }
    // The host form reuses the shared fields: 0 is the name, 2 the address name and 3 the custom
    // address. Focus starts on the address name.
    server_fields[0] = servers_ui::DEFAULT_SERVER_NAME;
    server_fields[2].clear();
    server_fields[3].clear();
    server_focus = 2;
    mp_page = MpPage::HostServer;
    reset_mp_form(false);
    // Starts a new request for the player's own servers. While it is pending, an empty list reads
    // "Loading...".
    mine_call.reset();
    mine_call.emplace(hosted::mine(*settings.account_token));
}

void Game::draw_host() {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    const float k = k_factor(h);
    // s is the step from one labelled field to the next: a 42k field plus 32.
    const float x0 = 0.06f * w, fw = std::min(560 * k, 0.55f * w), s = 42 * k + 32;
    // Only founders get the custom address field.
    const bool founder = settings.account && settings.account->is_founder;

    text(d, "Host a Server", x0, 40 * k, 26 * k, ui::TEXT);
    text(d, "Your world is saved online; friends join with its address.", x0, 56 * k + 14, 14 * k, menus::LABEL);

    text(d, "Name", x0, 86 * k + 14, 15 * k, menus::LABEL);
    (void)server_field(0, {x0, 86 * k + 20, fw, 42 * k}, servers_ui::DEFAULT_SERVER_NAME, 40);
    const float a = 86 * k + s;
    text(d, "Address", x0, a + 14, 15 * k, menus::LABEL);
    const std::string suffix = "." + std::string(servers_ui::HOSTED_DOMAIN);
    // The suffix's width plus 16 is taken off the address field, and the suffix is drawn in that
    // space.
    const float dw = ui::text_width(d, suffix, 17 * k) + 16;
    (void)server_field(2, {x0, a + 20, fw - dw, 42 * k}, "yourname", 32);
    // A custom address applies only for a founder with a non-blank field 3. The suffix is then
    // drawn muted, and the address-name check is skipped.
    const bool custom = founder && !webjson::trim(server_fields[3]).empty();
    text(d, suffix, x0 + fw - dw + 8, a + 20 + 0.66f * 42 * k, 17 * k, custom ? menus::MUTED : ui::TEXT);
    float y = a + s;
    if (founder) {
        text(d, "Founder: any custom address (optional)", x0, y + 14, 15 * k, {1, 0.4f, 0.4f, 1});
        (void)server_field(3, {x0, y + 20, fw, 42 * k}, servers_ui::SAMPLE_CUSTOM_HOST, 64);
        y += s;
    }
    text(d, "Game Mode (for players joining)", x0, y + 14, 15 * k, menus::LABEL);
    static constexpr std::string_view MODES[3] = {"Survival", "Hardcore", "Creative"};
    const float tw = (fw - 20) / 3;
    for (std::uint8_t i = 0; i < 3; ++i) {
        // The tab index is the game mode value, in the same order that host_mode_name maps.
        if (ui.tab(d, {x0 + float(i) * (tw + 10), y + 22, tw, 38 * k}, MODES[i], host_mode == i)) host_mode = i;
    }
    float e = y + 22 + 38 * k + 18;
    if (const auto m = message_line(mp_error, mp_info)) {
        text(d, *m->text, x0, e + 4, 15 * k, m->colour);
        e += 22;
    }
    const float b = (fw - 10) / 2;
    // While a create or join request is pending, a disabled "Please wait..." button takes the
    // create button's place.
    if (!create_call && !join_call) {
        if (ui.primary_button(d, {x0, e, b, 44 * k}, "Create Server")) {
            // For example, " My-World " becomes "my-world", which passes the check.
            const std::string sub = servers_ui::host_sub(server_fields[2]);
            if (const auto bad = custom ? std::nullopt : servers_ui::check_sub(sub)) {
                mp_error = *bad;
            } else if (settings.account_token) {
                mp_error.reset();
                hosted::Json body = hosted::Json::object({{"action", "create"},
                                                          {"name", webjson::trim(server_fields[0])},
                                                          {"sub", sub},
                                                          {"gamemode", servers_ui::host_mode_name(host_mode)}});
                // The custom address is sent normalized, along with the address name.
                if (custom) body["address"] = hosted::normalize(webjson::trim(server_fields[3]));
                create_call.reset();
                create_call.emplace(hosted::call(settings.account_token, body));
            }
        }
    } else {
        (void)ui.button(d, {x0, e, b, 44 * k}, "Please wait...", false);
    }
    // Returning skips drawing the server list for this frame.
    if (ui.button(d, {x0 + b + 10, e, b, 44 * k}, "Back", true)) {
        mp_error.reset();
        screen = Screen::Title;
        return;
    }

    // The player's own servers.
    const float X = x0 + fw + 40 * k, right = 0.96f * w;
    // The second column starts 40k to the right of the form and ends at 96% of the width.
    text(d, "Your Servers", X, 40 * k, 20 * k, ui::TEXT);
    float cy = 60 * k;
    if (my_servers.empty()) text(d, mine_call ? "Loading..." : "None yet.", X, cy + 16, 15 * k, menus::MUTED);
    const std::vector<hosted::ServerInfo> own = my_servers;  // a click below may start requests
    for (std::size_t i = 0; i < own.size(); ++i) {
        // The first card is always drawn. Later cards stop once one would begin below h - 70.
        if (i > 0 && cy > h - 70) break;
        const hosted::ServerInfo& sv = own[i];
        ui::rounded_rect(d, {X, cy, right - X, 64 * k}, 6, {0.04f, 0.05f, 0.07f, 0.85f});
        text(d, sv.name, X + 10, cy + 22 * k, 16 * k, ui::TEXT);
        text(d,
             sv.address + " \xC2\xB7 " + sv.gamemode + " \xC2\xB7 " + std::to_string(sv.online) + "/" +
                 std::to_string(sv.max_players),
             X + 10, cy + 46 * k, 13 * k, menus::LABEL);
        // Play saves the server unless it is already saved, then joins it. It is disabled while a
        // join runs.
        if (ui.button(d, {right - 128 * k - 14, cy + 14 * k, 64 * k, 34 * k}, "Play", !join_running())) {
            remember_server(sv.name, sv.address);
            join_address(sv.address);
        }
        // A delete request is sent only when none is pending and there is a token; otherwise the
        // click does nothing.
        if (ui.danger_button(d, {right - 64 * k - 6, cy + 14 * k, 64 * k, 34 * k}, "Delete") && !delete_call &&
            settings.account_token) {
            delete_call.emplace(hosted::call(
                settings.account_token, hosted::Json::object({{"action", "delete"}, {"address", hosted::normalize(sv.address)}})));
        }
        cy += 64 * k + 8;
    }
}

}  // namespace qm
