// World files: any text reads as a record or an error; a record that reads is written and reads back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "save.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qm;
    const save::Result<WorldData> record = save::parse_world(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!record.ok()) return 0;
    const save::Result<std::string> text = save::world_to_json(*record.value);
    if (!text.ok()) return 0;  // a record past the writer's limits is refused, not written
    const save::Result<WorldData> again = save::parse_world(*text.value);
    if (!again.ok()) {
        std::fprintf(stderr, "written record does not read back: %s\n", again.error.c_str());
        std::abort();
    }
    return 0;
}
