#pragma once
// Text from outside that nests brackets deeply makes any recursive reader or writer of the document run
// out of stack, so every reader of outside JSON checks the nesting first with this cheap scan.

#include <string_view>

namespace qm::json_depth {

// No message, reply or file of the game nests anywhere near this deep.
inline constexpr int LIMIT = 32;

// Whether no bracket of the text lies deeper than `limit`; brackets inside strings do not count.
bool within(std::string_view text, int limit = LIMIT);

}  // namespace qm::json_depth
