#pragma once
// The data folder and the saved worlds kept inside it: the world record and its JSON forms,
// world files and the world index.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "effects.hpp"
#include "items.hpp"
#include "storage.hpp"
#include "world.hpp"

namespace qm::save {

// ---- Data folder ----

// "QUILLMERE_DATA" when set (used unchanged), else "quillmere-data" beside the executable.
// Resolved anew on every call.
std::filesystem::path data_dir();

// Creates the data folder and its "saves", "exports", "imports" and "skins" folders.
// A data folder made here is the owner's alone (0700).
storage::Status ensure_dirs();

}  // namespace qm::save

// ---- Saved worlds ----

namespace qm {

// Where the player stood and looked. A negative y marks a player not placed yet.
struct PlayerSave {
    float x = 0.0f;
    float y = -1.0f;
    float z = 0.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
    bool flying = false;

    friend bool operator==(const PlayerSave&, const PlayerSave&) = default;
};

struct Stats {
    std::uint32_t mined = 0;
    std::uint32_t placed = 0;
    std::uint32_t deaths = 0;
    std::uint32_t mobs_defeated = 0;

    friend bool operator==(const Stats&, const Stats&) = default;
};

// A furnace ("furnace": input, fuel, output and its timers) or a chest ("chest": all of its slots).
struct ContainerSave {
    BlockPos pos;
    std::string kind;
    std::vector<Slot> slots;
    float burn_left = 0.0f;
    float burn_max = 0.0f;
    float cook = 0.0f;

    friend bool operator==(const ContainerSave&, const ContainerSave&) = default;
};

// x, y, z and the metadata byte.
using MetaSave = std::array<std::int32_t, 4>;

// The saved changes of one dimension.
struct DimSave {
    std::vector<ChunkEdits> edits;
    std::vector<MetaSave> meta;
    std::vector<ContainerSave> containers;
};

// One entry of the world index.
struct WorldSummary {
    std::string id;
    std::string name;
    std::string mode;  // "hardcore" for a hardcore world
    std::uint64_t created_at = 0;
    double playtime = 0.0;
    std::uint64_t last_played = 0;
    std::uint64_t seed = 0;
    std::string version;

    friend bool operator==(const WorldSummary&, const WorldSummary&) = default;
};

// One saved world: everything that is not regenerated from the seed. Fields in file order.
struct WorldData {
    std::string id;
    std::string version;
    std::string name;
    std::string mode;  // "survival", "creative" or "spectator"
    std::uint64_t seed = 0;
    std::uint64_t created_at = 0;  // ms since 1970
    double playtime = 0.0;
    double game_time = 36.0;
    float hp = 20.0f;
    float food = 20.0f;
    float saturation = 0.0f;
    std::uint32_t xp = 0;
    std::uint64_t enchant_seed = 0;
    std::map<std::uint32_t, std::string> labels;
    PlayerSave player;
    std::optional<Vec3> spawn;
    std::vector<Slot> inventory;  // as Inventory::to_saved lays it out
    std::vector<ChunkEdits> edits;  // overworld
    std::vector<MetaSave> meta;     // overworld
    std::vector<ContainerSave> containers;  // overworld
    Stats stats;
    bool hardcore = false;
    bool allow_commands = true;
    std::vector<std::string> advancements;
    std::vector<SavedEffect> effects;
    std::map<std::string, DimSave> dims;  // "underglow", "skyreach"
    std::string dim;                      // "" overworld, "underglow" or "skyreach"
    bool warden_defeated = false;

    // A fresh world with a new id; "hardcore" becomes survival with `hardcore` set.
    static WorldData make_new(std::string name, std::string_view mode, std::uint64_t seed);

    // Written by the old edition: its terrain is regenerated and none of its changes restored.
    bool is_legacy() const;

    // Replaces the saved changes of the world's dimension and copies its counters.
    void capture_from(const World& world);
    // Puts the saved changes of the world's dimension into a freshly made world.
    void apply_to(World& world) const;

    // Index entry, `last_played` now.
    WorldSummary summary() const;
};

namespace save {

// A value, or the display text that says why there is none.
template <class T>
struct Result {
    std::optional<T> value;
    std::string error;

    bool ok() const { return value.has_value(); }
    static Result failure(std::string text) { return {std::nullopt, std::move(text)}; }
};

// Takes the next value for every new or imported world id.
extern std::atomic<std::uint64_t> ID_COUNTER;

// Caps on what a world record may hold; readers refuse more and writers never write more.
inline constexpr double MAX_COORD = 30'000'000.0;
inline constexpr std::int32_t MAX_CHUNK_COORD = 1'875'000;  // MAX_COORD / 16
inline constexpr std::size_t MAX_TEXT_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_SLOTS = 4096;
inline constexpr std::size_t MAX_CHUNK_CELLS = MAX_CHUNK_EDIT_CELLS;
inline constexpr std::size_t MAX_TOTAL_CELLS = MAX_EDIT_CELLS;
inline constexpr std::size_t MAX_LIST = MAX_EDIT_CHUNKS;  // edit chunks, metadata, containers, labels, index entries
inline constexpr std::size_t MAX_SMALL_LIST = 4096;  // advancements, effects, dimensions

// The file-name form of a world id or name: ASCII letters, digits, "-" and "_" stay, every other
// character (not byte) becomes "_".
std::string sanitize(std::string_view text);

// "saves/{}.json" for a world id; none when the id has no file of its own ("", "index", too long).
std::optional<std::string> world_file(std::string_view id);

// The Create World seed field (trimmed here) as a seed.
std::uint64_t seed_from_text(std::string_view text, std::string_view name);

// Reads one whole record; the error reads "{} at line {} column {}".
Result<WorldData> parse_world(std::string_view text);
// Compact and pretty forms. Fails only on a record too large to read back.
Result<std::string> world_to_json(const WorldData& record);
Result<std::string> world_to_pretty_json(const WorldData& record);

// One slot list, as the hosted-server player state carries it.
Result<std::vector<Slot>> slots_from_json(std::string_view text);
std::string slots_to_json(const std::vector<Slot>& slots);

// World files and the index.
storage::Status save_world(const WorldData& record);
Result<WorldData> load_world(std::string_view id);
// Removes the world file, then its index entries. When the file cannot be removed the index is
// left alone and the reason comes back (the caller shows "Could not delete world: {}").
storage::Status delete_world(std::string_view id);
// The index as stored, or rebuilt from the world files when it is missing or unreadable.
std::vector<WorldSummary> read_index();
storage::Status write_index(const std::vector<WorldSummary>& list);
// The index, last played first.
std::vector<WorldSummary> list_worlds();

// ---- Portable world files ----

// What a world-list file action shows as its toast, and whether the world list must be read again.
struct FileAction {
    std::string toast;
    bool refresh = false;
};

// Writes the world's file as "exports/{}.qmw" (the name made file-safe, "world" when blank).
FileAction export_world(std::string_view id);
// Turns every ".qmw" or ".json" file in "imports" into a new saved world and marks it ".imported".
FileAction import_worlds();
// Gives a world a new name (trimmed); none when the trimmed name is empty and nothing happens.
std::optional<FileAction> rename_world(std::string_view id, std::string_view new_name);

}  // namespace save
}  // namespace qm
