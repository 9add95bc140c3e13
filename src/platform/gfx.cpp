#include "gfx.hpp"

#include <GLES2/gl2.h>

#include <atomic>
#include <cstdlib>

namespace qm::plat::gfx {

namespace {

Counters g_counters;

// Every GL entry point goes through here, so a benchmark can see what a frame costs the driver.
template <class F, class... A>
decltype(auto) gl(F f, A... args) {
    ++g_counters.gl_calls;
    return f(args...);
}

}  // namespace

namespace {

std::atomic<std::size_t> g_live_buffers{0};

std::string shader_log(GLuint shader) {
    GLint len = 0;
    gl(glGetShaderiv, shader, GL_INFO_LOG_LENGTH, &len);
    std::string log(std::size_t(len > 0 ? len : 0), '\0');
    if (len > 0) gl(glGetShaderInfoLog, shader, len, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

GLuint compile(GLenum kind, std::string_view source, std::string& error) {
    GLuint shader = gl(glCreateShader, kind);
    const char* text = source.data();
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
    for (std::size_t i = 0; i < desc.attributes.size(); ++i) gl(glBindAttribLocation, prog, GLuint(i), desc.attributes[i]);
    gl(glLinkProgram, prog);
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
    gl(glUseProgram, prog);
    for (const auto& u : desc.uniforms) {
        const GLint loc = gl(glGetUniformLocation, prog, u.name);
        if (loc < 0) {
            error = std::string("uniform ") + u.name + " is missing";
            gl(glDeleteProgram, prog);
            return std::nullopt;
        }
        program.uniform_locations.push_back(loc);
        program.uniform_types.push_back(u.type);
    }
    for (std::size_t i = 0; i < desc.samplers.size(); ++i) {
        const GLint loc = gl(glGetUniformLocation, prog, desc.samplers[i]);
        if (loc >= 0) gl(glUniform1i, loc, GLint(i));
    }
    return program;
}

void delete_program(Program& program) {
    if (program.id) gl(glDeleteProgram, program.id);
    program.id = 0;
}

Buffer make_buffer(BufferKind kind, const void* data, std::size_t bytes) {
    Buffer b{0, kind};
    gl(glGenBuffers, 1, &b.id);
    gl(glBindBuffer, gl_target(kind), b.id);
    gl(glBufferData, gl_target(kind), GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    ++g_live_buffers;
    return b;
}

Buffer make_stream_buffer(BufferKind kind, std::size_t bytes) {
    Buffer b{0, kind};
    gl(glGenBuffers, 1, &b.id);
    gl(glBindBuffer, gl_target(kind), b.id);
    gl(glBufferData, gl_target(kind), GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
    ++g_live_buffers;
    return b;
}

void update_buffer(const Buffer& buffer, const void* data, std::size_t bytes) {
    gl(glBindBuffer, gl_target(buffer.kind), buffer.id);
    gl(glBufferSubData, gl_target(buffer.kind), 0, GLsizeiptr(bytes), data);
}

void delete_buffer(Buffer& buffer) {
    if (!buffer.id) return;
    gl(glDeleteBuffers, 1, &buffer.id);
    buffer.id = 0;
    --g_live_buffers;
}

std::size_t live_buffers() { return g_live_buffers.load(); }

Counters counters() { return g_counters; }

std::uint32_t make_texture(int width, int height, const std::uint8_t* rgba) {
    GLuint tex = 0;
    gl(glGenTextures, 1, &tex);
    gl(glBindTexture, GL_TEXTURE_2D, tex);
    gl(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
    gl(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl(glTexImage2D, GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return tex;
}

void update_texture(std::uint32_t texture, int width, int height, const std::uint8_t* rgba) {
    gl(glBindTexture, GL_TEXTURE_2D, texture);
    gl(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
    gl(glTexSubImage2D, GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void delete_texture(std::uint32_t texture) {
    if (texture) gl(glDeleteTextures, 1, &texture);
}

void begin_default_pass(int x, int y, int width, int height) {
    gl(glBindFramebuffer, GL_FRAMEBUFFER, 0);
    gl(glViewport, x, y, width, height);
    gl(glEnable, GL_SCISSOR_TEST);
    gl(glScissor, x, y, width, height);
}

void apply_pipeline(const Pipeline& p) {
    gl(glUseProgram, p.program ? p.program->id : 0);
    if (p.depth_test) {
        gl(glEnable, GL_DEPTH_TEST);
        gl(glDepthFunc, GL_LEQUAL);
    } else {
        gl(glDisable, GL_DEPTH_TEST);
    }
    gl(glFrontFace, GL_CCW);
    if (p.cull_back) {
        gl(glEnable, GL_CULL_FACE);
        gl(glCullFace, GL_BACK);
    } else {
        gl(glDisable, GL_CULL_FACE);
    }
    if (p.blend) {
        gl(glEnable, GL_BLEND);
        gl(glBlendFuncSeparate, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        gl(glDisable, GL_BLEND);
    }
}

void apply_bindings(const Pipeline& p, const Buffer& vertices, const Buffer& indices, std::uint32_t texture) {
    gl(glBindBuffer, GL_ARRAY_BUFFER, vertices.id);
    gl(glBindBuffer, GL_ELEMENT_ARRAY_BUFFER, indices.id);
    GLint max_attribs = 0;
    gl(glGetIntegerv, GL_MAX_VERTEX_ATTRIBS, &max_attribs);
    for (GLint i = 0; i < max_attribs; ++i) gl(glDisableVertexAttribArray, GLuint(i));
    for (std::size_t i = 0; i < p.attributes.size(); ++i) {
        const auto [format, offset] = p.attributes[i];
        const void* ptr = reinterpret_cast<const void*>(std::uintptr_t(offset));
        gl(glEnableVertexAttribArray, GLuint(i));
        switch (format) {
            case AttrFormat::Float2: gl(glVertexAttribPointer, GLuint(i), 2, GL_FLOAT, GL_FALSE, GLsizei(p.stride), ptr); break;
            case AttrFormat::Float3: gl(glVertexAttribPointer, GLuint(i), 3, GL_FLOAT, GL_FALSE, GLsizei(p.stride), ptr); break;
            case AttrFormat::UByte4:
                gl(glVertexAttribPointer, GLuint(i), 4, GL_UNSIGNED_BYTE, GL_FALSE, GLsizei(p.stride), ptr);
                break;
        }
    }
    if (texture) {
        gl(glActiveTexture, GL_TEXTURE0);
        gl(glBindTexture, GL_TEXTURE_2D, texture);
    }
}

void set_uniform(const Program& program, std::size_t index, const float* values) {
    const GLint loc = program.uniform_locations[index];
    if (program.uniform_types[index] == UniformType::Mat4) {
        gl(glUniformMatrix4fv, loc, 1, GL_FALSE, values);
    } else {
        gl(glUniform4fv, loc, 1, values);
    }
}

void draw_indexed(std::int32_t first, std::int32_t count) {
    ++g_counters.draws;
    g_counters.indices += std::uint64_t(count);
    gl(glDrawElements, GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(std::uintptr_t(first) * sizeof(std::uint16_t)));
}

void depth_mask(bool on) { gl(glDepthMask, on ? GL_TRUE : GL_FALSE); }

void end_pass() {}

}  // namespace qm::plat::gfx
