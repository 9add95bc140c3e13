// The settings file: any text reads as settings or nothing; settings that read are cleaned and written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<qm::Settings> s = qm::Settings::from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!s) return 0;
    s->migrate();
    s->clamp();
    (void)s->to_json();
    return 0;
}
