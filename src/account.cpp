/*
 * Gives the web API base URL, taking an environment override with trailing slashes trimmed, else
 * the built-in base.
 */
#include "account.hpp"

#include "env.hpp"

namespace qm::account {

namespace {
constexpr const char* BUILT_IN_BASE = "https://services.quillmere.net/api";
}

std::string api_base() {
    std::optional<std::string> v = env::text("QUILLMERE_API");
    if (!v) return BUILT_IN_BASE;
    while (!v->empty() && v->back() == '/') v->pop_back();
    return *v;
}

}  // namespace qm::account
