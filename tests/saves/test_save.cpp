/*
 * Tests the save layer: capturing a World into a WorldData record and restoring it, the record's
 * JSON writer and strict reader, and the file store under the folder named by QUILLMERE_DATA with
 * its index, deletions, leftover temp files, export, import and rename. Each SaveTest gets a fresh
 * folder from mkdtemp, points QUILLMERE_DATA at its data subfolder and has ensure_dirs create the
 * folders; TearDown undoes the variable, clears item labels and removes the folder. Records come
 * from make_new or capture_from, go to disk through save_world and back through load_world, or
 * through world_to_json and parse_world for the text alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "save.hpp"
#include "storage.hpp"

namespace fs = std::filesystem;
using namespace qm;
using ojson = nlohmann::ordered_json;

namespace {

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why a mutable string is passed;
        // it returns null on failure.
        std::string pattern = (fs::temp_directory_path() / "qm-save-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        data = scratch / "data";
        ::setenv("QUILLMERE_DATA", data.c_str(), 1);
        // Later tests write into saves, exports and imports without creating those folders
        // themselves.
        ASSERT_TRUE(save::ensure_dirs().ok);
    }
    void TearDown() override {
        ::unsetenv("QUILLMERE_DATA");
        // Labels are held by items outside the fixture, so they are reset to keep one test's
        // labels from reaching the next.
        items::set_labels({});
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(scratch, ec);
    }

    // Binary mode so the bytes compare exactly with what was written.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        // The temporary stream is flushed and closed at the end of the statement, before the code
        // under test reads the file.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Every path below the scratch folder, to prove nothing landed outside the saves folder.
    std::vector<fs::path> files_outside_saves() const {
        std::vector<fs::path> out;
        // Only files directly inside data/saves pass; anything in a subfolder or elsewhere under
        // scratch is reported.
        for (const auto& e : fs::recursive_directory_iterator(scratch)) {
            if (e.is_regular_file() && e.path().parent_path() != data / "saves") out.push_back(e.path());
        }
        return out;
    }

    fs::path scratch, data;
};

// ordered_json keeps keys in the order they were read, so this gives the order in which they were
// written.
std::vector<std::string> keys_of(const ojson& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

// The nine required scalars with the player and the inventory, and nothing else.
const char* MINIMAL = R"({"id":"w_1_0","version":"4.0","name":"Min","mode":"creative","seed":7,"created_at":5,
  "playtime":1.5,"game_time":36,"hp":20,"player":{"x":1,"y":2,"z":3,"yaw":0,"pitch":0},"inventory":[]})";

// Inserts before the last closing brace, so with(R"("xp":-1)") ends the text with
// ,"inventory":[],"xp":-1}.
std::string with(const std::string& key_and_value) {
    std::string text = MINIMAL;
    text.insert(text.rfind('}'), "," + key_and_value);
    return text;
}

// Replaces the first occurrence of from in MINIMAL.
std::string swapped(const std::string& from, const std::string& to) {
    std::string text = MINIMAL;
    text.replace(text.find(from), from.size(), to);
    return text;
}

Item stack(ItemKind kind, std::uint32_t count) { return Item{.kind = kind, .count = count}; }

// Containers are matched by position; furnaces compare every field, chests their slots.
void expect_same_containers(const World& a, const World& b) {
    ASSERT_EQ(a.containers.size(), b.containers.size());
    for (const auto& [pos, c] : a.containers) {
        const auto it = b.containers.find(pos);
        ASSERT_NE(it, b.containers.end());
        // Both sides must be the same kind before either is read as that kind.
        ASSERT_EQ(c.furnace() != nullptr, it->second.furnace() != nullptr);
        if (const auto* f = c.furnace()) {
            const auto* g = it->second.furnace();
            EXPECT_EQ(f->input, g->input);
            EXPECT_EQ(f->fuel, g->fuel);
            EXPECT_EQ(f->output, g->output);
            EXPECT_EQ(f->burn_left, g->burn_left);
            EXPECT_EQ(f->burn_max, g->burn_max);
            EXPECT_EQ(f->cook, g->cook);
        } else {
            EXPECT_EQ(c.chest()->slots, it->second.chest()->slots);
        }
    }
}

// A world with edits in several chunks (negative coordinates too), metadata, a chest and a furnace.
World changed_world(std::uint8_t dimension, int salt) {
    World w = World::new_in(42, dimension);
    // Cell edits are (cell, block) pairs; salt makes dimension 1's value differ so a mix-up
    // between dimensions shows.
    w.edits[{0, 0}] = {{5, 1}, {300, static_cast<std::uint8_t>(2 + salt)}};
    w.edits[{-3, 7}] = {{32767, 4}};
    // A chunk with an empty edit list, which must still survive the round trip.
    w.edits[{2, -1}] = {};
    w.meta[{1, 64, -2}] = 3;
    w.meta[{-40, 10, 9}] = static_cast<std::uint8_t>(200 + salt);
    Container chest = Container::new_chest();
    // Slot 0 sets every item field; slot 26 is the last of a chest's 27.
    chest.chest()->slots[0] = Item{.kind = items::DIAMOND_SWORD, .count = 1, .damage = 12, .enchants = 0x0203, .work = 2, .label = 1};
    chest.chest()->slots[26] = stack(items::COAL, 64);
    w.containers.insert_or_assign(BlockPos{3, 60, 3}, chest);
    Container furnace = Container::new_furnace();
    furnace.furnace()->input = stack(items::of_block(Block::Sand), 5);
    furnace.furnace()->fuel = stack(items::COAL, 3);
    furnace.furnace()->burn_left = 2.5f;
    furnace.furnace()->burn_max = 80.0f;
    furnace.furnace()->cook = 0.3f;
    w.containers.insert_or_assign(BlockPos{-1, 61, 4}, furnace);
    w.mined = 11 + salt;
    w.placed = 22 + salt;
    return w;
}

}  // namespace

// ---- The record and its JSON form ----

TEST_F(SaveTest, CapturedWorldSurvivesFileAndRestoresInEveryDimension) {
    // The largest 64-bit seed, to check it is not narrowed on the way through JSON.
    WorldData record = WorldData::make_new("Round trip", "survival", 18446744073709551615ull);
    const World over = changed_world(0, 0);
    World under = changed_world(1, 1);
    under.mined = over.mined;  // the counters belong to the whole world
    under.placed = over.placed;
    record.capture_from(over);
    // One record holds both dimensions: dimension 0 at the top level, dimension 1 under dims as
    // "underglow".
    record.capture_from(under);

    Inventory inv;
    inv.slots[0] = Item{.kind = items::IRON_PICKAXE, .count = 1, .damage = 40, .enchants = 0x0105, .label = 7};
    inv.slots[35] = stack(items::APPLE, 12);
    inv.offhand = stack(items::of_block(Block::Torch), 30);
    inv.armor[0] = stack(items::IRON_HELM, 1);
    record.inventory = inv.to_saved();
    // Quotes, a backslash, a newline and accented letters test escaping in both directions.
    record.labels = {{1, "Edge"}, {7, "Digger \"Ünïcode\" \\ \n"}};
    record.effects = effects::to_saved({Effect{.remaining = 30.5f, .amplifier = 1, .kind = EffectKind::Speed},
                                        Effect{.remaining = std::numeric_limits<float>::infinity(),
                                               .kind = EffectKind::NightVision}});
    record.player = {.x = 10.25f, .y = 70.0f, .z = -5.5f, .yaw = 1.2f, .pitch = -0.3f, .flying = true};
    record.spawn = Vec3{0.5f, 65.0f, 0.5f};
    record.hp = 13.5f;
    record.xp = 1234;
    record.stats.deaths = 3;
    record.advancements = {"root", "mine_wood"};
    record.dim = "underglow";
    record.warden_defeated = true;

    ASSERT_TRUE(save::save_world(record).ok);
    const save::Result<WorldData> loaded = save::load_world(record.id);
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const WorldData& back = *loaded.value;

    EXPECT_EQ(back.id, record.id);
    // 18446744073709551615 is the largest u64 and must come back exactly.
    EXPECT_EQ(back.seed, 18446744073709551615ull);
    EXPECT_EQ(back.player, record.player);
    EXPECT_EQ(back.spawn, record.spawn);
    EXPECT_EQ(back.hp, 13.5f);
    EXPECT_EQ(back.xp, 1234u);
    EXPECT_EQ(back.stats, record.stats);
    EXPECT_EQ(back.labels, record.labels);
    EXPECT_EQ(back.advancements, record.advancements);
    EXPECT_EQ(back.dim, "underglow");
    EXPECT_TRUE(back.warden_defeated);
    EXPECT_EQ(back.inventory, record.inventory);
    const Inventory inv_back = Inventory::from_saved(back.inventory);
    EXPECT_EQ(inv_back.to_saved(), inv.to_saved());
    EXPECT_EQ(effects::from_saved(back.effects), effects::from_saved(record.effects));
    // The saved form carries the night vision's infinite duration as −1, yet both sides turn back
    // into equal effects.
    EXPECT_EQ(back.effects[1].remaining, -1.0f);

    for (std::uint8_t dim : {0, 1}) {
        const World& original = dim == 0 ? over : under;
        // A fresh world of the same seed and dimension; apply_to takes the part of the record for
        // that dimension.
        World restored = World::new_in(42, dim);
        back.apply_to(restored);
        EXPECT_EQ(restored.edits, original.edits) << int(dim);
        EXPECT_EQ(restored.meta, original.meta) << int(dim);
        expect_same_containers(restored, original);
        EXPECT_EQ(restored.mined, original.mined);
        EXPECT_EQ(restored.placed, original.placed);

        // Restored edits reach the blocks once the chunk is generated.
        restored.generate_chunk(-3, 7);
        // 16 × 16 × 128 = 32768 cells, so cell 32767 is the last one, x 15, y 127, z 15 of chunk
        // (−3, 7).
        EXPECT_EQ(restored.get(-3 * 16 + 15, 127, 7 * 16 + 15), static_cast<Block>(4));
    }

    // The capture wrote each dimension in its own place.
    EXPECT_EQ(back.edits.size(), 3u);
    ASSERT_TRUE(back.dims.contains("underglow"));
    EXPECT_FALSE(back.dims.contains("skyreach"));
    EXPECT_EQ(back.edits[0].cx, -3);  // sorted by cx, then cz
    EXPECT_EQ(back.edits[1].cx, 0);
    // Each cell is written as index × 256 + block: (5, 1) gives 1281 and (300, 2) gives 76802.
    EXPECT_EQ(back.edits[1].cells, (std::vector<std::uint32_t>{5 * 256 + 1, 300 * 256 + 2}));
    EXPECT_TRUE(back.edits[2].cells.empty());
}

TEST_F(SaveTest, WrittenKeysFollowTheRecordOrder) {
    WorldData record = WorldData::make_new("Order", "creative", 1);
    record.capture_from(changed_world(0, 0));
    record.capture_from(changed_world(2, 0));
    // Slot 0 is a plain stack, slot 1 sets every optional field, slot 2 is left empty.
    record.inventory[0] = stack(items::STICK, 2);
    record.inventory[1] = Item{.kind = items::BOOK, .count = 1, .damage = 0, .enchants = 9, .work = 1, .label = 2};
    record.effects = {SavedEffect{"speed", 0, 5.0f}};

    const save::Result<std::string> compact = save::world_to_json(record);
    ASSERT_TRUE(compact.ok()) << compact.error;
    const ojson j = ojson::parse(*compact.value);
    EXPECT_EQ(keys_of(j), (std::vector<std::string>{
                              "id", "version", "name", "mode", "seed", "created_at", "playtime", "game_time", "hp",
                              "food", "saturation", "xp", "enchant_seed", "labels", "player", "spawn", "inventory",
                              "edits", "meta", "containers", "stats", "hardcore", "allow_commands", "advancements",
                              "effects", "dims", "dim", "warden_defeated"}));
    EXPECT_EQ(keys_of(j["player"]), (std::vector<std::string>{"x", "y", "z", "yaw", "pitch", "flying"}));
    EXPECT_EQ(keys_of(j["stats"]), (std::vector<std::string>{"mined", "placed", "deaths", "mobs_defeated"}));
    EXPECT_EQ(keys_of(j["edits"][0]), (std::vector<std::string>{"cx", "cz", "cells"}));
    EXPECT_EQ(keys_of(j["containers"][0]),
              (std::vector<std::string>{"pos", "kind", "slots", "burn_left", "burn_max", "cook"}));
    // Dimension 2 is written under dims as "skyreach".
    EXPECT_EQ(keys_of(j["dims"]["skyreach"]), (std::vector<std::string>{"edits", "meta", "containers"}));
    EXPECT_EQ(keys_of(j["effects"][0]), (std::vector<std::string>{"id", "amplifier", "remaining"}));
    // enchants, work and label are left out for the stick, which sets none of them.
    EXPECT_EQ(keys_of(j["inventory"][0]), (std::vector<std::string>{"kind", "count", "damage"}));
    EXPECT_EQ(keys_of(j["inventory"][1]),
              (std::vector<std::string>{"kind", "count", "damage", "enchants", "work", "label"}));
    EXPECT_TRUE(j["inventory"][2].is_null());
    // An empty slot and an unset spawn are both written as null.
    EXPECT_TRUE(j["spawn"].is_null());

    // Compact: no whitespace outside strings. Pretty: two-space indentation, same content.
    std::string outside;
    bool in_string = false;
    // in_string flips at every quote not preceded by a backslash; characters seen while outside a
    // string are collected.
    for (std::size_t i = 0; i < compact.value->size(); ++i) {
        const char c = (*compact.value)[i];
        if (c == '"' && (i == 0 || (*compact.value)[i - 1] != '\\')) in_string = !in_string;
        if (!in_string) outside.push_back(c);
    }
    EXPECT_EQ(outside.find_first_of(" \n\t\r"), std::string::npos);
    const save::Result<std::string> pretty = save::world_to_pretty_json(record);
    ASSERT_TRUE(pretty.ok());
    // rfind with position 0 tests whether the text starts with the given prefix.
    EXPECT_EQ(pretty.value->rfind("{\n  \"id\": ", 0), 0u);
    EXPECT_EQ(ojson::parse(*pretty.value), j);
}

TEST_F(SaveTest, FloatsAreWrittenShortAndNeverAsSomethingTheReaderRefuses) {
    WorldData record = WorldData::make_new("Floats", "survival", 1);
    record.hp = 0.3f;
    // 0.3f is written as the shortest text that reads back to the same float, not its full decimal
    // expansion.
    EXPECT_NE(save::world_to_json(record).value->find("\"hp\":0.3,"), std::string::npos);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Not-a-number and infinity, which the reader refuses as f32 values, placed in every kind of
    // float field.
    record.hp = nan;
    record.food = inf;
    record.game_time = std::numeric_limits<double>::quiet_NaN();
    record.spawn = Vec3{4.0f, 70.0f, 8.0f};
    record.player = {.x = nan, .y = 1.0f, .z = 2.0f, .yaw = inf, .pitch = 0.0f};
    record.effects = {SavedEffect{"speed", 0, nan}};
    record.containers = {ContainerSave{{1, 2, 3}, "furnace", {}, nan, inf, -inf}};
    // Label id 0xFFFFFFFF is refused by the reader, so both the entry and the item's reference to
    // it must be dropped.
    record.labels = {{0xFFFFFFFFu, "never"}, {3, "kept"}};
    record.inventory[0] = Item{.kind = items::STICK, .count = 1, .label = 0xFFFFFFFFu};

    const save::Result<std::string> bytes = save::world_to_json(record);
    ASSERT_TRUE(bytes.ok());
    const save::Result<WorldData> back = save::parse_world(*bytes.value);
    ASSERT_TRUE(back.ok()) << back.error;
    // Unwritable values come back as fallbacks: hp and food 20, game_time 36.
    EXPECT_EQ(back.value->hp, 20.0f);
    EXPECT_EQ(back.value->food, 20.0f);
    EXPECT_EQ(back.value->game_time, 36.0);
    EXPECT_EQ(back.value->player.x, 4.0f);  // a broken position falls back to the spawn point
    EXPECT_EQ(back.value->player.y, 70.0f);
    // Infinite yaw comes back as 0.
    EXPECT_EQ(back.value->player.yaw, 0.0f);
    EXPECT_EQ(back.value->effects[0].remaining, 0.0f);
    EXPECT_EQ(back.value->containers[0].burn_left, 0.0f);
    EXPECT_EQ(back.value->labels, (std::map<std::uint32_t, std::string>{{3, "kept"}}));
    EXPECT_EQ(back.value->inventory[0]->label, 0u);

    // Positions beyond the world's edge are clamped to it.
    record.player = {.x = 1e9f, .y = 5.0f, .z = -1e9f};
    // 1e9 comes back as 30 000 000, the world's edge.
    EXPECT_EQ(save::parse_world(*save::world_to_json(record).value).value->player.x, 30'000'000.0f);
}

TEST_F(SaveTest, ReaderFillsDefaultsAndPassesOverUnknownKeys) {
    // Whitespace after the closing brace is accepted.
    const save::Result<WorldData> r = save::parse_world(std::string(MINIMAL) + " \n\t ");
    ASSERT_TRUE(r.ok()) << r.error;
    const WorldData& w = *r.value;
    EXPECT_EQ(w.food, 20.0f);
    EXPECT_EQ(w.saturation, 0.0f);
    EXPECT_TRUE(w.allow_commands);
    EXPECT_FALSE(w.hardcore);
    // spawn is optional and absent here.
    EXPECT_FALSE(w.spawn);
    EXPECT_FALSE(w.player.flying);
    EXPECT_EQ(w.dim, "");
    EXPECT_TRUE(w.edits.empty() && w.meta.empty() && w.containers.empty() && w.labels.empty() && w.dims.empty() &&
                w.effects.empty() && w.advancements.empty());
    EXPECT_EQ(w.stats, Stats{});

    // Unknown keys at three depths: a nested value at the top, a counter inside stats and a flag
    // inside an item.
    const std::string extras = with(
        R"("future":{"deep":[1,{"a":null}]},"stats":{"mined":4,"new_counter":9},)"
        R"("inventory":[null,{"kind":100,"count":3,"glow":true}],"mode":"hardcore")");
    // "mode" appears twice now: remove the first one so only unknown keys are extra.
    std::string text = extras;
    text.replace(text.find(R"("mode":"creative",)"), std::string(R"("mode":"creative",)").size(), "");
    // Same for the original empty inventory, since a repeated key fails the read.
    text.replace(text.find(R"("inventory":[],)"), std::string(R"("inventory":[],)").size(), "");
    const save::Result<WorldData> r2 = save::parse_world(text);
    ASSERT_TRUE(r2.ok()) << r2.error;
    EXPECT_EQ(r2.value->stats.mined, 4u);
    // Kind 100 is items::STICK, as the slot-list test shows; the unknown "glow" key is passed
    // over.
    EXPECT_EQ(r2.value->inventory, (std::vector<Slot>{std::nullopt, stack(items::STICK, 3)}));
    EXPECT_EQ(r2.value->mode, "survival");  // "hardcore" reads as survival with the flag set
    EXPECT_TRUE(r2.value->hardcore);
}

TEST_F(SaveTest, UnreadableRecordsNameTheFaultAndThePlace) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string no_hp = [] {
        std::string t = MINIMAL;
        // The erased text "hp":20, is exactly 8 characters.
        t.erase(t.find(R"("hp":20,)"), 8);
        return t;
    }();
    // Cases cover broken syntax, wrong types and ranges, duplicate keys, unknown modes, wrong
    // array lengths, positions and chunks out of bounds, bad label ids, bad dims, a lone
    // surrogate, an overlong string and nesting 200 deep.
    const Case cases[] = {
        {"", "EOF"},
        {"not json", "invalid type"},
        {std::string(MINIMAL).substr(0, 60), "EOF while parsing"},
        {std::string(MINIMAL) + "x", "trailing characters"},
        {"[1,2]", "expected struct WorldData"},
        {no_hp, "missing field `hp`"},
        {with(R"("id":"again")"), "duplicate field `id`"},
        {with(R"("extra":1,"extra":2)"), "duplicate field `extra`"},
        {with(R"("xp":-1)"), "expected u32"},
        {with(R"("effects":[{"id":"speed","amplifier":300,"remaining":1}])"), "expected u8"},
        {swapped(R"("inventory":[])", R"("inventory":[{"kind":1,"count":-2}])"), "expected u32"},
        {with(R"("enchant_seed":1.5)"), "floating point"},
        {swapped(R"("seed":7)", R"("seed":18446744073709551616)"), "expected u64"},
        {with(R"("food":1e39)"), "finite f32"},
        {with(R"("food":null)"), "invalid type: null"},
        {with(R"("hardcore":"yes")"), "expected a boolean"},
        {swapped(R"("mode":"creative")", R"("mode":"god")"), "unknown `mode`"},
        {swapped(R"("mode":"creative")", R"("mode":"Creative")"), "unknown `mode`"},
        {with(R"("spawn":[1,2])"), "invalid length 2, expected an array of length 3"},
        {with(R"("meta":[[1,2,3,4,5]])"), "expected an array of length 4"},
        {with(R"("containers":[{"pos":[0,0,0],"kind":"chest"}])"), "missing field `slots`"},
        {with(R"("spawn":[30000010,0,0])"), "position outside"},
        {with(R"("meta":[[0,-30000001,0,1]])"), "position outside"},
        {with(R"("edits":[{"cx":1875001,"cz":0,"cells":[]}])"), "chunk outside"},
        {with(R"("labels":{"0":"zero"})"), "label id"},
        {with(R"("labels":{"4294967295":"top"})"), "label id"},
        {with(R"("labels":{"7":"a","07":"b"})"), "duplicate field"},
        {swapped(R"("inventory":[])", R"("inventory":[{"kind":1,"count":1,"label":4294967295}])"), "label id"},
        {with(R"("dims":{"underglow":{"edits":5}})"), "expected a list of struct ChunkEdits"},
        {swapped(R"("name":"Min")", R"("name":"a\ud800")"), "surrogate"},
        {swapped(R"("name":"Min")", R"("name":")" + std::string(70000, 'a') + "\""), "string longer"},
        {with(R"("f":)" + std::string(200, '[') + std::string(200, ']')), "recursion limit"},
    };
    for (const Case& c : cases) {
        const save::Result<WorldData> r = save::parse_world(c.text);
        ASSERT_FALSE(r.ok()) << c.expected;
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << c.expected << " / " << r.error;
        // Every error names its place in the text, whatever the fault.
        EXPECT_NE(r.error.find(" at line "), std::string::npos) << r.error;
    }

    // The place is where reading stopped: the second line here.
    const save::Result<WorldData> r = save::parse_world("{\"id\":\"a\",\n  \"seed\":-4}");
    // Column 10 is the minus sign: two spaces, the six characters of "seed" with its quotes, and
    // the colon come first.
    EXPECT_EQ(r.error, "invalid value: integer `-4`, expected u64 at line 2 column 10");
}

TEST_F(SaveTest, SlotListsHaveTheirOwnReaderAndWriter) {
    const std::vector<Slot> slots{stack(items::STICK, 4), std::nullopt,
                                  Item{.kind = items::MACE, .count = 1, .damage = 3, .enchants = 5}};
    const std::string text = save::slots_to_json(slots);
    // An empty slot is null; damage is always written, enchants only for the mace that has them.
    EXPECT_EQ(text, R"([{"kind":100,"count":4,"damage":0},null,{"kind":153,"count":1,"damage":3,"enchants":5}])");
    EXPECT_EQ(save::slots_from_json(text).value, slots);
    // An item without a count is refused.
    EXPECT_FALSE(save::slots_from_json(R"([{"kind":1}])").ok());
}

// ---- Capturing and restoring ----

TEST_F(SaveTest, NewRecordsGetDistinctIdsAndFreshValues) {
    // "hardcore" becomes survival with the flag set and commands off, while summary reports it as
    // "hardcore" again.
    const WorldData a = WorldData::make_new("A", "hardcore", 9);
    const WorldData b = WorldData::make_new("B", "creative", 9);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.id.rfind("w_", 0), 0u);
    EXPECT_EQ(a.mode, "survival");
    EXPECT_TRUE(a.hardcore);
    EXPECT_FALSE(a.allow_commands);
    EXPECT_EQ(b.mode, "creative");
    EXPECT_TRUE(b.allow_commands);
    EXPECT_EQ(b.version, "4.0");
    EXPECT_EQ(b.inventory.size(), 36u);
    EXPECT_EQ(b.saturation, 5.0f);
    EXPECT_EQ(b.game_time, 36.0);
    EXPECT_EQ(b.player.y, -1.0f);
    EXPECT_FALSE(b.spawn);
    EXPECT_EQ(b.summary().mode, "creative");
    EXPECT_EQ(a.summary().mode, "hardcore");
}

TEST_F(SaveTest, RestoreRepairsContainersAndDropsCellHighBits) {
    WorldData record = WorldData::make_new("R", "survival", 1);
    // Thirty slots for a 27-slot chest: the extra three are dropped.
    std::vector<Slot> thirty(30, stack(items::COAL, 1));
    record.containers = {
        ContainerSave{{0, 1, 0}, "chest", thirty},
        ContainerSave{{0, 2, 0}, "barrel", {stack(items::STICK, 1), std::nullopt, stack(items::APPLE, 2)}},
        ContainerSave{{0, 3, 0}, "chest", {stack(9999, 1), stack(items::STICK, 0), stack(items::APPLE, 500)}},
        ContainerSave{{0, 4, 0}, "furnace", {stack(items::COAL, 1)}, 1.0f, 2.0f, 3.0f},
    };
    // Only the low bits are kept: 0x0505 is 5 × 256 + 5, cell 5 with block 5, and the 0x01 above
    // them is dropped.
    record.edits = {ChunkEdits{1, 2, {0x01000505u}}};
    // Metadata keeps its low byte: 0x1FF becomes 0xFF.
    record.meta = {{5, 6, 7, 0x1FF}};
    record.stats.mined = 8;

    World w = World::new_in(1, 0);
    record.apply_to(w);
    EXPECT_EQ(w.containers.at({0, 1, 0}).chest()->slots[26], stack(items::COAL, 1));  // 30 cut to 27
    const auto& barrel = w.containers.at({0, 2, 0});
    ASSERT_NE(barrel.chest(), nullptr);  // any other kind is a chest
    EXPECT_EQ(barrel.chest()->slots[2], stack(items::APPLE, 2));
    EXPECT_FALSE(barrel.chest()->slots[3]);
    const auto& repaired = w.containers.at({0, 3, 0}).chest()->slots;
    EXPECT_FALSE(repaired[0]);  // unknown kind
    EXPECT_FALSE(repaired[1]);  // empty stack
    EXPECT_EQ(repaired[2], stack(items::APPLE, 64));
    const auto* f = w.containers.at({0, 4, 0}).furnace();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->input, stack(items::COAL, 1));
    EXPECT_FALSE(f->fuel);
    EXPECT_EQ(f->cook, 3.0f);
    EXPECT_EQ(w.edits.at({1, 2}), (CellEdits{{5, 5}}));
    EXPECT_EQ(w.meta.at({5, 6, 7}), 0xFF);
    EXPECT_EQ(w.mined, 8u);

    // A dimension without saved changes gets none.
    World sky = World::new_in(1, 2);
    record.apply_to(sky);
    EXPECT_TRUE(sky.edits.empty() && sky.containers.empty());
}

TEST_F(SaveTest, LegacyRecordsRestoreNothing) {
    // Both version texts count as legacy; apply_to then leaves the world untouched, counters
    // included.
    for (const char* version : {"2.3", "R 1.0"}) {
        WorldData record = WorldData::make_new("Old", "survival", 1);
        record.capture_from(changed_world(0, 0));
        record.version = version;
        EXPECT_TRUE(record.is_legacy());
        World w = World::new_in(42, 0);
        w.mined = 1;
        record.apply_to(w);
        EXPECT_TRUE(w.edits.empty() && w.meta.empty() && w.containers.empty());
        EXPECT_EQ(w.mined, 1u);
        // Capturing stamps the record with the current version.
        record.capture_from(w);
        EXPECT_EQ(record.version, "4.0");
    }
}

TEST_F(SaveTest, SeedFromText) {
    // 64-bit FNV-1a with its standard offset basis and prime, the fallback for text that is not a
    // plain u64.
    const auto fnv = [](std::string_view s) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        return h;
    };
    // Surrounding spaces, a leading + and leading zeros are all accepted as numbers.
    EXPECT_EQ(save::seed_from_text("  12345 ", "w"), 12345u);
    EXPECT_EQ(save::seed_from_text("+12345", "w"), 12345u);
    EXPECT_EQ(save::seed_from_text("007", "w"), 7u);
    EXPECT_EQ(save::seed_from_text("18446744073709551615", "w"), 18446744073709551615ull);
    // A minus sign, letters, a lone sign and a value one past the u64 maximum all go to the hash.
    for (const char* text : {"-12345", "abc", "+", "18446744073709551616"}) {
        EXPECT_EQ(save::seed_from_text(text, "w"), fnv(text)) << text;
    }
}

// ---- World files and the index ----

TEST_F(SaveTest, MissingAndDamagedWorldFilesGiveTheirTexts) {
    EXPECT_EQ(save::load_world("w_nothing").error, "Could not open save: it no longer exists.");

    const WorldData record = WorldData::make_new("Fine", "survival", 3);
    ASSERT_TRUE(save::save_world(record).ok);
    const fs::path file = data / "saves" / (record.id + ".json");
    const std::string good = slurp(file);
    // A truncated file, binary bytes, a record of the wrong shape and two stray bytes.
    for (const std::string& bad : {good.substr(0, good.size() / 2), std::string("\x01\x02 not json"),
                                   std::string(R"({"id":5})"), std::string("\xff\xfe")}) {
        put(file, bad);
        const save::Result<WorldData> r = save::load_world(record.id);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.starts_with("Corrupt world file: ") || r.error.starts_with("Could not open save"))
            << r.error;
        EXPECT_EQ(slurp(file), bad);  // reading never rewrites the file
    }
}

TEST_F(SaveTest, IndexKeepsEntriesInPlaceAndIsRebuiltWhenLost) {
    WorldData a = WorldData::make_new("A", "survival", 1);
    WorldData b = WorldData::make_new("B", "hardcore", 2);
    WorldData c = WorldData::make_new("C", "creative", 3);
    // Creation times order the worlds A, C, B, unlike the save order A, B, C.
    a.created_at = 100;
    b.created_at = 300;
    c.created_at = 200;
    for (const WorldData* w : {&a, &b, &c}) ASSERT_TRUE(save::save_world(*w).ok);

    std::vector<WorldSummary> index = save::read_index();
    ASSERT_EQ(index.size(), 3u);
    // The index keeps save order, so B, saved second, is at 1.
    EXPECT_EQ(index[1].mode, "hardcore");
    a.name = "A2";
    ASSERT_TRUE(save::save_world(a).ok);
    index = save::read_index();
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0].name, "A2");  // replaced in place
    EXPECT_EQ(save::list_worlds().front().id, a.id);  // saved last, shown first

    const ojson on_disk = ojson::parse(slurp(data / "saves/index.json"));
    EXPECT_EQ(keys_of(on_disk[0]), (std::vector<std::string>{"id", "name", "mode", "created_at", "playtime",
                                                              "last_played", "seed", "version"}));
    // The index is written pretty, two spaces per level.
    EXPECT_EQ(slurp(data / "saves/index.json").rfind("[\n  {\n    \"id\": ", 0), 0u);

    // Lost or damaged: rebuilt from the world files, newest created first, not written back.
    put(data / "saves/broken.json", "{ nope");
    // The empty entry stands for a deleted index; the others damage it in different ways.
    for (const std::string& damage : std::vector<std::string>{"", "{ nope", "[{\"id\":1}]", "[] x"}) {
        if (damage.empty()) {
            fs::remove(data / "saves/index.json");
        } else {
            put(data / "saves/index.json", damage);
        }
        const std::vector<WorldSummary> list = save::list_worlds();
        ASSERT_EQ(list.size(), 3u) << damage;
        // Rebuilt newest created first: B at 300, C at 200, A at 100; B's last_played comes out as
        // its creation time.
        EXPECT_EQ(list[0].id, b.id);
        EXPECT_EQ(list[1].id, c.id);
        EXPECT_EQ(list[2].id, a.id);
        EXPECT_EQ(list[0].last_played, 300u);
        // The rebuilt list is not written: a missing index stays missing and a damaged one stays
        // as it was.
        EXPECT_EQ(fs::exists(data / "saves/index.json"), !damage.empty());
    }

    // An empty index is believed as it is.
    put(data / "saves/index.json", "[]");
    EXPECT_TRUE(save::list_worlds().empty());
}

TEST_F(SaveTest, DeletingChecksTheRemoval) {
    const WorldData a = WorldData::make_new("A", "survival", 1);
    const WorldData b = WorldData::make_new("B", "survival", 1);
    ASSERT_TRUE(save::save_world(a).ok);
    ASSERT_TRUE(save::save_world(b).ok);

    // A successful delete removes both the file and its index entry.
    ASSERT_TRUE(save::delete_world(a.id).ok);
    EXPECT_FALSE(fs::exists(data / "saves" / (a.id + ".json")));
    ASSERT_EQ(save::read_index().size(), 1u);

    // The file already went by hand: the entry still goes.
    fs::remove(data / "saves" / (b.id + ".json"));
    ASSERT_TRUE(save::delete_world(b.id).ok);
    EXPECT_TRUE(save::read_index().empty());

    // The removal fails: the world stays listed.
    const WorldData c = WorldData::make_new("C", "survival", 1);
    ASSERT_TRUE(save::save_world(c).ok);
    const fs::path file = data / "saves" / (c.id + ".json");
    fs::remove(file);
    // A folder with content in place of the file makes the removal fail.
    put(file / "inside", "x");  // a folder where the file was
    const storage::Status s = save::delete_world(c.id);
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(s.error.empty());
    EXPECT_EQ(save::read_index().size(), 1u);
}

TEST_F(SaveTest, LeftoverTempFilesDoNotStopSavingOrLoading) {
    const WorldData record = WorldData::make_new("Tmp", "survival", 1);
    // Leftover temp files for both the world and the index.
    put(data / "saves" / (record.id + ".json.tmp"), "half a wor");
    put(data / "saves/index.json.tmp", "[");
    ASSERT_TRUE(save::save_world(record).ok);
    EXPECT_TRUE(save::load_world(record.id).ok());
    put(data / "saves" / (record.id + ".json.tmp"), "half again");
    EXPECT_TRUE(save::load_world(record.id).ok());
    EXPECT_EQ(save::list_worlds().size(), 1u);
    fs::remove(data / "saves/index.json");
    EXPECT_EQ(save::list_worlds().size(), 1u);  // the rebuild passes over ".tmp" files
}

TEST_F(SaveTest, NoIdOrNameLeavesTheSavesFolder) {
    // Spaces and dots become underscores.
    EXPECT_EQ(save::sanitize("My World 2.0"), "My_World_2_0");
    // Each accented letter here becomes a single underscore.
    EXPECT_EQ(save::sanitize("Été"), "_t_");
    EXPECT_EQ(save::sanitize(""), "");

    for (const std::string& id : std::vector<std::string>{"../../evil", "/etc/passwd", "..", "a\\..\\b", "C:\\x", std::string("nu\0l", 4),
                                 std::string("saves/../x"), std::string("\xe2\x80\xae/..")}) {
        const std::optional<std::string> file = save::world_file(id);
        ASSERT_TRUE(file) << id;
        // world_file gives "saves/" + stem + ".json": 6 characters before the stem and 5 after,
        // hence size − 11.
        const std::string stem = file->substr(6, file->size() - 11);
        EXPECT_EQ(file->substr(0, 6), "saves/");
        EXPECT_EQ(stem.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"),
                  std::string::npos)
            << *file;

        WorldData record = WorldData::make_new("n", "survival", 1);
        record.id = id;
        // The name also climbs out, to check names never shape the file path.
        record.name = "../" + id;
        ASSERT_TRUE(save::save_world(record).ok) << id;
        EXPECT_TRUE(save::load_world(id).ok());
    }
    EXPECT_TRUE(files_outside_saves().empty());

    // Ids that would have no file of their own (or overwrite the index) are refused.
    const std::string index_before = slurp(data / "saves/index.json");
    for (const std::string& id : std::vector<std::string>{"", "index", std::string(300, 'a')}) {
        EXPECT_FALSE(save::world_file(id)) << id;
        WorldData record = WorldData::make_new("n", "survival", 1);
        record.id = id;
        EXPECT_FALSE(save::save_world(record).ok);
        EXPECT_EQ(save::load_world(id).error, "Could not open save: it no longer exists.");
        // Deleting an id that has no file still reports success.
        EXPECT_TRUE(save::delete_world(id).ok);
    }
    // Refused ids leave the index byte for byte as it was.
    EXPECT_EQ(slurp(data / "saves/index.json"), index_before);
}

// ---- Portable world files ----

TEST_F(SaveTest, ExportWritesPrettyFilesNamedAfterTheWorld) {
    // A blank name exports as world.qmw; " Cave 2 " keeps its edge spaces as underscores.
    WorldData blank = WorldData::make_new("  ", "survival", 1);
    WorldData cave = WorldData::make_new(" Cave 2 ", "survival", 2);
    ASSERT_TRUE(save::save_world(blank).ok);
    ASSERT_TRUE(save::save_world(cave).ok);

    EXPECT_EQ(save::export_world(blank.id).toast, "Exported to " + (data / "exports/world.qmw").string());
    const save::FileAction a = save::export_world(cave.id);
    EXPECT_EQ(a.toast, "Exported to " + (data / "exports/_Cave_2_.qmw").string());
    // Exporting asks for no refresh of the world list.
    EXPECT_FALSE(a.refresh);
    const std::string text = slurp(data / "exports/_Cave_2_.qmw");
    EXPECT_EQ(text.rfind("{\n  \"id\": ", 0), 0u);
    EXPECT_EQ(save::parse_world(text).value->id, cave.id);

    cave.name = "Cave 2!";  // sanitizes alike: the later export replaces the earlier
    ASSERT_TRUE(save::save_world(cave).ok);
    EXPECT_TRUE(save::export_world(cave.id).toast.starts_with("Exported to "));
    EXPECT_EQ(save::parse_world(slurp(data / "exports/Cave_2_.qmw")).value->name, "Cave 2!");
    // No temp file is left behind by the export.
    EXPECT_FALSE(fs::exists(data / "exports/Cave_2_.qmw.tmp"));

    EXPECT_EQ(save::export_world("w_gone").toast, "Could not open save: it no longer exists.");
}

TEST_F(SaveTest, ImportMakesNewWorldsAndMarksTheirFiles) {
    WorldData original = WorldData::make_new("Trip", "creative", 5);
    original.playtime = 99.0;
    // A legacy version, to check import keeps it.
    original.version = "R 1.0";
    ASSERT_TRUE(save::save_world(original).ok);
    ASSERT_TRUE(save::export_world(original.id).toast.starts_with("Exported"));
    fs::copy_file(data / "exports/Trip.qmw", data / "imports/Trip.qmw");

    const save::FileAction done = save::import_worlds();
    EXPECT_EQ(done.toast, "Imported 1 world(s)");
    EXPECT_TRUE(done.refresh);
    // The imported file is renamed with .imported, so it is not imported again; the export is
    // untouched.
    EXPECT_TRUE(fs::exists(data / "imports/Trip.qmw.imported"));
    EXPECT_FALSE(fs::exists(data / "imports/Trip.qmw"));
    EXPECT_TRUE(fs::exists(data / "exports/Trip.qmw"));
    const std::vector<WorldSummary> list = save::list_worlds();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0].id, original.id);
    // The copy gets a new id and " (Imported)" after its name.
    EXPECT_EQ(list[0].name, "Trip (Imported)");
    const WorldData imported = *save::load_world(list[0].id).value;
    EXPECT_EQ(imported.playtime, 99.0);
    EXPECT_TRUE(imported.is_legacy());  // the version travels as it was

    // Nothing importable: wrong case, other extensions, marked files.
    put(data / "imports/A.QMW", slurp(data / "exports/Trip.qmw"));
    put(data / "imports/notes.txt", "hi");
    EXPECT_EQ(save::import_worlds().toast, "No .qmw files found in quillmere-data/imports");

    // A damaged file names itself and stops the import.
    put(data / "imports/bad.json", "{\"id\":");
    const save::FileAction bad = save::import_worlds();
    EXPECT_TRUE(bad.toast.starts_with((data / "imports/bad.json").string() + ": ")) << bad.toast;
    EXPECT_FALSE(bad.refresh);
    fs::remove(data / "imports/bad.json");
    EXPECT_EQ(save::list_worlds().size(), 2u);

    // Only regular files are imported: a pipe, a folder and links (to a file or a folder) with an
    // importable name are passed over one by one, and the good file among them still comes in.
    ASSERT_EQ(::mkfifo((data / "imports/pipe.qmw").c_str(), 0600), 0);
    fs::create_directories(data / "imports/folder.qmw");
    fs::create_symlink(data / "exports/Trip.qmw", data / "imports/link.qmw");
    fs::create_directory_symlink(data / "exports", data / "imports/dir.json");
    fs::copy_file(data / "exports/Trip.qmw", data / "imports/Again.qmw");
    const save::FileAction mixed = save::import_worlds();
    EXPECT_EQ(mixed.toast, "Imported 1 world(s)");
    EXPECT_EQ(save::list_worlds().size(), 3u);
    EXPECT_TRUE(fs::exists(data / "imports/Again.qmw.imported"));
    // The file link is neither imported nor renamed.
    EXPECT_TRUE(fs::is_symlink(data / "imports/link.qmw"));
}

TEST_F(SaveTest, RenameChangesOnlyTheName) {
    const WorldData record = WorldData::make_new("Old", "survival", 1);
    ASSERT_TRUE(save::save_world(record).ok);
    const std::uint64_t played = save::read_index()[0].last_played;

    // A name that is only spaces is refused with no action at all.
    EXPECT_FALSE(save::rename_world(record.id, "   "));
    // Surrounding spaces are trimmed from the new name.
    const std::optional<save::FileAction> done = save::rename_world(record.id, "  New name  ");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->toast, "World renamed");
    EXPECT_TRUE(done->refresh);
    EXPECT_EQ(save::load_world(record.id).value->name, "New name");
    EXPECT_EQ(save::read_index()[0].name, "New name");
    // Renaming leaves the last-played time as it was.
    EXPECT_EQ(save::read_index()[0].last_played, played);

    // A missing world still gives an action, carrying the usual not-found text.
    EXPECT_EQ(save::rename_world("w_gone", "x")->toast, "Could not open save: it no longer exists.");
}
