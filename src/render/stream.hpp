#pragma once
// Keeps the chunks around a point generated, lit, meshed and on the GPU within a time budget. Worker
// threads generate, light and mesh from copies; the main thread alone touches the World, inserting
// finished chunks and handing finished meshes to the renderer.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "world.hpp"

namespace qm {

class Renderer;
class Mesher;
struct PackedChunk;

struct StreamStats {
    std::uint32_t generated = 0;  // chunks generated (or taken from a worker) by this call
    std::uint32_t meshed = 0;     // whole chunks lit, meshed and uploaded by this call
    std::uint32_t pending = 0;    // mesh-list chunks not up to date when the call ends
    std::uint32_t wanted = 0;     // chunks in the mesh list
};

namespace stream {

// The workers and what is in flight between them and the world they serve.
class Streamer {
public:
    // The CPUs the process may run on less one (the main thread's), at least one.
    static unsigned default_workers();

    // With no workers every chunk is generated and built inside stream_world on the calling thread.
    explicit Streamer(unsigned workers = default_workers());
    ~Streamer();  // drops queued work and joins the workers
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    // The world it served is gone: queued work is dropped and results still on their way are discarded.
    void forget();
    // Blocks until a batch of results is ready or `seconds` pass (never during a frame: for loops that
    // fill the view before the first one). False at once when nothing is in flight.
    bool wait(double seconds);
    unsigned workers() const;
    // The calling thread's own mesher: edits near the player, and all building without workers.
    Mesher& mesher();

    struct State;
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Where finished meshes go and whose sections go away: the renderer in the game, a record in tests.
struct MeshSink {
    std::function<void(PackedChunk&&)> upload;
    std::function<void(ChunkPos)> drop;  // every section of an unloaded chunk
    // At the end of each call (when set): the meshed chunks whose meshes are older than their blocks.
    std::function<void(std::span<const ChunkPos>)> stale;
};

StreamStats stream_world(World& world, const MeshSink& sink, Streamer& streamer, Vec3 centre, std::uint32_t radius,
                         double budget_seconds);
StreamStats stream_world(World& world, Renderer& renderer, Streamer& streamer, Vec3 centre, std::uint32_t radius,
                         double budget_seconds);

}  // namespace stream
}  // namespace qm
