/*
 * Finds the data folder from QUILLMERE_DATA or the executable's location, and creates it with its
 * four subfolders, stopping at the first failure.
 */
#include "save.hpp"

#include "env.hpp"

#include <system_error>

namespace qm::save {

namespace fs = std::filesystem;

fs::path data_dir() {
    if (std::optional<std::string> dir = env::text("QUILLMERE_DATA")) return fs::path(*dir);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path base = ec ? fs::path(".") : exe.parent_path();
    return base / "quillmere-data";
}

storage::Status ensure_dirs() {
    for (const char* dir : {"", "saves", "exports", "imports", "skins"}) {
        if (storage::Status s = storage::create_folder(dir); !s.ok) return s;
    }
    return {};
}

}  // namespace qm::save
