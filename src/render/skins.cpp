/*
 * Paints the built-in player skins and loads custom skin files. `skin_pixels` paints a zero-filled
 * RGBA `Canvas` one rectangle at a time. A lambda picks each pixel's colour from its offsets
 * inside the rectangle, and `grain` varies its brightness. `paint_skin` turns those bytes into a
 * texture. `load_custom` accepts a file only after `inside_folder`, a regular-file check, a size
 * limit, PNG decoding and a minimum-size check all pass.
 */
#include "skins.hpp"

#include <algorithm>
#include <fstream>
#include <string>

namespace qm::skins {
namespace {

using Colour = SkinPreset::Colour;

// Grain of a rectangle from the offsets inside it: equal-sized rectangles share it.
float grain(std::uint32_t u, std::uint32_t v) {
    std::uint64_t h = static_cast<std::uint64_t>(u) * 0x9E3779B97F4A7C15ULL ^
                      static_cast<std::uint64_t>(v) * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 30;
    h ^= 0x514ULL;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    // The top 24 bits of the hash times 2^-24 give a value in [0, 1).
    return static_cast<float>(h >> 40) * (1.0f / 16777216.0f);
}

// One painted pixel: a colour with a noise amplitude, or an exact colour (amplitude 0 and no grain).
struct Paint {
    Colour c;
    float amp;
    bool exact = false;
};

Colour scaled(Colour c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

// Values above 1 saturate at 255, and the rest truncate: 0.5 gives 127.
std::uint8_t byte(float v) { return static_cast<std::uint8_t>(255.0f * std::min(v, 1.0f)); }

class Canvas {
public:
    // Zero-filled, so pixels no rectangle covers stay transparent black.
    Canvas() : px_(static_cast<std::size_t>(SIZE) * SIZE * 4, 0) {}

    template <class F>
    void rect(int x0, int y0, int w, int h, F paint) {
        for (int v = 0; v < h; ++v) {
            for (int u = 0; u < w; ++u) {
                const Paint p = paint(u, v);
                // With amp 0.1 a pixel's brightness ranges from 0.95 to 1.05 of its colour; exact
                // pixels get f = 1.
                const float f = p.exact ? 1.0f : 1.0f + (grain(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v)) - 0.5f) * p.amp;
                // No bounds check: each rectangle must fit inside the SIZE × SIZE canvas.
                std::uint8_t* dst = &px_[(static_cast<std::size_t>(y0 + v) * SIZE + static_cast<std::size_t>(x0 + u)) * 4];
                dst[0] = byte(p.c.r * f);
                dst[1] = byte(p.c.g * f);
                dst[2] = byte(p.c.b * f);
                // Painted pixels are always opaque, whatever the colour's alpha.
                dst[3] = 255;
            }
        }
    }

    template <class... Rect>
    void plain(Colour c, float amp, Rect... rects) {
        (rect(rects[0], rects[1], rects[2], rects[3], [&](int, int) { return Paint{c, amp}; }), ...);
    }

    // Moves the buffer out, leaving the canvas empty, so it is taken once.
    std::vector<std::uint8_t> take() { return std::move(px_); }

private:
    std::vector<std::uint8_t> px_;
};

using R = std::array<int, 4>;

}  // namespace

std::vector<std::uint8_t> skin_pixels(const SkinPreset& p) {
    Canvas c;
    // Head.
    c.plain(p.hair, 0.15f, R{8, 0, 8, 8});
    c.plain(p.skin, 0.08f, R{16, 0, 8, 8});
    // Rows 0–2 are hair throughout; rows 3–5 are hair only in columns 0–3, and the rest is skin.
    c.rect(0, 8, 8, 8, [&](int u, int v) { return Paint{v <= 2 || (v <= 5 && u <= 3) ? p.hair : p.skin, 0.12f}; });
    c.rect(16, 8, 8, 8, [&](int u, int v) { return Paint{v <= 2 || (v <= 5 && u >= 4) ? p.hair : p.skin, 0.12f}; });
    c.rect(24, 8, 8, 8, [&](int, int v) { return Paint{v <= 5 ? p.hair : p.skin, 0.15f}; });
    // Face: hair on rows 0–1 and the row-2 corners, eye whites and eyes on row 4, and a
    // darkened-skin mouth on row 6.
    c.rect(8, 8, 8, 8, [&](int u, int v) {
        if (v <= 1 || (v == 2 && (u == 0 || u == 7))) return Paint{p.hair, 0.15f};  // the fringe
        if (v == 4 && (u == 1 || u == 6)) return Paint{{0.95f, 0.95f, 0.97f, 1}, 0, true};
        if (v == 4 && (u == 2 || u == 5)) return Paint{p.eyes, 0, true};
        if (v == 6 && (u == 3 || u == 4)) return Paint{{0.7f * p.skin.r, 0.5f * p.skin.g, 0.5f * p.skin.b, 1}, 0, true};
        return Paint{p.skin, 0.06f};
    });
    // Body.
    c.plain(p.shirt, 0.1f, R{20, 16, 8, 4}, R{28, 16, 8, 4});
    // Rows 0–8 are shirt with an accent stripe at columns 7–8, row 9 is the belt, and rows 10–11
    // are trousers.
    c.rect(16, 20, 24, 12, [&](int u, int v) {
        if (v <= 8) return Paint{u == 7 || u == 8 ? p.accent : p.shirt, 0.1f};
        if (v == 9) return Paint{scaled(p.accent, 0.6f), 0.1f};  // the belt
        return Paint{p.trousers, 0.1f};
    });
    // Arms (right, then left).
    c.plain(p.shirt, 0.1f, R{44, 16, 4, 4}, R{36, 48, 4, 4});
    c.plain(p.skin, 0.06f, R{48, 16, 4, 4}, R{40, 48, 4, 4});
    // Both arm regions share one pattern: shirt on rows 0–4, cuff on row 5, skin below.
    for (const R& r : {R{40, 20, 16, 12}, R{32, 52, 16, 12}}) {
        c.rect(r[0], r[1], r[2], r[3], [&](int, int v) {
            if (v <= 4) return Paint{p.shirt, 0.1f};
            if (v == 5) return Paint{p.accent, 0.1f};  // the cuff
            return Paint{p.skin, 0.06f};
        });
    }
    // Legs (right, then left).
    c.plain(p.trousers, 0.1f, R{4, 16, 4, 4}, R{20, 48, 4, 4});
    c.plain(p.shoes, 0.1f, R{8, 16, 4, 4}, R{24, 48, 4, 4});
    for (const R& r : {R{0, 20, 16, 12}, R{16, 52, 16, 12}})
        c.rect(r[0], r[1], r[2], r[3], [&](int, int v) { return Paint{v <= 8 ? p.trousers : p.shoes, 0.1f}; });
    return c.take();
}

plat::Texture paint_skin(plat::Draw2D& draw, const SkinPreset& preset) {
    const std::vector<std::uint8_t> pixels = skin_pixels(preset);
    // The pixel vector is freed when this returns.
    return draw.make_texture(SIZE, SIZE, pixels.data());
}

std::size_t index_of(std::string_view id) {
    // The first exact match wins; any unmatched id falls back to preset 0, the same as "scout".
    for (std::size_t i = 0; i < PRESETS.size(); ++i)
        if (PRESETS[i].id == id) return i;
    return 0;
}

bool inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    // A path that cannot be resolved counts as outside.
    if (ec) return false;
    const fs::path f = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    auto fi = f.begin();
    auto pi = p.begin();
    // An empty component stops the loop, so a folder given with a trailing separator compares like
    // one without it.
    for (; fi != f.end() && !fi->empty(); ++fi, ++pi)
        if (pi == p.end() || *pi != *fi) return false;
    // The path needs a further non-empty component: for folder /a/skins, /a/skins/x.png gives
    // true, while /a/skins itself gives false.
    return pi != p.end() && !pi->empty();
}

std::optional<plat::DecodedImage> load_custom(const std::filesystem::path& path,
                                              const std::filesystem::path& skins_folder) {
    // No skin file holds anywhere near this much; it keeps a stray huge file from being read whole.
    constexpr std::uintmax_t MAX_FILE_BYTES = 64u << 20;
    if (!inside_folder(path, skins_folder)) return std::nullopt;
    std::error_code ec;
    // Directories and resolution errors are rejected here.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // The size is checked before the buffer is allocated, so an oversized file is never read.
    if (ec || size > MAX_FILE_BYTES) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A short read counts as failure.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    auto decoded = plat::decode_png(bytes);
    // Null when the decoder returned its other alternative rather than an image.
    auto* image = std::get_if<plat::DecodedImage>(&decoded);
    if (image == nullptr || image->width < MIN_WIDTH || image->height < MIN_HEIGHT) return std::nullopt;
    return std::move(*image);
}

}  // namespace qm::skins
