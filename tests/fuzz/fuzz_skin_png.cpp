// Skin images: any bytes decode to an image within the size cap or an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto r = qm::plat::decode_png({data, size});
    if (const auto* image = std::get_if<qm::plat::DecodedImage>(&r)) {
        if (image->width > qm::plat::MAX_IMAGE_SIDE || image->height > qm::plat::MAX_IMAGE_SIDE ||
            image->rgba.size() != std::size_t(image->width) * image->height * 4)
            std::abort();
    }
    return 0;
}
