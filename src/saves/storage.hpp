#pragma once
// The small file layer under the data folder: whole-file reads and writes that
// never leave a half-written file behind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::storage {

// Success, or the text that says why it failed.
struct Status {
    bool ok = true;
    std::string error;

    static Status failure(std::string text) { return {false, std::move(text)}; }
};

// Who may read a written file. Files holding secrets are the owner's alone.
enum class Access : std::uint8_t { Normal, OwnerOnly };

// Larger files are refused on reading: nothing the game keeps comes near it.
inline constexpr std::uint64_t MAX_FILE_BYTES = 256ull << 20;

// The whole file `name` (relative to the data folder, "/" separated) as text; nothing when it is
// missing, unreadable, not a regular file, too large or not valid UTF-8.
std::optional<std::string> read(std::string_view name);

// Creates the folder `name` inside the data folder, with all missing parents. The data folder
// itself and every folder made inside it are the owner's alone (0700); a link where a folder inside
// the data folder belongs is refused. Fails with "Could not create {}: {}".
Status create_folder(std::string_view name);

// Writes `bytes` to "<name>.tmp", flushes it to disk and renames it over `name`.
Status write(std::string_view name, std::string_view bytes, Access access = Access::Normal);

// "dir/file" for every regular file directly inside `dir` whose name is valid UTF-8, in the
// order the operating system lists them.
std::vector<std::string> list(std::string_view dir);

}  // namespace qm::storage
