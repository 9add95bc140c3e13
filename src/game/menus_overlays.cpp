// The overlays over a page or a played world: the dispatch, the pause menu, the death screen and
// the advancements screen.

#include <algorithm>
#include <cmath>
#include <limits>

#include "game.hpp"
#include "menus.hpp"

namespace qm {
namespace {

using menus::text;
using menus::text_centred;
using ui::Rect;

// Draws whichever overlay is open over the current page or world. draw_overlay reads the overlay
// state once per frame and hands off to the options, skins, advancements, pause or death drawer.
// The pause and death screens show the live session's name, mode, time and counters, formatted by
// day_number, clock_text and play_time_text. Their buttons replace or clear the overlay, save,
// respawn or quit, and each drawer returns as soon as it has changed the overlay. The advancements
// screen puts unlocked table entries first in a four-column scrolled grid;
// advancement_scroll_limit and scroll_thumb size its scrolling. DOT separates fields in the
// one-line summaries.
constexpr std::string_view DOT = "  \xC2\xB7  ";

// Hardcore is tested first, so a hardcore world reads HARDCORE whatever its mode string says; any
// mode other than creative falls through to SURVIVAL.
menus::ModeLook badge(const WorldData& data) {
    if (menus::hardcore_world(data.hardcore, data.mode)) return {"HARDCORE", menus::RED};
    if (data.mode == "creative") return {"CREATIVE", menus::CREATIVE_BLUE};
    return {"SURVIVAL", ui::ACCENT};
}

}  // namespace

namespace menus {

// A world file may hold any time at all: the day saturates rather than wrapping.
std::int64_t day_number(double game_time) {
    // A NaN or infinite time shows as day 1 instead of reaching the casts below.
    if (!std::isfinite(game_time)) return 1;
    // Each day spans 1200 units of game time, and floor keeps negative times on earlier days: 2500
    // gives 2, shown as day 3, while -1 gives -1, shown as day 0.
    const double days = std::floor(game_time / 1200.0);
    // These bounds are checked before the cast because converting a double outside the int64 range
    // is undefined; 2^63 itself is already out of range, hence the >=, and the saturated values
    // skip the +1.
    if (days >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (days < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    // The +1 makes time 0 day 1; -2^63 passes the check above and still has room for the +1.
    return std::int64_t(days) + 1;
}

// In single precision like the HUD's clock, so both read the same minute.
std::string clock_text(double game_time) {
    const float f = session::day_fraction(game_time);
    // The day fraction is shifted by six hours and wrapped at 24, so a fraction of 0 reads 06:00
    // and 0.75 reads 00:00.
    const float hours = std::fmod(24.0f * f + 6.0f, 24.0f);
    const int hh = int(std::floor(hours));
    // The minutes are capped at 59 in case float rounding of a fraction just under one hour yields
    // 60.
    const int mm = std::min(59, int(std::floor((hours - float(hh)) * 60.0f)));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", hh, mm);
    return buf;
}

// Either the flag or a mode string of "hardcore" makes a world hardcore.
bool hardcore_world(bool hardcore_flag, std::string_view mode) { return hardcore_flag || mode == "hardcore"; }

// The viewport is the panel height less 130, the same as the list rectangle in draw_advancements.
// The limit is how far the fixed content height overflows it, and 0 when it fits: a 640-high panel
// leaves 510, so the content scrolls by its height minus 510.
float advancement_scroll_limit(float panel_h) { return std::max(0.0f, ADVANCEMENT_LIST_HEIGHT - (panel_h - 130)); }

std::optional<ScrollThumb> scroll_thumb(float top, float visible, float content, float scroll) {
    // The comparisons are negated so that NaN inputs also give no thumb. Passing this test also
    // guarantees that content - visible below is positive.
    if (!(content > visible) || !(visible > 0)) return std::nullopt;
    // The thumb height is proportional to the visible share of the content, with a minimum of 24
    // so it stays visible on long lists: 510 visible of 1020 gives 255.
    const float h = std::max(24.0f, visible * visible / content);
    // The scroll, as a 0..1 share of its range, moves the thumb from the track top to its bottom;
    // the clamp covers a scroll outside that range.
    const float f = std::clamp(scroll / (content - visible), 0.0f, 1.0f);
    return ScrollThumb{top + (visible - h) * f, h};
}

}  // namespace menus

// Called once per frame; it returns at once when no overlay is open.
void Game::draw_overlay() {
    if (!overlay) return;
    // The overlay is copied because the drawers reset or replace the overlay mid-call, which would
    // destroy what a reference would point to.
    const Overlay o = *overlay;
    switch (o.kind) {
        case Overlay::Kind::Options: draw_options(o.tab, o.from_pause); return;
        case Overlay::Kind::Skins: draw_skins(o.from_pause); return;
        case Overlay::Kind::Advancements: draw_advancements(o.from_pause); return;
        case Overlay::Kind::Pause:
        case Overlay::Kind::Death:
            // Pause and death read the session, so without one the overlay is dropped rather than
            // dereferencing an empty session.
            if (!session) {
                overlay.reset();
                return;
            }
            if (o.kind == Overlay::Kind::Pause) {
                draw_pause();
            } else {
                draw_death();
            }
            return;
    }
}

void Game::draw_pause() {
    plat::Draw2D& d = draw2d;
    // Sizes are in logical units: physical pixels divided by the draw scale. This keeps the 440 by
    // 500 panel centred at any scale.
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    const Session& s = *session;
    d.rect(0, 0, w, h, {0, 0, 0, 0.55f});
    const float x = (w - 440) / 2, y = (h - 500) / 2, cx = x + 220;
    menus::panel(d, x, y, 440, 500);
    text_centred(d, "Game Paused", cx, y + 58, 34, ui::TEXT);
    text_centred(d, s.data.name, cx, y + 86, 17, menus::LABEL);
    const menus::ModeLook look = badge(s.data);
    text_centred(d, look.label, cx, y + 108, 13, look.colour);
    // Day number, clock and play time are joined by DOT into one line.
    const std::string day = "Day " + std::to_string(menus::day_number(s.game_time)) + std::string(DOT) +
                            menus::clock_text(s.game_time) + std::string(DOT) + "played " +
                            menus::play_time_text(s.playtime);
    text_centred(d, day, cx, y + 130, 13, menus::MUTED);
    const std::string counts = std::to_string(s.world.mined) + " mined" + std::string(DOT) +
                               std::to_string(s.world.placed) + " placed" + std::string(DOT) +
                               std::to_string(s.mobs_defeated) + " defeated";
    text_centred(d, counts, cx, y + 150, 13, menus::MUTED);

    // Every button that changes the overlay returns at once, so no further widgets of a closed
    // menu are drawn or handled this frame.
    if (ui.primary_button(d, {x + 36, y + 176, 368, 46}, "Back to Game")) {
        overlay.reset();
        return;
    }
    if (ui.button(d, {x + 36, y + 233, 178.5f, 46}, "Options", true)) {
        overlay = Overlay{Overlay::Kind::Options, true, 0};
        return;
    }
    if (ui.button(d, {x + 225.5f, y + 233, 178.5f, 46}, "Skins", true)) {
        // The skins screen opens on the page that holds the equipped preset.
        skins_page = preset_page();
        overlay = Overlay{Overlay::Kind::Skins, true, 0};
        return;
    }
    if (ui.button(d, {x + 36, y + 290, 178.5f, 46}, "Advancements", true)) {
        overlay = Overlay{Overlay::Kind::Advancements, true, 0};
        return;
    }
    // Saving leaves the pause menu open, so no return follows.
    if (ui.button(d, {x + 225.5f, y + 290, 178.5f, 46}, "Save Game", true)) {
        // A failed save keeps its own toast; a skipped one has nothing to report as saved.
        if (save_session() == SaveOutcome::Saved) show_toast("Game saved");
    }
    if (ui.button(d, {x + 36, y + 347, 368, 46}, "Save & Quit to Title", true)) {
        quit_to_title(true);
        return;
    }
    ui::text_center(d, "Press Esc to resume", cx, y + 482, 14);
}

void Game::draw_death() {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    const Session& s = *session;
    ui::gradient_rect(d, {0, 0, w, h}, {0.35f, 0.02f, 0.02f, 0.6f}, {0.12f, 0, 0, 0.85f});
    const float x = (w - 580) / 2, y = (h - 360) / 2, cx = x + 290;
    menus::panel(d, x, y, 580, 360);
    text_centred(d, "You Died!", cx, y + 76, 50, menus::RED);
    // Shows the latest chat message; an empty chat gives an empty line, so back() is never called
    // on an empty list.
    text_centred(d, s.chat.empty() ? std::string() : s.chat.back().text, cx, y + 112, 18, ui::TEXT);
    text_centred(d, "Time played: " + menus::play_time_text(s.playtime), cx, y + 150, 16, menus::LABEL);
    const std::string counts = std::to_string(s.world.mined) + " blocks mined" + std::string(DOT) +
                               std::to_string(s.world.placed) + " placed" + std::string(DOT) +
                               std::to_string(s.mobs_defeated) + " defeated";
    text_centred(d, counts, cx, y + 174, 14, menus::MUTED);

    // A hardcore death offers only a way back to the title screen. It passes false to
    // quit_to_title, where Save & Quit below passes true.
    if (menus::hardcore_world(s.data.hardcore, s.data.mode)) {
        text_centred(d, "This hardcore world has been deleted.", cx, y + 212, 17, menus::RED);
        if (ui.button(d, {x + 165, y + 274, 250, 50}, "Back to Title", true)) quit_to_title(false);
        return;
    }
    if (ui.primary_button(d, {x + 40, y + 274, 230, 50}, "Respawn")) {
        respawn();
        return;
    }
    if (ui.button(d, {x + 310, y + 274, 230, 50}, "Save & Quit", true)) {
        respawn();
        // Respawning starts a load wait, which would skip the save; the session ends right here,
        // so the player is saved standing at the spawn.
        if (session) session->loading = false;
        quit_to_title(true);
        // A failed save keeps the player in the world, respawned: the load wait goes on as after Respawn.
        if (session) session->loading = true;
    }
}

void Game::draw_advancements(bool from_pause) {
    plat::Draw2D& d = draw2d;
    const float w = float(shell.phys_width()) / d.scale(), h = float(shell.phys_height()) / d.scale();
    d.rect(0, 0, w, h, {0, 0, 0, 0.65f});
    const float pw = std::min(w - 40, 1000.0f), ph = std::min(h - 30, 640.0f);
    const float x = (w - pw) / 2, y = (h - ph) / 2;
    menus::panel(d, x, y, pw, ph);

    const auto& table = advancements::TABLE;
    // There is one flag per table entry, sized from the table's compile-time length. Without a
    // session every flag stays false and all entries show as locked.
    std::array<bool, std::tuple_size_v<std::decay_t<decltype(table)>>> unlocked{};
    std::size_t n = 0;
    if (session) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const auto& got = session->advancements;
            // Each table entry is found by a linear search of the session's unlocked ids.
            unlocked[i] = std::find(got.begin(), got.end(), table[i].id) != got.end();
            n += unlocked[i];
        }
    }
    text(d, "Advancements", x + 34, y + 52, 30, ui::TEXT);
    text(d, std::to_string(n) + " / " + std::to_string(table.size()) + " unlocked", x + 36, y + 80, 16, menus::LABEL);
    ui::rounded_rect(d, {x + 220, y + 68, 260, 12}, 6, {0, 0, 0, 0.5f});
    const float p = std::min(1.0f, float(n) / float(table.size()));
    // The filled bar is at least 12 wide, so a small share still shows as a full rounded pill: 1
    // of 40 gives 6.5, drawn as 12.
    if (p > 0) ui::rounded_rect(d, {x + 220, y + 68, std::max(260 * p, 12.0f), 12}, 6, ui::ACCENT);

    // Done returns to the pause menu only when the screen was opened from it; otherwise it closes
    // the overlay.
    if (ui.button(d, {x + pw - 160, y + 22, 126, 40}, "Done", true)) {
        if (from_pause) {
            overlay = Overlay{Overlay::Kind::Pause, false, 0};
        } else {
            overlay.reset();
        }
        return;
    }

    const Rect list{x + 34, y + 104, pw - 68, ph - 130};
    // The wheel scrolls only while the pointer is over the list and input is not blocked. Each
    // step moves 40 units, clamped between 0 and the limit for this panel height.
    if (!ui.blocked && list.contains(ui.pos)) {
        list_scroll = std::clamp(list_scroll - ui.wheel * 40, 0.0f, menus::advancement_scroll_limit(ph));
    }
    // Unlocked entries come first, each group kept in table order.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < table.size(); ++i) if (unlocked[i]) order.push_back(i);
    for (std::size_t i = 0; i < table.size(); ++i) if (!unlocked[i]) order.push_back(i);

    // Four columns with three 12-unit gaps plus the 68 of side margins take 104 off the panel
    // width: a panel 1000 wide gives tiles 224 wide.
    const float tw = (pw - 104) / 4;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const float tx = x + 34 + float(k % 4) * (tw + 12);
        // Rows are 88 apart, a 76-high tile plus a 12 gap, shifted up by the scroll.
        const float ty = y + 104 + float(k / 4) * 88 - list_scroll;
        // A tile crossing the list's top or bottom edge by more than one unit is skipped whole
        // rather than clipped.
        if (ty < list.y - 1 || ty + 76 > list.y + list.h + 1) continue;
        const Advancement& a = table[order[k]];
        const bool got = unlocked[order[k]];
        const Rect tile{tx, ty, tw, 76};
        ui::rounded_rect(d, tile, 8, got ? plat::Color{0.1f, 0.14f, 0.12f, 0.95f} : plat::Color{0.06f, 0.07f, 0.09f, 0.95f});
        if (got) {
            ui::rounded_outline(d, tile, 8, 1.8f, a.challenge ? menus::GOLD : ui::ACCENT);
        } else {
            ui::rounded_outline(d, tile, 8, 1.0f, ui::OUTLINE);
        }
        ui::item_icon(d, atlas_texture, a.icon, {tx + 12, ty + 16, 44, 44}, got ? 1.0f : 0.25f);
        text(d, a.title, tx + 66, ty + 28, 16, got ? ui::TEXT : menus::MUTED);
        // Descriptions wrap to the column right of the icon, and at most two lines are drawn.
        const auto lines = ui::wrap(d, a.description, 13, tw - 76);
        for (std::size_t l = 0; l < std::min<std::size_t>(2, lines.size()); ++l) {
            text(d, lines[l], tx + 66, ty + 48 + 16 * float(l), 13, got ? menus::LABEL : menus::MUTED);
        }
    }
    // Tiles below the fold are not drawn at all, so a bar in the panel's margin shows that there are more.
    if (const auto thumb = menus::scroll_thumb(list.y, list.h, menus::ADVANCEMENT_LIST_HEIGHT, list_scroll)) {
        // The bar sits in the panel's right margin, 22 in from its edge.
        const float bx = x + pw - 22;
        ui::rounded_rect(d, {bx, list.y, 5, list.h}, 2.5f, ui::SLIDER_TRACK);
        ui::rounded_rect(d, {bx, thumb->y, 5, thumb->h}, 2.5f, ui::OUTLINE_HOVER);
    }
    ui::text_center(d, "Press L in game to open this screen", x + pw / 2, y + ph - 10, 13);
}

}  // namespace qm
