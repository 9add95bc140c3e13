#pragma once
// Environment variables as the game reads them: a value that is not valid UTF-8 counts as unset.

#include <optional>
#include <string>
#include <string_view>

namespace qm::env {

bool valid_utf8(std::string_view bytes);
std::optional<std::string> text(const char* name);

}  // namespace qm::env
