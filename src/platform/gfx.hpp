#pragma once
// A thin OpenGL ES 2.0 backend over the shell's context: programs, pipelines (state records
// applied whole, since ES 2.0 has no vertex array objects), buffers, textures and draws.
// Callers see only plain handles; no GL header leaks out of the platform layer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::plat::gfx {

enum class UniformType : std::uint8_t { Mat4, Float4 };

struct UniformDesc {
    const char* name;
    UniformType type;
};

struct ProgramDesc {
    std::string_view vertex_source;
    std::string_view fragment_source;
    std::vector<const char*> attributes;     // bound to locations 0, 1, 2 … in this order
    std::vector<UniformDesc> uniforms;       // set later by index in this list
    std::vector<const char*> samplers;       // texture unit i for sampler i
};

struct Program {
    std::uint32_t id = 0;
    std::vector<int> uniform_locations;
    std::vector<UniformType> uniform_types;
    // The values last set, so that setting an unchanged one costs nothing.
    mutable std::vector<std::array<float, 16>> uniform_values;
    mutable std::vector<bool> uniform_set;
};

// Builds a program, or gives the compile or link log.
std::optional<Program> make_program(const ProgramDesc& desc, std::string& error);
void delete_program(Program& program);

// Integers reach the shader as plain numbers (bytes 0..255), not normalised.
enum class AttrFormat : std::uint8_t { Float2, Float3, UByte4, UShort2, UShort4 };

struct PipelineDesc {
    const Program* program = nullptr;
    std::uint32_t stride = 0;
    std::vector<std::pair<AttrFormat, std::uint32_t>> attributes;  // (format, offset) per attribute location
    bool depth_test = false;    // less-or-equal when on
    bool cull_back = false;     // counter-clockwise front faces
    bool blend = false;         // source alpha, one minus source alpha, colour and alpha alike
    bool colour_write = true;   // off: the draw only tests depth (for occlusion queries)
};

using Pipeline = PipelineDesc;

enum class BufferKind : std::uint8_t { Vertex, Index };

struct Buffer {
    std::uint32_t id = 0;
    BufferKind kind = BufferKind::Vertex;
    explicit operator bool() const { return id != 0; }
};

Buffer make_buffer(BufferKind kind, const void* data, std::size_t bytes);   // immutable
Buffer make_stream_buffer(BufferKind kind, std::size_t bytes);
void update_buffer(const Buffer& buffer, const void* data, std::size_t bytes);
void delete_buffer(Buffer& buffer);
// Buffers made and not yet deleted: lets tests prove that owners free what they made.
std::size_t live_buffers();

// Running totals of this layer's GL calls, draws and indices drawn (main thread only).
struct Counters {
    std::uint64_t gl_calls = 0, draws = 0, indices = 0;
};
Counters counters();

// RGBA8, nearest filtering, no mipmaps, clamped at the edges.
std::uint32_t make_texture(int width, int height, const std::uint8_t* rgba);
void update_texture(std::uint32_t texture, int width, int height, const std::uint8_t* rgba);
void delete_texture(std::uint32_t texture);

// Binds the default framebuffer without clearing; viewport and scissor in physical pixels,
// bottom-left origin, the scissor test on and equal to the viewport.
void begin_default_pass(int x, int y, int width, int height);
void apply_pipeline(const Pipeline& pipeline);
void apply_bindings(const Pipeline& pipeline, const Buffer& vertices, const Buffer& indices, std::uint32_t texture);
void set_uniform(const Program& program, std::size_t index, const float* values);
void draw_indexed(std::int32_t first, std::int32_t count);
void depth_mask(bool on);
void end_pass();

// Occlusion queries, where the context has them: whether any sample of the draws between begin_query
// and end_query passed the depth test. Asking for the answer waits until the GPU has drawn them.
bool queries_available();
std::uint32_t make_query();
void delete_query(std::uint32_t query);
void begin_query(std::uint32_t query);
void end_query();
bool query_passed(std::uint32_t query);

}  // namespace qm::plat::gfx
