/*
 * Wraps OpenGL ES 2.0 behind plain handles, sends every call through one counting template, and
 * keeps a single global record of the state it last set, so that repeated binds, enables and
 * uniform values skip the driver. A pass starts with begin_default_pass, which forgets that record
 * because other GL users run in between. Each draw then applies a pipeline (program and
 * fixed-function switches), then bindings (buffers, attribute arrays and pointers, texture), then
 * uniforms, then draw_indexed, and end_pass turns colour writes back on. Occlusion queries come
 * from an extension that is looked up once, and they work only when queries_available is true.
 */
#include "gfx.hpp"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qm::plat::gfx {

namespace {

// Not atomic: counters() copies it, so it is read and written on the thread that issues GL calls.
Counters g_counters;

// Every GL entry point goes through here, so a benchmark can see what a frame costs the driver.
template <class F, class... A>
decltype(auto) gl(F f, A... args) {
    // The arguments are forwarded by value and the wrapped call's result passes through, so
    // gl(glCreateShader, kind) yields the new shader name.
    ++g_counters.gl_calls;
    return f(args...);
}

// What this layer last told GL, so a pass sets each state once and a draw only what changes. Other
// GL users (the 2-D layer, the shell) run between passes, so every pass starts from "unknown".
struct State {
    // ~0u and -1 stand for unknown, so the first request after a reset differs from the cache and
    // reaches GL.
    GLuint program = ~0u;
    int depth_test = -1, cull = -1, blend = -1, colour_write = -1;
    // These mark one-time setup already done in this pass: front face and cull face chosen,
    // texture unit 0 made active.
    bool front_face = false, texture_unit = false;
    GLuint array_buffer = ~0u, element_buffer = ~0u, texture = ~0u;
    // Bit i set means attribute array i is enabled.
    std::uint32_t enabled = ~0u;  // attribute arrays on; all ones: unknown
    // Whether the attribute pointers were issued for the array buffer now bound, using the stride
    // and attributes below.
    bool layout_known = false;
    std::uint32_t stride = 0;
    std::vector<std::pair<AttrFormat, std::uint32_t>> attributes;
};
State g_state;
// Read at the first successful link and zero until then, so apply_bindings enables or disables no
// arrays before any program exists.
GLint g_max_attribs = 0;

void bind_buffer(GLenum target, GLuint id) {
    // Only two targets are cached: any target other than the array buffer is recorded as the
    // element buffer.
    GLuint& bound = target == GL_ARRAY_BUFFER ? g_state.array_buffer : g_state.element_buffer;
    if (bound == id) return;
    gl(glBindBuffer, target, id);
    bound = id;
    // The next apply_bindings therefore reissues every pointer against the new buffer.
    if (target == GL_ARRAY_BUFFER) g_state.layout_known = false;  // pointers capture the bound buffer
}

void bind_texture(GLuint texture) {
    // Unit 0 is selected once per pass, and every later bind goes to that unit.
    if (!g_state.texture_unit) {
        gl(glActiveTexture, GL_TEXTURE0);
        g_state.texture_unit = true;
    }
    if (g_state.texture == texture) return;
    gl(glBindTexture, GL_TEXTURE_2D, texture);
    g_state.texture = texture;
}

void set_capability(int& known, bool on, GLenum cap) {
    // known is -1 (unknown), 0 (off) or 1 (on); -1 never matches, so the first call after a reset
    // always reaches GL.
    if (known == int(on)) return;
    if (on) {
        gl(glEnable, cap);
    } else {
        gl(glDisable, cap);
    }
    known = int(on);
}

}  // namespace

namespace {

// Counts made minus deleted buffers.
std::atomic<std::size_t> g_live_buffers{0};

std::string shader_log(GLuint shader) {
    GLint len = 0;
    gl(glGetShaderiv, shader, GL_INFO_LOG_LENGTH, &len);
    // The reported length includes the terminating NUL, so the string is sized to it and the
    // trailing NUL and newlines are trimmed afterwards.
    std::string log(std::size_t(len > 0 ? len : 0), '\0');
    if (len > 0) gl(glGetShaderInfoLog, shader, len, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

GLuint compile(GLenum kind, std::string_view source, std::string& error) {
    GLuint shader = gl(glCreateShader, kind);
    const char* text = source.data();
    // The explicit length lets the source be a string_view that need not end in NUL.
    const GLint len = GLint(source.size());
    gl(glShaderSource, shader, 1, &text, &len);
    gl(glCompileShader, shader);
    GLint ok = GL_FALSE;
    gl(glGetShaderiv, shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        error = (kind == GL_VERTEX_SHADER ? "vertex stage: " : "fragment stage: ") + shader_log(shader);
        gl(glDeleteShader, shader);
        return 0;
    }
    return shader;
}

GLenum gl_target(BufferKind kind) { return kind == BufferKind::Vertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER; }

}  // namespace

std::optional<Program> make_program(const ProgramDesc& desc, std::string& error) {
    GLuint vs = compile(GL_VERTEX_SHADER, desc.vertex_source, error);
    if (!vs) return std::nullopt;
    GLuint fs = compile(GL_FRAGMENT_SHADER, desc.fragment_source, error);
    if (!fs) {
        gl(glDeleteShader, vs);
        return std::nullopt;
    }
    GLuint prog = gl(glCreateProgram);
    gl(glAttachShader, prog, vs);
    gl(glAttachShader, prog, fs);
    // Locations are bound before linking, since a binding takes effect only at the next link;
    // location i matches entry i of a pipeline's attribute list.
    for (std::size_t i = 0; i < desc.attributes.size(); ++i) gl(glBindAttribLocation, prog, GLuint(i), desc.attributes[i]);
    gl(glLinkProgram, prog);
    // Attached shaders may be deleted right away; GL keeps them until the program itself goes.
    gl(glDeleteShader, vs);
    gl(glDeleteShader, fs);
    GLint ok = GL_FALSE;
    gl(glGetProgramiv, prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        gl(glGetProgramiv, prog, GL_INFO_LOG_LENGTH, &len);
        std::string log(std::size_t(len > 0 ? len : 0), '\0');
        if (len > 0) gl(glGetProgramInfoLog, prog, len, nullptr, log.data());
        while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
        error = "link: " + log;
        gl(glDeleteProgram, prog);
        return std::nullopt;
    }
    Program program;
    program.id = prog;
    // A context exists by now; apply_bindings loops up to this count.
    if (g_max_attribs == 0) gl(glGetIntegerv, GL_MAX_VERTEX_ATTRIBS, &g_max_attribs);
    // Uniform lookups and sampler setup act on the current program, so it is made current and the
    // cache is updated to match.
    gl(glUseProgram, prog);
    g_state.program = prog;
    for (const auto& u : desc.uniforms) {
        const GLint loc = gl(glGetUniformLocation, prog, u.name);
        // A uniform the linker dropped has location -1 and fails the whole program, so every index
        // a caller later passes to set_uniform has a real location.
        if (loc < 0) {
            error = std::string("uniform ") + u.name + " is missing";
            gl(glDeleteProgram, prog);
            return std::nullopt;
        }
        program.uniform_locations.push_back(loc);
        program.uniform_types.push_back(u.type);
        // Each uniform gets a 16-float slot marked not set, so its first set_uniform always calls
        // GL.
        program.uniform_values.emplace_back();
        program.uniform_set.push_back(false);
    }
    for (std::size_t i = 0; i < desc.samplers.size(); ++i) {
        const GLint loc = gl(glGetUniformLocation, prog, desc.samplers[i]);
        // A missing sampler is skipped rather than failing; sampler i is wired to texture unit i
        // once here, since a program keeps its uniform values.
        if (loc >= 0) gl(glUniform1i, loc, GLint(i));
    }
    return program;
}

void delete_program(Program& program) {
    if (program.id) gl(glDeleteProgram, program.id);
    // Forgetting the cached program makes the next apply_pipeline call glUseProgram even if GL
    // hands this name out again.
    if (g_state.program == program.id) g_state.program = ~0u;
    program.id = 0;
}

Buffer make_buffer(BufferKind kind, const void* data, std::size_t bytes) {
    Buffer b{0, kind};
    gl(glGenBuffers, 1, &b.id);
    // Binding goes through the cache, so making a vertex buffer leaves it bound and marks the
    // pointer layout unknown.
    bind_buffer(gl_target(kind), b.id);
    gl(glBufferData, gl_target(kind), GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    ++g_live_buffers;
    return b;
}

Buffer make_stream_buffer(BufferKind kind, std::size_t bytes) {
    Buffer b{0, kind};
    gl(glGenBuffers, 1, &b.id);
    bind_buffer(gl_target(kind), b.id);
    gl(glBufferData, gl_target(kind), GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
    ++g_live_buffers;
    return b;
}

void update_buffer(const Buffer& buffer, const void* data, std::size_t bytes) {
    bind_buffer(gl_target(buffer.kind), buffer.id);
    // Writes from offset 0; bytes must not exceed the size the buffer was made with.
    gl(glBufferSubData, gl_target(buffer.kind), 0, GLsizeiptr(bytes), data);
}

void delete_buffer(Buffer& buffer) {
    if (!buffer.id) return;
    gl(glDeleteBuffers, 1, &buffer.id);
    // GL unbinds a deleted buffer.
    if (g_state.array_buffer == buffer.id) {
        g_state.array_buffer = 0;
        g_state.layout_known = false;
    }
    if (g_state.element_buffer == buffer.id) g_state.element_buffer = 0;
    buffer.id = 0;
    --g_live_buffers;
}

std::size_t live_buffers() { return g_live_buffers.load(); }

Counters counters() { return g_counters; }

std::uint32_t make_texture(int width, int height, const std::uint8_t* rgba) {
    GLuint tex = 0;
    gl(glGenTextures, 1, &tex);
    bind_texture(tex);
    // Tells GL that the rows carry no padding at their ends.
    gl(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
    gl(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only level 0 is uploaded; the nearest minifying filter set above needs no mipmaps.
    gl(glTexImage2D, GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return tex;
}

void update_texture(std::uint32_t texture, int width, int height, const std::uint8_t* rgba) {
    bind_texture(texture);
    gl(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
    gl(glTexSubImage2D, GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void delete_texture(std::uint32_t texture) {
    if (texture) gl(glDeleteTextures, 1, &texture);
    // Clearing the cache lets a later texture that reuses this name be bound again.
    if (g_state.texture == texture) g_state.texture = ~0u;
}

void begin_default_pass(int x, int y, int width, int height) {
    // Resetting g_state marks everything unknown; the attribute vector is moved out and back so
    // its capacity survives.
    auto keep = std::move(g_state.attributes);  // its storage, against an allocation per pass
    keep.clear();
    g_state = State{};
    g_state.attributes = std::move(keep);
    // The default framebuffer is bound but not cleared.
    gl(glBindFramebuffer, GL_FRAMEBUFFER, 0);
    gl(glViewport, x, y, width, height);
    gl(glEnable, GL_SCISSOR_TEST);
    gl(glScissor, x, y, width, height);
}

void apply_pipeline(const Pipeline& p) {
    // A pipeline without a program uses program 0.
    const GLuint program = p.program ? p.program->id : 0;
    if (g_state.program != program) {
        gl(glUseProgram, program);
        g_state.program = program;
    }
    // The depth function is set only when the test is being switched on; less-or-equal lets a
    // surface drawn again at the same depth pass.
    if (g_state.depth_test != int(p.depth_test) && p.depth_test) gl(glDepthFunc, GL_LEQUAL);
    set_capability(g_state.depth_test, p.depth_test, GL_DEPTH_TEST);
    // Winding and cull face are set once per pass, whether or not culling is on.
    if (!g_state.front_face) {
        gl(glFrontFace, GL_CCW);
        gl(glCullFace, GL_BACK);
        g_state.front_face = true;
    }
    set_capability(g_state.cull, p.cull_back, GL_CULL_FACE);
    // The blend function is likewise set only when blending is being switched on.
    if (g_state.blend != int(p.blend) && p.blend)
        gl(glBlendFuncSeparate, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    set_capability(g_state.blend, p.blend, GL_BLEND);
    if (g_state.colour_write != int(p.colour_write)) {
        const GLboolean on = p.colour_write ? GL_TRUE : GL_FALSE;
        gl(glColorMask, on, on, on, on);
        g_state.colour_write = int(p.colour_write);
    }
}

void apply_bindings(const Pipeline& p, const Buffer& vertices, const Buffer& indices, std::uint32_t texture) {
    bind_buffer(GL_ARRAY_BUFFER, vertices.id);
    bind_buffer(GL_ELEMENT_ARRAY_BUFFER, indices.id);
    // One bit per attribute: three attributes give (1 << 3) - 1 = 0b111.
    const std::uint32_t wanted = (1u << p.attributes.size()) - 1;
    if (g_state.enabled != wanted) {
        // Every array is named whenever the set changes, the unchanged ones too: after a draw that used
        // fewer, enabling only the missing ones left the software GL reading the new ones as constants.
        for (GLint i = 0; i < g_max_attribs && i < 32; ++i) {
            const bool on = wanted >> i & 1;
            if (on) {
                gl(glEnableVertexAttribArray, GLuint(i));
            } else {
                gl(glDisableVertexAttribArray, GLuint(i));
            }
        }
        g_state.enabled = wanted;
    }
    // Pointers are reissued when the cache is unknown or the stride or attribute list differs;
    // they refer to the array buffer bound just above.
    if (!g_state.layout_known || g_state.stride != p.stride || g_state.attributes != p.attributes) {
        for (std::size_t i = 0; i < p.attributes.size(); ++i) {
            const auto [format, offset] = p.attributes[i];
            // With a buffer bound, GL takes the byte offset into it in place of a pointer.
            const void* ptr = reinterpret_cast<const void*>(std::uintptr_t(offset));
            const auto stride = GLsizei(p.stride);
            switch (format) {
                case AttrFormat::Float2: gl(glVertexAttribPointer, GLuint(i), 2, GL_FLOAT, GL_FALSE, stride, ptr); break;
                case AttrFormat::Float3: gl(glVertexAttribPointer, GLuint(i), 3, GL_FLOAT, GL_FALSE, stride, ptr); break;
                case AttrFormat::UByte4: gl(glVertexAttribPointer, GLuint(i), 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, ptr); break;
                case AttrFormat::UShort2: gl(glVertexAttribPointer, GLuint(i), 2, GL_UNSIGNED_SHORT, GL_FALSE, stride, ptr); break;
                case AttrFormat::UShort4: gl(glVertexAttribPointer, GLuint(i), 4, GL_UNSIGNED_SHORT, GL_FALSE, stride, ptr); break;
            }
        }
        g_state.layout_known = true;
        g_state.stride = p.stride;
        g_state.attributes = p.attributes;
    }
    // A zero texture binds nothing and leaves the previous binding in place.
    if (texture) bind_texture(texture);
}

void set_uniform(const Program& program, std::size_t index, const float* values) {
    // values must hold 16 floats for a Mat4 and 4 for a Float4; only that many are compared and
    // stored.
    const bool matrix = program.uniform_types[index] == UniformType::Mat4;
    const std::size_t bytes = (matrix ? 16 : 4) * sizeof(float);
    // A program keeps its uniforms, so an unchanged value needs no call.
    if (program.uniform_set[index] && std::memcmp(program.uniform_values[index].data(), values, bytes) == 0) return;
    std::memcpy(program.uniform_values[index].data(), values, bytes);
    program.uniform_set[index] = true;
    // glUniform acts on the current program, so it is made current, and the cache lets a later
    // apply_pipeline skip the switch.
    if (g_state.program != program.id) {
        gl(glUseProgram, program.id);
        g_state.program = program.id;
    }
    const GLint loc = program.uniform_locations[index];
    if (matrix) {
        gl(glUniformMatrix4fv, loc, 1, GL_FALSE, values);
    } else {
        gl(glUniform4fv, loc, 1, values);
    }
}

void draw_indexed(std::int32_t first, std::int32_t count) {
    ++g_counters.draws;
    g_counters.indices += std::uint64_t(count);
    // first counts indices and becomes a byte offset into the bound element buffer: first 6 gives
    // 12 bytes.
    gl(glDrawElements, GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(std::uintptr_t(first) * sizeof(std::uint16_t)));
}

// Not cached: every call reaches GL.
void depth_mask(bool on) { gl(glDepthMask, on ? GL_TRUE : GL_FALSE); }

void end_pass() {
    // The other GL users between passes expect colour writes on.
    if (g_state.colour_write == 0) gl(glColorMask, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Marked unknown so that the next apply_pipeline sets colour writes again.
    g_state.colour_write = -1;
}

namespace {

struct QueryCalls {
    PFNGLGENQUERIESEXTPROC gen = nullptr;
    PFNGLDELETEQUERIESEXTPROC del = nullptr;
    PFNGLBEGINQUERYEXTPROC begin = nullptr;
    PFNGLENDQUERYEXTPROC end = nullptr;
    PFNGLGETQUERYOBJECTUIVEXTPROC result = nullptr;
};

// Looked up once, with the first context: every context of one driver answers alike.
const QueryCalls& query_calls() {
    // A static local is built once and then shared; the first call needs a current context to read
    // the extension list.
    static const QueryCalls calls = [] {
        QueryCalls c;
        const auto* list = reinterpret_cast<const char*>(gl(glGetString, GL_EXTENSIONS));
        if (list == nullptr || std::strstr(list, "GL_EXT_occlusion_query_boolean") == nullptr) return c;
        // The renderer's boxes keep a margin meant for depth buffers of at least 24 bits.
        GLint depth_bits = 0;
        gl(glGetIntegerv, GL_DEPTH_BITS, &depth_bits);
        if (depth_bits < 24) return c;
        c.gen = reinterpret_cast<PFNGLGENQUERIESEXTPROC>(SDL_GL_GetProcAddress("glGenQueriesEXT"));
        c.del = reinterpret_cast<PFNGLDELETEQUERIESEXTPROC>(SDL_GL_GetProcAddress("glDeleteQueriesEXT"));
        c.begin = reinterpret_cast<PFNGLBEGINQUERYEXTPROC>(SDL_GL_GetProcAddress("glBeginQueryEXT"));
        c.end = reinterpret_cast<PFNGLENDQUERYEXTPROC>(SDL_GL_GetProcAddress("glEndQueryEXT"));
        c.result = reinterpret_cast<PFNGLGETQUERYOBJECTUIVEXTPROC>(SDL_GL_GetProcAddress("glGetQueryObjectuivEXT"));
        // If any entry point is missing, all five are cleared, so queries_available needs to check
        // only gen.
        if (!c.gen || !c.del || !c.begin || !c.end || !c.result) c = {};
        return c;
    }();
    return calls;
}

}  // namespace

bool queries_available() { return query_calls().gen != nullptr; }

std::uint32_t make_query() {
    GLuint q = 0;
    // The query calls go through pointers that are null when queries are unavailable, so callers
    // check queries_available first.
    gl(query_calls().gen, 1, &q);
    return q;
}

void delete_query(std::uint32_t query) {
    if (query) gl(query_calls().del, 1, &query);
}

void begin_query(std::uint32_t query) { gl(query_calls().begin, GLenum(GL_ANY_SAMPLES_PASSED_EXT), query); }

void end_query() { gl(query_calls().end, GLenum(GL_ANY_SAMPLES_PASSED_EXT)); }

bool query_passed(std::uint32_t query) {
    // Starts at 1, so a result that is never written reads as visible.
    GLuint passed = 1;
    gl(query_calls().result, query, GLenum(GL_QUERY_RESULT_EXT), &passed);
    return passed != 0;
}

}  // namespace qm::plat::gfx
