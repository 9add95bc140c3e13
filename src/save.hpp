#pragma once
// The data folder and, later, the saved worlds kept inside it.

#include <filesystem>

#include "storage.hpp"

namespace qm::save {

// ---- Data folder ----

// "QUILLMERE_DATA" when set (used unchanged), else "quillmere-data" beside the executable.
// Resolved anew on every call.
std::filesystem::path data_dir();

// Creates the data folder and its "saves", "exports", "imports" and "skins" folders.
// A data folder made here is the owner's alone (0700).
storage::Status ensure_dirs();

}  // namespace qm::save
