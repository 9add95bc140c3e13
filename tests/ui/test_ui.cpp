/*
 * Checks the UI helpers: meshes for rounded rectangles, gradients and cube item icons, colour
 * bytes, outline parts, word wrap and elision, and icon decorations. It also covers backspace
 * repeat, the merge of hardware keys with the on-screen keyboard, and the Ui widget logic for
 * hover, click, sliders and text fields. The geometry tests trace exact vertex positions and index
 * orders, so they fix the order in which the mesh builders emit points. The InputCells fixture
 * clears the shared cells the text helpers read (BACKSPACE, phone_kb::STATE and the touch mode)
 * before and after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "phone_kb.hpp"
#include "touch.hpp"
#include "ui.hpp"

using namespace qm;
using ui::Rect;

namespace {

// Copies a vertex's four colour bytes into one array so a whole colour can be compared in one
// check.
std::array<std::uint8_t, 4> rgba(const plat::Vertex2D& v) { return {v.rgba[0], v.rgba[1], v.rgba[2], v.rgba[3]}; }

// Resets the main-thread cells the text helpers read.
struct InputCells : ::testing::Test {
    // TearDown calls SetUp, so each test both starts and ends with these globals cleared.
    void SetUp() override {
        ui::BACKSPACE = {};
        phone_kb::STATE = {};
        touch::MODE = 0;
        touch::SEEN = false;
    }
    void TearDown() override { SetUp(); }
};

}  // namespace

// ---- Shapes -----------------------------------------------------------------------------------

TEST(UiShapes, RoundedRectIsOneFanOfFourCornerArcs) {
    const Rect r{10, 20, 100, 40};
    const ui::Mesh m = ui::rounded_rect_mesh(r, 8, {0.5f, 1.0f, 0.0f, 1.0f});
    // One centre vertex plus four arcs of seven points each (0° to 90° in 15° steps, both ends
    // kept) gives 1 + 4 × 7 = 29 vertices; the fan's 28 triangles give 84 indices.
    ASSERT_EQ(m.vertices.size(), 29u);
    ASSERT_EQ(m.indices.size(), 84u);
    // Vertex 0 is the centre, at (10 + 100 / 2, 20 + 40 / 2).
    EXPECT_FLOAT_EQ(m.vertices[0].x, 60);
    EXPECT_FLOAT_EQ(m.vertices[0].y, 40);
    // Each corner arc runs a quarter turn in 15° steps; the arcs start top right and go clockwise.
    struct Expect { std::size_t index; float x, y; };
    // The top right arc is centred on (110 − 8, 20 + 8) = (102, 28). Index 1 is its top point and
    // index 7 its right point, and the next arc starts at (110, 52), straight below on the same
    // side.
    for (const Expect& e : std::vector<Expect>{{1, 102, 20},  {7, 110, 28}, {8, 110, 52}, {14, 102, 60},
                                               {15, 18, 60},  {21, 10, 52}, {22, 10, 28}, {28, 18, 20}}) {
        EXPECT_NEAR(m.vertices[e.index].x, e.x, 1e-4) << e.index;
        EXPECT_NEAR(m.vertices[e.index].y, e.y, 1e-4) << e.index;
    }
    // Index 4 is three 15° steps past the top point, which puts it at −45° with y growing
    // downward.
    EXPECT_NEAR(m.vertices[4].x, 102 + 8 * std::cos(-45 * M_PI / 180), 1e-4);
    // Every triangle starts at the centre, as a fan does.
    for (std::size_t t = 0; t < 28; ++t) EXPECT_EQ(m.indices[t * 3], 0);
    EXPECT_EQ((std::vector<std::uint16_t>(m.indices.begin(), m.indices.begin() + 3)), (std::vector<std::uint16_t>{0, 1, 2}));
    // The last triangle joins the last arc point, 28, back to point 1 and closes the fan.
    EXPECT_EQ((std::vector<std::uint16_t>(m.indices.end() - 3, m.indices.end())), (std::vector<std::uint16_t>{0, 28, 1}));
    // Red 0.5 gives 127 and not 128, because channel bytes truncate 0.5 × 255 = 127.5.
    for (const auto& v : m.vertices) EXPECT_EQ(rgba(v), (std::array<std::uint8_t, 4>{127, 255, 0, 255}));
}

TEST(UiShapes, RoundedRectRadiusIsCappedAndTinyRectsArePlain) {
    // A radius beyond half the height makes a pill: the ends are half circles through the mid-height.
    const ui::Mesh pill = ui::rounded_rect_mesh({0, 0, 100, 20}, 50, {1, 1, 1, 1});
    // The radius 50 is capped to half the height, 10, and the vertex count stays 29.
    ASSERT_EQ(pill.vertices.size(), 29u);
    EXPECT_NEAR(pill.vertices[7].x, 100, 1e-4);
    EXPECT_NEAR(pill.vertices[7].y, 10, 1e-4);
    EXPECT_NEAR(pill.vertices[22].x, 0, 1e-4);
    EXPECT_NEAR(pill.vertices[22].y, 10, 1e-4);
    // The top right arc then starts at x = 100 − 10.
    EXPECT_NEAR(pill.vertices[1].x, 90, 1e-4);

    // A width of 1.5 or a height of 1.9 gives a plain quad of four corners and two triangles, with
    // no arcs.
    for (const Rect& r : {Rect{0, 0, 1.5f, 30}, Rect{0, 0, 30, 1.9f}}) {
        const ui::Mesh m = ui::rounded_rect_mesh(r, 7, {1, 1, 1, 1});
        ASSERT_EQ(m.vertices.size(), 4u);
        EXPECT_EQ(m.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
        // Vertex 2 is the bottom right corner, at (w, h) for a rect at the origin.
        EXPECT_FLOAT_EQ(m.vertices[2].x, r.w);
        EXPECT_FLOAT_EQ(m.vertices[2].y, r.h);
    }
}

TEST(UiShapes, GradientsColourTheirEdges) {
    const ui::Color a{1, 0, 0, 1}, b{0, 0, 1, 0.5f};
    const ui::Mesh v = ui::gradient_mesh({5, 5, 10, 20}, a, b, false);
    const ui::Mesh h = ui::gradient_mesh({5, 5, 10, 20}, a, b, true);
    ASSERT_EQ(v.vertices.size(), 4u);
    EXPECT_EQ(v.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    // Alpha 0.5 truncates to 127, as channel_byte does.
    const std::array<std::uint8_t, 4> A{255, 0, 0, 255}, B{0, 0, 255, 127};
    // Corners in order: top left, top right, bottom right, bottom left.
    EXPECT_EQ(rgba(v.vertices[0]), A);
    EXPECT_EQ(rgba(v.vertices[1]), A);
    // With horizontal false the colours run top to bottom: a on the top edge and b on the bottom
    // edge.
    EXPECT_EQ(rgba(v.vertices[2]), B);
    EXPECT_EQ(rgba(v.vertices[3]), B);
    EXPECT_EQ(rgba(h.vertices[0]), A);
    // With horizontal true the colours run left to right: a on the left edge and b on the right
    // edge.
    EXPECT_EQ(rgba(h.vertices[1]), B);
    EXPECT_EQ(rgba(h.vertices[2]), B);
    EXPECT_EQ(rgba(h.vertices[3]), A);
    // The bottom right corner is at (5 + 10, 5 + 20).
    EXPECT_FLOAT_EQ(h.vertices[2].x, 15);
    EXPECT_FLOAT_EQ(h.vertices[2].y, 25);
}

TEST(UiShapes, ChannelBytesTruncateAndClamp) {
    // 0.999 × 255 = 254.745, which truncates to 254.
    EXPECT_EQ(ui::channel_byte(0.999f), 254);
    EXPECT_EQ(ui::channel_byte(1.5f), 255);
    EXPECT_EQ(ui::channel_byte(-0.2f), 0);
    // NaN gives 0, the same as values below zero.
    EXPECT_EQ(ui::channel_byte(std::nanf("")), 0);
}

TEST(UiShapes, RoundedOutlineSidesAndCorners) {
    // With radius 0 there are no corner arcs, and the sides meet at the rect's corners: side 0
    // runs along the top and side 3 ends at the bottom right.
    const auto square = ui::rounded_outline_parts({0, 0, 50, 30}, 0);
    EXPECT_TRUE(square.corners.empty());
    EXPECT_FLOAT_EQ(square.sides[0].x1, 0);
    EXPECT_FLOAT_EQ(square.sides[0].x2, 50);
    EXPECT_FLOAT_EQ(square.sides[3].x1, 50);
    EXPECT_FLOAT_EQ(square.sides[3].y2, 30);

    const auto round = ui::rounded_outline_parts({0, 0, 50, 30}, 40);  // capped at 15
    ASSERT_EQ(round.corners.size(), 4u);
    // The top side runs between the two top arcs, from 15 to 50 − 15 = 35.
    EXPECT_FLOAT_EQ(round.sides[0].x1, 15);
    EXPECT_FLOAT_EQ(round.sides[0].x2, 35);
    // Side 2 is vertical and shrinks to zero length, from y 15 to 15, because the capped radius is
    // half the height of 30.
    EXPECT_FLOAT_EQ(round.sides[2].y1, 15);
    EXPECT_FLOAT_EQ(round.sides[2].y2, 15);
    // Every corner keeps the capped radius, and each records its own centre and start angle.
    EXPECT_FLOAT_EQ(round.corners[0].radius, 15);
    EXPECT_NEAR(round.corners[0].start, M_PI, 1e-6);  // top left
    EXPECT_FLOAT_EQ(round.corners[2].cx, 35);           // bottom right from 0°
    EXPECT_FLOAT_EQ(round.corners[2].start, 0);
}

// ---- Word wrap --------------------------------------------------------------------------------

TEST(UiWrap, GreedyLines) {
    // Ten pixels per byte.
    const auto width = [](std::string_view s) { return 10.0f * float(s.size()); };
    struct Case {
        std::string text;
        float max;
        std::vector<std::string> lines;
    };
    // Text of only whitespace yields no lines. Runs of spaces collapse to one, and leading and
    // trailing spaces are dropped. "ab cd" at 50 px fits exactly, so a line may reach max. A word
    // wider than max gets a line of its own and is not broken.
    const std::vector<Case> cases{
        {"", 100, {}},
        {" \t\n  ", 100, {}},
        {"ab   cd", 100, {"ab cd"}},
        {"  ab cd ef  ", 50, {"ab cd", "ef"}},
        {"ab cd", 40, {"ab", "cd"}},
        {"averyveryverylongword", 50, {"averyveryverylongword"}},
        {"ab averyveryverylongword cd", 50, {"ab", "averyveryverylongword", "cd"}},
        {"ab\xC2\xA0" "cd\xE3\x80\x80" "ef", 200, {"ab cd ef"}},  // no-break and ideographic spaces split too
    };
    // Each line holds its words joined by single plain spaces, whatever whitespace split them.
    for (const Case& c : cases) EXPECT_EQ(ui::wrap(width, c.text, c.max), c.lines) << c.text;
}

TEST(UiWrap, ElidingKeepsWholeCharactersWithinTheWidth) {
    // Ten pixels per character.
    const auto width = [](std::string_view s) { return 10.0f * float(ui::char_count(s)); };
    struct Case {
        std::string text;
        float max;
        std::string end_kept, start_kept;  // elide the end / the start
    };
    // Text within max, even at exactly 100 px, is left whole. "…d Outpost" is 10 characters, 100
    // px, so it just fits. Five é at 30 px keep two plus the ellipsis, 30 px. When even the 10 px
    // ellipsis is wider than max, both functions return an empty string.
    const std::vector<Case> cases{
        {"Highland", 100, "Highland", "Highland"},
        {"abcdefghij", 100, "abcdefghij", "abcdefghij"},
        {"Highland Outpost", 100, "Highland\u2026", "\u2026d Outpost"},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9", 30, "\u00e9\u00e9\u2026", "\u2026\u00e9\u00e9"},
        {"ab", 5, "", ""},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::elide(width, c.text, c.max), c.end_kept) << c.text;
        EXPECT_EQ(ui::elide_start(width, c.text, c.max), c.start_kept) << c.text;
    }
}

// ---- Item icons -------------------------------------------------------------------------------

TEST(UiIcons, TileCoordinatesAreInset) {
    // Tile 17 lands one tile in on each axis, so it spans 1/16 to 2/16 on both axes, shrunk by
    // 0.0004 on each side.
    const ui::TileUv t = ui::tile_uv(17);
    EXPECT_FLOAT_EQ(t.u0, 1.0f / 16 + 0.0004f);
    EXPECT_FLOAT_EQ(t.v0, 1.0f / 16 + 0.0004f);
    EXPECT_FLOAT_EQ(t.u1, 2.0f / 16 - 0.0004f);
    EXPECT_FLOAT_EQ(t.v1, 2.0f / 16 - 0.0004f);
}

TEST(UiIcons, SpritesAreFlat) {
    for (Block b : {Block::Water, Block::Torch, Block::TallGrass, Block::RedTulip, Block::Buttercup, Block::Lava,
                    Block::DeadBush, Block::Bluebell, Block::Fern}) {
        // These blocks draw as flat icons, and cube_icon_mesh gives them an empty mesh.
        EXPECT_FALSE(ui::is_cube_icon(items::of_block(b))) << int(b);
        EXPECT_TRUE(ui::cube_icon_mesh(items::of_block(b), {0, 0, 40, 40}, 1).vertices.empty());
    }
    EXPECT_FALSE(ui::is_cube_icon(items::STICK));
    // Item 0 is not a cube icon either.
    EXPECT_FALSE(ui::is_cube_icon(0));
    EXPECT_TRUE(ui::is_cube_icon(items::of_block(Block::Stone)));
    EXPECT_TRUE(ui::is_cube_icon(items::of_block(Block::SkyGate)));
}

TEST(UiIcons, CubeFacesGeometryAndTiles) {
    const ui::Mesh m = ui::cube_icon_mesh(items::of_block(Block::Furnace), {100, 200, 50, 50}, 0.5f);
    // Three faces (top, left and right), each of four vertices and two triangles.
    ASSERT_EQ(m.vertices.size(), 12u);
    EXPECT_EQ(m.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
    // m = 4: L 104, R 146, C 125, T 202.4, B 247.6, q 11.3.
    const float T = 202.4f, B = 247.6f, q = (B - T) / 4;
    // The top face is a rhombus whose corners run top, right, bottom, left. The left and right
    // faces share the edge from (125, T + 2q) down to (125, B), which is the cube's front corner.
    const std::vector<std::pair<float, float>> corners{
        {125, T}, {146, T + q}, {125, T + 2 * q}, {104, T + q},      // top
        {104, T + q}, {125, T + 2 * q}, {125, B}, {104, B - q},      // left
        {125, T + 2 * q}, {146, T + q}, {146, B - q}, {125, B}};     // right
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_NEAR(m.vertices[i].x, corners[i].first, 1e-3) << i;
        EXPECT_NEAR(m.vertices[i].y, corners[i].second, 1e-3) << i;
        // The 0.5 alpha passed in becomes 127 on every vertex.
        EXPECT_EQ(m.vertices[i].rgba[3], 127) << i;
    }
    // The furnace front (tile 38) is on the left face, its side tile on the right.
    const auto uv_of = [&](std::size_t i) { return std::pair{m.vertices[i].u, m.vertices[i].v}; };
    const ui::TileUv front = ui::tile_uv(38), side = ui::tile_uv(blocks::tiles(Block::Furnace).side),
                     top = ui::tile_uv(blocks::tiles(Block::Furnace).top);
    // The top face maps vertex 0 to the tile's (u0, v0) and vertex 2, its opposite corner, to (u1,
    // v1).
    EXPECT_EQ(uv_of(0), (std::pair{top.u0, top.v0}));
    EXPECT_EQ(uv_of(2), (std::pair{top.u1, top.v1}));
    // The left face's first, second and fourth vertices take the tile's top left, top right and
    // bottom left, so the tile stands upright.
    EXPECT_EQ(uv_of(4), (std::pair{front.u0, front.v0}));
    EXPECT_EQ(uv_of(5), (std::pair{front.u1, front.v0}));
    EXPECT_EQ(uv_of(7), (std::pair{front.u0, front.v1}));
    EXPECT_EQ(uv_of(8), (std::pair{side.u0, side.v0}));
    EXPECT_EQ(uv_of(10), (std::pair{side.u1, side.v1}));
}

TEST(UiIcons, CubeShadesAndFoliageTint) {
    using Bytes = std::array<std::uint8_t, 4>;
    struct Case {
        Block block;
        Bytes top, left, right;
    };
    const Bytes tint_top{209, 255, 183, 255}, grey_left{198, 198, 198, 255}, grey_right{153, 153, 153, 255};
    // Stone shows its top at full brightness and its sides darker, with the left lighter than the
    // right. Grass tints only its top, while both kinds of leaves tint all three faces.
    const std::vector<Case> cases{
        {Block::Stone, {255, 255, 255, 255}, grey_left, grey_right},
        {Block::GrassBlock, tint_top, grey_left, grey_right},
        {Block::OakLeaves, tint_top, {163, 198, 143, 255}, {125, 153, 110, 255}},
        {Block::BirchLeaves, tint_top, {163, 198, 143, 255}, {125, 153, 110, 255}},
    };
    for (const Case& c : cases) {
        const ui::Mesh m = ui::cube_icon_mesh(items::of_block(c.block), {0, 0, 32, 32}, 1.0f);
        ASSERT_EQ(m.vertices.size(), 12u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(rgba(m.vertices[i]), c.top) << int(c.block);
            EXPECT_EQ(rgba(m.vertices[4 + i]), c.left) << int(c.block);
            EXPECT_EQ(rgba(m.vertices[8 + i]), c.right) << int(c.block);
        }
    }
}

TEST(UiIcons, WearBarAndCount) {
    const Rect slot{0, 0, 50, 50};
    // The optional is dereferenced, so the wooden pickaxe must have a durability.
    const auto max = *items::max_durability(items::WOODEN_PICKAXE);
    Item tool{items::WOODEN_PICKAXE, 1, 0, 0, 0, 0};
    // An undamaged tool gets no bar.
    EXPECT_FALSE(ui::wear_bar(tool, slot));
    tool.damage = std::uint16_t(max / 2);
    const auto bar = ui::wear_bar(tool, slot);
    ASSERT_TRUE(bar);
    // The width is 0.4 × 50 × 2 × remaining / max, that is 80% of the slot times the share of
    // durability left; max − max / 2 is what remains after integer halving.
    EXPECT_NEAR(bar->w, 0.4f * 50 * (2.0f * float(max - max / 2) / float(max)), 1e-3);
    // The bar starts 5 px in from the left, its top 47 px down the 50 px slot, and it is 2 px
    // high.
    EXPECT_FLOAT_EQ(bar->x, 5);
    EXPECT_FLOAT_EQ(bar->y, 47);
    EXPECT_FLOAT_EQ(bar->h, 2);
    // An item without durability gets no bar.
    EXPECT_FALSE(ui::wear_bar(Item{items::STICK, 5, 0, 0, 0, 0}, slot));

    const ui::Color red = ui::wear_colour(0), towards = ui::wear_colour(1);
    EXPECT_FLOAT_EQ(red.r, 0.898f);
    EXPECT_FLOAT_EQ(red.g, 0.345f);
    // The colour for full durability is ACCENT.
    EXPECT_NEAR(towards.r, ui::ACCENT.r, 1e-6);
    EXPECT_NEAR(towards.g, ui::ACCENT.g, 1e-6);
    EXPECT_NEAR(towards.b, ui::ACCENT.b, 1e-6);

    EXPECT_FLOAT_EQ(ui::count_size(20), 13);
    EXPECT_FLOAT_EQ(ui::count_size(40), 14.4f);
    EXPECT_FLOAT_EQ(ui::count_size(80), 18);
}

TEST(UiIcons, GlintPulsesAndSweeps) {
    for (double t = 0; t < 3; t += 0.05) {
        // Sampled every 0.05 s over three seconds, the pulse stays within 0.1 to 0.2.
        EXPECT_GE(ui::glint_alpha(t), 0.1f - 1e-6f);
        EXPECT_LE(ui::glint_alpha(t), 0.2f + 1e-6f);
    }
    const Rect slot{10, 10, 40, 40};
    // Phase 0: the diagonal starts at the left edge, all six sparkles inside, rising to the right.
    const auto at_start = ui::glint_sparkles(slot, 0.25 / 0.7);
    ASSERT_EQ(at_start.size(), 6u);
    EXPECT_NEAR(at_start[0].x, 10, 1e-4);
    EXPECT_NEAR(at_start[0].y, 47, 1e-4);
    EXPECT_NEAR(at_start[5].x, 24, 1e-4);
    EXPECT_NEAR(at_start[5].y, 7, 1e-4);
    // Phase −0.5: the whole diagonal is still left of the slot.
    EXPECT_TRUE(ui::glint_sparkles(slot, 0).empty());
}

// ---- Text input -------------------------------------------------------------------------------

using UiTextInput = InputCells;

TEST_F(UiTextInput, BackspaceRepeatsAfterDelayThenQuickly) {
    // Held from t = 1.0, frames every 1/64 s: fires at once, at the first frame ≥ 1.45, then
    // at each first frame ≥ 0.035 s after the previous firing.
    std::vector<double> fired;
    // Frames land every 1/64 s, which is 0.015625 s.
    const double dt = 1.0 / 64.0;
    for (int f = 0; f < 40; ++f) {
        const double t = 1.0 + f * dt;
        // The first argument is a press in this frame, true only in frame 0; the second says the
        // key is held.
        ui::BACKSPACE.advance(f == 0, true, t);
        if (ui::BACKSPACE.fire) fired.push_back(t);
    }
    ASSERT_GE(fired.size(), 4u);
    EXPECT_DOUBLE_EQ(fired[0], 1.0);
    // 28 frames reach 1.4375, short of 1.45; 29 frames reach 1.453125.
    EXPECT_DOUBLE_EQ(fired[1], 1.0 + 29 * dt);  // first frame ≥ 1.45
    // The repeat counts from the previous firing: 1.453125 + 0.035 = 1.488125. Frame 31 is
    // 1.484375, so frame 32, at 1.5, is the first to reach it.
    EXPECT_DOUBLE_EQ(fired[2], 1.0 + 32 * dt);  // ≥ 1.488125
    // 1.5 + 0.035 = 1.535; frame 34 is 1.53125 and frame 35 is 1.546875.
    EXPECT_DOUBLE_EQ(fired[3], 1.0 + 35 * dt);  // ≥ 1.535
    // Released: no more firing, and the next press fires at once.
    ui::BACKSPACE.advance(false, false, 5.0);
    EXPECT_FALSE(ui::BACKSPACE.fire);
    ui::BACKSPACE.advance(true, true, 5.01);
    EXPECT_TRUE(ui::BACKSPACE.fire);
    // A fresh press schedules the first repeat 0.45 s later: 5.01 + 0.45.
    EXPECT_DOUBLE_EQ(ui::BACKSPACE.next, 5.46);
}

TEST_F(UiTextInput, HardwareKeysComeBeforeTheOnScreenKeyboard) {
    ui::FrameKeys keys;
    keys.chars = {U'a', U'b'};
    phone_kb::STATE.chars = {U'x'};
    // next_char drains the hardware characters first, then the on-screen keyboard's, and gives
    // nullopt once both are empty.
    EXPECT_EQ(ui::next_char(keys), U'a');
    EXPECT_EQ(ui::next_char(keys), U'b');
    EXPECT_EQ(ui::next_char(keys), U'x');
    EXPECT_EQ(ui::next_char(keys), std::nullopt);

    EXPECT_FALSE(ui::enter_pressed(keys));
    phone_kb::STATE.submit = true;
    // Enter counts when either the on-screen submit flag or the hardware key is set.
    EXPECT_TRUE(ui::enter_pressed(keys));
    EXPECT_TRUE(ui::enter_pressed(keys));  // reading leaves the flag
    phone_kb::STATE.submit = false;
    keys.enter = true;
    EXPECT_TRUE(ui::enter_pressed(keys));

    // Backspace: the key's repeat answers every caller alike; on-screen presses are taken one by one.
    phone_kb::STATE.backspaces = 2;
    ui::BACKSPACE.fire = true;
    // While the key repeat fires, the on-screen count is left untouched.
    EXPECT_TRUE(ui::backspace_repeat());
    EXPECT_TRUE(ui::backspace_repeat());
    EXPECT_EQ(phone_kb::STATE.backspaces, 2u);
    ui::BACKSPACE.fire = false;
    EXPECT_TRUE(ui::backspace_repeat());
    EXPECT_TRUE(ui::backspace_repeat());
    // With the repeat idle, each call takes one on-screen backspace until none are left.
    EXPECT_FALSE(ui::backspace_repeat());
    EXPECT_EQ(phone_kb::STATE.backspaces, 0u);
}

// ---- Widgets ----------------------------------------------------------------------------------

TEST(UiWidgets, EdgesAreInsideAndBlockedWidgetsIgnoreThePointer) {
    const Rect r{10, 10, 100, 40};
    struct Case {
        float x, y;
        bool inside;
    };
    // The rect spans 10 to 110 across and 10 to 50 down, and every edge counts as inside.
    for (const Case& c : std::vector<Case>{{10, 10, true}, {110, 50, true}, {60, 30, true}, {110.01f, 30, false},
                                           {9.99f, 30, false}, {60, 50.01f, false}, {60, 9.99f, false}}) {
        Ui u;
        u.pos = {c.x, c.y};
        u.pressed = true;
        EXPECT_EQ(u.hovered(r), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(u.clicked(r), c.inside) << c.x << "," << c.y;
        // blocked makes both hovered and clicked false, even over the rect.
        u.blocked = true;
        EXPECT_FALSE(u.hovered(r));
        EXPECT_FALSE(u.clicked(r));
    }
    Ui held;
    held.pos = {60, 30};
    held.down = true;  // held but not pressed this frame
    EXPECT_FALSE(held.clicked(r));
}

TEST(UiWidgets, ButtonAndTabColours) {
    auto same = [](ui::Color a, ui::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
    for (bool hovered : {false, true}) {
        // A disabled button looks the same whether hovered or not.
        const ui::Look off = ui::button_look(false, hovered);
        EXPECT_TRUE(same(off.fill, ui::BUTTON_DISABLED_FILL));
        EXPECT_TRUE(same(off.label, ui::TEXT_MUTED));
        EXPECT_TRUE(same(off.outline, ui::OUTLINE));
        // A selected tab is outlined in ACCENT whatever the hover.
        const ui::Look selected = ui::tab_look(true, hovered);
        EXPECT_TRUE(same(selected.fill, ui::ACCENT_DARK));
        EXPECT_TRUE(same(selected.outline, ui::ACCENT));
        EXPECT_TRUE(selected.outlined);
    }
    const ui::Look hover = ui::button_look(true, true), rest = ui::button_look(true, false);
    EXPECT_TRUE(same(hover.fill, ui::BUTTON_HOVER_FILL));
    EXPECT_TRUE(same(hover.outline, ui::OUTLINE_HOVER));
    EXPECT_TRUE(same(hover.label, ui::TEXT));
    EXPECT_TRUE(same(rest.fill, ui::BUTTON_FILL));
    EXPECT_TRUE(same(rest.label, ui::TEXT_DIM));
    // An unselected tab gets no outline, even when hovered.
    EXPECT_FALSE(ui::tab_look(false, true).outlined);
    EXPECT_TRUE(same(ui::tab_look(false, false).label, ui::TEXT_DIM));
}

TEST(UiWidgets, CentredLabelSizeAndPlace) {
    // The three cases show the product of the first two arguments clamped to the range given by
    // the last two: 50 × 0.4 = 20 stays, 20 × 0.4 = 8 rises to 14, and 100 × 0.4 = 40 falls to 24.
    EXPECT_FLOAT_EQ(ui::label_size(50, 0.4f, 14, 24), 20);
    EXPECT_FLOAT_EQ(ui::label_size(20, 0.4f, 14, 24), 14);
    EXPECT_FLOAT_EQ(ui::label_size(100, 0.4f, 14, 24), 24);
    const ui::LabelPlace p = ui::centred_label({100, 200, 240, 50}, 60, 20);
    // x centres the 60 px text: 100 + (240 − 60) / 2 = 190. The baseline 231.8 lies 6.8 below the
    // rect's middle, 225, at size 20.
    EXPECT_FLOAT_EQ(p.x, 190);
    EXPECT_FLOAT_EQ(p.baseline, 231.8f);
}

TEST(UiWidgets, SliderGrabDragAndRelease) {
    const Rect r{100, 50, 200, 0};  // hit area (94, 70, 212, 28)
    static constexpr char ID[] = "volume";
    Ui u;
    float value = 0.0f;

    u.pos = {150, 75};
    u.pressed = u.down = true;
    // Only x sets the value: (150 − 100) / 200 = 0.25 of the range 0 to 100 gives 25, and the grab
    // stores the slider's id.
    EXPECT_TRUE(u.slider_input(ID, r, value, 0, 100));
    EXPECT_FLOAT_EQ(value, 25);
    ASSERT_TRUE(u.active_slider);
    EXPECT_EQ(*u.active_slider, "volume");

    u.pressed = false;  // held still: same value, no change reported
    // The result reports a change of value, not that the slider is held.
    EXPECT_FALSE(u.slider_input(ID, r, value, 0, 100));

    // A modal opened mid-drag: the drag still follows, beyond the end it clamps.
    u.blocked = true;
    u.pos = {400, 10};
    // The active drag ignores blocked and the hit area, and x 400, past the track end at 300,
    // clamps to the maximum.
    EXPECT_TRUE(u.slider_input(ID, r, value, 0, 100));
    EXPECT_FLOAT_EQ(value, 100);

    // Ids are compared as text, and another slider does not move with this drag.
    const std::string same_id = "volume";
    float other = 5.0f;
    // Only the slider whose id matches active_slider follows the pointer.
    EXPECT_FALSE(u.slider_input("music", r, other, 0, 10));
    EXPECT_FLOAT_EQ(other, 5);
    u.pos = {200, 10};
    EXPECT_TRUE(u.slider_input(same_id, r, value, 0, 100));
    // x 200 is the middle of the track, which gives 50.
    EXPECT_FLOAT_EQ(value, 50);

    u.down = false;  // released
    u.pos = {100, 75};
    // With down false the drag ends and the value stays, although x 100 would have meant 0.
    EXPECT_FALSE(u.slider_input(ID, r, value, 0, 100));
    EXPECT_FLOAT_EQ(value, 50);
}

TEST(UiWidgets, SliderHitArea) {
    const Rect r{100, 50, 200, 0};
    struct Case {
        float x, y;
        bool blocked;
        bool grabs;
    };
    // The hit area's corners (94, 70) and (306, 98) count as inside; a tenth of a pixel outside,
    // or a press under blocked, grabs nothing.
    for (const Case& c : std::vector<Case>{{94, 70, false, true},
                                           {306, 98, false, true},
                                           {93.9f, 80, false, false},
                                           {150, 69.9f, false, false},
                                           {150, 98.1f, false, false},
                                           {150, 80, true, false}}) {
        Ui u;
        u.pos = {c.x, c.y};
        u.pressed = u.down = true;
        u.blocked = c.blocked;
        float value = 0.5f;
        const bool changed = u.slider_input("s", r, value, 0, 1);
        EXPECT_EQ(u.active_slider.has_value(), c.grabs) << c.x << "," << c.y;
        // Presses at x 94 and 306 clamp to 0 and 1, both different from 0.5, so only the grabbing
        // cases report a change.
        EXPECT_EQ(changed, c.grabs && c.x != 150) << c.x << "," << c.y;
    }
    // Grabbing at the value it already has changes nothing.
    Ui u;
    u.pos = {200, 80};
    u.pressed = u.down = true;
    float half = 0.5f;
    // x 200 maps to 0.5, which value already holds, so the slider is grabbed but the value is
    // unchanged.
    EXPECT_FALSE(u.slider_input("s", r, half, 0, 1));
    EXPECT_TRUE(u.active_slider);
}

TEST(UiWidgets, SliderFraction) {
    // (75 − 50) / (150 − 50) = 0.25; values outside the range clamp to 0 or 1.
    EXPECT_FLOAT_EQ(ui::slider_fraction(75, 50, 150), 0.25f);
    EXPECT_FLOAT_EQ(ui::slider_fraction(-5, 0, 10), 0);
    EXPECT_FLOAT_EQ(ui::slider_fraction(12, 0, 10), 1);
    EXPECT_FLOAT_EQ(ui::slider_fraction(3, 3, 3), 0);  // empty range
}

using UiTextField = InputCells;

TEST_F(UiTextField, FocusFollowsPresses) {
    const Rect field{0, 0, 200, 40}, other{0, 60, 200, 40};
    Ui u;
    ui::FrameKeys keys;
    std::string a, b;
    bool fa = false, fb = true;
    u.pos = {50, 20};
    u.pressed = true;
    // A press inside the field focuses it, and in the same frame the other field, pressed outside,
    // loses its focus.
    u.text_field_input(keys, field, a, fa, 32);
    u.text_field_input(keys, other, b, fb, 32);
    EXPECT_TRUE(fa);
    EXPECT_FALSE(fb);  // a press anywhere else takes the focus away in the same frame

    u.pos = {50, 80};
    u.blocked = true;  // presses under a modal change nothing
    u.text_field_input(keys, field, a, fa, 32);
    EXPECT_TRUE(fa);
    u.blocked = false;
    u.pressed = false;  // no press, no change
    u.text_field_input(keys, field, a, fa, 32);
    EXPECT_TRUE(fa);
}

TEST_F(UiTextField, TypingLimitsControlsAndBackspace) {
    const Rect field{0, 0, 200, 40};
    Ui u;
    std::string text;
    bool focused = true;
    ui::FrameKeys keys;
    for (int i = 0; i < 20; ++i) keys.chars.push_back(U'é');
    // The limit counts characters: 16 é fill it as 32 bytes. The call returns false with no Enter,
    // even though the text changed.
    EXPECT_FALSE(u.text_field_input(keys, field, text, focused, 16));
    EXPECT_EQ(ui::char_count(text), 16u);  // characters, not bytes
    EXPECT_EQ(text.size(), 32u);
    EXPECT_TRUE(keys.chars.empty());  // the surplus is taken and dropped

    text = "ab";
    // Control characters (here tab, escape, 0x7F, 0x85 and 0x9F) and the lone surrogate 0xD800 are
    // dropped; c, € and the four-byte 𝄞 are kept.
    keys.chars = {U'\t', 0x1B, 0x85, 0x7F, 0x9F, 0xD800, U'c', U'€', U'𝄞'};
    u.text_field_input(keys, field, text, focused, 16);
    EXPECT_EQ(text, "abc€𝄞");

    ui::BACKSPACE.fire = true;
    // Each firing backspace removes one whole code point: 𝄞 takes four bytes and € three.
    u.text_field_input(keys, field, text, focused, 16);
    EXPECT_EQ(text, "abc€");
    u.text_field_input(keys, field, text, focused, 16);
    EXPECT_EQ(text, "abc");
    text.clear();
    u.text_field_input(keys, field, text, focused, 16);  // nothing to remove
    EXPECT_EQ(text, "");
}

TEST_F(UiTextField, EnterAndBlockedAndUnfocusedFields) {
    const Rect field{0, 0, 200, 40};
    Ui u;
    u.blocked = true;
    std::string text;
    bool focused = true;
    ui::FrameKeys keys;
    keys.chars = {U'h', U'i'};
    keys.enter = true;
    // A focused field goes on taking keys under a modal, and Enter does not remove the focus.
    EXPECT_TRUE(u.text_field_input(keys, field, text, focused, 16));
    EXPECT_EQ(text, "hi");
    EXPECT_TRUE(focused);

    bool unfocused = false;
    std::string other;
    keys.chars = {U'x'};
    // An unfocused field takes no characters and returns false, even with Enter set.
    EXPECT_FALSE(u.text_field_input(keys, field, other, unfocused, 16));
    EXPECT_EQ(other, "");
    EXPECT_EQ(keys.chars.size(), 1u);  // left for the field that has the focus
}

TEST_F(UiTextField, FocusedFieldAsksForTheOnScreenKeyboardOnlyWithTouchControls) {
    const Rect field{0, 0, 200, 40};
    Ui u;
    ui::FrameKeys keys;
    std::string text;
    bool focused = true;
    touch::MODE = 2;
    // MODE 2 keeps touch off, so the focused field makes no request.
    u.text_field_input(keys, field, text, focused, 16);
    EXPECT_FALSE(phone_kb::STATE.want_open);
    touch::MODE = 1;
    u.text_field_input(keys, field, text, focused, 16);
    // With MODE 1 the focused field sets want_open.
    EXPECT_TRUE(phone_kb::STATE.want_open);
    phone_kb::STATE.want_open = false;
    focused = false;
    u.text_field_input(keys, field, text, focused, 16);
    // An unfocused field makes no request.
    EXPECT_FALSE(phone_kb::STATE.want_open);
}

TEST(UiWidgets, PasswordDisplayAndCaret) {
    // The mask uses one * per character, not per byte: "aé€" is six bytes but three characters.
    EXPECT_EQ(ui::display_text("aé€", true), "***");
    EXPECT_EQ(ui::display_text("aé€", false), "aé€");
    EXPECT_EQ(ui::display_text("", true), "");
    EXPECT_TRUE(ui::caret_visible(0.0));
    EXPECT_TRUE(ui::caret_visible(0.49));
    // The caret shows in the first half of each second: 0.49 and 1.2 show it, while 0.5 and 0.99
    // do not.
    EXPECT_FALSE(ui::caret_visible(0.5));
    EXPECT_FALSE(ui::caret_visible(0.99));
    EXPECT_TRUE(ui::caret_visible(1.2));
}
