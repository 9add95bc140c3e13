#pragma once
// The nine built-in player skins, painted at start-up from colour presets in the standard 64 × 64
// player-skin layout. The player model that reads the layout lives in models.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "draw2d.hpp"
#include "image.hpp"

namespace qm {

struct SkinPreset {
    struct Colour {
        float r, g, b, a;
    };
    std::string_view id;    // the value stored in the "skin" setting
    std::string_view name;  // shown to the player
    Colour skin, hair, shirt, accent, trousers, shoes, eyes;
};

// The textures a frame draws players with.
struct PlayerLook {
    plat::Texture skin;    // the local player
    plat::Texture others;  // other players: always the first preset
    bool legacy = false;   // `skin` uses the 64 × 32 layout
};

namespace skins {

inline constexpr int SIZE = 64;
// Smallest custom skin image that can hold the player layout.
inline constexpr std::uint32_t MIN_WIDTH = 32, MIN_HEIGHT = 16;

inline constexpr std::array<SkinPreset, 9> PRESETS{{
    {"scout", "Scout", {0.8f, 0.6f, 0.46f, 1}, {0.24f, 0.16f, 0.1f, 1}, {0.33f, 0.47f, 0.3f, 1},
     {0.82f, 0.68f, 0.36f, 1}, {0.52f, 0.44f, 0.32f, 1}, {0.26f, 0.2f, 0.16f, 1}, {0.3f, 0.46f, 0.66f, 1}},
    {"ranger", "Ranger", {0.9f, 0.72f, 0.56f, 1}, {0.62f, 0.3f, 0.14f, 1}, {0.62f, 0.24f, 0.22f, 1},
     {0.92f, 0.86f, 0.72f, 1}, {0.24f, 0.26f, 0.32f, 1}, {0.36f, 0.26f, 0.18f, 1}, {0.22f, 0.52f, 0.36f, 1}},
    {"ember", "Ember", {0.835f, 0.588f, 0.447f, 1}, {0.831f, 0.278f, 0.129f, 1}, {0.784f, 0.271f, 0.192f, 1},
     {0.945f, 0.78f, 0.29f, 1}, {0.208f, 0.176f, 0.169f, 1}, {0.129f, 0.11f, 0.102f, 1}, {0.98f, 0.86f, 0.36f, 1}},
    {"frost", "Frost", {0.925f, 0.851f, 0.804f, 1}, {0.878f, 0.937f, 0.976f, 1}, {0.361f, 0.635f, 0.871f, 1},
     {0.851f, 0.949f, 1.0f, 1}, {0.267f, 0.369f, 0.541f, 1}, {0.729f, 0.808f, 0.878f, 1}, {0.361f, 0.812f, 1.0f, 1}},
    {"shade", "Shade", {0.541f, 0.478f, 0.643f, 1}, {0.161f, 0.129f, 0.212f, 1}, {0.278f, 0.216f, 0.4f, 1},
     {0.588f, 0.396f, 0.878f, 1}, {0.176f, 0.153f, 0.243f, 1}, {0.106f, 0.094f, 0.145f, 1}, {0.788f, 0.4f, 1.0f, 1}},
    {"moss", "Moss", {0.729f, 0.596f, 0.427f, 1}, {0.333f, 0.4f, 0.176f, 1}, {0.4f, 0.529f, 0.259f, 1},
     {0.729f, 0.647f, 0.31f, 1}, {0.31f, 0.361f, 0.231f, 1}, {0.243f, 0.278f, 0.18f, 1}, {0.851f, 0.91f, 0.51f, 1}},
    {"gold", "Gilded", {0.878f, 0.702f, 0.494f, 1}, {0.949f, 0.78f, 0.247f, 1}, {0.847f, 0.647f, 0.176f, 1},
     {1.0f, 0.925f, 0.62f, 1}, {0.4f, 0.29f, 0.153f, 1}, {0.278f, 0.204f, 0.114f, 1}, {0.996f, 0.957f, 0.694f, 1}},
    {"reef", "Reef", {0.678f, 0.514f, 0.412f, 1}, {0.129f, 0.561f, 0.545f, 1}, {0.106f, 0.702f, 0.667f, 1},
     {0.949f, 0.522f, 0.392f, 1}, {0.176f, 0.29f, 0.376f, 1}, {0.235f, 0.153f, 0.129f, 1}, {0.29f, 0.98f, 0.894f, 1}},
    {"rose", "Rose", {0.898f, 0.678f, 0.573f, 1}, {0.678f, 0.176f, 0.353f, 1}, {0.871f, 0.361f, 0.529f, 1},
     {1.0f, 0.788f, 0.878f, 1}, {0.451f, 0.212f, 0.318f, 1}, {0.302f, 0.145f, 0.22f, 1}, {1.0f, 0.706f, 0.843f, 1}},
}};

// The 64 × 64 RGBA bytes of a preset, top row first; unpainted pixels (the overlay layer among
// them) stay (0, 0, 0, 0).
std::vector<std::uint8_t> skin_pixels(const SkinPreset& preset);

// The preset as a nearest-filtered texture; the pixel bytes are not kept.
plat::Texture paint_skin(plat::Draw2D& draw, const SkinPreset& preset);

// Index of the preset with exactly this id; 0 for any other text ("custom" included).
std::size_t index_of(std::string_view id);

// An image at least twice as wide as high (give or take a pixel) uses the 64 × 32 layout.
constexpr bool legacy_layout(std::uint32_t width, std::uint32_t height) { return width + 1 >= 2 * height; }

// Whether `path`, with links and ".." resolved, lies inside `folder`.
bool inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Reads and decodes a custom skin file. None when the path lies outside `skins_folder`, the file
// cannot be read or decoded, or the image is too small for the layout.
std::optional<plat::DecodedImage> load_custom(const std::filesystem::path& path,
                                              const std::filesystem::path& skins_folder);

}  // namespace skins
}  // namespace qm
