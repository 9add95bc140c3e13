/*
 * Builds the requests for player-hosted servers and reads their JSON replies into typed records.
 * Every request is a POST to the same servers path under api_base, and an "action" field selects
 * the operation. call sends one request; call_in_order sends several after an optional earlier
 * one. parse turns transport errors, error statuses and unreadable bodies into ApiError. The read
 * functions then return nothing as soon as a required key is missing or a value has the wrong
 * shape. PlayerState converts between its fields and the text sent as player state.
 */
#include "hosted.hpp"

#include "account.hpp"
#include "save.hpp"
#include "webjson.hpp"

namespace qm::hosted {

using webjson::optional_key;
using webjson::required_key;

namespace {

// Edits arrive as an array of four-element arrays. out is replaced only when every element reads,
// so a failed read leaves it untouched.
bool read_edits(const Json& v, std::vector<Edit>& out) {
    if (!v.is_array()) return false;
    std::vector<Edit> list;
    list.reserve(v.size());
    for (const Json& e : v) {
        if (!e.is_array() || e.size() != 4) return false;
        Edit& edit = list.emplace_back();
        for (int i = 0; i < 4; ++i)
            if (!webjson::read(e[i], edit[i])) return false;
    }
    out = std::move(list);
    return true;
}

bool read_server(const Json& v, ServerInfo& s) {
    // Every server field is optional, but a field that is present with the wrong type fails the
    // whole read.
    return v.is_object() && optional_key(v, "found", s.found) && optional_key(v, "address", s.address) &&
           optional_key(v, "name", s.name) && optional_key(v, "motd", s.motd) &&
           optional_key(v, "gamemode", s.gamemode) && optional_key(v, "owner", s.owner) &&
           optional_key(v, "whitelist", s.whitelist) && optional_key(v, "pvp", s.pvp) &&
           optional_key(v, "online", s.online) && optional_key(v, "max_players", s.max_players);
}

// Splits trimmed text into words at white space. A UTF-8 lead byte and its continuation bytes are
// treated as one character, so a multi-byte character is never cut.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    const std::string t = webjson::trim(text);
    for (std::size_t i = 0; i < t.size();) {
        // Split at white space, character by character.
        std::size_t j = i + 1;
        while (j < t.size() && (static_cast<unsigned char>(t[j]) & 0xC0) == 0x80) ++j;
        const std::string ch = t.substr(i, j - i);
        if (webjson::has_space(ch)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += ch;
        }
        i = j;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace

std::optional<ErrorBody> ErrorBody::read(std::string_view text) {
    const std::optional<Json> v = webjson::parse(text, true);
    ErrorBody b;
    // Both keys are optional, so any JSON object reads, and missing fields keep their defaults.
    if (!v || !v->is_object() || !optional_key(*v, "error", b.error) || !optional_key(*v, "message", b.message))
        return std::nullopt;
    return b;
}

std::optional<ServerInfo> ServerInfo::read(const Json& v) {
    ServerInfo s;
    if (!read_server(v, s)) return std::nullopt;
    return s;
}

std::optional<JoinInfo> JoinInfo::read(const Json& v) {
    JoinInfo j;
    // Joining needs the server fields plus the seed, the ownership flag, the player's own entry,
    // the edit list and both sequence counters.
    if (!read_server(v, j.server) || !required_key(v, "seed", j.seed) || !required_key(v, "is_owner", j.is_owner) ||
        !required_key(v, "you", j.you) || !v.contains("edits") || !read_edits(v["edits"], j.edits) ||
        !required_key(v, "edit_seq", j.edit_seq) || !required_key(v, "chat_seq", j.chat_seq))
        return std::nullopt;
    // A missing or null state leaves j.state unset, while any value that is not a string fails the
    // read.
    if (const auto it = v.find("state"); it != v.end() && !it->is_null()) {
        std::string text;
        if (!webjson::read(*it, text)) return std::nullopt;
        j.state = std::move(text);
    }
    return j;
}

std::optional<SyncPlayer> SyncPlayer::read(const Json& v) {
    SyncPlayer p;
    if (!v.is_object() || !required_key(v, "name", p.name) || !v.contains("pos") ||
        !webjson::read_pos(v["pos"], p.pos) || !required_key(v, "yaw", p.yaw) || !required_key(v, "pitch", p.pitch))
        return std::nullopt;
    return p;
}

std::optional<SyncReply> SyncReply::read(const Json& v) {
    SyncReply r;
    if (!v.is_object() || !v.contains("edits") || !read_edits(v["edits"], r.edits) ||
        !required_key(v, "edit_seq", r.edit_seq) || !required_key(v, "chat_seq", r.chat_seq) ||
        !optional_key(v, "pvp", r.pvp))
        return std::nullopt;
    // chat is required, and each line is a [sender, text] pair.
    const auto chat = v.find("chat");
    if (chat == v.end() || !chat->is_array()) return std::nullopt;
    for (const Json& line : *chat) {
        auto& [from, text] = r.chat.emplace_back();
        if (!line.is_array() || line.size() != 2 || !webjson::read(line[0], from) || !webjson::read(line[1], text))
            return std::nullopt;
    }
    // players is required, and one bad entry fails the whole reply.
    const auto players = v.find("players");
    if (players == v.end() || !players->is_array()) return std::nullopt;
    for (const Json& p : *players) {
        std::optional<SyncPlayer> sp = SyncPlayer::read(p);
        if (!sp) return std::nullopt;
        r.players.push_back(std::move(*sp));
    }
    // hits may be absent. When present, each hit is [attacker, damage, knockback x, knockback z].
    if (const auto hits = v.find("hits"); hits != v.end()) {
        if (!hits->is_array()) return std::nullopt;
        for (const Json& h : *hits) {
            SyncHit& hit = r.hits.emplace_back();
            if (!h.is_array() || h.size() != 4 || !webjson::read(h[0], hit.attacker) ||
                !webjson::read(h[1], hit.damage) || !webjson::read(h[2], hit.knockback_x) ||
                !webjson::read(h[3], hit.knockback_z))
                return std::nullopt;
        }
    }
    return r;
}

std::optional<PlayerState> PlayerState::read(std::string_view text) {
    const std::optional<Json> v = webjson::parse(text, true);
    PlayerState s;
    if (!v || !v->is_object() || !optional_key(*v, "hp", s.hp) || !optional_key(*v, "food", s.food) ||
        !optional_key(*v, "saturation", s.saturation) || !optional_key(*v, "xp", s.xp) ||
        !optional_key(*v, "yaw", s.yaw) || !optional_key(*v, "pitch", s.pitch) ||
        !optional_key(*v, "flying", s.flying) || !optional_key(*v, "mode", s.mode))
        return std::nullopt;
    // pos and inventory are optional, but each must read when present.
    if (const auto pos = v->find("pos"); pos != v->end() && !webjson::read_pos(*pos, s.pos)) return std::nullopt;
    if (const auto inv = v->find("inventory"); inv != v->end()) {
        if (!inv->is_array()) return std::nullopt;
        // The inventory is dumped back to text and reparsed by the save format's slot reader, so
        // it follows the same rules as slots in a saved world.
        save::Result<std::vector<Slot>> slots = save::slots_from_json(inv->dump());
        if (!slots.ok()) return std::nullopt;
        s.inventory = std::move(*slots.value);
    }
    return s;
}

std::string PlayerState::to_json() const {
    using Ordered = nlohmann::ordered_json;
    const auto f = [](float x) { return Ordered(webjson::f32(x)); };
    Ordered j;
    // Parsing with exceptions off yields a discarded value on invalid text instead of throwing.
    j["inventory"] = Ordered::parse(save::slots_to_json(inventory), nullptr, false);
    j["hp"] = f(hp);
    j["food"] = f(food);
    j["saturation"] = f(saturation);
    j["xp"] = xp;
    j["pos"] = Ordered::array({f(pos[0]), f(pos[1]), f(pos[2])});
    j["yaw"] = f(yaw);
    j["pitch"] = f(pitch);
    j["flying"] = flying;
    j["mode"] = mode;
    // The replace handler substitutes invalid UTF-8 in strings during dump instead of throwing.
    return j.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

Pending call(std::optional<std::string> token, const Json& body) {
    return http::request("POST", account::api_base() + "/v1/servers", std::move(token), webjson::compact(body));
}

// Each body becomes its own POST carrying the same token. The earlier pending request is handed to
// http::request_in_order along with the new calls.
Pending call_in_order(std::optional<Pending> before, const std::string& token, const std::vector<Json>& bodies) {
    std::vector<http::Call> calls;
    for (const Json& body : bodies)
        calls.push_back({"POST", account::api_base() + "/v1/servers", token, webjson::compact(body)});
    return http::request_in_order(std::move(before), std::move(calls));
}

// Asks for the servers that belong to the token's account.
Pending mine(std::string token) { return call(std::move(token), Json::object({{"action", "mine"}})); }

Pending lookup(std::string_view address) {
    // lookup sends no token and passes the address in normalized form.
    return call(std::nullopt, Json::object({{"action", "lookup"}, {"address", normalize(address)}}));
}

std::string normalize(std::string_view address) {
    std::string s = webjson::lower(webjson::trim(address));
    for (std::string_view prefix : {"wss://", "ws://", "https://", "http://"})
        while (s.starts_with(prefix)) s.erase(0, prefix.size());
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

std::variant<Json, ApiError> parse(const HttpResult& result) {
    if (const auto* error = std::get_if<std::string>(&result)) return ApiError{"network", *error};
    const HttpResponse& r = std::get<HttpResponse>(result);
    if (r.status >= 200 && r.status <= 299) {
        // A 2xx reply whose body is not JSON counts as a parse failure.
        if (std::optional<Json> v = webjson::parse(r.body, false)) return std::move(*v);
        return ApiError{"parse", "The server sent a reply the game did not understand."};
    }
    // Error statuses take their kind and message from the body when it reads, and otherwise report
    // the status number.
    if (std::optional<ErrorBody> b = ErrorBody::read(r.body)) return ApiError{b->error, b->message};
    return ApiError{"http", "The server answered with an error (" + std::to_string(r.status) + ")."};
}

std::optional<Json> command_body(std::string_view address, std::string_view command) {
    // Only /gamerule and /whitelist map to requests; anything else, including empty text, gives
    // nothing.
    const std::vector<std::string> w = words(command);
    if (w.empty()) return std::nullopt;
    // Missing words fall back to defaults. "/gamerule" alone asks for rule "pvp" with an empty
    // value, and "/whitelist" alone for op "list" with an empty user.
    const auto word = [&](std::size_t i, const char* fallback) { return i < w.size() ? w[i] : std::string(fallback); };
    if (w[0] == "/gamerule")
        return Json::object({{"action", "gamerule"}, {"address", address}, {"rule", word(1, "pvp")}, {"value", word(2, "")}});
    if (w[0] == "/whitelist")
        return Json::object({{"action", "whitelist"}, {"address", address}, {"op", word(1, "list")}, {"user", word(2, "")}});
    return std::nullopt;
}

}  // namespace qm::hosted
