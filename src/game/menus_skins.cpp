// The skins overlay and the import of a skin image.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "game.hpp"
#include "menus.hpp"
#include "atmosphere.hpp"
#include "models.hpp"
#include "file_dialog.hpp"
#include "image.hpp"
#include "skins.hpp"

namespace qm::menus {

// Draws the skins overlay and imports skin images. Presets and imported files share one index
// space: indices below skins::PRESETS.size() are presets, and the rest index
// settings.custom_skins. skins_page picks a group of three cards, laid out by skin_cards. Each
// card's model preview is queued while the panels are drawn and rendered last by
// draw_model_preview, which draws a posed player into the card's viewport under a fixed daylight
// atmosphere. import_skin reads a chosen PNG with a size cap, checks that it decodes, stores it
// under a sanitised name, drops any cached texture for that path and equips it.
SkinCards skin_cards(float w, float h) {
    SkinCards c{};
    c.card_w = std::clamp((w - 188) / 3, 220.0f, 320.0f);
    c.card_h = std::min(1.35f * c.card_w, h - 300);
    c.x0 = (w - (3 * c.card_w + 48)) / 2;
    return c;
}

std::string_view preset_name(std::string_view id) { return skins::PRESETS[skins::index_of(id)].name; }

// This is a ceiling division of presets plus imports by three cards per page: 7 presets and 1
// import give (8 + 2) / 3 = 3 pages.
std::size_t skin_pages(std::size_t imported) { return (skins::PRESETS.size() + imported + 2) / 3; }

// Strips the directory (either kind of slash) and the last extension, so "a/b/steve.v2.png" gives
// "steve.v2". A name that ends up empty, such as ".png", shows as Custom.
std::string skin_file_label(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    return name.empty() ? std::string("Custom") : std::string(name);
}

std::string safe_file_name(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        // Bytes above 0x7F come from UTF-8 sequences. Continuation bytes are dropped and each lead
        // byte gives one '_', so "é.png" becomes "_.png".
        if (c >= 0x80) {
            if ((c & 0xC0) == 0x80) continue;  // one "_" per character, not per byte
            out += '_';
        } else if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += char(c);
        } else {
            out += '_';
        }
    }
    // An empty result or one starting with '.' gets a leading '_'. So "" becomes "_" and ".."
    // becomes "_..", and the result is never empty and never starts with a dot.
    if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
    return out;
}

}  // namespace qm::menus

namespace qm {
namespace {

using menus::text;
using menus::text_centred;
using ui::Rect;

// Files over 64 MiB are refused while they are being read.
constexpr std::size_t MAX_SKIN_BYTES = 64u << 20;
constexpr int MAX_SKIN_SIDE = 4096;

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char buf[65536];
    // The loop also takes the final short read, where read fails but gcount is above zero, so
    // files whose size is not a multiple of 64 KiB are read whole.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, std::size_t(in.gcount()));
        // Reading stops as soon as the running total passes the cap, leaving the rest of the file
        // unread.
        if (bytes.size() > MAX_SKIN_BYTES) return std::nullopt;
    }
    // bad() tells a read error apart from the normal end-of-file failure that ends the loop.
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A PNG that decodes; the decoder refuses oversized images from their header.
bool valid_skin_png(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Only the success of decoding counts; the decoded image is thrown away.
    return std::holds_alternative<plat::DecodedImage>(plat::decode_png({data, bytes.size()}));
}

}  // namespace

std::string Game::equipped_skin_name() const {
    // A set custom skin path takes precedence over settings.skin.
    if (settings.custom_skin) return "Custom skin";
    return std::string(menus::preset_name(settings.skin));
}

// With three cards per page, the equipped preset's page is its index divided by 3.
std::size_t Game::preset_page() const { return skins::index_of(settings.skin) / 3; }

void Game::draw_skins(bool from_pause) {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    ui::gradient_rect(d, {0, 0, w, h}, {0.03f, 0.04f, 0.065f, 1}, {0.06f, 0.075f, 0.11f, 1});
    text(d, "Skins", 48, 104, 42, ui::TEXT);
    ui::rounded_rect(d, {48, 118, 60, 4}, 2, ui::ACCENT);
    text(d, "Choose your look. Press F5 in game to see it. Imported skins use the standard 64x64 layout.", 48, 144, 16,
         menus::LABEL);
    // Leaving the screen saves the settings once the return target is set.
    if (ui.button(d, {48, 22, 112, 40}, "< Back", true)) {
        if (from_pause) {
            overlay = Overlay{Overlay::Kind::Pause, false, 0};
        } else {
            overlay.reset();
        }
        save_settings();
        return;
    }
    if (ui.button(d, {w - 230, 22, 200, 40}, "Import Skin (PNG)", true)) import_skin();

    const std::size_t imported = settings.custom_skins.size();
    const std::size_t pages = menus::skin_pages(imported);
    // Keeps the current page in range if the page count has dropped.
    skins_page = std::min(skins_page, pages - 1);
    const menus::SkinCards cards = menus::skin_cards(w, h);
    // b is the cards' bottom edge, since they start at y 176 and are ch high.
    const float v = cards.card_w, ch = cards.card_h, b = 176 + ch;

    struct Preview {
        Rect box;
        plat::Texture texture;
        bool legacy;
        float yaw;
    };
    // Previews are queued and drawn after the page controls because each one flushes the 2D batch
    // and clears depth.
    std::vector<Preview> previews;
    for (std::size_t o = 0; o < 3; ++o) {
        const std::size_t k = skins_page * 3 + o;
        // The last page may hold fewer than three cards.
        if (k >= skins::PRESETS.size() + imported) break;
        const float x = cards.x0 + float(o) * (v + 24);
        menus::panel(d, x, 176, v, ch);
        const Rect preview{x + 14, 190, v - 28, ch - 128};
        ui::rounded_rect(d, preview, 8, {0.02f, 0.025f, 0.035f, 1});

        std::string name;
        bool equipped = false;
        const std::string* path = nullptr;
        if (k < skins::PRESETS.size()) {
            name = std::string(skins::PRESETS[k].name);
            equipped = !settings.custom_skin && settings.skin == skins::PRESETS[k].id;
        } else {
            path = &settings.custom_skins[k - skins::PRESETS.size()];
            name = menus::skin_file_label(*path);
            equipped = settings.custom_skin == *path;
            text_centred(d, "Imported", x + v / 2, b - 64, 13, menus::MUTED);
        }
        std::optional<plat::Texture> texture;
        bool legacy = false;
        if (path) {
            // An imported file that fails to load gets an error message and no preview.
            texture = custom_skin(*path);
            if (texture) {
                // Whether the legacy layout is used depends on the loaded texture's dimensions.
                legacy = skins::legacy_layout(texture->width, texture->height);
            } else {
                text_centred(d, "Could not load PNG", x + v / 2, preview.y + preview.h / 2, 16, menus::RED);
            }
        } else {
            texture = skin_textures[k];
        }
        // Cards start at yaws 1.7 apart by index, and all turn by 0.8 per unit of ui_clock.
        if (texture) previews.push_back({preview, *texture, legacy, float(k) * 1.7f + 0.8f * ui_clock});
        text_centred(d, name, x + v / 2, b - 84, 22, ui::TEXT);
        const Rect action{x + 28, b - 54, v - 56, 42};
        if (equipped) {
            ui::rounded_rect(d, {x, 176, v, 4}, 2, ui::ACCENT);
            ui::rounded_rect(d, action, 7, ui::ACCENT_DARK);
            ui::rounded_outline(d, action, 7, 1.4f, ui::ACCENT);
            text_centred(d, "Equipped", x + v / 2, b - 27, 17, ui::TEXT);
        } else if (ui.primary_button(d, action, "Equip")) {
            if (path) {
                // Equipping an import sets skin to "custom" plus its path. Equipping a preset
                // clears custom_skin, which equipped_skin_name checks first.
                settings.skin = "custom";
                settings.custom_skin = *path;
            } else {
                settings.skin = std::string(skins::PRESETS[k].id);
                settings.custom_skin.reset();
            }
            save_settings();
            show_toast(name + " equipped");
        }
    }

    // Page controls sit 24 below the cards, but never lower than 60 above the window bottom.
    const float u = std::min(h - 60, b + 24);
    // Testing the page again keeps the unsigned page from going below zero, whatever the button
    // returns.
    if (ui.button(d, {w / 2 - 190, u, 48, 40}, "<", skins_page > 0) && skins_page > 0) --skins_page;
    text_centred(d, "Page " + std::to_string(skins_page + 1) + " / " + std::to_string(pages), w / 2, u + 26, 16,
                 menus::LABEL);
    if (ui.button(d, {w / 2 + 142, u, 48, 40}, ">", skins_page + 1 < pages) && skins_page + 1 < pages) ++skins_page;
    for (const Preview& p : previews) draw_model_preview(p.box, p.texture, p.legacy, p.yaw);
}

// Builds a fixed full-daylight sky with the sun up and to one side and no stars or sunset glow.
// Only fog distance, light levels and clouds follow the settings.
Atmosphere preview_atmosphere(const Settings& settings) {
    Atmosphere atm;
    atm.time = 0;
    atm.daylight = 1;
    const glm::vec3 sun = glm::normalize(glm::vec3(1, 3, 1));
    atm.sun_dir = {sun.x, sun.y, sun.z};
    atm.zenith = {0.3f, 0.55f, 0.94f};
    atm.horizon = atm.fog_color = {0.7f, 0.83f, 0.98f};
    // Fog scales with render distance: a distance of 8 gives fog from 70.4 to 124.
    atm.fog_start = 0.55f * 16 * float(settings.render_distance);
    atm.fog_end = 16 * float(settings.render_distance) - 4;
    atm.light_color = {1, 1, 1};
    atm.stars = 0;
    atm.sunset_glow = 0;
    // Brightness maps linearly: 0 gives a light scale of 0.88 and minimum light of 0.02, while 1
    // gives 1.16 and 0.09.
    atm.light_scale = settings.brightness * 0.28f + 0.88f;
    atm.min_light = settings.brightness * 0.07f + 0.02f;
    atm.clouds = settings.clouds;
    return atm;
}

void Game::draw_model_preview(const ui::Rect& r, const plat::Texture& texture, bool legacy, float yaw) {
    // An empty or inverted box would give a zero or negative aspect ratio and viewport.
    if (r.w <= 0 || r.h <= 0) return;
    Cam cam;
    cam.pos = {0, 1.15f, 3.9f};
    cam.dir = glm::normalize(glm::vec3(0, -0.06f, -1));
    cam.up = {0, 1, 0};
    cam.fov_deg = 34;
    cam.near = 0.1f;
    cam.far = 20;
    cam.aspect = r.w / r.h;

    const Atmosphere atm = preview_atmosphere(settings);

    const float t = ui_clock;
    PlayerPose pose;
    pose.yaw = yaw;
    pose.head_yaw = 0.3f * std::sin(0.7f * t);
    pose.pitch = 0.15f * std::sin(0.5f * t);
    pose.limb_phase = 4 * t;
    pose.walk = 0.35f;
    DynBatch model;
    skins::build_player(model, {0, 0, 0}, pose, legacy, 15, 0);

    // Pending 2D quads are flushed first so they lie beneath the model, and depth is cleared so
    // earlier depth values cannot hide it.
    draw2d.flush();
    draw2d.clear_depth();
    const float scale = draw2d.scale();
    // The viewport is in physical pixels with its origin at the bottom, so the box's top edge is
    // flipped. With scale 2 and a window 1080 high, a box at y 190 and 300 high gives y = 1080 -
    // 980 = 100.
    renderer->viewport = Viewport{std::int32_t(r.x * scale), std::int32_t(float(shell.phys_height()) - (r.y + r.h) * scale),
                                  std::int32_t(r.w * scale), std::int32_t(r.h * scale)};
    renderer->draw_dynamic(cam, atm, model, texture.id, Pass::Opaque, false);
    // Resetting the viewport lets later drawing use the full window again.
    renderer->viewport.reset();
}

void Game::import_skin() {
    const plat::FileChoice choice = plat::open_file_dialog("PNG skin", "png");
    // A dialog error is shown as a toast; a cancelled dialog has no path and no error, and returns
    // silently.
    if (!choice.error.empty()) {
        show_toast(choice.error);
        return;
    }
    if (!choice.path) return;
    const std::optional<std::string> bytes = read_file(*choice.path);
    if (!bytes) {
        show_toast("Could not read that file");
        return;
    }
    if (!valid_skin_png(*bytes)) {
        show_toast("That file is not a valid PNG image");
        return;
    }
    // Only the chosen file's own name is kept, sanitised, so importing two files with the same
    // name maps both to one stored path.
    const std::string file = menus::safe_file_name(std::filesystem::path(*choice.path).filename().string());
    if (!storage::write("skins/" + file, *bytes).ok) {
        show_toast("Failed to save skin");
        return;
    }
    // The stored path under the data directory is the key used in settings and in the skin cache.
    const std::string stored = (save::data_dir() / "skins" / file).string();
    // Any cached texture for this path is freed and removed, so a replaced file is loaded afresh
    // instead of showing the old texture.
    if (auto cached = skin_cache.find(stored); cached != skin_cache.end()) {
        if (cached->second) draw2d.free_texture(*cached->second);
        skin_cache.erase(cached);
    }
    auto& list = settings.custom_skins;
    // A path already in the list is not added twice.
    if (std::find(list.begin(), list.end(), stored) == list.end()) list.push_back(stored);
    settings.skin = "custom";
    settings.custom_skin = stored;
    // Jumps to the last page, which holds the newest import. If the path was already listed, this
    // is still the last page and not necessarily the one showing it.
    skins_page = (list.size() + skins::PRESETS.size() - 1) / 3;
    save_settings();
    show_toast("Skin imported and equipped");
}

}  // namespace qm
