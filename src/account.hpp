#pragma once
// The account side of the web API: the base URL of every request, the account requests and the
// reading of their replies.

#include <string>

#include "settings.hpp"

namespace qm::account {

// "QUILLMERE_API" without its trailing slashes when set, else the service's own HTTPS base.
std::string api_base();

}  // namespace qm::account
