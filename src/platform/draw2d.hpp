#pragma once
// The immediate-mode 2-D layer: primitives are queued in logical pixels (y down) and drawn in
// batches over the shell's GL context, with text in a font built into the program.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::plat {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
};

struct Vertex2D {
    float x = 0, y = 0;      // logical pixels
    float u = 0, v = 0;
    std::uint8_t rgba[4] = {255, 255, 255, 255};
};

struct Texture {
    std::uint32_t id = 0;    // the GL name, also bound by the 3-D renderer
    std::uint16_t width = 0, height = 0;
};

class Draw2D {
public:
    static constexpr std::size_t MAX_VERTICES = 10000;
    static constexpr std::size_t MAX_INDICES = 5000;

    static std::unique_ptr<Draw2D> create(std::string& error);
    ~Draw2D();
    Draw2D(const Draw2D&) = delete;
    Draw2D& operator=(const Draw2D&) = delete;

    // Physical size of the window and its display scale, set once per frame.
    void set_screen(int physical_width, int physical_height, float scale);
    float scale() const { return scale_; }

    void flush();
    void clear_depth();

    // What is drawn from here on is cut to this rectangle (logical pixels) until `unclip`.
    void clip(float x, float y, float w, float h);
    void unclip();

    void rect(float x, float y, float w, float h, Color c);
    void rect_outline(float x, float y, float w, float h, float thickness, Color c);
    void line(float x1, float y1, float x2, float y2, float thickness, Color c);
    // Angles in radians, screen orientation (0 points to +x, a quarter turn to +y).
    void arc(float cx, float cy, float radius, float start, float sweep, float thickness, int sides, Color c);
    void polygon(float cx, float cy, float radius, int sides, float rotation, Color c);
    void triangles(std::span<const Vertex2D> vertices, std::span<const std::uint16_t> indices,
                   const Texture* texture = nullptr);
    // Draws the source region (texture pixels) into the destination rectangle.
    void textured_quad(const Texture& texture, float sx, float sy, float sw, float sh, float x, float y, float w,
                       float h, Color tint);

    void text(std::string_view utf8, float x, float baseline, int size, Color c);
    float text_width(std::string_view utf8, int size);

    Texture make_texture(std::uint16_t width, std::uint16_t height, const std::uint8_t* rgba);
    void free_texture(Texture& texture);

private:
    Draw2D() = default;

    struct Glyph {
        float advance = 0;                 // physical pixels
        int x0 = 0, y0 = 0, w = 0, h = 0;  // box relative to pen and baseline
        int ax = 0, ay = 0;                // place in the glyph atlas
    };
    const Glyph& glyph(char32_t ch, std::uint16_t pixel_size);
    void reserve(std::size_t vertices, std::size_t indices, std::uint32_t texture);
    void push(float x, float y, float u, float v, Color c);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<Vertex2D> vertices_;
    std::vector<std::uint16_t> indices_;
    std::uint32_t batch_texture_ = 0;
    int phys_w_ = 0, phys_h_ = 0;
    float scale_ = 1.0f;
    struct Scissor {
        int x, y, w, h;  // physical pixels, origin at the bottom left
    };
    std::optional<Scissor> clip_;
    std::unordered_map<std::uint64_t, Glyph> glyphs_;
};

// Decodes UTF-8, giving U+FFFD for malformed bytes.
std::u32string decode_utf8(std::string_view utf8);

}  // namespace qm::plat
