// The web replies of every frame: status lookups, joins, creates, own servers and deletes, the
// hosted join that builds a world from a join reply, and the account replies.

#include "online.hpp"

#include <charconv>

#include "game.hpp"
#include "webjson.hpp"

namespace qm {

namespace online {

// MpLines holds only references, so these writes land directly on the Game fields it was built
// from. The fields are emptied, focus goes to the first field, and any info line is dropped so
// that only the expired text shows.
void MpLines::expired() {
    page = MpPage::LogIn;
    for (std::string& f : fields) f.clear();
    focus = 0;
    error = std::string(EXPIRED);
    info.reset();
}

// The settings and, through the references in lines, the page state are changed in place. Anything
// Game itself must do afterwards (saving, looking up servers, showing a toast) comes back in the
// AccountStep.
AccountStep apply_account_reply(account::CallKind kind, const account::AccountReply& reply, Settings& settings,
                                MpLines lines) {
    using Kind = account::AccountReply::Kind;
    using account::CallKind;
    AccountStep step;
    switch (reply.kind) {
    // After a log-in, sign-up or reset confirmation, the stored token and account are replaced and
    // the pages move to the server list with every field and message cleared. A plain log-in gets
    // no toast; only sign-up and reset confirmation do.
    case Kind::Auth:
        settings.account_token = reply.auth.token;
        settings.account = reply.auth.account;
        step.save_settings = true;
        lines.page = MpPage::ServerList;
        for (std::string& f : lines.fields) f.clear();
        lines.focus.reset();
        lines.error.reset();
        lines.info.reset();
        step.look_up_servers = true;
        if (kind == CallKind::Signup) step.toast = "Account created. Welcome, " + reply.auth.account.username + "!";
        if (kind == CallKind::ResetConfirm) step.toast = "Password changed. You are logged in.";
        break;
    case Kind::Account:
        settings.account = reply.account;
        step.save_settings = true;
        break;
    case Kind::Done:
        if (kind == CallKind::ResetRequest) {
            // The address is read from the first field before the fields are cleared below; in the
            // other order the reset page would be given an empty address.
            const std::string email = webjson::trim(lines.fields[0]);
            lines.page = MpPage::ResetPassword;
            for (std::string& f : lines.fields) f.clear();
            lines.focus = 0;
            lines.error.reset();
            lines.reset_email = email;
            lines.info = "If an account uses " + email + ", a code is on its way.";
        }
        break;
    // A rejected token is dropped from the settings whatever the call was. A log-out leaves the
    // pages where they are, since the player was leaving anyway.
    case Kind::Expired:
        settings.account_token.reset();
        settings.account.reset();
        step.save_settings = true;
        if (kind != CallKind::Logout) lines.expired();
        break;
    case Kind::Failed:
        // A failed log-out is silent. Only a network failure of the Me call shows the offline
        // text; every other failure shows the service's own message.
        if (kind == CallKind::Logout) break;
        if (kind == CallKind::Me && reply.error.kind == "network") lines.error = std::string(OFFLINE);
        else lines.error = reply.error.message;
        break;
    }
    return step;
}

// A parse error gives Unreachable with its message. A readable ServerInfo gives Found or Direct
// depending on its found flag. A reply that parses but is not a ServerInfo gives Unreachable with
// "Bad reply".
servers_ui::Status status_of(const HttpResult& result) {
    servers_ui::Status s;
    const std::variant<hosted::Json, ApiError> parsed = hosted::parse(result);
    if (const ApiError* e = std::get_if<ApiError>(&parsed)) {
        s.kind = servers_ui::Status::Kind::Unreachable;
        s.error = e->message;
    } else if (std::optional<hosted::ServerInfo> info = hosted::ServerInfo::read(std::get<hosted::Json>(parsed))) {
        s.kind = info->found ? servers_ui::Status::Kind::Found : servers_ui::Status::Kind::Direct;
        s.info = std::move(*info);
    } else {
        s.kind = servers_ui::Status::Kind::Unreachable;
        s.error = "Bad reply";
    }
    return s;
}

std::uint64_t read_seed(std::string_view text) {
    // from_chars accepts no leading "+", so one is removed here. The digit check then rejects "",
    // "+", "++1", "-5" and leading spaces.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Both the whole text and the range must fit: "12ab" stops early and "18446744073709551616"
    // overflows, so each gives 0. For "+42" the result is 42.
    return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

// Fresh is true only when the join has no player state or it cannot be read; the world then keeps
// make_new's defaults apart from the hardcore mode.
std::pair<WorldData, bool> hosted_world(const hosted::JoinInfo& join) {
    WorldData w = WorldData::make_new(join.server.name, join.server.gamemode, read_seed(join.seed));
    if (join.server.gamemode == "hardcore") w.mode = "hardcore";
    std::optional<hosted::PlayerState> state;
    if (join.state) state = hosted::PlayerState::read(*join.state);
    if (!state) return {std::move(w), true};
    // An empty saved inventory keeps make_new's inventory. A saved health of zero or less comes
    // back as 20, so a player saved dead does not rejoin dead.
    if (!state->inventory.empty()) w.inventory = state->inventory;
    w.hp = state->hp > 0 ? state->hp : 20.0f;
    w.food = state->food;
    w.saturation = state->saturation;
    w.xp = state->xp;
    w.player = {state->pos[0], state->pos[1], state->pos[2], state->yaw, state->pitch, state->flying};
    // The saved game mode is taken only for the server's owner; other players keep the mode from
    // the server's gamemode.
    if (!state->mode.empty() && join.is_owner) w.mode = state->mode;
    return {std::move(w), false};
}

}  // namespace online

// Each pending web call is polled at most once per frame. Every call is reset before its reply is
// handled, so a handler may start a new call of the same kind; the delete handler below does this
// with mine_call.
void Game::update_servers() {
    for (std::optional<servers_ui::Status>& entry : server_status) {
        if (!entry || entry->kind != servers_ui::Status::Kind::Pinging || !entry->lookup) continue;
        // Only lookups still pinging are polled. Replacing the entry with its finished status also
        // drops the lookup.
        if (std::optional<HttpResult> r = entry->lookup->poll()) entry = online::status_of(*r);
    }

    if (join_call) {
        if (std::optional<HttpResult> r = join_call->second.poll()) {
            // The address is moved out first because resetting join_call destroys the pair that
            // holds it.
            const std::string address = std::move(join_call->first);
            join_call.reset();
            // A reply for a join the player gave up by starting another world never replaces it.
            if (!session) join_reply(address, hosted::parse(*r));
        }
    }

    if (create_call) {
        if (std::optional<HttpResult> r = create_call->poll()) {
            create_call.reset();
            const std::variant<hosted::Json, ApiError> parsed = hosted::parse(*r);
            if (const ApiError* e = std::get_if<ApiError>(&parsed)) {
                mp_error = e->message;
            } else if (std::optional<hosted::ServerInfo> info = hosted::ServerInfo::read(std::get<hosted::Json>(parsed))) {
                show_toast(info->name + " is ready at " + info->address);
                remember_server(info->name, info->address);
                join_address(info->address);
            } else {
                mp_error = "Bad reply";
            }
        }
    }

    if (mine_call) {
        if (std::optional<HttpResult> r = mine_call->poll()) {
            mine_call.reset();
            const std::variant<hosted::Json, ApiError> parsed = hosted::parse(*r);
            // A failed listing leaves my_servers as it was. A reply without a "servers" array
            // empties the list, and a single unreadable entry empties the whole list rather than
            // showing part of it.
            if (const hosted::Json* v = std::get_if<hosted::Json>(&parsed)) {
                std::vector<hosted::ServerInfo> list;
                const auto it = v->is_object() ? v->find("servers") : v->end();
                if (it != v->end() && it->is_array()) {
                    for (const hosted::Json& e : *it) {
                        std::optional<hosted::ServerInfo> info = hosted::ServerInfo::read(e);
                        if (!info) {
                            list.clear();
                            break;
                        }
                        list.push_back(std::move(*info));
                    }
                }
                my_servers = std::move(list);
            }
        }
    }

    if (delete_call) {
        if (std::optional<HttpResult> r = delete_call->poll()) {
            delete_call.reset();
            const std::variant<hosted::Json, ApiError> parsed = hosted::parse(*r);
            if (const ApiError* e = std::get_if<ApiError>(&parsed)) {
                mp_error = e->message;
            } else {
                show_toast("Server deleted.");
                // The player's own list is asked for again only while a token exists; with none,
                // my_servers keeps the deleted server.
                if (settings.account_token) mine_call.emplace(hosted::mine(*settings.account_token));
            }
        }
    }
}

void Game::join_reply(const std::string& address, const std::variant<hosted::Json, ApiError>& parsed) {
    if (const ApiError* e = std::get_if<ApiError>(&parsed)) {
        // join_server reads direct_address, so it is set before the call. That turns this address
        // into a WebSocket connection attempt.
        if (e->kind == "not_found") {
            // The service knows no hosted server there: the address is for a direct connection.
            direct_address = address;
            join_server();
            return;
        }
        mp_info.reset();
        mp_error = e->message;
        // expired() overwrites the error just set with the expired text and sends the pages back
        // to the log-in form.
        if (e->kind == "unauthorized") mp_lines().expired();
        return;
    }
    const std::optional<hosted::JoinInfo> join = hosted::JoinInfo::read(std::get<hosted::Json>(parsed));
    if (!join) {
        mp_error = std::string(online::NOT_UNDERSTOOD);
        return;
    }
    // Without an account the hosted join is sent an empty token.
    const std::string token = settings.account_token.value_or("");
    auto [record, fresh] = online::hosted_world(*join);
    start_world(std::move(record), fresh);
    // start_world can leave no session, so the hosted join starts only when a world is actually
    // running.
    if (session) session->join_hosted(*join, token);
    mp_info.reset();
}

// The result refers to Game's own fields and must not be kept beyond the call it is built for.
online::MpLines Game::mp_lines() { return {mp_page, mp_fields, mp_focus, reset_email, mp_error, mp_info}; }

void Game::update_account_reply() {
    if (!account_call) return;
    std::optional<HttpResult> r = account_call->pending.poll();
    if (!r) return;
    // The kind is copied first because resetting account_call destroys it, and the reply is
    // handled only once.
    const account::CallKind kind = account_call->kind;
    account_call.reset();
    const online::AccountStep step =
        online::apply_account_reply(kind, account::interpret(kind, *r), settings, mp_lines());
    if (step.save_settings) save_settings();
    if (step.look_up_servers) {
        // The statuses are rebuilt in the same order as settings.servers, each one pinging its own
        // new lookup.
        server_status.clear();
        for (const SavedServer& s : settings.servers)
            server_status.emplace_back(servers_ui::Status::pinging(hosted::lookup(s.address)));
    }
    if (step.toast) show_toast(*step.toast);
}

}  // namespace qm
