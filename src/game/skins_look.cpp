// The textures players are drawn with: a preset skin, or an imported skin file read once and cached.

#include "game.hpp"

namespace qm {

std::optional<plat::Texture> Game::custom_skin(const std::string& path) {
    if (auto hit = skin_cache.find(path); hit != skin_cache.end()) return hit->second;
    std::optional<plat::Texture> texture;
    // Only files inside the data folder's skins folder are opened.
    if (std::optional<plat::DecodedImage> image = skins::load_custom(path, save::data_dir() / "skins")) {
        texture = draw2d.make_texture(static_cast<std::uint16_t>(image->width), static_cast<std::uint16_t>(image->height),
                                      image->rgba.data());
    }
    skin_cache.emplace(path, texture);
    return texture;
}

PlayerLook Game::player_look() {
    PlayerLook look;
    look.others = skin_textures[0];
    if (settings.custom_skin) {
        if (std::optional<plat::Texture> t = custom_skin(*settings.custom_skin)) {
            look.skin = *t;
            look.legacy = skins::legacy_layout(t->width, t->height);
            return look;
        }
    }
    look.skin = skin_textures[skins::index_of(settings.skin)];
    return look;
}

}  // namespace qm
