// Writes the seed inputs of every fuzz target, each made by the game's own writers (or, for messages
// the game only reads, built with the JSON library the way a server would), into <folder>/<target>/.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "account.hpp"
#include "hosted.hpp"
#include "image.hpp"
#include "net.hpp"
#include "png_bytes.hpp"
#include "save.hpp"
#include "settings.hpp"
#include "storage.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace qm;

namespace {

// Output root, set once from the command line before any seed is written.
fs::path OUT;

// Every seed must read as valid, or the fuzzers would start from the wrong place.
void check(bool valid, const std::string& target, const std::string& bytes) {
    // Ends the program with status 1 on the first seed that fails, printing at most its first 200
    // bytes.
    if (valid) return;
    std::fprintf(stderr, "seed for %s does not read back: %s\n", target.c_str(), bytes.substr(0, 200).c_str());
    std::exit(1);
}

bool web_reply_reads(const std::string& body) {
    // A body passes if any one reader accepts it; ServerInfo and SyncReply take the parsed value,
    // the others the raw text.
    const auto v = nlohmann::json::parse(body);
    return hosted::ServerInfo::read(v) || hosted::SyncReply::read(v) || hosted::PlayerState::read(body) ||
           hosted::ErrorBody::read(body) || account::AuthResponse::read(body);
}

void put(const std::string& target, const std::string& bytes) {
    const std::string_view text = bytes;
    // Each known target is checked with the reader its fuzzer uses; any other target, such as
    // data_folder, is written without a check.
    if (target == "wire") check(std::holds_alternative<ServerMsg>(ServerMsg::decode(text)), target, bytes);
    if (target == "world_file") check(save::parse_world(text).ok(), target, bytes);
    if (target == "settings") check(Settings::from_json(text).has_value(), target, bytes);
    if (target == "web_reply") check(web_reply_reads(bytes), target, bytes);
    if (target == "skin_png")
        check(std::holds_alternative<plat::DecodedImage>(plat::decode_png(
                  {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})),
              target, bytes);
    const fs::path dir = OUT / target;
    fs::create_directories(dir);
    // Seeds are numbered by the files already in the folder, so calls for one target give seed-0,
    // seed-1 and so on.
    const std::size_t n = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    std::ofstream(dir / ("seed-" + std::to_string(n)), std::ios::binary) << bytes;
}

void wire() {
    // The welcome message as an object with named fields.
    put("wire", Json{{"type", "welcome"}, {"version", 1}, {"player_id", 7}, {"name", "Ann"}, {"world_name", "Keep"},
                     {"seed", 12345}, {"spawn", {0.5, 70, -3.25}}, {"edits", {{0, -1, {0x1234501, 0x0000102}}}}}
                        .dump());
    // The same welcome as a positional array with no type key, so the fuzzer starts from both
    // shapes.
    put("wire", Json{"welcome", 1, 7, "Ann", "Keep", 12345, {0.5, 70, -3.25}, Json::array()}.dump());
    put("wire", Json{{"type", "state"}, {"ack", 3}, {"pos", {1.5, 64, 2}}, {"vel", {0, -0.5, 0}}}.dump());
    put("wire", Json{{"type", "block_changed"}, {"pos", {10, 64, -4}}, {"block", 3}}.dump());
    put("wire", Json{"pong", 1234.5}.dump());
    put("wire", Json{{"type", "kick"}, {"reason", "Server closed"}}.dump());
}

// A world with labels, inventory, edits, metadata, a container, advancements and a second
// dimension filled in, so world seeds reach more of the reader than a bare new world does.
WorldData sample_world() {
    WorldData w = WorldData::make_new("Seed World", "survival", 42);
    w.labels = {{1, "Named"}};
    w.inventory = {Item{1, 64}, std::nullopt, Item{items::DIAMOND_SWORD, 1, 3, 0x0301, 1, 1}};
    w.edits = {ChunkEdits{0, -1, {0x000101, 0x7fff03}}};
    w.meta = {{1, 64, 2, 3}};
    w.containers = {ContainerSave{{1, 64, 2}, "chest", {Item{4, 12}, std::nullopt}}};
    w.advancements = {"root", "timber"};
    w.dims["underglow"] = DimSave{{ChunkEdits{2, 2, {0x000201}}}, {}, {}};
    return w;
}

void worlds() {
    const WorldData w = sample_world();
    // The same record in compact and in pretty form, since both are valid world files.
    const std::string compact = *save::world_to_json(w).value, pretty = *save::world_to_pretty_json(w).value;
    put("world_file", compact);
    put("world_file", pretty);
    // A world with an empty name and seed 0.
    put("world_file", *save::world_to_json(WorldData::make_new("", "creative", 0)).value);

    // The index as the game writes it, from a world saved into a scratch data folder.
    std::string pattern = (fs::temp_directory_path() / "qm-seeds-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    ::setenv("QUILLMERE_DATA", pattern.c_str(), 1);
    if (!save::save_world(w).ok) std::abort();
    std::ifstream in(fs::path(pattern) / "saves/index.json", std::ios::binary);
    const std::string index{std::istreambuf_iterator<char>(in), {}};
    fs::remove_all(pattern);
    // The leading byte chooses the file in the data-folder fuzzer: 'I' has its low bit set, so the
    // rest becomes an import file; 'X' is even, so the rest becomes saves/index.json.
    put("data_folder", "I" + pretty);
    put("data_folder", "I" + compact);
    put("data_folder", "X" + index);
}

void web_replies() {
    put("web_reply", Json{{"found", true}, {"address", "keep"}, {"name", "Keep"}, {"motd", "hi"}, {"gamemode", "survival"},
                          {"owner", "Ann"}, {"whitelist", false}, {"pvp", true}, {"online", 2}, {"max_players", 8}}
                         .dump());
    hosted::PlayerState state;
    state.inventory = {Item{1, 3}, std::nullopt};
    state.hp = 18.5f;
    state.mode = "survival";
    put("web_reply", Json{{"found", true}, {"address", "keep"}, {"name", "Keep"}, {"seed", "12"}, {"is_owner", false},
                          {"you", "Ann"}, {"edits", {{1, 64, 2, 3}}}, {"edit_seq", "e1"}, {"chat_seq", "c1"},
                          {"state", state.to_json()}}
                         .dump());
    put("web_reply", Json{{"edits", Json::array()}, {"edit_seq", "e2"}, {"chat", {{"Bo", "hello"}}}, {"chat_seq", "c2"},
                          {"players", {{{"name", "Bo"}, {"pos", {1, 2, 3}}, {"yaw", 0.5}, {"pitch", 0}}}},
                          {"hits", {{"Bo", 2.5, 0.6, -0.8}}}, {"pvp", true}}
                         .dump());
    put("web_reply", Json{{"error", "not_found"}, {"message", "No such server."}}.dump());
    // The player state on its own, the text PlayerState::read takes.
    put("web_reply", state.to_json());
    put("web_reply", Json{{"token", "t0k3n"}, {"account", {{"email", "a@b.c"}, {"username", "ann"}}}}.dump());
}

}  // namespace

// Takes exactly one argument, the output folder; it is emptied first so seed numbers start at 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    OUT = argv[1];
    fs::remove_all(OUT);
    wire();
    worlds();
    web_replies();
    // The default settings and a changed copy, both as to_json writes them.
    put("settings", Settings::defaults().to_json());
    Settings s = Settings::defaults();
    s.username = "Ann";
    s.custom_skins = {"skins/a.png"};
    put("settings", s.to_json());
    // Two filled PNGs that differ in height and alpha.
    put("skin_png", test_png::filled(64, 32, {0x40, 0x80, 0xC0, 0xFF}));
    put("skin_png", test_png::filled(64, 64, {0x10, 0x20, 0x30, 0x80}));
    return 0;
}
