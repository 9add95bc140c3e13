// The skins overlay and the import of a skin image.

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "game/game.hpp"
#include "game/menus.hpp"
#include "platform/file_dialog.hpp"

namespace qm::menus {

SkinCards skin_cards(float w, float h) {
    SkinCards c{};
    c.card_w = std::clamp((w - 188) / 3, 220.0f, 320.0f);
    c.card_h = std::min(1.35f * c.card_w, h - 300);
    c.x0 = (w - (3 * c.card_w + 48)) / 2;
    return c;
}

std::size_t preset_index(std::string_view id) {
    for (std::size_t i = 0; i < PRESET_COUNT; ++i) {
        if (PRESETS[i].id == id) return i;
    }
    return 0;
}

std::string_view preset_name(std::string_view id) { return PRESETS[preset_index(id)].name; }

std::size_t skin_pages(std::size_t imported) { return (PRESET_COUNT + imported + 2) / 3; }

std::string skin_file_label(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    return name.empty() ? std::string("Custom") : std::string(name);
}

std::string safe_file_name(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x80) {
            if ((c & 0xC0) == 0x80) continue;  // one "_" per character, not per byte
            out += '_';
        } else if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += char(c);
        } else {
            out += '_';
        }
    }
    if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
    return out;
}

}  // namespace qm::menus

namespace qm {
namespace {

using menus::text;
using menus::text_centred;
using ui::Rect;

constexpr std::size_t MAX_SKIN_BYTES = 64u << 20;
constexpr int MAX_SKIN_SIDE = 4096;

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, std::size_t(in.gcount()));
        if (bytes.size() > MAX_SKIN_BYTES) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A PNG that decodes, no larger than 4096 on either side (checked before decoding).
bool valid_skin_png(const std::string& bytes) {
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int len = int(std::min<std::size_t>(bytes.size(), std::size_t(INT32_MAX)));
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &n)) return false;
    if (w <= 0 || h <= 0 || w > MAX_SKIN_SIDE || h > MAX_SKIN_SIDE) return false;
    stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &n, 4);
    if (!pixels) return false;
    stbi_image_free(pixels);
    return true;
}

}  // namespace

std::string Game::equipped_skin_name() const {
    if (settings.custom_skin) return "Custom skin";
    return std::string(menus::preset_name(settings.skin));
}

std::size_t Game::preset_page() const { return menus::preset_index(settings.skin) / 3; }

void Game::draw_skins(bool from_pause) {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    ui::gradient_rect(d, {0, 0, w, h}, {0.03f, 0.04f, 0.065f, 1}, {0.06f, 0.075f, 0.11f, 1});
    text(d, "Skins", 48, 104, 42, ui::TEXT);
    ui::rounded_rect(d, {48, 118, 60, 4}, 2, ui::ACCENT);
    text(d, "Choose your look. Press F5 in game to see it. Imported skins use the standard 64x64 layout.", 48, 144, 16,
         menus::LABEL);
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
    skins_page = std::min(skins_page, pages - 1);
    const menus::SkinCards cards = menus::skin_cards(w, h);
    const float v = cards.card_w, ch = cards.card_h, b = 176 + ch;

    for (std::size_t o = 0; o < 3; ++o) {
        const std::size_t k = skins_page * 3 + o;
        if (k >= menus::PRESET_COUNT + imported) break;
        const float x = cards.x0 + float(o) * (v + 24);
        menus::panel(d, x, 176, v, ch);
        const Rect preview{x + 14, 190, v - 28, ch - 128};
        ui::rounded_rect(d, preview, 8, {0.02f, 0.025f, 0.035f, 1});

        std::string name;
        bool equipped = false;
        const std::string* path = nullptr;
        if (k < menus::PRESET_COUNT) {
            name = std::string(menus::PRESETS[k].name);
            equipped = !settings.custom_skin && settings.skin == menus::PRESETS[k].id;
        } else {
            path = &settings.custom_skins[k - menus::PRESET_COUNT];
            name = menus::skin_file_label(*path);
            equipped = settings.custom_skin == *path;
            text_centred(d, "Imported", x + v / 2, b - 64, 13, menus::MUTED);
        }
        text_centred(d, name, x + v / 2, b - 84, 22, ui::TEXT);
        const Rect action{x + 28, b - 54, v - 56, 42};
        if (equipped) {
            ui::rounded_rect(d, {x, 176, v, 4}, 2, ui::ACCENT);
            ui::rounded_rect(d, action, 7, ui::ACCENT_DARK);
            ui::rounded_outline(d, action, 7, 1.4f, ui::ACCENT);
            text_centred(d, "Equipped", x + v / 2, b - 27, 17, ui::TEXT);
        } else if (ui.primary_button(d, action, "Equip")) {
            if (path) {
                settings.skin = "custom";
                settings.custom_skin = *path;
            } else {
                settings.skin = std::string(menus::PRESETS[k].id);
                settings.custom_skin.reset();
            }
            save_settings();
            show_toast(name + " equipped");
        }
    }

    const float u = std::min(h - 60, b + 24);
    if (ui.button(d, {w / 2 - 190, u, 48, 40}, "<", skins_page > 0) && skins_page > 0) --skins_page;
    text_centred(d, "Page " + std::to_string(skins_page + 1) + " / " + std::to_string(pages), w / 2, u + 26, 16,
                 menus::LABEL);
    if (ui.button(d, {w / 2 + 142, u, 48, 40}, ">", skins_page + 1 < pages) && skins_page + 1 < pages) ++skins_page;
}

void Game::import_skin() {
    const plat::FileChoice choice = plat::open_file_dialog("PNG skin", "png");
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
    std::error_code ec;
    std::filesystem::create_directories(save::data_dir() / "skins", ec);
    const std::string file = menus::safe_file_name(std::filesystem::path(*choice.path).filename().string());
    if (!storage::write("skins/" + file, *bytes).ok) {
        show_toast("Failed to save skin");
        return;
    }
    const std::string stored = (save::data_dir() / "skins" / file).string();
    auto& list = settings.custom_skins;
    if (std::find(list.begin(), list.end(), stored) == list.end()) list.push_back(stored);
    settings.skin = "custom";
    settings.custom_skin = stored;
    skins_page = (list.size() + menus::PRESET_COUNT - 1) / 3;
    save_settings();
    show_toast("Skin imported and equipped");
}

}  // namespace qm
