/*
 * Tests the wire format: ClientMsg::encode, the key bits from net::pack_keys, and
 * ServerMsg::decode. Each server message is accepted either as an object with a "type" member or
 * as an array giving the type and then the fields in a fixed order. Decoding is refused with an
 * error string for malformed, duplicated, out-of-range, oversized or too deeply nested input.
 * Welcome messages are also checked against the caps on edited chunks and cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "net.hpp"
#include "world.hpp"

namespace qm {
namespace {

// Returns the requested alternative, or a default T when decoding failed or produced another
// message. A decode error is also reported as a test failure, so later checks fail rather than
// crash.
template <class T>
T decoded(std::string_view text) {
    auto r = ServerMsg::decode(text);
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << text << ": " << *e;
    const auto* m = std::get_if<ServerMsg>(&r);
    const T* v = m ? std::get_if<T>(&m->msg) : nullptr;
    return v ? *v : T{};
}

// True when decode returns its error string alternative.
bool refused(std::string_view text) { return std::holds_alternative<std::string>(ServerMsg::decode(text)); }

// Members are written in field order, and quotes inside strings are escaped. Non-finite floats and
// doubles are written as null, a zero float as 0.0, and the smallest int32 exactly.
TEST(Wire, ClientMessagesEncodeInFieldOrder) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        ClientMsg msg;
        const char* text;
    } cases[] = {
        {{ClientMsg::Hello{1, std::nullopt, "Al\"ex", true}},
         R"({"type":"hello","version":1,"token":null,"name":"Al\"ex","auto_jump":true})"},
        {{ClientMsg::Hello{1, "tok", "Alex", false}},
         R"({"type":"hello","version":1,"token":"tok","name":"Alex","auto_jump":false})"},
        {{ClientMsg::Input{7, 0.05f, 33, 1.1f, -0.25f}},
         R"({"type":"input","seq":7,"dt":0.05,"keys":33,"yaw":1.1,"pitch":-0.25})"},
        {{ClientMsg::Input{1, std::nanf(""), 0, inf, 0}},
         R"({"type":"input","seq":1,"dt":null,"keys":0,"yaw":null,"pitch":0.0})"},
        {{ClientMsg::SetBlock{{-5, 64, -2147483647 - 1}, 255}},
         R"({"type":"set_block","pos":[-5,64,-2147483648],"block":255})"},
        {{ClientMsg::Respawn{}}, R"({"type":"respawn"})"},
        {{ClientMsg::Ping{12.345678901234}}, R"({"type":"ping","t":12.345678901234})"},
        {{ClientMsg::Ping{-std::numeric_limits<double>::infinity()}}, R"({"type":"ping","t":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.msg.encode(), c.text);
}

// forward plus jump gives 33 (bits 0 and 5), sneak alone 128, all eight flags 255.
TEST(Wire, PackKeysPutsFlagIInBitI) {
    MoveInput in;
    in.forward = true;
    in.jump = true;
    EXPECT_EQ(net::pack_keys(in), 33);
    EXPECT_EQ(net::pack_keys(MoveInput{true, true, true, true, true, true, true, true}), 255);
    MoveInput sneak;
    sneak.sneak = true;
    EXPECT_EQ(net::pack_keys(sneak), 128);
}

TEST(Wire, ServerMessagesDecodeInEitherForm) {
    // Object members may come in any order and whitespace may surround the message.
    const auto state = decoded<ServerMsg::State>(" {\"ack\":3,\"vel\":[0,0,0],\"pos\":[1.5,64,-2],\"type\":\"state\"} \r\n\t");
    EXPECT_EQ(state.ack, 3u);
    EXPECT_EQ(state.pos, (std::array<float, 3>{1.5f, 64, -2}));
    // The array form gives ack, pos and vel in that order after the type.
    const auto same = decoded<ServerMsg::State>(R"(["state",3,[1.5,64,-2],[0,0,0]])");
    EXPECT_EQ(same.pos, state.pos);
    // Unknown members are skipped, even nested ones.
    EXPECT_EQ(decoded<ServerMsg::State>(R"({"type":"state","ack":1,"pos":[0,0,0],"vel":[0,0,0],"extra":{"x":1}})").ack,
              1u);

    // The seed is the largest uint64 and must decode exactly; each edit entry is two chunk
    // coordinates then a list of cells.
    const auto w = decoded<ServerMsg::Welcome>(
        R"({"type":"welcome","version":1,"player_id":9,"name":"Alex","world_name":"Keep",)"
        R"("seed":18446744073709551615,"spawn":[0.5,70,0.5],"edits":[[-1,2,[8388608,5]]]})");
    EXPECT_EQ(w.seed, std::numeric_limits<std::uint64_t>::max());
    ASSERT_EQ(w.edits.size(), 1u);
    EXPECT_EQ(w.edits[0], (ServerMsg::ChunkEdits{-1, 2, {0x800000, 5}}));

    EXPECT_EQ(decoded<ServerMsg::BlockChanged>(R"({"type":"block_changed","pos":[-1,2,-3],"block":255})").pos,
              (std::array<std::int32_t, 3>{-1, 2, -3}));
    EXPECT_EQ(decoded<ServerMsg::Pong>(R"({"type":"pong","t":2.5})").t, 2.5);
    EXPECT_EQ(decoded<ServerMsg::Kick>(R"(["kick","Server full"])").reason, "Server full");
    // "edits" is a welcome's field only; elsewhere it is ignored like any other extra member.
    EXPECT_EQ(decoded<ServerMsg::State>(R"({"type":"state","ack":1,"pos":[0,0,0],"vel":[0,0,0],"edits":{"x":[1]}})").ack,
              1u);
}

TEST(Wire, MalformedServerMessagesAreRefused) {
    // Refused: trailing text, missing or repeated members, negative or fractional integers, and
    // wrong array lengths. Also refused are positions or velocities out of range, blocks outside 0
    // to 255 and coordinates beyond int32. Chunk coordinates past 1875000 either way, nested
    // values where numbers belong, unknown or missing types and arrays of the wrong length fail
    // too. So do bare strings, empty text and bytes before the opening brace.
    const char* bad[] = {
        R"({"type":"state","ack":1,"pos":[0,0,0],"vel":[0,0,0]} x)",
        R"({"type":"state","ack":1,"pos":[0,0,0]})",
        R"({"type":"state","ack":1,"ack":2,"pos":[0,0,0],"vel":[0,0,0]})",
        R"({"type":"state","type":"state","ack":1,"pos":[0,0,0],"vel":[0,0,0]})",
        R"({"type":"state","ack":-1,"pos":[0,0,0],"vel":[0,0,0]})",
        R"({"type":"state","ack":1.5,"pos":[0,0,0],"vel":[0,0,0]})",
        R"({"type":"state","ack":1,"pos":[0,0],"vel":[0,0,0]})",
        R"({"type":"state","ack":1,"pos":[0,3.1e7,1],"vel":[0,0,0]})",
        R"({"type":"state","ack":1,"pos":[0,0,0],"vel":[0,1e39,0]})",
        R"({"type":"block_changed","pos":[0,0,0],"block":256})",
        R"({"type":"block_changed","pos":[0,0,0],"block":-1})",
        R"({"type":"block_changed","pos":[0,2147483648,0],"block":1})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":-1,"spawn":[0,0,0],"edits":[]})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[[0,0]]})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[[0,0,[-1]]]})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[[1073741824,0,[1]]]})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[[0,-1875001,[1]]]})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[[0,0,[1],2]]})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[[0,[0],[1]]]})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[[0,0,[[1]]]]})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[0]})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":{}})",
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[],"edits":[]})",
        R"(["welcome",1,9,"A","K",1,[0,0,0],[[0,0,[1.5]]]])",
        R"(["welcome",1,9,"A","K",1,[0,0,0],[],[]])",
        R"({"type":"block_changed","pos":[0,[0],0],"block":1})",
        R"({"type":"block_changed","pos":[0,0,0,0],"block":1})",
        R"({"type":"pong","t":1e999})",
        R"({"type":"teleport","pos":[0,0,0]})",
        R"({"ack":1,"pos":[0,0,0],"vel":[0,0,0]})",
        R"(["kick"])",
        R"(["kick","a","b"])",
        R"("kick")",
        "",
        "\xEF\xBB\xBF{\"type\":\"pong\",\"t\":1}",
    };
    for (const char* text : bad) EXPECT_TRUE(refused(text)) << text;
    // Text longer than net::MAX_MESSAGE is refused even when it is only whitespace.
    EXPECT_TRUE(refused(std::string(net::MAX_MESSAGE + 1, ' ')));
    // A wrong value is quoted back in the error; a deeply nested one must be refused before that.
    const std::string deep(100000, '[');
    EXPECT_TRUE(refused(R"({"type":"block_changed","pos":[0,0,0],"block":)" + deep + std::string(100000, ']') + "}"));
    EXPECT_TRUE(refused(deep));
    // Chunk coordinates of exactly ±1875000 are still accepted.
    EXPECT_FALSE(refused(
        R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,"spawn":[0,0,0],"edits":[[1875000,-1875000,[1]]]})"));
}

// A welcome of `chunks` entries for chunk (0, -1): each holds `cells_each` cells, the last `cells_last`.
std::string welcome_text(bool array_form, std::size_t chunks, std::size_t cells_each, std::size_t cells_last) {
    std::string t = array_form ? R"(["welcome",1,9,"A","K",1,[0,0,0],[)"
                               : R"({"type":"welcome","version":1,"player_id":9,"name":"A","world_name":"K","seed":1,)"
                                 R"("spawn":[0,0,0],"edits":[)";
    // Builds "[0,-1,[7,7,…]]," with `cells` sevens; zero cells give an empty list.
    const auto entry = [](std::size_t cells) {
        std::string cell_list(cells * 2, '7');
        for (std::size_t i = 1; i < cell_list.size(); i += 2) cell_list[i] = ',';
        if (!cell_list.empty()) cell_list.pop_back();
        return "[0,-1,[" + cell_list + "]],";
    };
    const std::string each = entry(cells_each);
    t.reserve(t.size() + (chunks - 1) * each.size() + 2 * cells_last + 16);
    for (std::size_t c = 1; c < chunks; ++c) t += each;
    t += entry(cells_last);
    // Turns the last entry's trailing comma into the bracket closing the edits list.
    t.back() = ']';
    t += array_form ? "]" : "}";
    return t;
}

// Every entry names the same chunk (0, -1), and two such entries are still accepted, so repeated
// chunks are not refused here. A chunk may hold exactly MAX_CHUNK_EDIT_CELLS cells; one more is
// refused in both forms.
TEST(Wire, AWelcomeHoldsNoMoreEditsThanAWorldCan) {
    const std::size_t per_chunk = MAX_CHUNK_EDIT_CELLS;
    for (const bool array_form : {false, true}) {
        const auto w = decoded<ServerMsg::Welcome>(welcome_text(array_form, 2, per_chunk, 3));
        ASSERT_EQ(w.edits.size(), 2u) << array_form;
        EXPECT_EQ(w.edits[0].cells, std::vector<std::uint32_t>(per_chunk, 7));
        EXPECT_EQ(w.edits[1], (ServerMsg::ChunkEdits{0, -1, {7, 7, 7}}));
        EXPECT_TRUE(refused(welcome_text(array_form, 2, 1, per_chunk + 1))) << array_form;
    }
    // Refused because the total cell count over all chunks is too large, though no single chunk
    // exceeds its cap.
    EXPECT_TRUE(refused(welcome_text(false, MAX_EDIT_CELLS / per_chunk + 1, per_chunk, 1)));
    // More than MAX_EDIT_CHUNKS entries is refused on the count alone, even when every entry is
    // empty.
    EXPECT_TRUE(refused(welcome_text(false, MAX_EDIT_CHUNKS + 1, 0, 0)));
}

}  // namespace
}  // namespace qm
