#include "net.hpp"

#include "json_depth.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace qm {

namespace net {

std::uint8_t pack_keys(const MoveInput& in) {
    const bool flags[8] = {in.forward, in.back, in.left, in.right, in.jump_pressed, in.jump, in.sprint, in.sneak};
    std::uint8_t keys = 0;
    for (int i = 0; i < 8; ++i)
        if (flags[i]) keys = std::uint8_t(keys | (1u << i));
    return keys;
}

}  // namespace net

namespace {

using Ordered = nlohmann::ordered_json;
using Json = nlohmann::json;

// The double whose shortest text is the float's shortest text, so a 32-bit value is written as
// briefly as it reads back; not finite: null.
Ordered f32(float v) {
    if (!std::isfinite(v)) return nullptr;
    char buf[32] = {};
    std::to_chars(buf, buf + sizeof buf - 1, v);
    return std::strtod(buf, nullptr);
}

Ordered f64(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

struct Refused {
    std::string what;
};

[[noreturn]] void refuse(std::string what) { throw Refused{std::move(what)}; }

// The members of the top-level object, as the parse met them (the document keeps only the last
// of a repeated key).
struct TopKeys {
    int depth = 0;
    std::vector<std::string> keys;

    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        if (event == E::object_start || event == E::array_start) ++depth;
        if (event == E::object_end || event == E::array_end) --depth;
        if (event == E::key && depth == 1 && parsed.is_string()) keys.push_back(parsed.get<std::string>());
        return true;
    }
};

// One message's fields, by name in the object form or by position in the array form.
class Fields {
public:
    Fields(const Json& v, const std::vector<std::string>& keys) : v_(v), keys_(keys) {}

    void expect(std::initializer_list<const char*> names) {
        if (v_.is_array()) {
            if (v_.size() != names.size() + 1)
                refuse("invalid length " + std::to_string(v_.size() - 1) + ", expected " +
                       std::to_string(names.size()) + " fields");
            return;
        }
        for (const char* n : names) {
            std::size_t count = 0;
            for (const auto& k : keys_) count += k == n;
            if (count == 0) refuse(std::string("missing field `") + n + "`");
            if (count > 1) refuse(std::string("duplicate field `") + n + "`");
        }
    }

    const Json& at(std::size_t index, const char* name) const {
        return v_.is_array() ? v_[index + 1] : v_.at(name);
    }

private:
    const Json& v_;
    const std::vector<std::string>& keys_;
};

template <class Int>
Int read_int(const Json& v, const char* what) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(u);
    } else if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (std::numeric_limits<Int>::is_signed && i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
            i <= static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
            return static_cast<Int>(i);
    }
    refuse(std::string("invalid value for `") + what + "`: " + v.dump());
}

double read_f64(const Json& v, const char* what) {
    if (!v.is_number()) refuse(std::string("invalid type for `") + what + "`, expected a number");
    const double d = v.get<double>();
    if (!std::isfinite(d)) refuse(std::string("invalid value for `") + what + "`");
    return d;
}

float read_f32(const Json& v, const char* what) {
    const double d = read_f64(v, what);
    if (std::fabs(d) > double(std::numeric_limits<float>::max())) refuse(std::string("invalid value for `") + what + "`");
    return static_cast<float>(d);
}

std::string read_text(const Json& v, const char* what) {
    if (!v.is_string()) refuse(std::string("invalid type for `") + what + "`, expected a string");
    return v.get<std::string>();
}

const Json& read_array(const Json& v, std::size_t n, const char* what) {
    if (!v.is_array() || (n != 0 && v.size() != n))
        refuse(std::string("invalid value for `") + what + "`, expected an array" +
               (n ? " of " + std::to_string(n) : std::string()));
    return v;
}

std::array<float, 3> read_pos(const Json& v, const char* what, bool bounded) {
    const Json& a = read_array(v, 3, what);
    std::array<float, 3> p{};
    for (int i = 0; i < 3; ++i) {
        p[i] = read_f32(a[i], what);
        if (bounded && std::fabs(p[i]) > net::MAX_COORD) refuse(std::string("`") + what + "` is out of the world");
    }
    return p;
}

std::array<std::int32_t, 3> read_cell(const Json& v, const char* what) {
    const Json& a = read_array(v, 3, what);
    return {read_int<std::int32_t>(a[0], what), read_int<std::int32_t>(a[1], what), read_int<std::int32_t>(a[2], what)};
}

// A chunk coordinate within the world's limits, so block coordinates made from it cannot overflow.
std::int32_t read_chunk(const Json& v) {
    const std::int32_t c = read_int<std::int32_t>(v, "edits");
    if (c < -net::MAX_CHUNK || c > net::MAX_CHUNK) refuse("`edits` holds a chunk out of the world");
    return c;
}

ServerMsg read_message(const Json& v, const std::vector<std::string>& keys) {
    std::string tag;
    if (v.is_object()) {
        std::size_t count = 0;
        for (const auto& k : keys) count += k == "type";
        if (count == 0) refuse("missing field `type`");
        if (count > 1) refuse("duplicate field `type`");
        tag = read_text(v.at("type"), "type");
    } else if (v.is_array()) {
        if (v.empty()) refuse("invalid length 0, expected a message");
        tag = read_text(v[0], "type");
    } else {
        refuse("invalid type, expected a message object");
    }

    Fields f(v, keys);
    if (tag == "welcome") {
        f.expect({"version", "player_id", "name", "world_name", "seed", "spawn", "edits"});
        ServerMsg::Welcome w;
        w.version = read_int<std::uint32_t>(f.at(0, "version"), "version");
        w.player_id = read_int<std::uint32_t>(f.at(1, "player_id"), "player_id");
        w.name = read_text(f.at(2, "name"), "name");
        w.world_name = read_text(f.at(3, "world_name"), "world_name");
        w.seed = read_int<std::uint64_t>(f.at(4, "seed"), "seed");
        w.spawn = read_pos(f.at(5, "spawn"), "spawn", true);
        for (const Json& e : read_array(f.at(6, "edits"), 0, "edits")) {
            const Json& entry = read_array(e, 3, "edits");
            ServerMsg::ChunkEdits& chunk = w.edits.emplace_back();
            chunk.cx = read_chunk(entry[0]);
            chunk.cz = read_chunk(entry[1]);
            const Json& cells = read_array(entry[2], 0, "edits");
            chunk.cells.reserve(cells.size());
            for (const Json& c : cells) chunk.cells.push_back(read_int<std::uint32_t>(c, "edits"));
        }
        return {std::move(w)};
    }
    if (tag == "state") {
        f.expect({"ack", "pos", "vel"});
        return {ServerMsg::State{read_int<std::uint32_t>(f.at(0, "ack"), "ack"), read_pos(f.at(1, "pos"), "pos", true),
                                 read_pos(f.at(2, "vel"), "vel", false)}};
    }
    if (tag == "block_changed") {
        f.expect({"pos", "block"});
        return {ServerMsg::BlockChanged{read_cell(f.at(0, "pos"), "pos"),
                                        read_int<std::uint8_t>(f.at(1, "block"), "block")}};
    }
    if (tag == "pong") {
        f.expect({"t"});
        return {ServerMsg::Pong{read_f64(f.at(0, "t"), "t")}};
    }
    if (tag == "kick") {
        f.expect({"reason"});
        return {ServerMsg::Kick{read_text(f.at(0, "reason"), "reason")}};
    }
    refuse("unknown variant `" + tag + "`");
}

}  // namespace

std::string ClientMsg::encode() const {
    Ordered j;
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, Hello>) {
                j["type"] = "hello";
                j["version"] = m.version;
                j["token"] = m.token ? Ordered(*m.token) : Ordered(nullptr);
                j["name"] = m.name;
                j["auto_jump"] = m.auto_jump;
            } else if constexpr (std::is_same_v<T, Input>) {
                j["type"] = "input";
                j["seq"] = m.seq;
                j["dt"] = f32(m.dt);
                j["keys"] = m.keys;
                j["yaw"] = f32(m.yaw);
                j["pitch"] = f32(m.pitch);
            } else if constexpr (std::is_same_v<T, SetBlock>) {
                j["type"] = "set_block";
                j["pos"] = Ordered::array({m.pos[0], m.pos[1], m.pos[2]});
                j["block"] = m.block;
            } else if constexpr (std::is_same_v<T, Respawn>) {
                j["type"] = "respawn";
            } else {
                j["type"] = "ping";
                j["t"] = f64(m.t);
            }
        },
        msg);
    try {
        return j.dump(-1, ' ', false, Ordered::error_handler_t::replace);
    } catch (const std::exception&) {
        std::fprintf(stderr, "client message serializes\n");
        std::abort();
    }
}

std::variant<ServerMsg, std::string> ServerMsg::decode(std::string_view text) {
    if (text.size() > net::MAX_MESSAGE) return std::string("message too large");
    if (!json_depth::within(text)) return std::string("message nested too deeply");
    TopKeys keys;
    try {
        const Json v = Json::parse(text.begin(), text.end(), std::ref(keys));
        return read_message(v, keys.keys);
    } catch (const Refused& r) {
        return r.what;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace qm
