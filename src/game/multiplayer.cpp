// The played frame's exchange with the server of a multiplayer world, and leaving the world when
// the link ends.

#include "game.hpp"
#include "menus.hpp"
#include "webjson.hpp"

namespace qm {

bool Game::multiplayer_exchange(float dt) {
    if (!session) return false;
    Session& s = *session;
    std::optional<std::string> ended;
    if (s.hosted) ended = s.hosted_exchange(dt);
    else if (s.net) ended = s.net_exchange(dt, shell.clock());
    if (!ended) return false;
    leave_linked_world(*ended);
    return true;
}

void Game::update_joining() {
    if (!joining) return;
    for (NetEvent& e : joining->poll(shell.clock())) {
        if (e.kind == NetEvent::Kind::Disconnected) {
            joining.reset();
            mp_info.reset();
            mp_error = std::move(e.text);
            return;
        }
        if (e.kind != NetEvent::Kind::Welcome) continue;
        NetClient client = std::move(*joining);
        joining.reset();
        mp_info.reset();
        // A welcome for a join the player gave up by starting another world never replaces it;
        // dropping the client closes its connection.
        if (session) return;
        WorldData record = WorldData::make_new(e.welcome.world_name, "survival", e.welcome.seed);
        record.spawn = Vec3{e.welcome.spawn[0], e.welcome.spawn[1], e.welcome.spawn[2]};
        start_world(std::move(record), true);
        if (session) session->join_direct(e.welcome, std::move(client));
        return;
    }
}

void Game::leave_linked_world(const std::string& text) {
    quit_to_title(false);
    open_multiplayer();
    mp_error = "Disconnected: " + text;
}

}  // namespace qm

namespace qm {

// A direct join: the typed address becomes a WebSocket URL and one connection thread; the welcome,
// polled each frame, starts the world.
void Game::join_server() {
    const std::string address = webjson::trim(direct_address);
    if (address.empty()) {
        mp_error = "Type the server's address first.";
        return;
    }
    mp_error.reset();
    mp_info = "Connecting to " + address + "...";
    ClientMsg::Hello hello;
    hello.token = settings.account_token;
    hello.name = menus::shown_player_name(settings);
    hello.auto_jump = settings.auto_jump;
    joining.reset();  // ends the thread of an earlier attempt
    joining.emplace(NetClient::connect(address, std::move(hello)));
}

}  // namespace qm
