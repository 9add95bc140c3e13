#include "gfx.hpp"

#include <GLES2/gl2.h>

#include <atomic>
#include <cstdlib>

namespace qm::plat::gfx {
namespace {

std::atomic<std::size_t> g_live_buffers{0};

std::string shader_log(GLuint shader) {
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    std::string log(std::size_t(len > 0 ? len : 0), '\0');
    if (len > 0) glGetShaderInfoLog(shader, len, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

GLuint compile(GLenum kind, std::string_view source, std::string& error) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.data();
    const GLint len = GLint(source.size());
    glShaderSource(shader, 1, &text, &len);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        error = (kind == GL_VERTEX_SHADER ? "vertex stage: " : "fragment stage: ") + shader_log(shader);
        glDeleteShader(shader);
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
        glDeleteShader(vs);
        return std::nullopt;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    for (std::size_t i = 0; i < desc.attributes.size(); ++i) glBindAttribLocation(prog, GLuint(i), desc.attributes[i]);
    glLinkProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &len);
        std::string log(std::size_t(len > 0 ? len : 0), '\0');
        if (len > 0) glGetProgramInfoLog(prog, len, nullptr, log.data());
        while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
        error = "link: " + log;
        glDeleteProgram(prog);
        return std::nullopt;
    }
    Program program;
    program.id = prog;
    glUseProgram(prog);
    for (const auto& u : desc.uniforms) {
        const GLint loc = glGetUniformLocation(prog, u.name);
        if (loc < 0) {
            error = std::string("uniform ") + u.name + " is missing";
            glDeleteProgram(prog);
            return std::nullopt;
        }
        program.uniform_locations.push_back(loc);
        program.uniform_types.push_back(u.type);
    }
    for (std::size_t i = 0; i < desc.samplers.size(); ++i) {
        const GLint loc = glGetUniformLocation(prog, desc.samplers[i]);
        if (loc >= 0) glUniform1i(loc, GLint(i));
    }
    return program;
}

void delete_program(Program& program) {
    if (program.id) glDeleteProgram(program.id);
    program.id = 0;
}

Buffer make_buffer(BufferKind kind, const void* data, std::size_t bytes) {
    Buffer b{0, kind};
    glGenBuffers(1, &b.id);
    glBindBuffer(gl_target(kind), b.id);
    glBufferData(gl_target(kind), GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    ++g_live_buffers;
    return b;
}

Buffer make_stream_buffer(BufferKind kind, std::size_t bytes) {
    Buffer b{0, kind};
    glGenBuffers(1, &b.id);
    glBindBuffer(gl_target(kind), b.id);
    glBufferData(gl_target(kind), GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
    ++g_live_buffers;
    return b;
}

void update_buffer(const Buffer& buffer, const void* data, std::size_t bytes) {
    glBindBuffer(gl_target(buffer.kind), buffer.id);
    glBufferSubData(gl_target(buffer.kind), 0, GLsizeiptr(bytes), data);
}

void delete_buffer(Buffer& buffer) {
    if (!buffer.id) return;
    glDeleteBuffers(1, &buffer.id);
    buffer.id = 0;
    --g_live_buffers;
}

std::size_t live_buffers() { return g_live_buffers.load(); }

std::uint32_t make_texture(int width, int height, const std::uint8_t* rgba) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return tex;
}

void update_texture(std::uint32_t texture, int width, int height, const std::uint8_t* rgba) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void delete_texture(std::uint32_t texture) {
    if (texture) glDeleteTextures(1, &texture);
}

void begin_default_pass(int x, int y, int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(x, y, width, height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
}

void apply_pipeline(const Pipeline& p) {
    glUseProgram(p.program ? p.program->id : 0);
    if (p.depth_test) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glFrontFace(GL_CCW);
    if (p.cull_back) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if (p.blend) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

void apply_bindings(const Pipeline& p, const Buffer& vertices, const Buffer& indices, std::uint32_t texture) {
    glBindBuffer(GL_ARRAY_BUFFER, vertices.id);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.id);
    GLint max_attribs = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &max_attribs);
    for (GLint i = 0; i < max_attribs; ++i) glDisableVertexAttribArray(GLuint(i));
    for (std::size_t i = 0; i < p.attributes.size(); ++i) {
        const auto [format, offset] = p.attributes[i];
        const void* ptr = reinterpret_cast<const void*>(std::uintptr_t(offset));
        glEnableVertexAttribArray(GLuint(i));
        switch (format) {
            case AttrFormat::Float2: glVertexAttribPointer(GLuint(i), 2, GL_FLOAT, GL_FALSE, GLsizei(p.stride), ptr); break;
            case AttrFormat::Float3: glVertexAttribPointer(GLuint(i), 3, GL_FLOAT, GL_FALSE, GLsizei(p.stride), ptr); break;
            case AttrFormat::UByte4:
                glVertexAttribPointer(GLuint(i), 4, GL_UNSIGNED_BYTE, GL_FALSE, GLsizei(p.stride), ptr);
                break;
        }
    }
    if (texture) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
}

void set_uniform(const Program& program, std::size_t index, const float* values) {
    const GLint loc = program.uniform_locations[index];
    if (program.uniform_types[index] == UniformType::Mat4) {
        glUniformMatrix4fv(loc, 1, GL_FALSE, values);
    } else {
        glUniform4fv(loc, 1, values);
    }
}

void draw_indexed(std::int32_t first, std::int32_t count) {
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(std::uintptr_t(first) * sizeof(std::uint16_t)));
}

void depth_mask(bool on) { glDepthMask(on ? GL_TRUE : GL_FALSE); }

void end_pass() {}

}  // namespace qm::plat::gfx
