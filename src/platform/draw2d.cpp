/*
 * Batches 2-D shapes, textured quads and text into one vertex and index buffer and draws them with
 * a single GLSL ES program. Callers work in logical units; set_screen supplies the physical size
 * and scale, and flush converts through the u_screen uniform. Untextured shapes and glyphs both
 * sample the glyph atlas, so they share a batch, while reserve flushes whenever another texture is
 * needed or the batch would outgrow its limits. Glyphs are rasterised by stb_truetype from the
 * embedded font on first use and packed into the atlas in shelves, keyed by code point and pixel
 * size.
 */
#include "draw2d.hpp"

#include <GLES2/gl2.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>

namespace qm::embedded {
extern const std::uint8_t font_ttf[];
extern const std::size_t font_ttf_size;
}  // namespace qm::embedded

namespace qm::plat {
namespace {

constexpr int ATLAS = 1024;  // glyph atlas side; its top-left 2 × 2 pixels are white for untextured shapes
// The centre of the top-left texel, so nearest sampling for untextured shapes always lands on
// white.
constexpr float WHITE_UV = 0.5f / ATLAS;

// Maps logical positions to clip space with y pointing down: x 0 goes to -1 and x u_screen.x to 1,
// y 0 to the top edge.
constexpr const char* VS = R"(#version 100
attribute vec2 a_pos;
attribute vec2 a_uv;
attribute vec4 a_col;
uniform vec2 u_screen;
varying vec2 v_uv;
varying vec4 v_col;
void main() {
    v_uv = a_uv;
    v_col = a_col;
    gl_Position = vec4(a_pos.x / u_screen.x * 2.0 - 1.0, 1.0 - a_pos.y / u_screen.y * 2.0, 0.0, 1.0);
}
)";

// Multiplies the texel by the vertex colour; glyph texels are white with coverage in alpha, so
// text takes the vertex colour.
constexpr const char* FS = R"(#version 100
precision mediump float;
uniform sampler2D tex;
varying vec2 v_uv;
varying vec4 v_col;
void main() { gl_FragColor = texture2D(tex, v_uv) * v_col; }
)";

std::uint8_t to_byte(float c) { return static_cast<std::uint8_t>(std::clamp(c * 255.0f, 0.0f, 255.0f)); }

GLuint compile(GLenum kind, const char* src, std::string& error) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string("2-D shader: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

struct Draw2D::Impl {
    GLuint program = 0;
    GLint u_screen = -1;
    GLuint vbo = 0, ibo = 0;
    GLuint atlas = 0;
    stbtt_fontinfo font{};
    // The packer starts at x 2 so the first row leaves the white 2 × 2 pixels alone.
    int pen_x = 2, pen_y = 0, row_h = 2;  // shelf packer of the glyph atlas
    std::vector<std::uint8_t> scratch;
};

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + std::size_t(len) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // 0x7F >> len keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + std::size_t(k)]);
            ok = ok && (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        // A broken sequence skips only its lead byte, so the bytes after it are decoded on their
        // own.
        i += ok ? std::size_t(len) : 1;
    }
    return out;
}

std::unique_ptr<Draw2D> Draw2D::create(std::string& error) {
    std::unique_ptr<Draw2D> d(new Draw2D());
    d->impl_ = std::make_unique<Impl>();
    Impl& m = *d->impl_;
    if (!stbtt_InitFont(&m.font, embedded::font_ttf, stbtt_GetFontOffsetForIndex(embedded::font_ttf, 0))) {
        error = "the built-in font cannot be read";
        return nullptr;
    }
    GLuint vs = compile(GL_VERTEX_SHADER, VS, error);
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, FS, error) : 0;
    if (!vs || !fs) return nullptr;
    m.program = glCreateProgram();
    glAttachShader(m.program, vs);
    glAttachShader(m.program, fs);
    // Locations are fixed before linking so flush can set attributes 0, 1 and 2 without querying
    // them.
    glBindAttribLocation(m.program, 0, "a_pos");
    glBindAttribLocation(m.program, 1, "a_uv");
    glBindAttribLocation(m.program, 2, "a_col");
    glLinkProgram(m.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(m.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        error = "2-D shader: link failed";
        return nullptr;
    }
    m.u_screen = glGetUniformLocation(m.program, "u_screen");
    glUseProgram(m.program);
    glUniform1i(glGetUniformLocation(m.program, "tex"), 0);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);

    // RGBA, all transparent black except the opaque white 2 × 2 corner.
    std::vector<std::uint8_t> blank(std::size_t(ATLAS) * ATLAS * 4, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) std::fill_n(&blank[(std::size_t(y) * ATLAS + std::size_t(x)) * 4], 4, 255);
    glGenTextures(1, &m.atlas);
    glBindTexture(GL_TEXTURE_2D, m.atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, ATLAS, ATLAS, 0, GL_RGBA, GL_UNSIGNED_BYTE, blank.data());
    d->vertices_.reserve(MAX_VERTICES);
    d->indices_.reserve(MAX_INDICES);
    return d;
}

Draw2D::~Draw2D() {
    if (!impl_) return;
    glDeleteTextures(1, &impl_->atlas);
    glDeleteBuffers(1, &impl_->vbo);
    glDeleteBuffers(1, &impl_->ibo);
    glDeleteProgram(impl_->program);
}

void Draw2D::set_screen(int w, int h, float scale) {
    phys_w_ = w;
    phys_h_ = h;
    // A scale of 0 or less becomes 1, since the conversions divide by it.
    scale_ = scale > 0 ? scale : 1.0f;
}

void Draw2D::flush() {
    if (indices_.empty()) {
        vertices_.clear();
        return;
    }
    Impl& m = *impl_;
    // The 3-D passes leave their own state behind; set all of ours.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, phys_w_, phys_h_);
    if (clip_) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(clip_->x, clip_->y, clip_->w, clip_->h);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(m.program);
    // The shader receives the logical screen size: 1920 × 1080 physical at scale 2 gives 960 ×
    // 540.
    glUniform2f(m.u_screen, float(phys_w_) / scale_, float(phys_h_) / scale_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, batch_texture_ ? batch_texture_ : m.atlas);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(Vertex2D)), vertices_.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * 2), indices_.data(), GL_STREAM_DRAW);
    GLint max_attribs = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &max_attribs);
    // Arrays from 3 up may be left enabled by the 3-D passes; only the three this program uses
    // stay on.
    for (GLint i = 3; i < max_attribs; ++i) glDisableVertexAttribArray(GLuint(i));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(offsetof(Vertex2D, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D), reinterpret_cast<void*>(offsetof(Vertex2D, u)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex2D), reinterpret_cast<void*>(offsetof(Vertex2D, rgba)));
    glDrawElements(GL_TRIANGLES, GLsizei(indices_.size()), GL_UNSIGNED_SHORT, nullptr);
    vertices_.clear();
    indices_.clear();
}

void Draw2D::clear_depth() {
    // Queued shapes are drawn before the clear, and the scissor is turned off so the whole depth
    // buffer is cleared, not only the clip.
    flush();
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepthf(1.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void Draw2D::clip(float x, float y, float w, float h) {
    // Flushes first, since the queued shapes belong to the previous clip.
    flush();
    // Physical pixels within the window, so that nothing out of range is converted.
    const auto lo = [&](float v, int limit) { return int(std::floor(std::clamp(v * scale_, 0.0f, float(limit)))); };
    const auto hi = [&](float v, int limit) { return int(std::ceil(std::clamp(v * scale_, 0.0f, float(limit)))); };
    const int x0 = lo(x, phys_w_), x1 = hi(x + w, phys_w_);
    const int y0 = lo(y, phys_h_), y1 = hi(y + h, phys_h_);
    // GL counts scissor rows from the bottom, so the top is flipped: at scale 2 with 600 physical
    // rows, y 10 and h 20 give rows 20 to 60 and a scissor at 540 of height 40.
    clip_ = Scissor{x0, phys_h_ - y1, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

void Draw2D::unclip() {
    flush();
    clip_.reset();
}

void Draw2D::reserve(std::size_t nv, std::size_t ni, std::uint32_t texture) {
    // A batch holds one texture, 0 standing for the atlas, and stays within MAX_VERTICES and
    // MAX_INDICES; when either would break, the queue is drawn and a new batch starts.
    if (texture != batch_texture_ || vertices_.size() + nv > MAX_VERTICES || indices_.size() + ni > MAX_INDICES) {
        flush();
        batch_texture_ = texture;
    }
}

void Draw2D::push(float x, float y, float u, float v, Color c) {
    vertices_.push_back({x, y, u, v, {to_byte(c.r), to_byte(c.g), to_byte(c.b), to_byte(c.a)}});
}

void Draw2D::rect(float x, float y, float w, float h, Color c) {
    reserve(4, 6, 0);
    const auto base = std::uint16_t(vertices_.size());
    push(x, y, WHITE_UV, WHITE_UV, c);
    push(x + w, y, WHITE_UV, WHITE_UV, c);
    push(x + w, y + h, WHITE_UV, WHITE_UV, c);
    push(x, y + h, WHITE_UV, WHITE_UV, c);
    // Two triangles, 0 1 2 and 0 2 3, over the corners in the order pushed.
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) indices_.push_back(std::uint16_t(base + i));
}

void Draw2D::rect_outline(float x, float y, float w, float h, float t, Color c) {
    // Top and bottom bars span the full width; the side bars fit between them so the corners are
    // not covered twice.
    rect(x, y, w, t, c);
    rect(x, y + h - t, w, t, c);
    rect(x, y + t, t, h - 2 * t, c);
    rect(x + w - t, y + t, t, h - 2 * t, c);
}

void Draw2D::line(float x1, float y1, float x2, float y2, float t, Color c) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0) return;
    // Normal to the line, scaled to half the thickness, so the quad is t wide and centred on the
    // line.
    const float nx = -dy / len * t / 2, ny = dx / len * t / 2;
    reserve(4, 6, 0);
    const auto base = std::uint16_t(vertices_.size());
    push(x1 + nx, y1 + ny, WHITE_UV, WHITE_UV, c);
    push(x2 + nx, y2 + ny, WHITE_UV, WHITE_UV, c);
    push(x2 - nx, y2 - ny, WHITE_UV, WHITE_UV, c);
    push(x1 - nx, y1 - ny, WHITE_UV, WHITE_UV, c);
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) indices_.push_back(std::uint16_t(base + i));
}

void Draw2D::arc(float cx, float cy, float r, float start, float sweep, float t, int sides, Color c) {
    if (sides <= 0) return;
    // sides counts segments for a full turn, so the sweep gets its share rounded up: a half turn
    // with 16 sides gives 8 segments, and at least one step is always taken.
    const int steps = std::max(1, int(std::ceil(std::abs(sweep) / (2.0f * 3.14159265f) * float(sides))));
    for (int i = 0; i < steps; ++i) {
        const float a0 = start + sweep * float(i) / float(steps);
        const float a1 = start + sweep * float(i + 1) / float(steps);
        line(cx + r * std::cos(a0), cy + r * std::sin(a0), cx + r * std::cos(a1), cy + r * std::sin(a1), t, c);
    }
}

void Draw2D::polygon(float cx, float cy, float r, int sides, float rotation, Color c) {
    if (sides < 3) return;
    // A fan around the centre vertex: sides + 1 vertices and one triangle per side, the last
    // closing back to vertex 1 through the modulo.
    reserve(std::size_t(sides) + 1, std::size_t(sides) * 3, 0);
    const auto base = std::uint16_t(vertices_.size());
    push(cx, cy, WHITE_UV, WHITE_UV, c);
    for (int i = 0; i < sides; ++i) {
        const float a = rotation + 2.0f * 3.14159265f * float(i) / float(sides);
        push(cx + r * std::cos(a), cy + r * std::sin(a), WHITE_UV, WHITE_UV, c);
    }
    for (int i = 0; i < sides; ++i) {
        indices_.push_back(base);
        indices_.push_back(std::uint16_t(base + 1 + i));
        indices_.push_back(std::uint16_t(base + 1 + (i + 1) % sides));
    }
}

void Draw2D::triangles(std::span<const Vertex2D> vertices, std::span<const std::uint16_t> indices,
                       const Texture* texture) {
    // The given indices count from the start of vertices and are shifted by where those land in
    // the batch; untextured vertices are sent to the white texel.
    reserve(vertices.size(), indices.size(), texture ? texture->id : 0);
    const auto base = std::uint16_t(vertices_.size());
    for (Vertex2D v : vertices) {
        if (!texture) v.u = v.v = WHITE_UV;
        vertices_.push_back(v);
    }
    for (std::uint16_t i : indices) indices_.push_back(std::uint16_t(base + i));
}

void Draw2D::textured_quad(const Texture& tex, float sx, float sy, float sw, float sh, float x, float y, float w,
                           float h, Color tint) {
    if (!tex.width || !tex.height) return;
    reserve(4, 6, tex.id);
    // The source rectangle in texels becomes UVs by dividing by the texture size: sx 32 of a
    // 128-wide texture is u 0.25.
    const float u0 = sx / tex.width, v0 = sy / tex.height, u1 = (sx + sw) / tex.width, v1 = (sy + sh) / tex.height;
    const auto base = std::uint16_t(vertices_.size());
    push(x, y, u0, v0, tint);
    push(x + w, y, u1, v0, tint);
    push(x + w, y + h, u1, v1, tint);
    push(x, y + h, u0, v1, tint);
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) indices_.push_back(std::uint16_t(base + i));
}

const Draw2D::Glyph& Draw2D::glyph(char32_t ch, std::uint16_t p) {
    // The code point fills the upper bits and the pixel size the low 16, so the same character at
    // two sizes has two entries.
    const std::uint64_t key = (std::uint64_t(ch) << 16) | p;
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    Impl& m = *impl_;
    Glyph g;
    const float s = stbtt_ScaleForPixelHeight(&m.font, float(p));
    int advance = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&m.font, int(ch), &advance, &lsb);
    g.advance = float(advance) * s;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&m.font, int(ch), s, s, &x0, &y0, &x1, &y1);
    g.x0 = x0, g.y0 = y0, g.w = x1 - x0, g.h = y1 - y0;
    // Glyphs larger than the atlas keep their advance but are not drawn.
    if (g.w > 0 && g.h > 0 && g.w <= ATLAS - 2 && g.h <= ATLAS - 2) {
        // A 1-pixel gap separates glyphs; when the next one does not fit the row, a new shelf
        // opens below the tallest glyph of the current one.
        if (m.pen_x + g.w + 1 > ATLAS) {
            m.pen_x = 0;
            m.pen_y += m.row_h + 1;
            m.row_h = 0;
        }
        if (m.pen_y + g.h + 1 > ATLAS) {
            // Full: start over. Queued text still points into the old pictures, so draw it first.
            flush();
            glyphs_.clear();
            m.pen_x = 2, m.pen_y = 0, m.row_h = 2;
        }
        g.ax = m.pen_x, g.ay = m.pen_y;
        m.pen_x += g.w + 1;
        m.row_h = std::max(m.row_h, g.h);
        std::vector<std::uint8_t> coverage(std::size_t(g.w) * std::size_t(g.h));
        stbtt_MakeCodepointBitmap(&m.font, coverage.data(), g.w, g.h, g.w, s, s, int(ch));
        // The glyph is stored as white with its coverage in alpha.
        m.scratch.assign(coverage.size() * 4, 255);
        for (std::size_t i = 0; i < coverage.size(); ++i) m.scratch[i * 4 + 3] = coverage[i];
        glBindTexture(GL_TEXTURE_2D, m.atlas);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, g.ax, g.ay, g.w, g.h, GL_RGBA, GL_UNSIGNED_BYTE, m.scratch.data());
    } else {
        g.w = g.h = 0;
    }
    // Glyphs that are empty or too large are cached too, with w and h 0, so they are measured but
    // skipped when drawing.
    return glyphs_.emplace(key, g).first->second;
}

static std::uint16_t pixel_size(int size, float scale) {
    const float s = float(std::clamp(size, 0, 65535));
    // Logical size times scale, rounded up: size 14 at scale 1.5 gives 21 pixels.
    return static_cast<std::uint16_t>(std::clamp(std::ceil(s * scale), 0.0f, 65535.0f));
}

float Draw2D::text_width(std::string_view utf8, int size) {
    const std::uint16_t p = pixel_size(size, scale_);
    float sum = 0;
    for (char32_t ch : decode_utf8(utf8)) sum += glyph(ch, p).advance;
    // Advances are in physical pixels, so the sum is divided back into logical units.
    return sum / scale_;
}

void Draw2D::text(std::string_view utf8, float x, float baseline, int size, Color c) {
    const std::uint16_t p = pixel_size(size, scale_);
    if (p == 0) return;
    float pen = x * scale_;
    const float base = baseline * scale_;
    for (char32_t ch : decode_utf8(utf8)) {
        // Copied, since a later glyph call can clear the cache that a reference would point into.
        const Glyph g = glyph(ch, p);
        if (g.w > 0) {
            reserve(4, 6, 0);
            // Only the horizontal start is rounded, putting each glyph on whole physical pixels
            // while the pen still adds up fractional advances; y0 from the bitmap box is the
            // offset from the baseline, negative above it.
            const float gx = std::round(pen) + float(g.x0), gy = base + float(g.y0);
            const float u0 = float(g.ax) / ATLAS, v0 = float(g.ay) / ATLAS;
            const float u1 = float(g.ax + g.w) / ATLAS, v1 = float(g.ay + g.h) / ATLAS;
            const auto b = std::uint16_t(vertices_.size());
            push(gx / scale_, gy / scale_, u0, v0, c);
            push((gx + float(g.w)) / scale_, gy / scale_, u1, v0, c);
            push((gx + float(g.w)) / scale_, (gy + float(g.h)) / scale_, u1, v1, c);
            push(gx / scale_, (gy + float(g.h)) / scale_, u0, v1, c);
            for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) indices_.push_back(std::uint16_t(b + i));
        }
        pen += g.advance;
    }
}

Texture Draw2D::make_texture(std::uint16_t width, std::uint16_t height, const std::uint8_t* rgba) {
    Texture t;
    t.width = width;
    t.height = height;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Expects width × height × 4 bytes with rows tightly packed, as the unpack alignment of 1
    // allows.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    t.id = id;
    return t;
}

void Draw2D::free_texture(Texture& t) {
    // A queued batch that uses this texture is drawn before the texture is deleted.
    if (t.id == batch_texture_) flush();
    if (t.id) glDeleteTextures(1, &t.id);
    t = {};
}

}  // namespace qm::plat
