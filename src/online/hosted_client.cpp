/*
 * Drives one hosted world frame by frame. Each tick smooths the remote players and collects the
 * answer of an owner command. It then collects the answer of the sync in flight and starts the
 * next sync once the timer runs out and no sync is in flight. take_sync_body moves the out lists
 * into the sent lists. A readable reply clears the sent lists, and apply_reply turns it into
 * events; any other outcome puts them back with requeue_sent and counts a failure. A Closed event
 * ends the tick at once, and no new sync is started in that tick.
 */
#include "hosted_client.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "webjson.hpp"

namespace qm {

using Json = nlohmann::json;

void HostedClient::smooth(float dt) {
    // Frame-rate independent easing: at dt = 1/60, a ≈ 0.125, so each frame closes about an eighth
    // of the remaining gap to the target.
    const float a = 1.0f - std::exp(-8.0f * dt);
    for (RemotePlayer& p : players) {
        const std::array<float, 3> old = p.pos;
        for (int i = 0; i < 3; ++i) p.pos[i] += (p.target[i] - p.pos[i]) * a;
        const float dx = p.pos[0] - old[0];
        const float dz = p.pos[2] - old[2];
        // Only horizontal movement counts as walking; the max with 0.0001 keeps a zero dt from
        // dividing by zero.
        const float speed = std::sqrt(dx * dx + dz * dz) / std::max(dt, 0.0001f);
        p.walk += dt * speed * 2.2f;
        // Swing eases toward a quarter of the speed, capped at 1, so 4 units per second or more
        // gives a full swing.
        p.walk_amount += (std::min(speed * 0.25f, 1.0f) - p.walk_amount) * a;
    }
}

void HostedClient::requeue_sent() {
    // Sent items go in front so they keep their place ahead of items queued while the sync was in
    // flight: sent [A] and out [B] become out [A, B].
    out_edits.insert(out_edits.begin(), sent_edits.begin(), sent_edits.end());
    out_chat.insert(out_chat.begin(), sent_chat.begin(), sent_chat.end());
    sent_edits.clear();
    sent_chat.clear();
}

void HostedClient::apply_reply(const hosted::SyncReply& reply, std::vector<HostedEvent>& events) {
    // Reset on every readable reply, so MAX_FAILURES counts only failures in a row.
    failures = 0;
    edit_seq = reply.edit_seq;
    chat_seq = reply.chat_seq;
    pvp = reply.pvp;
    for (const hosted::SyncHit& h : reply.hits)
        events.push_back({HostedEvent::Hit{h.attacker, h.damage, h.knockback_x, h.knockback_z}});
    for (const hosted::Edit& e : reply.edits)
        events.push_back({HostedEvent::Edit{{e[0], e[1], e[2]}, static_cast<std::uint8_t>(std::clamp(e[3], 0, 255))}});
    for (const auto& [from, text] : reply.chat)
        if (from != you) events.push_back({HostedEvent::Chat{from, text}});

    // Rebuilt in reply order. A known player keeps its smoothed position and walk state, and only
    // its target moves. A new one starts at its target with no swing, so it appears in place
    // instead of sliding in.
    std::vector<RemotePlayer> next;
    next.reserve(reply.players.size());
    for (const hosted::SyncPlayer& sp : reply.players) {
        const std::array<float, 3> at{sp.pos[0], sp.pos[1], sp.pos[2]};
        const auto old = std::find_if(players.begin(), players.end(), [&](const RemotePlayer& p) { return p.name == sp.name; });
        if (old != players.end()) {
            RemotePlayer p = *old;
            p.target = at;
            p.yaw = sp.yaw;
            p.pitch = sp.pitch;
            next.push_back(std::move(p));
        } else {
            events.push_back({HostedEvent::Message{sp.name + " joined the server.", false}});
            next.push_back({sp.name, at, at, sp.yaw, sp.pitch, 0.0f, 0.0f});
        }
    }
    // Names are compared exactly; any old player missing from the reply gets a "left" message.
    for (const RemotePlayer& p : players) {
        const bool stays = std::any_of(reply.players.begin(), reply.players.end(),
                                       [&](const hosted::SyncPlayer& sp) { return sp.name == p.name; });
        if (!stays) events.push_back({HostedEvent::Message{p.name + " left the server.", false}});
    }
    players = std::move(next);
}

Json HostedClient::take_sync_body(Vec3 pos, float yaw, float pitch, const std::optional<std::string>& state) {
    Json edits = Json::array();
    for (const hosted::Edit& e : out_edits) edits.push_back(Json::array({e[0], e[1], e[2], e[3]}));
    Json hits = Json::array();
    // Hits are cleared after sending and are not kept in a sent list, so a failed sync does not
    // resend them.
    for (const OutHit& h : out_hits)
        hits.push_back(Json::array({h.target, webjson::f32(h.damage), webjson::f32(h.knockback_x), webjson::f32(h.knockback_z)}));
    Json body = Json::object({
        {"action", "sync"},
        {"address", address},
        {"chat", out_chat},
        {"edits", std::move(edits)},
        {"hits", std::move(hits)},
        {"pos", Json::array({webjson::f32(pos.x), webjson::f32(pos.y), webjson::f32(pos.z), webjson::f32(yaw), webjson::f32(pitch)})},
        {"since_chat", chat_seq},
        {"since_edit", edit_seq},
        {"state", state ? Json(*state) : Json(nullptr)},
    });
    sent_edits = std::move(out_edits);
    sent_chat = std::move(out_chat);
    // Cleared after the moves because a moved-from vector is valid but not guaranteed empty.
    out_edits.clear();
    out_chat.clear();
    out_hits.clear();
    return body;
}

std::vector<HostedEvent> HostedClient::tick(float dt, Vec3 pos, float yaw, float pitch, std::optional<std::string> state) {
    std::vector<HostedEvent> events;
    smooth(dt);

    if (command) {
        if (std::optional<HttpResult> r = command->poll()) {
            command.reset();
            std::variant<Json, ApiError> parsed = hosted::parse(*r);
            if (const Json* v = std::get_if<Json>(&parsed)) {
                // A string "message" in an object reply is shown; any other successful reply shows
                // "Done.", and an API error is shown flagged as an error.
                const auto m = v->is_object() ? v->find("message") : v->end();
                const bool text = v->is_object() && m != v->end() && m->is_string();
                events.push_back({HostedEvent::Message{text ? m->get<std::string>() : std::string("Done."), false}});
            } else {
                events.push_back({HostedEvent::Message{std::get<ApiError>(parsed).message, true}});
            }
        }
    }

    if (sync) {
        std::optional<HttpResult> r = sync->poll();
        // While the sync is still in flight the tick returns before the timer counts down, so the
        // timer only runs between a reply and the next send.
        if (!r) return events;
        sync.reset();
        std::variant<Json, ApiError> parsed = hosted::parse(*r);
        const ApiError* error = std::get_if<ApiError>(&parsed);
        // These two kinds end the session at once, without requeuing or counting a failure.
        if (error && (error->kind == "not_found" || error->kind == "unauthorized")) {
            events.push_back({HostedEvent::Closed{error->message}});
            return events;
        }
        std::optional<hosted::SyncReply> reply;
        if (!error) reply = hosted::SyncReply::read(std::get<Json>(parsed));
        if (reply) {
            sent_edits.clear();
            sent_chat.clear();
            apply_reply(*reply, events);
        } else {
            // Network, HTTP and parse errors, and a reply SyncReply cannot read, all land here.
            ++failures;
            requeue_sent();
        }
        if (failures >= MAX_FAILURES) {
            events.push_back({HostedEvent::Closed{"Lost touch with the server."}});
            return events;
        }
    }

    sync_timer -= dt;
    if (!sync && sync_timer <= 0) {
        // Set at send time and frozen while in flight, so the next sync leaves about one
        // SYNC_PERIOD after the previous reply arrived.
        sync_timer = SYNC_PERIOD;
        sync.emplace(hosted::call(token, take_sync_body(pos, yaw, pitch, state)));
    }
    return events;
}

void HostedClient::start_command(const Json& body) { command.emplace(hosted::call(token, body)); }

}  // namespace qm
