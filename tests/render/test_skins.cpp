#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "skins.hpp"
#include "png_bytes.hpp"

namespace qm {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

Rgba at(const std::vector<std::uint8_t>& px, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

bool clear_rect(const std::vector<std::uint8_t>& px, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (at(px, x, y) != Rgba{0, 0, 0, 0}) return false;
    return true;
}

TEST(SkinPresets, PaintedDeterministicallyInTheStandardLayout) {
    for (const SkinPreset& p : skins::PRESETS) {
        const auto px = skins::skin_pixels(p);
        ASSERT_EQ(px.size(), 64u * 64u * 4u) << p.id;
        EXPECT_EQ(px, skins::skin_pixels(p)) << p.id;
        // The hat, jacket, sleeve and trouser overlays stay empty.
        EXPECT_TRUE(clear_rect(px, 32, 0, 32, 16)) << p.id;
        EXPECT_TRUE(clear_rect(px, 16, 32, 24, 16)) << p.id;
        EXPECT_TRUE(clear_rect(px, 40, 32, 16, 16)) << p.id;
        EXPECT_TRUE(clear_rect(px, 0, 32, 16, 16)) << p.id;
        EXPECT_TRUE(clear_rect(px, 48, 48, 16, 16)) << p.id;
        EXPECT_TRUE(clear_rect(px, 0, 48, 16, 16)) << p.id;
        // Every pixel is either untouched or opaque; 1 632 are painted.
        int painted = 0;
        for (std::size_t i = 3; i < px.size(); i += 4) {
            EXPECT_TRUE(px[i] == 0 || px[i] == 255);
            painted += px[i] == 255;
        }
        EXPECT_EQ(painted, 1632) << p.id;
    }
    // Presets differ from one another.
    EXPECT_NE(skins::skin_pixels(skins::PRESETS[0]), skins::skin_pixels(skins::PRESETS[1]));
}

TEST(SkinPresets, ExactFeaturesSharedGrainAndMirroredHair) {
    const auto px = skins::skin_pixels(skins::PRESETS[0]);  // scout
    EXPECT_EQ(at(px, 9, 12), (Rgba{242, 242, 247, 255}));   // eye whites
    EXPECT_EQ(at(px, 14, 12), (Rgba{242, 242, 247, 255}));
    EXPECT_EQ(at(px, 10, 12), (Rgba{76, 117, 168, 255}));   // irises
    EXPECT_EQ(at(px, 13, 12), (Rgba{76, 117, 168, 255}));
    EXPECT_EQ(at(px, 11, 14), (Rgba{142, 76, 58, 255}));    // mouth
    EXPECT_EQ(at(px, 12, 14), (Rgba{142, 76, 58, 255}));
    // Right and left leg sides use the same colours, so equal grain gives equal bytes.
    for (int v = 0; v < 12; ++v)
        for (int u = 0; u < 16; ++u) ASSERT_EQ(at(px, u, 20 + v), at(px, 16 + u, 52 + v)) << u << "," << v;
    // Hair over columns 0 to 3 on the right side and 4 to 7 on the left, on image rows 11 to 13.
    auto is_hair = [&](int x, int y) {
        // Hair is the darker of the two colours in scout.
        return at(px, x, y)[0] < 120;
    };
    for (int y = 11; y <= 13; ++y) {
        for (int u = 0; u < 8; ++u) {
            EXPECT_EQ(is_hair(u, y), u <= 3) << u << "," << y;
            EXPECT_EQ(is_hair(16 + u, y), u >= 4) << u << "," << y;
        }
    }
    // The belt is the accent darkened, the shirt front the accent.
    const Rgba belt = at(px, 16, 29), front = at(px, 23, 22);
    EXPECT_LT(belt[0], front[0]);
}

TEST(SkinPresets, IndexOfMatchesIdsExactly) {
    for (std::size_t i = 0; i < skins::PRESETS.size(); ++i) EXPECT_EQ(skins::index_of(skins::PRESETS[i].id), i);
    EXPECT_EQ(skins::index_of("gold"), 6u);
    EXPECT_EQ(skins::PRESETS[6].name, "Gilded");
    for (const char* other : {"Scout", "custom", "", "Gilded", "rose "}) EXPECT_EQ(skins::index_of(other), 0u) << other;
}

// An RGBA PNG of the given size in one colour; `pixel_rows` = false leaves the image data out.
std::string png(std::uint32_t w, std::uint32_t h, bool pixel_rows = true) {
    return test_png::filled(w, h, {0x40, 0x80, 0xC0, 0xFF}, pixel_rows);
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SkinImages, DecodesPngAndRefusesOthersAndOversizedHeaders) {
    const auto ok = plat::decode_png(bytes_of(png(64, 32)));
    ASSERT_TRUE(std::holds_alternative<plat::DecodedImage>(ok));
    const auto& img = std::get<plat::DecodedImage>(ok);
    EXPECT_EQ(img.width, 64u);
    EXPECT_EQ(img.height, 32u);
    ASSERT_EQ(img.rgba.size(), 64u * 32u * 4u);
    EXPECT_EQ(img.rgba[0], 0x40);
    EXPECT_EQ(img.rgba[3], 0xFF);

    // Headers past 4096 on either side are refused without decoding: these carry no pixel data at all.
    for (auto [w, h] : {std::pair{4097u, 16u}, {64u, 4097u}, {100000u, 100000u}}) {
        const auto big = plat::decode_png(bytes_of(png(w, h, false)));
        ASSERT_TRUE(std::holds_alternative<std::string>(big)) << w << "x" << h;
        EXPECT_EQ(std::get<std::string>(big), "image larger than 4096 x 4096");
    }
    for (const std::string& junk : {std::string(), std::string("hello.png"), std::string("BM\x10\x00\x00\x00"),
                                    png(64, 64).substr(0, 40)}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(plat::decode_png(bytes_of(junk)))) << junk.size();
    }
}

// A zlib stream of fixed-code blocks that inflates to `zeros` zero bytes: one literal, then copies
// of 258 bytes at distance 1, so a small file can claim a very large inflated size.
std::string zero_bomb(std::size_t zeros) {
    std::string z = "\x78\x01";
    std::uint32_t acc = 0;
    int used = 0;
    const auto bits = [&](std::uint32_t v, int n) {  // v's n low bits, first bit first
        for (int i = 0; i < n; ++i) {
            acc |= ((v >> i) & 1u) << used;
            if (++used == 8) {
                z.push_back(static_cast<char>(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    const auto code = [&](std::uint32_t v, int n) {  // a code, most significant bit first
        for (int i = n - 1; i >= 0; --i) bits((v >> i) & 1u, 1);
    };
    bits(1, 1);                       // the last block
    bits(1, 2);                       // fixed codes
    code(0x30, 8);                    // literal 0
    std::size_t n = 1;
    for (; n + 258 <= zeros; n += 258) {
        code(0xC5, 8);                // length 258
        code(0, 5);                   // distance 1
    }
    for (; n < zeros; ++n) code(0x30, 8);
    code(0, 7);                       // end of block
    if (used) z.push_back(static_cast<char>(acc));
    test_png::put32(z, std::uint32_t(zeros % 65521) << 16 | 1);
    return z;
}

// A 64 × 32 RGBA header followed by the given chunks, with the end marker.
std::string with_chunks(const std::vector<std::pair<const char*, std::string>>& chunks, bool end = true) {
    std::string out = "\x89PNG\r\n\x1a\n", ihdr;
    test_png::put32(ihdr, 64);
    test_png::put32(ihdr, 32);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    test_png::chunk(out, "IHDR", ihdr);
    for (const auto& [type, data] : chunks) test_png::chunk(out, type, data);
    if (end) test_png::chunk(out, "IEND", "");
    return out;
}

// What a file claims (a chunk longer than the file, pixel data inflating far past the image) is
// checked before the decoder allocates or inflates anything from it.
TEST(SkinImages, ClaimsBeyondTheFileOrTheImageAreRefused) {
    std::string claims_a_lot = with_chunks({{"IDAT", std::string(300, '\0')}}, false);
    claims_a_lot.replace(33, 4, "\x4d\x7c\x6d\x00", 4);  // the data chunk says 1.3 GB
    const struct {
        std::string file;
        const char* error;
    } cases[] = {
        {claims_a_lot, "truncated PNG"},
        {with_chunks({{"IDAT", zero_bomb(16u << 20)}}), "PNG decoding failed: pixel data larger than the image or damaged"},
        {with_chunks({{"tEXt", "a"}, {"IDAT", zero_bomb(64 * 32 * 4)}}), "PNG decoding failed: "},
    };
    for (const auto& c : cases) {
        const auto r = plat::decode_png(bytes_of(c.file));
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.error;
        EXPECT_EQ(std::get<std::string>(r).rfind(c.error, 0), 0u) << std::get<std::string>(r);
    }
    // Just enough zeros: every line has its filter byte; a little slack past the image is allowed.
    for (std::size_t zeros : {std::size_t(32 * 257), std::size_t(32 * 257 + 1000)}) {
        const auto r = plat::decode_png(bytes_of(with_chunks({{"IDAT", zero_bomb(zeros)}})));
        ASSERT_TRUE(std::holds_alternative<plat::DecodedImage>(r)) << zeros << ": " << std::get<std::string>(r);
        EXPECT_EQ(std::get<plat::DecodedImage>(r).rgba[3], 0);
    }
}

// Interlaced images inflate to the seven passes' lines; a 3 × 3 one decodes.
TEST(SkinImages, InterlacedImagesDecode) {
    std::string raw;
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 1}, {2, 1}, {1, 2}, {3, 1}})  // the passes that have pixels
        for (int y = 0; y < h; ++y) raw += '\0' + std::string(std::size_t(w) * 4, '\x7f');
    std::string file = test_png::from_rows(raw, 3, 3);
    file[28] = 1;  // interlaced
    const std::string body = file.substr(12, 17);
    file.replace(29, 4, "");
    std::string crc;
    test_png::put32(crc, test_png::crc32(body));
    file.insert(29, crc);
    const auto r = plat::decode_png(bytes_of(file));
    ASSERT_TRUE(std::holds_alternative<plat::DecodedImage>(r)) << std::get<std::string>(r);
    EXPECT_EQ(std::get<plat::DecodedImage>(r).rgba, std::vector<std::uint8_t>(36, 0x7f));
}

TEST(SkinImages, LegacyLayoutRule) {
    struct Case {
        std::uint32_t w, h;
        bool legacy;
    };
    for (const Case c : {Case{64, 64, false}, {64, 32, true}, {128, 64, true}, {128, 128, false}, {63, 32, true},
                         {62, 32, false}, {32, 16, true}}) {
        EXPECT_EQ(skins::legacy_layout(c.w, c.h), c.legacy) << c.w << "x" << c.h;
    }
}

class CustomSkins : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("qm_skins_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "skins");
        std::filesystem::create_directories(root / "elsewhere");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path write(const std::filesystem::path& rel, const std::string& data) const {
        std::ofstream(root / rel, std::ios::binary) << data;
        return root / rel;
    }
    std::optional<plat::DecodedImage> load(const std::filesystem::path& p) const {
        return skins::load_custom(p, root / "skins");
    }

    std::filesystem::path root;
};

TEST_F(CustomSkins, LoadsUsableImagesInsideTheSkinsFolderOnly) {
    const auto skin = load(write("skins/a.png", png(64, 64)));
    ASSERT_TRUE(skin.has_value());
    EXPECT_EQ(skin->width, 64u);
    ASSERT_TRUE(load(write("skins/old.png", png(64, 32))).has_value());
    EXPECT_TRUE(load(write("skins/min.png", png(32, 16))).has_value());

    EXPECT_FALSE(load(write("skins/tiny.png", png(16, 16))).has_value());
    EXPECT_FALSE(load(write("skins/narrow.png", png(31, 64))).has_value());
    EXPECT_FALSE(load(write("skins/text.png", "not an image")).has_value());
    EXPECT_FALSE(load(root / "skins" / "missing.png").has_value());
    EXPECT_FALSE(load(root / "skins").has_value());

    // Outside the folder, by plain path, by "..", and through a link.
    write("elsewhere/b.png", png(64, 64));
    EXPECT_FALSE(load(root / "elsewhere" / "b.png").has_value());
    EXPECT_FALSE(load(root / "skins" / ".." / "elsewhere" / "b.png").has_value());
    std::filesystem::create_symlink(root / "elsewhere" / "b.png", root / "skins" / "link.png");
    EXPECT_FALSE(load(root / "skins" / "link.png").has_value());
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "skins" / "dir");
    EXPECT_FALSE(load(root / "skins" / "dir" / "b.png").has_value());
    // A folder whose name merely starts like the skins folder is not inside it.
    std::filesystem::create_directories(root / "skins2");
    EXPECT_FALSE(load(write("skins2/c.png", png(64, 64))).has_value());
}

TEST_F(CustomSkins, InsideFolderComparesWholeComponents) {
    const auto skins = root / "skins";
    EXPECT_TRUE(skins::inside_folder(skins / "x.png", skins));
    EXPECT_TRUE(skins::inside_folder(skins / "sub" / ".." / "x.png", skins));
    EXPECT_TRUE(skins::inside_folder(skins / "x.png", root / "skins" / ""));
    EXPECT_FALSE(skins::inside_folder(skins, skins));
    EXPECT_FALSE(skins::inside_folder(root / "skinsx" / "x.png", skins));
    EXPECT_FALSE(skins::inside_folder(root / "x.png", skins));
}

}  // namespace
}  // namespace qm
