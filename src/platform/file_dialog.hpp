#pragma once
// The system's open-file dialog, run as a separate program with an argument vector.

#include <optional>
#include <string>

namespace qm::plat {

struct FileChoice {
    std::optional<std::string> path;  // none when cancelled or when the dialog could not run
    std::string error;                // set only when the dialog could not run
};

// Blocks until the player picks a file or cancels. `filter_name` labels the one filter, which
// accepts files ending in "." + `extension`.
FileChoice open_file_dialog(const std::string& filter_name, const std::string& extension);

}  // namespace qm::plat
