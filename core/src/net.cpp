#include "net.hpp"

#include "json_depth.hpp"
#include "world.hpp"

#include <nlohmann/json.hpp>

#include <array>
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

// The names that are a field of some message; other members are skipped unread.
constexpr std::array<std::string_view, 14> FIELD_NAMES = {"type",  "version", "player_id", "name", "world_name",
                                                          "seed",  "spawn",   "edits",     "ack",  "pos",
                                                          "vel",   "block",   "t",         "reason"};

std::optional<std::size_t> field_index(std::string_view name) {
    for (std::size_t i = 0; i < FIELD_NAMES.size(); ++i)
        if (FIELD_NAMES[i] == name) return i;
    return std::nullopt;
}

// The most fields a message has, and so the longest array form with its tag.
constexpr std::size_t MAX_ARRAY_FORM = 8;
// Where the welcome's edits stand in its array form.
constexpr std::size_t EDITS_ELEMENT = 7;

// One read message: a small document of its fields but the welcome's edits, which are read straight
// into their final form. A whole document of a large edit list would cost many times its text.
struct Parsed {
    Json root;  // the top-level value; the edits stand in it as null
    std::array<std::uint32_t, FIELD_NAMES.size()> counts{};  // object form: how often each field came
    std::vector<ServerMsg::ChunkEdits> edits;  // the last "edits" member, or the array form's element
    std::string edits_error;  // why those edits were refused; it matters only to a welcome
};

// One message's fields, by name in the object form or by position in the array form.
class Fields {
public:
    explicit Fields(const Parsed& p) : p_(p) {}

    void expect(std::initializer_list<const char*> names) const {
        const Json& v = p_.root;
        if (v.is_array()) {
            if (v.size() != names.size() + 1)
                refuse("invalid length " + std::to_string(v.size() - 1) + ", expected " +
                       std::to_string(names.size()) + " fields");
            return;
        }
        for (const char* n : names) once(n);
    }

    const Json& at(std::size_t index, const char* name) const {
        return p_.root.is_array() ? p_.root[index + 1] : p_.root.at(name);
    }

    // Present exactly once, or refused.
    void once(const char* name) const {
        const std::uint32_t n = p_.counts[*field_index(name)];
        if (n == 0) refuse(std::string("missing field `") + name + "`");
        if (n > 1) refuse(std::string("duplicate field `") + name + "`");
    }

private:
    const Parsed& p_;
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

// Reads the welcome's edit list as the parse meets it, within what a world's edits may hold.
class EditsReader {
public:
    // `level`: 0 for the list itself, 1 for an entry, 2 for an entry's elements, 3 for its cells.
    void open(int level, bool array) {
        if (failed()) return;
        if (!array) return fail(level == 1 ? "invalid value for `edits`, expected an array of 3"
                                           : "invalid value for `edits`, expected an array");
        if (level == 1) {
            if (out_.size() >= MAX_EDIT_CHUNKS)
                return fail("too many chunks in `edits`, expected at most " + std::to_string(MAX_EDIT_CHUNKS));
            out_.emplace_back();
            element_ = 0;
        } else if (level == 2) {
            if (element_ != 2) fail("invalid value for `edits`, expected a chunk coordinate");
        } else if (level > 2) {
            fail("invalid value for `edits`, expected a cell");
        }
    }

    void close(int level) {
        if (failed()) return;
        if (level == 2) element_ = 3;
        if (level == 1 && element_ != 3) fail("invalid value for `edits`, expected an array of 3");
    }

    void scalar(int level, const Json& v) {
        if (failed()) return;
        try {
            if (level < 2) {
                fail(level == 1 ? "invalid value for `edits`, expected an array of 3"
                                : "invalid value for `edits`, expected an array");
            } else if (level == 2) {
                if (element_ == 0) out_.back().cx = read_chunk(v);
                else if (element_ == 1) out_.back().cz = read_chunk(v);
                else fail("invalid value for `edits`, expected an array of 3");
                ++element_;
            } else {
                add_cell(read_int<std::uint32_t>(v, "edits"));
            }
        } catch (const Refused& r) {
            fail(r.what);
        }
    }

    // The common case, a cell, without making a value of it.
    void unsigned_number(int level, std::uint64_t n) {
        if (level != 3 || n > std::numeric_limits<std::uint32_t>::max()) return scalar(level, Json(n));
        if (!failed()) add_cell(static_cast<std::uint32_t>(n));
    }

    void finish(Parsed& p) {
        p.edits = std::move(out_);
        p.edits_error = std::move(error_);
        *this = {};
    }

private:
    bool failed() const { return !error_.empty(); }
    void add_cell(std::uint32_t cell) {
        std::vector<std::uint32_t>& cells = out_.back().cells;
        if (cells.size() >= MAX_CHUNK_EDIT_CELLS)
            return fail("too many cells in one chunk of `edits`, expected at most " +
                        std::to_string(MAX_CHUNK_EDIT_CELLS));
        if (++total_ > MAX_EDIT_CELLS)
            return fail("too many cells in `edits`, expected at most " + std::to_string(MAX_EDIT_CELLS));
        cells.push_back(cell);
    }
    void fail(std::string why) {
        error_ = std::move(why);
        out_ = {};  // what was read so far goes at once
    }

    std::vector<ServerMsg::ChunkEdits> out_;
    std::string error_;
    std::size_t total_ = 0;
    int element_ = 0;  // the next element of the current entry
};

// Builds a `Parsed` from the parse's events. Every field of every message is a scalar or an array
// of three scalars, so a member's value is kept only while it can still be one: past that it is
// kept as a discarded value, which every field reader refuses.
class Reader final : public nlohmann::json_sax<Json> {
public:
    explicit Reader(Parsed& out) : out_(out) {}

    const std::string& error() const { return error_; }

    bool null() override { return scalar([] { return Json(nullptr); }); }
    bool boolean(bool b) override { return scalar([b] { return Json(b); }); }
    bool number_integer(number_integer_t n) override { return scalar([n] { return Json(n); }); }
    bool number_unsigned(number_unsigned_t n) override {
        if (sink_ == Sink::Edits && depth_ > 1) {
            edits_.unsigned_number(depth_ - 1, n);
            return true;
        }
        return scalar([n] { return Json(n); });
    }
    bool number_float(number_float_t n, const string_t&) override { return scalar([n] { return Json(n); }); }
    bool string(string_t& s) override { return scalar([&s] { return Json(std::move(s)); }); }
    bool binary(binary_t&) override { return scalar([] { return Json(Json::value_t::discarded); }); }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        const std::optional<std::size_t> i = field_index(name);
        if (!i) {
            sink_ = Sink::Skip;
            return true;
        }
        ++out_.counts[*i];
        sink_ = FIELD_NAMES[*i] == "edits" ? Sink::Edits : Sink::Small;
        name_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

private:
    enum class Sink : unsigned char { Skip, Small, Edits };

    // A member of the top-level object or an element of the top-level array begins.
    bool begin_member() {
        if (!out_.root.is_array()) return true;
        const std::size_t index = out_.root.size();
        if (index >= MAX_ARRAY_FORM) {
            error_ = "invalid length, longer than any message";
            return false;
        }
        const bool welcome = index == EDITS_ELEMENT && out_.root[0].is_string() && out_.root[0] == "welcome";
        sink_ = welcome ? Sink::Edits : Sink::Small;
        return true;
    }

    void end_member() {
        Json value = sink_ == Sink::Small ? std::move(small_) : Json(nullptr);
        if (sink_ == Sink::Edits) edits_.finish(out_);
        small_ = Json();
        if (out_.root.is_array()) out_.root.push_back(std::move(value));
        else if (sink_ != Sink::Skip) out_.root[name_] = std::move(value);
    }

    template <class Make>
    bool scalar(Make make) {
        if (depth_ == 0) {
            out_.root = make();
            return true;
        }
        if (depth_ == 1 && !begin_member()) return false;
        const int level = depth_ - 1;
        if (sink_ == Sink::Edits) {
            edits_.scalar(level, make());
        } else if (sink_ == Sink::Small) {
            if (level == 0) small_ = make();
            else if (level == 1 && small_.is_array() && small_.size() < 3) small_.push_back(make());
            else small_ = Json(Json::value_t::discarded);
        }
        if (depth_ == 1) end_member();
        return true;
    }

    bool open(bool array) {
        if (depth_ == 0) {
            out_.root = array ? Json::array() : Json::object();
        } else {
            if (depth_ == 1 && !begin_member()) return false;
            const int level = depth_ - 1;
            if (sink_ == Sink::Edits) edits_.open(level, array);
            else if (sink_ == Sink::Small) small_ = level == 0 && array ? Json::array() : Json(Json::value_t::discarded);
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (depth_ == 0) return true;
        if (sink_ == Sink::Edits) edits_.close(depth_ - 1);
        if (depth_ == 1) end_member();
        return true;
    }

    Parsed& out_;
    std::string error_;
    int depth_ = 0;  // containers open
    Sink sink_ = Sink::Skip;
    std::string name_;  // the current member's name
    Json small_;
    EditsReader edits_;
};

ServerMsg read_message(Parsed& p) {
    const Json& v = p.root;
    const Fields f(p);
    std::string tag;
    if (v.is_object()) {
        f.once("type");
        tag = read_text(v.at("type"), "type");
    } else if (v.is_array()) {
        if (v.empty()) refuse("invalid length 0, expected a message");
        tag = read_text(v[0], "type");
    } else {
        refuse("invalid type, expected a message object");
    }

    if (tag == "welcome") {
        f.expect({"version", "player_id", "name", "world_name", "seed", "spawn", "edits"});
        ServerMsg::Welcome w;
        w.version = read_int<std::uint32_t>(f.at(0, "version"), "version");
        w.player_id = read_int<std::uint32_t>(f.at(1, "player_id"), "player_id");
        w.name = read_text(f.at(2, "name"), "name");
        w.world_name = read_text(f.at(3, "world_name"), "world_name");
        w.seed = read_int<std::uint64_t>(f.at(4, "seed"), "seed");
        w.spawn = read_pos(f.at(5, "spawn"), "spawn", true);
        if (!p.edits_error.empty()) refuse(p.edits_error);
        w.edits = std::move(p.edits);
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
    // The JSON reader would pass over a byte-order mark; a message is the value alone.
    if (text.starts_with("\xEF\xBB\xBF")) return std::string("syntax error at line 1, column 1: a byte-order mark");
    try {
        Parsed parsed;
        Reader reader(parsed);
        if (!Json::sax_parse(text.begin(), text.end(), &reader)) return reader.error();
        return read_message(parsed);
    } catch (const Refused& r) {
        return r.what;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace qm
