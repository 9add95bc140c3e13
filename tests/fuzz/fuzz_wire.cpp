// Messages from a game server: any bytes decode to a message or an error text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)qm::ServerMsg::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
