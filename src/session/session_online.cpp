// The session's side of a hosted world: the player's state for the service, and the played
// frame's exchange of edits, chat and hits.

#include "session.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qm {

// Builds the player snapshot that hosted_exchange hands to the client when a sync is due, and
// returns it as JSON. A dead player (health 0 or below) is sent as 20 health at spawn_point rather
// than at the death spot; food, saturation, xp, view and flight are sent as they are either way.
std::string Session::hosted_state() const {
    hosted::PlayerState s;
    s.inventory = inventory.to_saved();
    const bool alive = player.health > 0;  // a dead player reports full health at the spawn point
    s.hp = alive ? player.health : 20.0f;
    s.food = player.food;
    s.saturation = player.saturation;
    s.xp = player.xp;
    const Vec3 at = alive ? player.pos : spawn_point;
    s.pos[0] = at.x;
    s.pos[1] = at.y;
    s.pos[2] = at.z;
    s.yaw = player.yaw;
    s.pitch = player.pitch;
    s.flying = player.flying;
    // Spectator is tested first, so a player flagged both spectator and creative reports
    // "spectator".
    s.mode = player.spectator ? "spectator" : player.creative ? "creative" : "survival";
    return s.to_json();
}

}  // namespace qm

namespace qm {

namespace {
constexpr Rgba CHAT_WHITE{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Rgba NOTICE_YELLOW{1.0f, 0.9f, 0.45f, 1.0f};
}  // namespace

// Applies a hit reported by the hosted service. If player.damage refuses the hit, nothing else
// happens. The knockback is reduced to a horizontal unit direction scaled to 6. For example, (3,
// 4) has length 5 and adds (3.6, 4.8) to the velocity. A non-finite or near-zero vector gives no
// horizontal push.
void Session::hosted_hit(const std::string& from, float damage, float knockback_x, float knockback_z) {
    if (!player.damage(damage, DamageCause::Attack)) return;
    const float len = std::sqrt(knockback_x * knockback_x + knockback_z * knockback_z);
    if (std::isfinite(len) && len > 1e-6f) {
        player.vel.x += knockback_x / len * 6.0f;
        player.vel.z += knockback_z / len * 6.0f;
    }
    // Only raises vertical speed to at least 5.5, so a player already rising faster keeps that
    // speed.
    if (player.on_ground) player.vel.y = std::max(player.vel.y, 5.5f);
    play(Sfx::Hurt, 0.8f);
    if (player.health <= 0) message("You were slain by " + from + ".", colours::FAILURE);
}

// Moves every logged local block change into the client's outgoing edits, then empties the log so
// each change is queued once. Without a hosted client or a change log it returns at once and
// leaves the log untouched.
void Session::queue_hosted_edits() {
    if (!hosted || !world.change_log) return;
    for (const BlockChange& c : *world.change_log)
        hosted->out_edits.push_back({c.pos.x, c.pos.y, c.pos.z, static_cast<std::int32_t>(c.block)});
    world.change_log->clear();
}

// Runs once per played frame and requires hosted to be engaged. The state snapshot is made only
// when the client says a sync is due. Edits are queued before tick, so this frame's changes go out
// with this tick. Incoming events are then applied in order. Returns the close text when the
// service ends the session, otherwise nullopt.
std::optional<std::string> Session::hosted_exchange(float dt) {
    HostedClient& client = *hosted;
    std::optional<std::string> state;
    if (client.sync_due(dt)) state = hosted_state();
    queue_hosted_edits();
    const std::vector<HostedEvent> events = client.tick(dt, player.pos, player.yaw, player.pitch, std::move(state));
    for (const HostedEvent& e : events) {
        if (const auto* edit = std::get_if<HostedEvent::Edit>(&e.v)) {
            world.set_remote({edit->pos[0], edit->pos[1], edit->pos[2]}, edit->block);
        } else if (const auto* chat = std::get_if<HostedEvent::Chat>(&e.v)) {
            message("<" + chat->from + "> " + chat->text, CHAT_WHITE);
        } else if (const auto* m = std::get_if<HostedEvent::Message>(&e.v)) {
            message(m->text, m->is_error ? colours::FAILURE : NOTICE_YELLOW);
        } else if (const auto* hit = std::get_if<HostedEvent::Hit>(&e.v)) {
            hosted_hit(hit->from, hit->damage, hit->knockback_x, hit->knockback_z);
        } else {
            // Any alternative not matched above is taken as Closed; std::get would throw if the
            // variant held something else.
            return std::get<HostedEvent::Closed>(e.v).text;  // later events are not applied
        }
    }
    return std::nullopt;
}

}  // namespace qm

namespace qm {

// Applies the join's edits first, with block values clamped to 0..255 (300 becomes 255, -4 becomes
// 0). Only then does it engage the change log and build the client. Any existing hosted client is
// replaced by emplace. Commands are allowed only for the owner. The edit and chat sequence
// counters start from the join's values.
void Session::join_hosted(const hosted::JoinInfo& join, std::string token) {
    for (const hosted::Edit& e : join.edits)
        world.set_remote({e[0], e[1], e[2]}, static_cast<std::uint8_t>(std::clamp(e[3], 0, 255)));
    world.change_log.emplace();
    data.allow_commands = join.is_owner;
    HostedClient& c = hosted.emplace();
    c.address = join.server.address;
    c.name = join.server.name;
    c.you = join.you;
    c.token = std::move(token);
    c.edit_seq = join.edit_seq;
    c.chat_seq = join.chat_seq;
    c.is_owner = join.is_owner;
    c.pvp = join.server.pvp;
    message("Joined " + join.server.name + " (" + join.server.address + ")" + (join.is_owner ? " (you own it)" : "") + ".",
            {0.4f, 0.835f, 0.49f, 1.0f});
}

}  // namespace qm

namespace qm {

// Direct-server counterpart of hosted_exchange; requires net to be engaged. Each frame it sends
// the last movement step, then the logged block changes, then a ping when due. It then polls the
// server's events. It returns the disconnect text, or nullopt.
std::optional<std::string> Session::net_exchange(float dt, double now) {
    NetClient& client = *net;
    // std::exchange takes the step and clears last_step, so a step is sent at most once. A step
    // made before the welcome is discarded.
    if (std::optional<std::pair<float, MoveInput>> step = std::exchange(last_step, std::nullopt); step && client.welcomed) {
        ++client.seq;
        client.send({ClientMsg::Input{client.seq, step->first, net::pack_keys(step->second), player.yaw, player.pitch}});
        // Pairs the new sequence number with the position the player had after the step.
        client.push_pending({client.seq, {player.pos.x, player.pos.y, player.pos.z}});
    }
    if (world.change_log) {
        // Before the welcome the server could not place them: they are dropped.
        if (client.welcomed)
            for (const BlockChange& c : *world.change_log)
                client.send({ClientMsg::SetBlock{{c.pos.x, c.pos.y, c.pos.z}, static_cast<std::uint8_t>(c.block)}});
        world.change_log->clear();
    }
    // The timer runs down even before the welcome. The first ping goes out as soon as the player
    // is welcomed and the timer has expired, then one every 2 seconds.
    client.ping_timer -= dt;
    if (client.ping_timer <= 0 && client.welcomed) {
        client.ping_timer = 2.0f;
        client.send({ClientMsg::Ping{now}});
    }
    for (const NetEvent& e : client.poll(now)) {
        switch (e.kind) {
        case NetEvent::Kind::Welcome: break;
        // The server's delta is added to the position. A jump longer than 4 blocks also clears
        // velocity and fall distance. For example, delta (3, 0, 4) has length 5 and resets both.
        case NetEvent::Kind::Correction: {
            player.pos.x += e.delta[0];
            player.pos.y += e.delta[1];
            player.pos.z += e.delta[2];
            const float len = std::sqrt(e.delta[0] * e.delta[0] + e.delta[1] * e.delta[1] + e.delta[2] * e.delta[2]);
            if (len > 4.0f) {
                player.vel = {0, 0, 0};
                player.fall_distance = 0;
            }
            break;
        }
        case NetEvent::Kind::BlockChanged: world.set_remote({e.pos[0], e.pos[1], e.pos[2]}, e.block); break;
        case NetEvent::Kind::Disconnected: return e.text;
        }
    }
    return std::nullopt;
}

// Each cell packs block in bits 0-7, x in 8-11, z in 12-15 and y from bit 16 up. Values of
// 0x800000 or more (y of 128 or higher) are skipped. For example, 0x40350C in chunk (2, -1) sets
// block 12 at (37, 64, -13).
void Session::join_direct(const ServerMsg::Welcome& welcome, NetClient client) {
    for (const ServerMsg::ChunkEdits& list : welcome.edits)
        for (const std::uint32_t c : list.cells) {
            if (c >= 0x800000) continue;
            world.set_remote({list.cx * 16 + static_cast<std::int32_t>((c >> 8) & 15), static_cast<std::int32_t>(c >> 16),
                              list.cz * 16 + static_cast<std::int32_t>((c >> 12) & 15)},
                             static_cast<std::uint8_t>(c & 255));
        }
    world.change_log.emplace();
    // Copied before the client is moved into net.
    const std::string address = client.address;
    net.emplace(std::move(client));
    message("Joined " + welcome.world_name + " (" + address + ") as " + welcome.name + ".", {0.4f, 0.835f, 0.49f, 1.0f});
}

}  // namespace qm
