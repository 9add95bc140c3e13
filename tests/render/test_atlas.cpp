/*
 * Checks the painted texture atlas, a 256 × 256 RGBA image cut into a 16 × 16 grid of 16-pixel
 * tiles. Atlas::make builds it once and painted() shares it. pixel_at and tile_of read tile pixels
 * back as packed Pixel values in the byte order that colour() builds, so expected colours compare
 * directly. Block tiles, item icons, creature and overlay tiles are checked for exact colours,
 * shared patterns, transparency and outlines. The painter helpers in the atlas namespace are also
 * called directly with hand-picked inputs. An optional case writes the whole atlas out as a PNG.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "atlas.hpp"
#include "png_bytes.hpp"

namespace qm {
namespace {

using atlas::Pixel;

// Builds the atlas on the first call only; the function-local static is then shared read-only by
// every case, so painting runs once per run of the suite.
const Atlas& painted() {
    static const Atlas a = Atlas::make();
    return a;
}

Pixel pixel_at(const Atlas& a, int tile, int x, int y) {
    // Tile t sits at grid row t / 16 and column t % 16, each cell 16 pixels wide in a
    // 256-pixel-wide image with 4 bytes per pixel. For tile 37 at (2, 3): row 2, column 5, so
    // image pixel (82, 35) and byte offset (35 × 256 + 82) × 4 = 36168.
    const std::size_t i = (static_cast<std::size_t>(16 * (tile / 16) + y) * 256 + 16 * (tile % 16) + x) * 4;
    const auto& p = a.image.pixels;
    // Packs R into the low byte up to A in the high byte. The alpha byte is widened to Pixel
    // before the shift because a byte promoted to int and shifted left by 24 overflows for alpha
    // 128 and above.
    return p[i] | p[i + 1] << 8 | p[i + 2] << 16 | static_cast<Pixel>(p[i + 3]) << 24;
}

std::uint8_t alpha(Pixel p) { return static_cast<std::uint8_t>(p >> 24); }

// Uses the same byte layout as pixel_at, so values built here compare equal to read-back pixels;
// alpha defaults to fully opaque.
Pixel colour(int r, int g, int b, int a = 255) {
    return static_cast<Pixel>(r) | static_cast<Pixel>(g) << 8 | static_cast<Pixel>(b) << 16 |
           static_cast<Pixel>(a) << 24;
}

// Set QM_WRITE_ATLAS to a file name (or 1 for "atlas.png") to look at the painted atlas.
TEST(Atlas, WritesPngWhenAsked) {
    const char* target = std::getenv("QM_WRITE_ATLAS");
    // An unset or empty variable skips the case instead of writing anything.
    if (target == nullptr || *target == 0) GTEST_SKIP() << "QM_WRITE_ATLAS not set";
    const std::string name = std::string(target) == "1" ? "atlas.png" : target;
    std::ofstream f(name, std::ios::binary);
    // The file is opened in binary mode; the EXPECT_TRUE below reports a failed open or write.
    f << test_png::rgba(painted().image.pixels, 256, 256);
    EXPECT_TRUE(f.good());
}

TEST(Atlas, PaintingIsDeterministicAndFillsOnlyTheTiles) {
    const Atlas again = Atlas::make();
    EXPECT_EQ(painted().image.width, 256);
    EXPECT_EQ(painted().image.height, 256);
    // 256 × 256 pixels × 4 bytes = 262144.
    ASSERT_EQ(painted().image.pixels.size(), 262144u);
    // A second, independent make() must give byte-identical output, so painting may not depend on
    // the clock or on state left by an earlier call.
    EXPECT_EQ(painted().image.pixels, again.image.pixels);
    // Grid cells from TILE_COUNT up to 255 must stay all-zero, that is, transparent black.
    for (int t = atlas::TILE_COUNT; t < 256; ++t)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(pixel_at(painted(), t, x, y), 0u) << t;
}

TEST(Atlas, EveryBlockTileIsPaintedAndDiffersFromItsNeighbours) {
    auto tile_pixels = [](int t) {
        std::vector<Pixel> v;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) v.push_back(pixel_at(painted(), t, x, y));
        return v;
    };
    for (int t = 0; t < atlas::FIRST_ITEM_TILE; ++t) {
        const auto px = tile_pixels(t);
        int visible = 0;
        std::set<Pixel> distinct(px.begin(), px.end());
        // Counts pixels with any alpha; 20 of 256 is the floor for a tile to count as painted.
        for (Pixel p : px) visible += alpha(p) != 0;
        EXPECT_GE(visible, 20) << "tile " << t;
        EXPECT_GE(distinct.size(), 2u) << "tile " << t;
        if (t > 0) {
            // Each tile is compared only with the tile just before it.
            EXPECT_NE(px, tile_pixels(t - 1)) << "tiles " << t - 1 << " and " << t;
        }
    }
}

TEST(Atlas, SharedGrainsAndFixedPatterns) {
    const Atlas& a = painted();
    // In tile 0, (0, 0), (3, 3) and (4, 4) share one colour and (4, 0) takes the other, as
    // alternating 4-pixel squares would.
    EXPECT_EQ(pixel_at(a, 0, 0, 0), colour(200, 0, 200));
    EXPECT_EQ(pixel_at(a, 0, 3, 3), colour(200, 0, 200));
    EXPECT_EQ(pixel_at(a, 0, 4, 0), colour(20, 20, 20));
    EXPECT_EQ(pixel_at(a, 0, 4, 4), colour(200, 0, 200));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Tile 37 must be a pixel-for-pixel copy of tile 24.
            EXPECT_EQ(pixel_at(a, 37, x, y), pixel_at(a, 24, x, y));
            if (y >= 5) {  // below the tallest fringe of grass and snow
                EXPECT_EQ(pixel_at(a, 2, x, y), pixel_at(a, 3, x, y));
                // Tile 32 shares tile 3's body below the fringe, just as tile 2 does.
                EXPECT_EQ(pixel_at(a, 32, x, y), pixel_at(a, 3, x, y));
            }
            if (y <= 2) {
                // Tiles 21 and 17 share their top three rows.
                EXPECT_EQ(pixel_at(a, 21, x, y), pixel_at(a, 17, x, y));
            }
            if (x >= 1 && x <= 14 && y >= 2 && y <= 6) {  // stone above the furnace mouth
                EXPECT_EQ(pixel_at(a, 38, x, y), pixel_at(a, 4, x, y));
                EXPECT_EQ(pixel_at(a, 39, x, y), pixel_at(a, 4, x, y));
            }
        }
    }
    // The grass fringe is 3 to 5 rows deep, its last row darker than the row above.
    for (int x = 0; x < 16; ++x) {
        int depth = 0;
        while (depth < 16 && pixel_at(a, 2, x, depth) != pixel_at(a, 3, x, depth)) ++depth;
        EXPECT_GE(depth, 3) << x;
        EXPECT_LE(depth, 5) << x;
    }
    // Ore backgrounds carry their own grain, not stone's.
    int same = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) same += pixel_at(a, 26, x, y) == pixel_at(a, 4, x, y);
    // Fewer than 64 of the 256 pixels, a quarter, may coincide with tile 4.
    EXPECT_LT(same, 64);
}

TEST(Atlas, TransparencyOnlyWhereTheTilesCutOut) {
    // Only these block tiles may hold fully transparent pixels.
    const std::set<int> with_clear{13, 14, 15, 34, 35, 43, 44, 45, 46, 47, 48, 49, 63, 65, 70};
    for (int t = 0; t < atlas::FIRST_ITEM_TILE; ++t) {
        std::set<int> alphas;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const Pixel p = pixel_at(painted(), t, x, y);
                alphas.insert(alpha(p));
                if (alpha(p) == 0) {
                    // A clear pixel must be all-zero, not a colour left behind at alpha 0.
                    EXPECT_EQ(p, 0u) << "tile " << t;
                }
            }
        // Holds in both directions: a listed tile must contain alpha 0, and an unlisted one must
        // not.
        EXPECT_EQ(alphas.count(0) == 1, with_clear.count(t) == 1) << "tile " << t;
        // Tiles 30, 35 and 43 must use exactly these alpha levels; tile 30 is translucent
        // everywhere and has no opaque pixel. For every other tile the expected set is its own, so
        // only these three have their levels pinned.
        const std::set<int> expected = t == 30   ? std::set<int>{190, 220}
                                       : t == 35 ? std::set<int>{0, 200, 255}
                                       : t == 43 ? std::set<int>{0, 230, 255}
                                                 : alphas;
        EXPECT_EQ(alphas, expected) << "tile " << t;
    }
}

TEST(Atlas, OutlineIsOnePixelWideAndSkipsCorners) {
    std::array<Pixel, 256> tile{};
    // outline works on one 16 × 16 tile stored row-major, at index y × 16 + x.
    tile[5 * 16 + 5] = colour(10, 10, 10, 255);
    tile[10 * 16 + 10] = colour(10, 10, 10, 200);  // not opaque enough to outline
    atlas::outline(tile);
    const Pixel line = colour(24, 20, 18, 170);
    // The four edge neighbours of the opaque pixel at (5, 5) take the outline colour at alpha 170.
    EXPECT_EQ(tile[5 * 16 + 4], line);
    EXPECT_EQ(tile[5 * 16 + 6], line);
    EXPECT_EQ(tile[4 * 16 + 5], line);
    EXPECT_EQ(tile[6 * 16 + 5], line);
    EXPECT_EQ(tile[4 * 16 + 4], 0u);  // touches only at a corner
    // (3, 5) lies next to the new outline pixel at (4, 5) yet stays clear, so outline pixels do
    // not seed more outline.
    EXPECT_EQ(tile[5 * 16 + 3], 0u);  // the outline does not grow
    // The alpha-200 pixel at (10, 10) gets no outline, so an alpha of exactly 200 is below the
    // threshold.
    EXPECT_EQ(tile[10 * 16 + 9], 0u);
    // Edge pixels look only inside the tile.
    std::array<Pixel, 256> edge{};
    edge[0] = colour(1, 1, 1);
    atlas::outline(edge);
    // From the corner (0, 0) only the neighbour inside the tile is drawn; index 255, the position
    // just before 0, stays clear, so nothing wraps around.
    EXPECT_EQ(edge[1], line);
    EXPECT_EQ(edge[255], 0u);
}

TEST(Atlas, SpriteMaskReadsAlphaAboveTwoHundred) {
    const Atlas& a = painted();
    const SpriteMask leaves = Atlas::sprite_mask(a.image.pixels, 13);
    // Mask cell i is true exactly when tile 13's pixel at (i % 16, i / 16) has an alpha strictly
    // above 200.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(leaves[i], alpha(pixel_at(a, 13, i % 16, i / 16)) > 200);
    const SpriteMask glass = Atlas::sprite_mask(a.image.pixels, 35);
    EXPECT_TRUE(glass[0]);
    EXPECT_FALSE(glass[5 * 16 + 5]);  // a streak at alpha 200 or clear glass
    // Tile numbers from 187 up give an all-false mask, and 256 and 9999, which lie past the 16 ×
    // 16 grid, do not read outside the image.
    for (std::uint16_t t : {187, 200, 255, 256, 9999}) {
        const SpriteMask m = Atlas::sprite_mask(a.image.pixels, t);
        EXPECT_EQ(std::count(m.begin(), m.end(), true), 0) << t;
    }
    // An empty pixel vector also gives an all-false mask, even for a tile number in range.
    const SpriteMask short_image = Atlas::sprite_mask({}, 4);
    EXPECT_EQ(std::count(short_image.begin(), short_image.end(), true), 0);
}

TEST(AtlasPainters, ColourHelpersClampAndTruncate) {
    // rgb clamps each channel to 0..255 and truncates floats: −5 → 0, 300 → 255, 12.9 → 12.
    EXPECT_EQ(atlas::rgb(-5, 300, 12.9f), colour(0, 255, 12));
    EXPECT_EQ(atlas::rgba(1, 2, 3, 400), colour(1, 2, 3, 255));
    // With amount 10, r = 0 shifts every channel by −10 (100 → 90), and r = 0.75 shifts by +5 (100
    // → 105, 250 → 255, 0 → 5).
    EXPECT_EQ(atlas::jitter({100, 100, 100}, 10, 0.0f), colour(90, 90, 90));
    EXPECT_EQ(atlas::jitter({100, 250, 0}, 10, 0.75f), colour(105, 255, 5));
    for (std::uint32_t i = 0; i < 200; ++i) {
        // hash stays within [0, 1) for these 200 inputs.
        const float h = atlas::hash(i, i * 7, static_cast<std::uint16_t>(i * 31));
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 1.0f);
    }
    // Swapping the first two arguments changes the result.
    EXPECT_NE(atlas::hash(1, 2, 3), atlas::hash(2, 1, 3));
    // on_line takes the point, the two ends of the segment and a width; (3, 0) lies on the segment
    // from (0, 0) to (10, 0), at distance 0.
    const auto hit = atlas::on_line(3, 0, 0, 0, 10, 0, 0.5f);
    EXPECT_TRUE(hit.on);
    EXPECT_FLOAT_EQ(hit.distance, 0.0f);
    const auto miss = atlas::on_line(12, 1, 0, 0, 10, 0, 2.0f);
    // (12, 1) lies past the end (10, 0), so distance is measured to that endpoint: √(2² + 1²) = √5
    // ≈ 2.24, more than 2, so the point is off the line. The infinite line would have given 1.
    EXPECT_FLOAT_EQ(miss.distance, std::sqrt(5.0f));
    EXPECT_FALSE(miss.on);
    // A zero-length segment at (1, 1) gives plain point distance from (4, 3): √(3² + 2²) = √13.
    EXPECT_FLOAT_EQ(atlas::on_line(4, 3, 1, 1, 1, 1, 1).distance, std::sqrt(13.0f));  // a point stroke
}

TEST(AtlasPainters, ToolAndArmourShapes) {
    // Sword: the pommel pixel is drawn, the far corner is empty.
    EXPECT_NE(alpha(atlas::tool_px(1, 14, 0, {200, 200, 200}, 0.5f)), 0);
    // Kind 0 draws nothing at the far corner (15, 15).
    EXPECT_EQ(atlas::tool_px(15, 15, 0, {200, 200, 200}, 0.5f), 0u);
    // Pickaxe, axe and shovel share a handle colour (128, 88, 46) at r = 0.5.
    EXPECT_EQ(atlas::tool_px(4, 12, 1, {1, 2, 3}, 0.5f), colour(128, 88, 46));
    EXPECT_EQ(atlas::tool_px(4, 12, 2, {1, 2, 3}, 0.5f), colour(128, 88, 46));
    // An axe-head pixel at r = 0.5 comes out 20 lighter than the material colour: 100 → 120.
    EXPECT_EQ(atlas::tool_px(12, 4, 2, {100, 100, 100}, 0.5f), colour(120, 120, 120));
    EXPECT_EQ(atlas::tool_px(3, 13, 3, {1, 2, 3}, 0.5f), colour(128, 88, 46));
    // An unknown kind such as 9 paints nothing.
    EXPECT_EQ(atlas::tool_px(5, 5, 9, {1, 2, 3}, 0.5f), 0u);

    // The palette order is base, dark, light, as the expected colours below show.
    const std::array<atlas::Rgb, 3> pal{atlas::Rgb{100, 100, 100}, atlas::Rgb{50, 50, 50}, atlas::Rgb{200, 200, 200}};
    for (std::uint8_t slot = 0; slot < 4; ++slot) {
        int kept = 0;
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 16; ++x) {
                const bool here = alpha(atlas::armor_icon_px(slot, pal, x, y, 0.5f)) != 0;
                // Each slot's shape is mirror-symmetric: pixels x and 15 − x are both drawn or
                // both clear. Colours are not mirrored, as (7, 3) and (8, 3) below show.
                EXPECT_EQ(here, alpha(atlas::armor_icon_px(slot, pal, 15 - x, y, 0.5f)) != 0);
                kept += here;
            }
        EXPECT_GT(kept, 20);
    }
    EXPECT_EQ(atlas::armor_icon_px(0, pal, 7, 3, 0.5f), colour(200, 200, 200));  // the helm's crest glint
    EXPECT_EQ(atlas::armor_icon_px(0, pal, 8, 3, 0.5f), colour(100, 100, 100));
    EXPECT_EQ(atlas::armor_icon_px(1, pal, 7, 2, 0.5f), 0u);                       // neck opening
    EXPECT_EQ(atlas::armor_icon_px(3, pal, 2, 12, 0.5f), colour(50, 50, 50));     // shadow below row 11
}

TEST(AtlasPainters, FaceFeaturesWinOverSkin) {
    std::array<atlas::FaceFeature, 8> f{};
    f[0] = {3, 4, colour(1, 2, 3)};
    f[1] = {3, 4, colour(9, 9, 9)};
    f[5] = {6, 6, colour(7, 7, 7)};
    // f[0] and f[1] both sit at (3, 4): the earlier entry wins, and a feature replaces the skin.
    // Where no feature applies, the pixel is jitter(skin, 10, hash(x, y, first argument × 31)).
    EXPECT_EQ(atlas::face_px(160, 3, 4, {200, 150, 120}, f, 4), colour(1, 2, 3));
    // Entries past the count are ignored.
    EXPECT_EQ(atlas::face_px(160, 6, 6, {200, 150, 120}, f, 4),
              atlas::jitter({200, 150, 120}, 10, atlas::hash(6, 6, 160 * 31)));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Reads a tile the same way as tile_pixels above: 256 pixels at index y × 16 + x.
std::vector<Pixel> tile_of(int t) {
    std::vector<Pixel> v;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) v.push_back(pixel_at(painted(), t, x, y));
    return v;
}

// The auto parameter makes this a function template, so any predicate on Pixel fits.
int count_where(const std::vector<Pixel>& px, auto pred) {
    return static_cast<int>(std::count_if(px.begin(), px.end(), pred));
}

// The colour that atlas::outline draws; its alpha of 170 falls below the mask's threshold of above
// 200.
const Pixel OUTLINE = colour(24, 20, 18, 170);

TEST(AtlasItems, EveryItemIconIsPaintedOutlinedAndMasked) {
    // The range includes LAST_ITEM_TILE.
    for (int t = atlas::FIRST_ITEM_TILE; t <= atlas::LAST_ITEM_TILE; ++t) {
        const auto px = tile_of(t);
        const int opaque = count_where(px, [](Pixel p) { return alpha(p) > 200; });
        // Each icon needs at least 10 pixels above alpha 200, some outline pixels and some fully
        // clear pixels.
        EXPECT_GE(opaque, 10) << "tile " << t;
        EXPECT_GT(count_where(px, [](Pixel p) { return p == OUTLINE; }), 0) << "tile " << t;
        EXPECT_GT(count_where(px, [](Pixel p) { return p == 0; }), 0) << "tile " << t;
        // For the first item tile, this compares against the last block tile.
        EXPECT_NE(px, tile_of(t - 1)) << "tiles " << t - 1 << " and " << t;
        // The sprite mask is exactly the opaque shape, never the outline.
        const SpriteMask m = Atlas::sprite_mask(painted().image.pixels, static_cast<std::uint16_t>(t));
        // The mask's true count must equal the count of pixels above alpha 200, so no pixel at 200
        // or below is masked, outline pixels included.
        EXPECT_EQ(std::count(m.begin(), m.end(), true), opaque) << "tile " << t;
        for (int i = 0; i < 256; ++i)
            if (px[static_cast<std::size_t>(i)] == OUTLINE) {
                EXPECT_FALSE(m[static_cast<std::size_t>(i)]) << t;
            }
    }
}

TEST(AtlasItems, CreatureAndOverlayTilesAreNotOutlined) {
    // These tiles must be fully opaque on all 256 pixels; every other tile from 158 up to
    // TILE_COUNT must have at least one clear pixel.
    const std::set<int> opaque{158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 169, 170, 171, 172, 173, 185};
    for (int t = 158; t < atlas::TILE_COUNT; ++t) {
        const auto px = tile_of(t);
        // No tile in this range may contain the outline colour.
        EXPECT_EQ(count_where(px, [](Pixel p) { return p == OUTLINE; }), 0) << "tile " << t;
        EXPECT_GT(count_where(px, [](Pixel p) { return alpha(p) != 0; }), 0) << "tile " << t;
        if (opaque.count(t)) {
            EXPECT_EQ(count_where(px, [](Pixel p) { return alpha(p) == 255; }), 256) << "tile " << t;
        } else {
            EXPECT_GT(count_where(px, [](Pixel p) { return p == 0; }), 0) << "tile " << t;
        }
    }
    EXPECT_EQ(tile_of(185), std::vector<Pixel>(256, colour(255, 255, 255)));
    // The shadow: black, 136 at the four centre pixels, nothing at distance 8 and beyond.
    for (auto [x, y] : {std::pair{7, 7}, {8, 7}, {7, 8}, {8, 8}}) EXPECT_EQ(pixel_at(painted(), 186, x, y), colour(0, 0, 0, 136));
    EXPECT_EQ(pixel_at(painted(), 186, 0, 0), 0u);
    // Distances run from pixel centres to (8, 8): (15, 7) has its centre at (15.5, 7.5), so √(7.5²
    // + 0.5²) ≈ 7.52; (15, 3) gives √(7.5² + 4.5²) ≈ 8.75.
    EXPECT_EQ(pixel_at(painted(), 186, 15, 7), colour(0, 0, 0, 9));  // distance 7.5
    EXPECT_EQ(pixel_at(painted(), 186, 15, 3), 0u);                  // distance 8.7
}

TEST(AtlasItems, ToolsShareShapesAcrossMaterials) {
    auto shape = [](int t) {
        std::vector<bool> s;
        // A shape is the set of pixels with any alpha, ignoring colour.
        for (Pixel p : tile_of(t)) s.push_back(alpha(p) != 0);
        return s;
    };
    for (int kind = 0; kind < 4; ++kind) {
        // Tiles 91 to 94 hold the four kinds; the same kind repeats at +4, +8 and +12, and at 147
        // + kind.
        const int wood = 91 + kind;
        for (int t : {95 + kind, 99 + kind, 103 + kind, 147 + kind}) {
            // Each copy has the same silhouette but different colours.
            EXPECT_EQ(shape(t), shape(wood)) << "tiles " << wood << " and " << t;
            EXPECT_NE(tile_of(t), tile_of(wood)) << t;
        }
        // A handle pixel is brown within the noise.
        const Pixel handle = pixel_at(painted(), wood, kind == 0 ? 4 : 3, kind == 0 ? 11 : 13);
        // Channels are read with R in the low byte, and each must lie within ±10 of (128, 88, 46).
        EXPECT_NEAR(static_cast<int>(handle & 0xFF), 128, 10) << kind;
        EXPECT_NEAR(static_cast<int>((handle >> 8) & 0xFF), 88, 10) << kind;
        EXPECT_NEAR(static_cast<int>((handle >> 16) & 0xFF), 46, 10) << kind;
    }
}

TEST(AtlasItems, RecipeDetails) {
    const Atlas& a = painted();
    // Meats 114 to 117 carry the same bone; rotten flesh has none.
    const Pixel bone = colour(240, 236, 220);
    // Bone appears at (14, 4) of tile 114; tiles 115 to 117 must put bone exactly where 114 does
    // in columns 12 to 15.
    EXPECT_EQ(pixel_at(a, 114, 14, 4), bone);
    for (int t = 115; t <= 117; ++t)
        for (int y = 0; y < 16; ++y)
            for (int x = 12; x < 16; ++x) EXPECT_EQ(pixel_at(a, t, x, y) == bone, pixel_at(a, 114, x, y) == bone);
    EXPECT_EQ(count_where(tile_of(118), [&](Pixel p) { return p == bone; }), 0);
    // The storm core: glowing centre, a dark ring, spokes only beyond distance 3.
    EXPECT_EQ(pixel_at(a, 143, 8, 8), colour(150, 255, 240));
    // Measured from pixel centres to (8, 8): (7, 10) lies at √(0.5² + 2.5²) ≈ 2.55, inside 3, so
    // it has no spoke colour; (7, 12) lies ≈ 4.53 away and (11, 11) ≈ 4.95, both on spokes.
    EXPECT_NE(pixel_at(a, 143, 7, 10), colour(210, 230, 240));  // distance 2.5 on the spoke column
    EXPECT_EQ(pixel_at(a, 143, 7, 12), colour(210, 230, 240));
    EXPECT_EQ(pixel_at(a, 143, 11, 11), colour(210, 230, 240));
    // Exact features: the apple's highlight, the humanoid face's pupils, the pig's nostrils.
    EXPECT_EQ(pixel_at(a, 112, 5, 7), colour(255, 255, 255));
    EXPECT_EQ(pixel_at(a, 159, 4, 7), colour(210, 60, 40));
    EXPECT_EQ(pixel_at(a, 159, 3, 6), colour(30, 34, 28));
    EXPECT_EQ(pixel_at(a, 165, 6, 11), colour(130, 70, 70));
    EXPECT_EQ(pixel_at(a, 163, 10, 6), colour(220, 40, 40));
    // Armour layers: gold's rivets in its light colour, leather's stitching on even columns.
    EXPECT_EQ(pixel_at(a, 170, 13, 2), colour(255, 236, 140));
    // Leather stitching: (4, 3) has the stitch colour and (5, 3) does not.
    EXPECT_EQ(pixel_at(a, 169, 4, 3), colour(64, 40, 22));
    EXPECT_NE(pixel_at(a, 169, 5, 3), colour(64, 40, 22));
    // The cow hide has both patches.
    const auto hide = tile_of(166);
    // The red channel must be above 200 somewhere and below 120 somewhere else.
    EXPECT_GT(count_where(hide, [](Pixel p) { return (p & 0xFF) > 200; }), 0);
    EXPECT_GT(count_where(hide, [](Pixel p) { return (p & 0xFF) < 120; }), 0);
}

TEST(AtlasItems, BreakingStagesOnlyAddCracks) {
    // Cracks are dark at alpha 200; every other pixel of a stage must be fully clear.
    const Pixel crack = colour(20, 20, 20, 200);
    int previous = 0;
    // Ten stages, tiles 175 to 184.
    for (int t = 175; t <= 184; ++t) {
        const auto px = tile_of(t);
        const int cracked = count_where(px, [&](Pixel p) { return p == crack; });
        EXPECT_EQ(count_where(px, [&](Pixel p) { return p == crack || p == 0; }), 256) << t;
        // Each stage has strictly more crack pixels than the stage before, so the first needs at
        // least one.
        EXPECT_GT(cracked, previous) << t;
        previous = cracked;
        if (t > 175) {
            const auto before = tile_of(t - 1);
            // No crack pixel of the previous stage may disappear.
            for (std::size_t i = 0; i < 256; ++i)
                if (before[i] == crack) {
                    EXPECT_EQ(px[i], crack) << "tile " << t << " pixel " << i;
                }
        }
    }
    // Every crack starts at the centre.
    const auto last = tile_of(184);
    // At least one of the four centre pixels, x and y in 7..8, is cracked in the last stage.
    EXPECT_GT(count_where(std::vector<Pixel>{last[7 * 16 + 7], last[7 * 16 + 8], last[8 * 16 + 7], last[8 * 16 + 8]},
                          [&](Pixel p) { return p == crack; }),
              0);
}

}  // namespace
}  // namespace qm
