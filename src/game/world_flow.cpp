// Entering, saving, leaving and coming back into a world.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "effects.hpp"
#include "game.hpp"
#include "hosted.hpp"
#include "items.hpp"

namespace qm {
namespace {

constexpr std::chrono::seconds FAREWELL_WAIT{3};

bool is_hardcore(const WorldData& d) { return d.hardcore || d.mode == "hardcore"; }

const char* dimension_name(std::uint8_t dimension) {
    switch (dimension) {
        case 1: return "underglow";
        case 2: return "skyreach";
        default: return "";
    }
}


}  // namespace

void Game::start_world(WorldData data, bool fresh) {
    renderer->clear_all();
    streamer->forget();
    title_world.reset();
    session.reset();  // its world and links go before the next one is built
    session.emplace(Session::start(std::move(data), fresh, settings.username));
    screen = Screen::Playing;
    capture.reset();
    overlay.reset();
    autosave_in = 60.0f;
    audio->play(Sfx::Click, 0.5f);
}

SaveOutcome Game::save_session() {
    if (!session) return SaveOutcome::Skipped;
    Session& s = *session;
    // A world that belongs to a server is never saved among the local worlds.
    if (s.loading || s.net || s.hosted || (is_hardcore(s.data) && s.dead)) return SaveOutcome::Skipped;

    WorldData record = s.data;
    record.capture_from(s.world);
    record.playtime = s.playtime;
    record.game_time = s.game_time;
    const Player& p = s.player;
    record.hp = p.health > 0 ? p.health : 20.0f;
    record.food = p.food;
    record.saturation = p.saturation;
    record.xp = p.xp;
    record.dim = dimension_name(s.world.gen.dimension);
    record.enchant_seed = s.enchant_seed;
    record.labels = items::labels();
    record.spawn = s.spawn_point;
    const Vec3 at = p.health > 0 ? p.pos : s.spawn_point;
    record.player = {at.x, at.y, at.z, p.yaw, p.pitch, p.flying};
    record.inventory = s.inventory.to_saved();
    record.stats.deaths = s.deaths;
    record.stats.mobs_defeated = s.mobs_defeated;
    record.mode = p.spectator ? "spectator" : p.creative ? "creative" : "survival";
    record.advancements = s.advancements;
    record.effects = effects::to_saved(p.effects);

    s.data = record;
    const storage::Status st = save::save_world(record);
    if (!st.ok) {
        show_toast("Save failed: " + st.error, 4.0);
        return SaveOutcome::Failed;
    }
    return SaveOutcome::Saved;
}

void Game::quit_to_title(bool save) {
    // Leaving after a failed save would lose everything since the last good one: the player stays,
    // sees the toast and can free space and try again. A skipped save (a server's world) still leaves.
    if (save && save_session() == SaveOutcome::Failed) return;
    if (session && session->hosted) tell_hosted_server_we_leave();
    session.reset();
    renderer->clear_all();
    streamer->forget();
    screen = Screen::Title;
    capture.reset();
    overlay.reset();
    worlds = save::list_worlds();
}

void Game::respawn() {
    if (session) {
        Session& s = *session;
        if (s.world.gen.dimension != 0) s.change_dimension(0);
        s.player.respawn(s.spawn_point);
        s.dead = false;
        s.loading = true;
        s.needs_snap = true;
        s.loading_since = session::wall_clock();
        std::erase_if(s.mobs, [&](const Mob& m) {
            if (m.kind == MobKind::Pig || m.kind == MobKind::Cow) return false;
            const float dx = m.pos.x - s.spawn_point.x, dy = m.pos.y - s.spawn_point.y, dz = m.pos.z - s.spawn_point.z;
            return std::sqrt(dx * dx + dy * dy + dz * dz) <= 24.0f;
        });
        if (s.net && s.net->welcomed) {
            s.net->pending.clear();
            s.net->send(ClientMsg{ClientMsg::Respawn{}});
        }
    }
    overlay.reset();
}

// The server hears the edits, chat, hits and state still waiting, then that we leave: the leave
// goes out only once that last sync (and one still running) has its answer or has failed.
void Game::tell_hosted_server_we_leave() {
    Session& s = *session;
    s.queue_hosted_edits();  // changes made since this frame's exchange
    HostedClient& h = *s.hosted;
    const Player& p = s.player;
    const std::string state = s.hosted_state();
    std::vector<hosted::Json> bodies;
    bodies.push_back(h.take_sync_body(p.pos, p.yaw, p.pitch, state));
    bodies.push_back(hosted::Json{{"action", "leave"}, {"address", h.address}, {"state", state}});
    farewell.emplace(hosted::call_in_order(std::exchange(h.sync, std::nullopt), h.token, bodies));
}

void Game::stream_test_world() {
    if (!session) return;
    Session& s = *session;
    const auto radius = static_cast<std::uint32_t>(std::max(settings.render_distance, 0));
    // Workers fill the view while this waits for their results; the limit only guards against a view
    // that never completes.
    const double give_up = session::wall_clock() + 120.0;
    for (;;) {
        stream_stats = stream::stream_world(s.world, *renderer, *streamer, s.player.pos, radius, 0.5);
        if (stream_stats.pending == 0 || session::wall_clock() > give_up) break;
        streamer->wait(0.05);
    }
    s.loading = false;
    s.snap_player();
}

void Game::shut_down() {
    if (session && session->container.open()) session->close_screen();
    save_session();
    if (session && session->hosted) tell_hosted_server_we_leave();
    save_settings();
    // The program's end would cut the requests short: the goodbye gets a few seconds to go out.
    const auto until = std::chrono::steady_clock::now() + FAREWELL_WAIT;
    while (farewell && !farewell->poll() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    farewell.reset();
}

}  // namespace qm
