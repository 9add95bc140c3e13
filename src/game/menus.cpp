// The title page, the world list with its dialogs, and the Create World page.

#include "menus.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "game.hpp"

// The process's environment block, handed to posix_spawnp so the file browser starts with the same
// environment variables as the game.
extern char** environ;

namespace qm::menus {

namespace {
// The set trim strips from both ends: space, tab, carriage return, newline, form feed and vertical
// tab.
constexpr std::string_view SPACES = " \t\r\n\f\v";
}

// R is the window height over 720, held within 0.62 to 1. A 720-high or taller window draws at
// full size, 540 high gives 0.75, and anything below about 446 high stays at 0.62.
float title_scale(float h) { return std::min(1.0f, std::max(0.62f, h / 720.0f)); }

// Every measure is a multiple of R or a share of the window. At 1280x720 (R = 1) the logo is 92,
// the baseline 139, the column 440 wide at x 420 with its top at 259.2, the side column 200 wide
// at x 1056, and the model 170 by 289 at (39, 251.2).
TitleLayout title_layout(float w, float h) {
    TitleLayout t{};
    const float r = title_scale(h);
    t.r = r;
    t.logo_size = 92 * r;
    t.baseline = 0.75f * 92 * r + 70 * r;
    t.col_w = std::min(0.44f * w, 440 * r);
    t.col_x = w / 2 - t.col_w / 2;
    // The buttons start at 36% of the height, but never closer than 70R under the logo's baseline.
    // At 1280x720 that is max(259.2, 209) = 259.2.
    t.top = std::max(0.36f * h, t.baseline + 70 * r);
    t.button_h = 46 * r;
    t.side_w = std::min(200 * r, 0.2f * w);
    // The side column sits 24R in from the right edge unless that would overlap the main column,
    // in which case it starts 16 px past the column's right edge. At 1280x720 that is max(876,
    // 1056) = 1056.
    t.side_x = std::max(t.col_x + t.col_w + 16, w - t.side_w - 24 * r);
    t.model_w = std::min(170 * r, 0.18f * w);
    // The model is centred in a band as wide as the side column, starting 24R from the left edge.
    // This mirrors the side column: 24 + (200 - 170) / 2 = 39 at R = 1.
    t.model_x = 24 * r + std::max(t.side_w - t.model_w, 0.0f) / 2;
    t.model_y = t.top - 8 * r;
    // The model is 1.7 times as tall as it is wide, but is cut short so that it ends at least 40
    // px above the bottom edge.
    t.model_h = std::min(1.7f * t.model_w, h - t.model_y - 40);
    return t;
}

// An empty or all-whitespace input gives an empty string, because find_first_not_of returns npos.
// Once a first character exists, the last one is at or after it, so the length last - first + 1 is
// at least 1.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(SPACES);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(SPACES);
    return std::string(text.substr(first, last - first + 1));
}

// A logged-in account's username is shown as it is. Otherwise settings::player_name turns the
// stored local name into the shown one.
std::string shown_player_name(const Settings& s) {
    return s.account ? s.account->username : settings::player_name(s.username);
}

std::string play_time_text(double seconds) {
    // Saturated: a world file may hold any number of seconds.
    const std::uint64_t s = !(seconds > 0) || !std::isfinite(seconds) ? 0
                            : seconds >= 0x1p64                       ? std::numeric_limits<std::uint64_t>::max()
                                                                      : std::uint64_t(seconds);
    // 48 bytes hold the longest output: two 20-digit numbers and their letters.
    char buf[48];
    // Only whole units are shown and the rest is truncated. For example, 59.9 s gives "59s", 61 s
    // gives "1m", and 3725 s gives "1h 2m" (3725 / 3600 = 1, 125 / 60 = 2).
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%lluh %llum", (unsigned long long)(s / 3600), (unsigned long long)(s % 3600 / 60));
    } else if (s >= 60) {
        std::snprintf(buf, sizeof buf, "%llum", (unsigned long long)(s / 60));
    } else {
        std::snprintf(buf, sizeof buf, "%llus", (unsigned long long)s);
    }
    return buf;
}

std::string last_played_text(std::uint64_t now_ms, std::uint64_t last_played_ms) {
    // A last-played time later than now, as with a clock set back, counts as no time at all. This
    // keeps the unsigned subtraction from wrapping into a huge age.
    const std::uint64_t d = last_played_ms > now_ms ? 0 : now_ms - last_played_ms;
    // Each step truncates: 59,999 ms is "just now", 90,000 ms is "1m ago", 7,200,000 ms is "2h
    // ago" and 200,000,000 ms is "2d ago".
    if (d < 60'000) return "just now";
    if (d < 3'600'000) return std::to_string(d / 60'000) + "m ago";
    if (d < 86'400'000) return std::to_string(d / 3'600'000) + "h ago";
    return std::to_string(d / 86'400'000) + "d ago";
}

// Any mode string other than "hardcore" and "creative", including an empty or unknown one, shows
// as SURVIVAL in the accent colour.
ModeLook mode_look(std::string_view mode) {
    if (mode == "hardcore") return {"HARDCORE", RED};
    if (mode == "creative") return {"CREATIVE", CREATIVE_BLUE};
    return {"SURVIVAL", ui::ACCENT};
}

// The list keeps 80 px free on each side, up to 900 px wide. At w = 1280 it is 900, and at w = 800
// it is 640.
float list_width(float w) { return std::min(w - 160, 900.0f); }

// Each row takes 108 px (a 96 px card and a 12 px gap), and the list area is h - 276 high (from y
// 180 to h - 96). For example, 10 rows at h = 720 give 1080 - 444 = 636, and the limit is 0
// whenever every row fits.
float list_scroll_limit(std::size_t n, float h) { return std::max(0.0f, 108.0f * float(n) - (h - 276)); }

// One wheel unit moves 40 px, subtracted so that a positive wheel scrolls back toward the top. The
// final min also runs when the pointer is elsewhere, so a stored offset is pulled back after rows
// are deleted or the window grows.
float list_scroll_step(float scroll, float wheel, bool over_list, std::size_t n, float h) {
    const float m = list_scroll_limit(n, h);
    if (over_list) scroll = std::min(m, std::max(0.0f, scroll - 40 * wheel));
    return std::min(scroll, m);
}

// The list area spans y 180 to h - 96. A row counts while its top is no lower than the area's
// bottom and its bottom (top + 96) reaches at least y 176. Rows that only partly overlap are still
// drawn whole, and the caller's clip cuts them.
bool row_visible(float top, float h) { return top <= h - 96 && top + 96 >= 176; }

// Versions beginning with "R " mark worlds from an earlier release, and the list tags these with a
// gold line.
bool is_legacy_version(std::string_view version) { return version.starts_with("R "); }

// The 520 px panel is centred vertically, with its top no higher than y 170, under the page title.
// The outer min keeps its bottom on screen, and that wins on short windows. At h = 720 the top is
// 170, at h = 1080 it is 280, and at h = 600 it is 80.
float create_panel_top(float h) { return std::min(h - 520, std::max((h - 520) / 2, 170.0f)); }

// The index is the Create World tab order (0 Survival, 1 Hardcore, 2 Creative), so MODES must keep
// this order. Any other value reads as survival.
std::string_view mode_word(std::uint8_t mode) {
    switch (mode) {
        case 1: return "hardcore";
        case 2: return "creative";
        default: return "survival";
    }
}

// A blank or whitespace-only field gets the same name that the field shows as its placeholder.
std::string new_world_name(std::string_view field) {
    std::string name = trim(field);
    return name.empty() ? "New World" : name;
}

// The shadow is offset 3 px right and 6 px down and drawn first, so the fill covers all of it but
// a lower-right rim.
void panel(plat::Draw2D& d, float x, float y, float w, float h) {
    ui::rounded_rect(d, {x + 3, y + 6, w, h}, 10, {0, 0, 0, 0.45f});
    ui::rounded_rect(d, {x, y, w, h}, 10, {0.075f, 0.09f, 0.122f, 0.94f});
    ui::rounded_outline(d, {x, y, w, h}, 10, 1.2f, ui::OUTLINE);
}

void text(plat::Draw2D& d, std::string_view s, float x, float baseline, float size, Color colour) {
    ui::text_shadowed(d, s, x, baseline, size, colour, ui::SHADOW);
}

void text_centred(plat::Draw2D& d, std::string_view s, float cx, float baseline, float size, Color colour) {
    // The string is measured at the same size it is drawn at, so half its width moves the left
    // edge back from cx.
    text(d, s, cx - ui::text_width(d, s, size) / 2, baseline, size, colour);
}

}  // namespace qm::menus

namespace qm {
namespace {

using menus::text;
using menus::text_centred;
using ui::Rect;

constexpr std::string_view DOT = "  \xC2\xB7  ";  // two spaces, a middle dot, two spaces

// A mode tab's label, whether picking it turns Allow Commands on, the description shown under the
// tabs, and that description's colour.
struct Mode {
    std::string_view tab;
    bool commands;
    std::string_view description;
    plat::Color colour;
};
// The index into this array is new_world_mode, which mode_word turns into the saved mode word, so
// the order here and there must agree.
constexpr std::array<Mode, 3> MODES = {{
    {"Survival", true, "Gather resources, craft tools, stay fed and survive the night.", menus::LABEL},
    {"Hardcore", false, "One life. The world is deleted when you die.", menus::RED},
    {"Creative", true, "Unlimited blocks, instant mining, double-tap jump to fly. No hunger or damage.",
     {0.5f, 0.78f, 1.0f, 1.0f}},
}};

// Drawing cut to a strip of the page whose widgets react only while the pointer is inside it, until
// the end of the scope.
class ClipScope {
public:
    // The scope keeps the earlier blocked flag and only ever sets it, never clears it. A page that
    // is already blocked stays blocked inside, and nested scopes restore in turn.
    ClipScope(plat::Draw2D& d, Ui& ui, const Rect& r) : d_(d), ui_(ui), was_blocked_(ui.blocked) {
        d.clip(r.x, r.y, r.w, r.h);
        if (!r.contains(ui.pos)) ui.blocked = true;
    }
    // Unclipping and the flag restore run once, at scope exit. Copying is deleted so that no
    // second object can restore them again.
    ~ClipScope() {
        d_.unclip();
        ui_.blocked = was_blocked_;
    }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    plat::Draw2D& d_;
    Ui& ui_;
    bool was_blocked_;
};

// A negative wall clock is clamped to 0 before the conversion to unsigned milliseconds.
std::uint64_t now_ms() { return std::uint64_t(std::max(session::wall_clock(), 0.0) * 1000.0); }

// The system file browser on a folder: an argument vector, never a shell; the child is reaped.
void open_file_browser(const std::filesystem::path& folder) {
    // posix_spawnp takes non-const char pointers, so the program name and the path are held in
    // strings whose data lives until the call returns.
    std::string program = "xdg-open";
    std::string arg = folder.string();
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks the program up on PATH. If the spawn fails, nothing happens and no error
    // is shown.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
    // The detached thread waits for the child to exit so it does not stay behind as a zombie. It
    // captures the pid by value because this function has already returned.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

// ---- Title page ----

void Game::draw_title() {
    plat::Draw2D& d = draw2d;
    // The page works in logical units: physical pixels divided by the drawing scale.
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    const menus::TitleLayout t = menus::title_layout(w, h);
    const float r = t.r;

    const std::string_view logo = "QUILLMERE";
    const float tw = ui::text_width(d, logo, t.logo_size);
    const float lx = w / 2 - tw / 2, s = t.baseline;
    const int logo_px = ui::font_size(t.logo_size);
    // The logo is drawn three times, back to front: a dark copy offset 5R, an accent copy offset
    // 2.5R, then the main text on top.
    d.text(logo, lx + 5 * r, s + 5 * r, logo_px, {0.05f, 0.1f, 0.06f, 1});
    d.text(logo, lx + 2.5f * r, s + 2.5f * r, logo_px, ui::ACCENT_DARK);
    d.text(logo, lx, s, logo_px, ui::TEXT);

    // The badge overlaps the logo's last letters, 56R in from its right end and 8R below its
    // baseline.
    const Rect badge{lx + tw - 56 * r, s + 8 * r, 64 * r, 32 * r};
    ui::rounded_rect(d, badge, 6, ui::ACCENT_DARK);
    // The major version is the text before the first "." of VERSION, giving "V5" for "5.0.1". With
    // no dot, find returns npos and the whole string is used.
    const std::string major = "V" + std::string(menus::VERSION.substr(0, menus::VERSION.find('.')));
    text(d, major, badge.x + 32 * r - ui::text_width(d, major, 24 * r) / 2, badge.y + 0.74f * 32 * r, 24 * r, ui::TEXT);

    const float x0 = t.col_x, c = t.col_w, y = t.top, bh = t.button_h;
    // Each navigation returns at once, so the rest of this page is not drawn or handled with the
    // same input in this frame. The world list is read again every time the page opens, and its
    // scroll starts at the top.
    if (ui.button(d, {x0, y, c, bh}, "Singleplayer", true)) {
        worlds = save::list_worlds();
        list_scroll = 0;
        screen = Screen::Worlds;
        return;
    }
    if (ui.button(d, {x0, y + bh + 10 * r, c, bh}, "Multiplayer", true)) {
        open_multiplayer();
        return;
    }
    // This button is drawn disabled, and its result is ignored.
    ui.button(d, {x0, y + 2 * bh + 20 * r, c, bh}, "Official Servers  (Coming Soon)", false);
    // The lower row splits the column into two halves with a 10R gap.
    const float half = (c - 10 * r) / 2;
    if (ui.button(d, {x0, y + 3 * bh + 45 * r, half, bh}, "Options", true)) {
        overlay = Overlay{Overlay::Kind::Options, false, 0};
        return;
    }
    if (ui.button(d, {x0 + half + 10 * r, y + 3 * bh + 45 * r, half, bh}, "Quit Game", true)) {
        // Settings are written before the quit flag is set.
        save_settings();
        quit = true;
    }

    if (ui.button(d, {t.side_x, y, t.side_w, bh}, "Host Server", true)) {
        open_host_server();
        return;
    }
    if (ui.button(d, {t.side_x, y + bh + 10 * r, t.side_w, bh}, "Friends", true)) show_toast("Friends are coming soon.");

    const float px = t.model_x, py = t.model_y, pw = t.model_w, ph = t.model_h;
    ui::rounded_rect(d, {px - 6, py - 34 * r, pw + 12, 30 * r}, 6, {0.02f, 0.03f, 0.05f, 0.6f});
    text_centred(d, menus::shown_player_name(settings), px + pw / 2, py - 34 * r + 0.7f * 30 * r, 18 * r, ui::TEXT);
    const Rect area{px, py, pw, ph};
    // The hover highlight and the press both need an unblocked page, so an overlay drawn on top
    // keeps the model from reacting.
    if (!ui.blocked && area.contains(ui.pos)) {
        ui::rounded_rect(d, area, 8, {1, 1, 1, 0.06f});
        text_centred(d, "Change skin", px + pw / 2, py + ph + 16 * r, 14 * r, menus::LABEL);
        if (ui.pressed) {
            skins_page = preset_page();
            overlay = Overlay{Overlay::Kind::Skins, false, 0};
            return;
        }
    }
    const PlayerLook look = player_look();
    // The angle passed for the preview swings between -0.5 and 0.5, with a period of 2π / 0.6,
    // about 10.5 s of ui_clock.
    draw_model_preview(area, look.skin, look.legacy, 0.5f * std::sin(0.6f * ui_clock));
}

// ---- World list ----

void Game::draw_worlds() {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    // The page dims whatever is drawn behind it.
    d.rect(0, 0, w, h, {0.02f, 0.03f, 0.05f, 0.55f});
    ui::page_title(d, "Singleplayer", "Pick up where you left off, or start somewhere new.");
    if (ui.button(d, {28, 24, 112, 40}, "< Back", true)) {
        screen = Screen::Title;
        return;
    }
    if (ui.primary_button(d, {w - 220, 24, 192, 40}, "+ New World")) {
        // The fields are cleared before the Create World page opens, so each new world starts with
        // a blank name, a blank seed and the first mode tab.
        new_world_name.clear();
        new_world_seed.clear();
        new_world_mode = 0;
        open_create_world();
        return;
    }

    const float lw = menus::list_width(w), lx = (w - lw) / 2;
    // The area runs from y 180 to h - 96, the same span that list_scroll_limit and row_visible
    // assume.
    const Rect area{lx, 180, lw, h - 276};
    const std::vector<WorldSummary> rows = worlds;  // actions below may re-read the list
    list_scroll = menus::list_scroll_step(list_scroll, ui.wheel, !ui.blocked && area.contains(ui.pos), rows.size(), h);

    if (rows.empty()) {
        menus::panel(d, lx, 180, lw, 180);
        text_centred(d, "No worlds yet", lx + lw / 2, 250, 28, ui::TEXT);
        text_centred(d, "Create one to start exploring, mining and building.", lx + lw / 2, 282, 17, menus::LABEL);
        if (ui.primary_button(d, {lx + lw / 2 - 110, 300, 220, 42}, "Create a World")) {
            open_create_world();
            return;
        }
    }
    // One instant serves every row, so all the "last played" ages are measured from the same
    // moment.
    const std::uint64_t now = now_ms();
    {
        // Rows scrolled partly out of the list are cut at its edges; the cut-off parts do not react.
        const ClipScope list(d, ui, {0, area.y, w, area.h});
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const WorldSummary& world = rows[i];
            // Rows are 108 px apart from y 180, minus the scroll. Row 2 with scroll 0 has its top
            // at 396.
            const float t = 180 + 108 * float(i) - list_scroll;
            if (!menus::row_visible(t, h)) continue;
            menus::panel(d, lx, t, lw, 96);
            const menus::ModeLook look = menus::mode_look(world.mode);
            ui::rounded_rect(d, {lx, t, 6, 96}, 3, look.colour);
            ui::item_icon(d, atlas_texture, 1, {lx + 22, t + 22, 52, 52}, 1.0f);
            // The texts end 12 px short of the Play button.
            const float text_end = lx + lw - 414;
            // The name is shortened to fit between x + 92 and text_end. The info line starts at x
            // + 182, beside the mode label.
            text(d, ui::elide(d, world.name, 25, text_end - (lx + 92)), lx + 92, t + 38, 25, ui::TEXT);
            text(d, look.label, lx + 92, t + 62, 14, look.colour);
            const std::string line = "Played " + menus::play_time_text(world.playtime) + std::string(DOT) +
                                     "Last played " + menus::last_played_text(now, world.last_played);
            text(d, ui::elide(d, line, 14, text_end - (lx + 182)), lx + 182, t + 62, 14, menus::LABEL);
            if (menus::is_legacy_version(world.version)) text(d, "from Quillmere 2", lx + 92, t + 82, 12, menus::GOLD);

            // The press that opens a dialog is spent here: the dialog, drawn after the page in this
            // same frame, must not take it too.
            if (ui.danger_button(d, {lx + lw - 106, t + 28, 86, 40}, "Delete")) {
                // The dialog keeps the id and its own copy of the name, since the loop's row
                // belongs to the copied list.
                delete_dialog = std::pair{world.id, world.name};
                ui.pressed = false;
            }
            // Export runs at once, with no dialog, and reports through a toast.
            if (ui.button(d, {lx + lw - 200, t + 28, 86, 40}, "Export", true)) export_world(world.id);
            if (ui.button(d, {lx + lw - 298, t + 28, 90, 40}, "Rename", true)) {
                rename_dialog = std::pair{world.id, world.name};
                // Focusing the field lets typing edit the name straight away.
                rename_focus = true;
                ui.pressed = false;
            }
            if (ui.primary_button(d, {lx + lw - 402, t + 28, 96, 40}, "Play")) {
                // If the load fails, its error is shown as a toast and the loop goes on drawing
                // the other rows.
                save::Result<WorldData> loaded = save::load_world(world.id);
                if (loaded.value) {
                    // The world replaces this page, so nothing more is drawn here.
                    start_world(std::move(*loaded.value), false);
                    return;
                }
                show_toast(loaded.error);
            }
        }
    }

    if (ui.button(d, {28, h - 74, 200, 40}, "Open Saves Folder", true)) open_saves_folder();
    if (ui.button(d, {240, h - 74, 200, 40}, "Import .qmw Files", true)) import_worlds();
    const std::string_view hint = "Drop exported .qmw saves into quillmere-data/imports, then import.";
    text(d, hint, w - 28 - ui::text_width(d, hint, 14), h - 48, 14, menus::MUTED);
}

// Only one field has focus, so typed text cannot reach the seed as well.
void Game::open_create_world() {
    // Typing goes straight into the name.
    new_world_name_focus = true;
    new_world_seed_focus = false;
    screen = Screen::CreateWorld;
}

void Game::open_saves_folder() {
    (void)save::ensure_dirs();
    std::error_code ec;
    std::filesystem::path folder = save::data_dir() / "saves";
    // The path is made absolute when that can be resolved; otherwise the relative path is both
    // opened and shown.
    if (auto absolute = std::filesystem::absolute(folder, ec); !ec) folder = absolute;
    open_file_browser(folder);
    show_toast("Saves: " + folder.string());
}

void Game::export_world(const std::string& id) { show_toast(save::export_world(id).toast); }

// The list is read again only when the import reports that it changed something.
void Game::import_worlds() {
    const save::FileAction done = save::import_worlds();
    show_toast(done.toast);
    if (done.refresh) worlds = save::list_worlds();
}

void Game::rename_world(const std::string& id, const std::string& name) {
    // Nothing is shown when rename_world returns no action.
    if (auto done = save::rename_world(id, name)) show_toast(done->toast);
}

// ---- Create World page and the two dialogs ----

void Game::draw_create_world() {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    d.rect(0, 0, w, h, {0.02f, 0.03f, 0.05f, 0.55f});
    ui::page_title(d, "Create a World", "Infinite terrain with biomes, caves and ores, generated from your seed.");
    if (ui.button(d, {28, 24, 112, 40}, "< Back", true)) {
        screen = Screen::Worlds;
        // Both focuses are cleared on leaving, so typing on other pages does not go into these
        // fields.
        new_world_name_focus = new_world_seed_focus = false;
        return;
    }
    // The panel is 660 wide and centred. It is 505 tall within the 520 px that create_panel_top
    // leaves room for.
    const float x = (w - 660) / 2, t = menus::create_panel_top(h);
    menus::panel(d, x, t, 660, 505);
    const double clock = shell.clock();

    text(d, "World Name", x + 40, t + 52, 18, menus::LABEL);
    // Enter in the name field creates the world. Enter in the seed field is ignored.
    const bool enter = ui.text_field_ex(d, keys, clock, {x + 40, t + 64, 580, 46}, new_world_name, new_world_name_focus,
                                        "New World", 32, false);
    text(d, "Seed (optional - numbers or words)", x + 40, t + 144, 18, menus::LABEL);
    (void)ui.text_field_ex(d, keys, clock, {x + 40, t + 156, 580, 46}, new_world_seed, new_world_seed_focus,
                           "Leave blank for a random world", 40, false);

    text(d, "Game Mode", x + 40, t + 236, 18, menus::LABEL);
    // Three tabs share 580 px with two 12 px gaps, each (580 - 24) / 3 ≈ 185.3 wide.
    const float tab_w = (580 - 2 * 12) / 3.0f;
    for (std::uint8_t i = 0; i < MODES.size(); ++i) {
        const Rect r{x + 40 + float(i) * (tab_w + 12), t + 248, tab_w, 46};
        // Picking a tab also resets Allow Commands to that mode's setting: Hardcore turns it off,
        // and the others turn it on. The toggle below can still change it afterwards.
        if (ui.tab(d, r, MODES[i].tab, new_world_mode == i)) {
            new_world_mode = i;
            new_world_commands = MODES[i].commands;
        }
    }
    // The min keeps an out-of-range mode index from reading past MODES.
    const Mode& mode = MODES[std::min<std::size_t>(new_world_mode, MODES.size() - 1)];
    const auto lines = ui::wrap(d, mode.description, 16, 580);
    for (std::size_t k = 0; k < lines.size(); ++k) text(d, lines[k], x + 40, t + 322 + 22 * float(k), 16, mode.colour);

    // The toggle returns a value only when it was flipped, and that value is stored.
    if (auto flipped = ui.toggle(d, {x + 36, t + 352, 588, 40}, "Allow Commands", new_world_commands)) {
        new_world_commands = *flipped;
    }
    text(d, "Chat commands like /gamemode and the F3 + F4 mode switcher.", x + 40, t + 408, 13, menus::MUTED);
    // The button and the name field's Enter lead to the same creation.
    if (ui.primary_button(d, {x + 40, t + 426, 580, 52}, "Create World") || enter) create_world();
}

void Game::create_world() {
    // The name is settled first because the seed is derived from the seed text with the name also
    // passed in.
    const std::string name = menus::new_world_name(new_world_name);
    const std::uint64_t seed = save::seed_from_text(new_world_seed, name);
    WorldData record = WorldData::make_new(name, menus::mode_word(new_world_mode), seed);
    record.allow_commands = new_world_commands;
    // A failed save only shows a 4-second toast. The world still starts from the record held in
    // memory.
    if (const storage::Status st = save::save_world(record); !st.ok) show_toast("Save failed: " + st.error, 4.0);
    new_world_name_focus = new_world_seed_focus = false;
    start_world(std::move(record), true);
}

void Game::draw_delete_dialog() {
    if (!delete_dialog) return;
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    // The dialog is drawn after the page, which may have left the UI blocked. It is unblocked here
    // so the dialog's own buttons respond, then restored at the end for whatever is drawn next.
    const bool was_blocked = ui.blocked;
    ui.blocked = false;
    d.rect(0, 0, w, h, {0, 0, 0, 0.62f});
    const float x = (w - 540) / 2, y = (h - 250) / 2;
    menus::panel(d, x, y, 540, 250);
    text(d, "Delete this world?", x + 28, y + 48, 27, ui::TEXT);
    // A long name is cut so that the line ends inside the card.
    const std::string_view tail = "\" will be removed permanently.";
    // The room for the name is the 540 px card minus two 28 px margins, minus the width of the
    // opening quote and the tail.
    const float room = 540 - 56 - ui::text_width(d, "\"" + std::string(tail), 17);
    text(d, "\"" + ui::elide(d, delete_dialog->second, 17, room) + std::string(tail), x + 28, y + 86, 17, menus::LABEL);
    text(d, "This cannot be undone.", x + 28, y + 112, 17, menus::LABEL);
    if (ui.danger_button(d, {x + 28, y + 186, 220, 42}, "Delete Forever")) {
        // The list is read again and the dialog closes whether or not the delete worked. Only the
        // toast tells the two cases apart.
        const storage::Status st = save::delete_world(delete_dialog->first);
        worlds = save::list_worlds();
        delete_dialog.reset();
        show_toast(st.ok ? "World deleted" : "Could not delete world: " + st.error);
    } else if (ui.button(d, {x + 292, y + 186, 220, 42}, "Cancel", true)) {
        delete_dialog.reset();
    }
    ui.blocked = was_blocked;
}

void Game::draw_rename_dialog() {
    if (!rename_dialog) return;
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    const bool was_blocked = ui.blocked;
    ui.blocked = false;
    d.rect(0, 0, w, h, {0, 0, 0, 0.6f});
    const float x = (w - 520) / 2, y = (h - 220) / 2;
    menus::panel(d, x, y, 520, 220);
    text(d, "Rename World", x + 28, y + 46, 26, ui::TEXT);
    // The field edits the dialog's own copy of the name. The world list is unchanged until Save.
    const bool enter = ui.text_field_ex(d, keys, shell.clock(), {x + 28, y + 70, 464, 46}, rename_dialog->second,
                                        rename_focus, "World name", 32, false);
    const bool save = ui.primary_button(d, {x + 28, y + 146, 220, 44}, "Save");
    const bool cancel = ui.button(d, {x + 272, y + 146, 220, 44}, "Cancel", true);
    // An empty trimmed name makes Save and Enter do nothing, and the dialog stays open.
    const std::string name = menus::trim(rename_dialog->second);
    if ((save || enter) && !name.empty()) {
        const std::string id = rename_dialog->first;
        rename_world(id, name);
        worlds = save::list_worlds();
        rename_dialog.reset();
    } else if (cancel) {
        rename_dialog.reset();
    }
    ui.blocked = was_blocked;
}

}  // namespace qm
