#include "stream.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cpus.hpp"
#include "mesher.hpp"
#include "render.hpp"

namespace qm::stream {

namespace {

enum class JobKind : std::uint8_t { Generate, Mesh };

// One piece of work and, once a worker is done with it, its result.
struct Job {
    JobKind kind = JobKind::Generate;
    ChunkPos pos;
    std::uint64_t ticket = 0;  // matches the chunk's in-flight entry while the result is still wanted
    std::uint64_t epoch = 0;   // the world it was made for
    std::int64_t order = 0;    // smaller runs first: twice the squared distance, generation after meshing
    std::shared_ptr<const WorldGen> gen;
    std::unique_ptr<BuildInput> input;
    std::optional<GeneratedChunk> made;
    PackedChunk meshes;
    SectionCells<std::uint8_t> light;
};

struct InFlight {
    JobKind kind;
    std::uint64_t ticket;
    std::uint8_t sections;  // a mesh job's sections, dirty again if its result is dropped
};

std::int64_t distance2(ChunkPos a, ChunkPos b) {
    const std::int64_t dx = std::int64_t(a.x) - b.x, dz = std::int64_t(a.z) - b.z;
    return dx * dx + dz * dz;
}

std::int64_t chebyshev(ChunkPos a, ChunkPos b) {
    return std::max(std::abs(std::int64_t(a.x) - b.x), std::abs(std::int64_t(a.z) - b.z));
}

ChunkPos chunk_at(Vec3 p) { return {chunk_coord(floor_i32(p.x)), chunk_coord(floor_i32(p.z))}; }

// The call's time budget; `share` asks whether that part of it is spent.
struct Budget {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double seconds = 0;
    bool spent(double share = 1.0) const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds * share;
    }
};

}  // namespace

struct Streamer::State {
    // Shared with the workers, under `mutex`.
    std::mutex mutex;
    std::condition_variable work_ready, results_ready;
    std::deque<std::unique_ptr<Job>> queue;  // by `order`
    std::vector<std::unique_ptr<Job>> done;
    std::size_t running = 0;
    bool stop = false;
    std::vector<std::thread> threads;

    // The main thread's alone.
    Mesher mesher;
    std::vector<std::uint32_t> pack_scratch;
    std::uint64_t epoch = 0;
    std::uint64_t next_ticket = 0;
    std::unordered_map<ChunkPos, InFlight, ChunkPosHash> in_flight;
    std::size_t meshes_in_flight = 0;
    std::vector<std::unique_ptr<Job>> ready;  // results taken from the workers, not applied yet
    std::vector<std::unique_ptr<BuildInput>> spare_inputs;
    const World* world = nullptr;
    std::uint64_t seed = 0;
    std::uint8_t dimension = 0;
    std::shared_ptr<const WorldGen> gen;

    // The two lists of the last centre chunk and radius, kept while neither changes.
    bool lists_valid = false;
    ChunkPos list_centre;
    std::int32_t list_radius = 0;
    std::vector<ChunkPos> gen_list, mesh_list;
    std::unordered_map<ChunkPos, std::int32_t, ChunkPosHash> wanted;  // gen-list chunk → mesh-list place or -1
    std::vector<ChunkPos> stale;

    void work(Mesher& own);
    void drop_in_flight(World* world, ChunkPos p);
};

void Streamer::State::work(Mesher& own) {
    std::vector<std::uint32_t> pack_scratch;
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex);
            work_ready.wait(lock, [&] { return stop || !queue.empty(); });
            if (stop) return;
            job = std::move(queue.front());
            queue.pop_front();
            ++running;
        }
        if (job->kind == JobKind::Generate) {
            job->made.emplace(World::make_chunk(*job->gen, job->pos.x, job->pos.z));
        } else {
            // Packed here too, so that the main thread only creates the buffers.
            job->meshes = render::pack(own.build(*job->input), pack_scratch);
            own.store_light(job->light);
        }
        bool idle = false;
        {
            std::lock_guard lock(mutex);
            idle = queue.empty();
        }
        // Out of work: the room grown for the largest section goes back before the result is handed in,
        // so that a caller seeing the last result never sees it still held.
        if (idle) own.release_scratch();
        {
            std::lock_guard lock(mutex);
            done.push_back(std::move(job));
            --running;
        }
        results_ready.notify_all();
    }
}

// A mesh job whose result will not be used leaves its sections to be built again.
void Streamer::State::drop_in_flight(World* w, ChunkPos p) {
    const auto it = in_flight.find(p);
    if (it == in_flight.end()) return;
    if (it->second.kind == JobKind::Mesh) {
        --meshes_in_flight;
        if (w) {
            if (Chunk* c = w->chunk(p.x, p.z)) c->dirty |= it->second.sections;
        }
    }
    in_flight.erase(it);
}

unsigned Streamer::default_workers() {
    const unsigned cores = plat::usable_cpus();
    return cores > 2 ? cores - 1 : 1;
}

Streamer::Streamer(unsigned workers) : state_(std::make_unique<State>()) {
    // Each worker's mesher is made here, so that its grids exist once the streamer does.
    for (unsigned i = 0; i < workers; ++i) {
        state_->threads.emplace_back([s = state_.get(), own = std::make_shared<Mesher>()] { s->work(*own); });
    }
}

Streamer::~Streamer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        state_->queue.clear();
    }
    state_->work_ready.notify_all();
    for (std::thread& t : state_->threads) t.join();
}

void Streamer::forget() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.queue.clear();
        s.done.clear();
    }
    ++s.epoch;
    s.in_flight.clear();
    s.meshes_in_flight = 0;
    s.ready.clear();
    s.spare_inputs.clear();
    s.world = nullptr;
    s.gen.reset();
    s.lists_valid = false;
}

bool Streamer::wait(double seconds) {
    State& s = *state_;
    if (!s.ready.empty()) return true;
    if (s.in_flight.empty()) return false;
    // A batch rather than every single result, so the caller's pass over its lists is not repeated per chunk.
    const std::size_t batch = s.threads.size();
    std::unique_lock lock(s.mutex);
    s.results_ready.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        return s.done.size() >= batch || (!s.done.empty() && s.queue.empty()) || (s.queue.empty() && s.running == 0);
    });
    return true;
}

unsigned Streamer::workers() const { return static_cast<unsigned>(state_->threads.size()); }

Mesher& Streamer::mesher() { return state_->mesher; }

namespace {

bool up_to_date(const World& world, ChunkPos p) {
    const Chunk* c = world.chunk(p.x, p.z);
    return c && c->meshed && c->dirty == 0;
}

bool buildable(const World& world, ChunkPos p) {
    const Chunk* c = world.chunk(p.x, p.z);
    return c && !(c->meshed && c->dirty == 0) && world.has_all_neighbours(p.x, p.z);
}

bool build(World& world, const MeshSink& sink, Streamer::State& s, ChunkPos p) {
    auto meshes = s.mesher.build(world, p.x, p.z);
    if (!meshes) return false;
    sink.upload(render::pack(std::move(*meshes), s.pack_scratch));
    return true;
}

// Both lists and the place of every chunk in them; rebuilt only when the centre chunk or the radius changes.
void refresh_lists(Streamer::State& s, const World& world, Vec3 centre, std::int32_t r) {
    const ChunkPos at = chunk_at(centre);
    if (s.lists_valid && s.list_centre == at && s.list_radius == r) return;
    s.lists_valid = true;
    s.list_centre = at;
    s.list_radius = r;
    s.gen_list = world.wanted_chunks(centre, r + 1);
    s.mesh_list = world.wanted_chunks(centre, r);
    s.wanted.clear();
    for (const ChunkPos& p : s.gen_list) s.wanted.emplace(p, -1);
    for (std::size_t i = 0; i < s.mesh_list.size(); ++i) s.wanted[s.mesh_list[i]] = std::int32_t(i);
    // The circle one ring wider misses the diagonal neighbours of the mesh circle's outermost chunks,
    // which then could never be built; those few neighbours are generated after the circle.
    for (const ChunkPos& m : s.mesh_list) {
        for (int dz = -1; dz <= 1; ++dz) {
            for (int dx = -1; dx <= 1; ++dx) {
                const ChunkPos n{m.x + dx, m.z + dz};
                if (s.wanted.emplace(n, -1).second) s.gen_list.push_back(n);
            }
        }
    }
}

// The single-thread path: all buildable chunks nearest first, then one generated chunk, again and again
// until the budget is spent. A generated chunk can only make chunks of its own 3 × 3 block buildable, so
// those are added to the candidates instead of searching the whole mesh list again.
void budgeted_here(World& world, const MeshSink& sink, Streamer::State& s, StreamStats& stats, const Budget& budget) {
    std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<>> candidates;
    for (std::size_t i = 0; i < s.mesh_list.size(); ++i) {
        if (buildable(world, s.mesh_list[i])) candidates.push(std::int32_t(i));
    }
    std::size_t gen_pos = 0;
    bool mesh_done = false, gen_done = false, first_search = true;
    auto mesh_step = [&] {  // false when the time is up
        for (;;) {
            if (!first_search && budget.spent()) return false;
            first_search = false;
            while (!candidates.empty() && !buildable(world, s.mesh_list[std::size_t(candidates.top())])) candidates.pop();
            if (candidates.empty()) {
                mesh_done = true;
                return true;
            }
            const ChunkPos p = s.mesh_list[std::size_t(candidates.top())];
            candidates.pop();
            if (build(world, sink, s, p)) ++stats.meshed;
        }
    };
    for (bool first_cycle = true; !(mesh_done && gen_done); first_cycle = false) {
        if (!mesh_done) {
            if (!mesh_step()) break;
        } else if (!first_cycle && budget.spent()) {
            break;
        }
        if (gen_done) continue;
        while (gen_pos < s.gen_list.size() && world.chunk(s.gen_list[gen_pos].x, s.gen_list[gen_pos].z)) ++gen_pos;
        if (gen_pos == s.gen_list.size()) {
            gen_done = true;
            continue;
        }
        const ChunkPos g = s.gen_list[gen_pos];
        world.generate_chunk(g.x, g.z);
        ++stats.generated;
        for (int dz = -1; dz <= 1; ++dz) {
            for (int dx = -1; dx <= 1; ++dx) {
                const auto it = s.wanted.find({g.x + dx, g.z + dz});
                if (it != s.wanted.end() && it->second >= 0 && buildable(world, it->first)) candidates.push(it->second);
            }
        }
        mesh_done = false;
    }
}

// Taking a finished job into the world; false when its result is no longer wanted.
bool apply(World& world, const MeshSink& sink, Streamer::State& s, Job& job) {
    const auto it = s.in_flight.find(job.pos);
    if (it == s.in_flight.end() || it->second.ticket != job.ticket) return false;
    if (job.kind == JobKind::Generate) {
        s.in_flight.erase(it);
        // Too far by now: it would be unloaded again at once.
        if (chebyshev(job.pos, s.list_centre) > s.list_radius + 3) return false;
        world.insert_chunk(std::move(*job.made));
        return true;
    }
    s.in_flight.erase(it);
    --s.meshes_in_flight;
    Chunk* c = world.chunk(job.pos.x, job.pos.z);
    if (c == nullptr) return false;
    c->light = std::move(job.light);
    c->lit = true;
    c->meshed = true;
    sink.upload(std::move(job.meshes));
    return true;
}

// Takes finished work into the world, nearest first, until that share of the budget is spent (the first
// result of a call whatever the budget).
void apply_ready(World& world, const MeshSink& sink, Streamer::State& s, StreamStats& stats, const Budget& budget,
                 double share, bool first) {
    std::size_t taken = 0;
    for (; taken < s.ready.size(); ++taken) {
        if ((taken > 0 || !first) && budget.spent(share)) break;
        Job& job = *s.ready[taken];
        if (apply(world, sink, s, job)) ++(job.kind == JobKind::Generate ? stats.generated : stats.meshed);
        if (job.input) s.spare_inputs.push_back(std::move(job.input));
    }
    s.ready.erase(s.ready.begin(), s.ready.begin() + std::ptrdiff_t(taken));
}

// The threaded path: take what the workers finished (nearest first) with half the budget, then hand them
// the nearest work there is: a bounded number of meshes of buildable chunks, each with a copy of its
// neighbourhood, and every missing chunk of the generation list; what is left of the budget takes more
// results.
void budgeted_threaded(World& world, const MeshSink& sink, Streamer::State& s, StreamStats& stats, const Budget& budget) {
    {
        std::lock_guard lock(s.mutex);
        for (auto& job : s.done) s.ready.push_back(std::move(job));
        s.done.clear();
    }
    std::erase_if(s.ready, [&](const std::unique_ptr<Job>& j) { return j->epoch != s.epoch; });
    std::stable_sort(s.ready.begin(), s.ready.end(), [&](const auto& a, const auto& b) {
        return distance2(a->pos, s.list_centre) < distance2(b->pos, s.list_centre);
    });
    apply_ready(world, sink, s, stats, budget, 0.5, true);

    std::vector<std::unique_ptr<Job>> fresh;
    auto add = [&](JobKind kind, ChunkPos p) -> Job& {
        auto job = std::make_unique<Job>();
        job->kind = kind;
        job->pos = p;
        job->ticket = ++s.next_ticket;
        job->epoch = s.epoch;
        s.in_flight[p] = {kind, job->ticket, 0};
        fresh.push_back(std::move(job));
        return *fresh.back();
    };
    // Each mesh job holds a copy of nine chunks, so their number is bounded, though not below what the
    // workers get through in a long frame: a fill is then held to the frame rate. Copying stops once half
    // the budget is spent, leaving the rest for results; at least one job per worker goes out regardless.
    const std::size_t mesh_cap = 64 * s.threads.size();
    for (const ChunkPos& p : s.mesh_list) {
        if (s.meshes_in_flight >= mesh_cap) break;
        if (fresh.size() >= s.threads.size() && budget.spent(0.5)) break;
        Chunk* c = world.chunk(p.x, p.z);
        if (c == nullptr || (c->meshed && c->dirty == 0) || s.in_flight.contains(p)) continue;
        std::unique_ptr<BuildInput> input;
        if (!s.spare_inputs.empty()) {
            input = std::move(s.spare_inputs.back());
            s.spare_inputs.pop_back();
        } else {
            input = std::make_unique<BuildInput>();
        }
        if (!input->capture(world, p.x, p.z)) {
            s.spare_inputs.push_back(std::move(input));
            continue;
        }
        // Edits made while the job is out set dirty bits again, so they are built once more afterwards.
        input->sections = c->meshed ? c->dirty : 0xFF;
        c->dirty = 0;
        Job& job = add(JobKind::Mesh, p);
        job.input = std::move(input);
        s.in_flight[p].sections = job.input->sections;
        ++s.meshes_in_flight;
    }
    for (const ChunkPos& p : s.gen_list) {
        if (world.chunk(p.x, p.z) != nullptr || s.in_flight.contains(p)) continue;
        add(JobKind::Generate, p).gen = s.gen;
    }
    if (!fresh.empty()) {
        std::lock_guard lock(s.mutex);
        for (auto& job : fresh) s.queue.push_back(std::move(job));
        for (auto& job : s.queue) {
            job->order = 2 * distance2(job->pos, s.list_centre) + (job->kind == JobKind::Generate ? 1 : 0);
        }
        std::stable_sort(s.queue.begin(), s.queue.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
        s.work_ready.notify_all();
    }
    apply_ready(world, sink, s, stats, budget, 1.0, false);
    if (s.meshes_in_flight == 0) s.spare_inputs.clear();  // nothing to mesh out: keep no copies around
}

// Queued work the new lists no longer want is taken back before a worker starts it.
void prune_queue(World& world, Streamer::State& s) {
    std::vector<std::unique_ptr<Job>> dropped;
    {
        std::lock_guard lock(s.mutex);
        for (auto& job : s.queue) {
            const auto it = s.wanted.find(job->pos);
            const bool keep = job->kind == JobKind::Generate ? it != s.wanted.end() : (it != s.wanted.end() && it->second >= 0);
            if (!keep) dropped.push_back(std::move(job));
        }
        std::erase(s.queue, nullptr);
    }
    for (auto& job : dropped) s.drop_in_flight(&world, job->pos);
}

}  // namespace

StreamStats stream_world(World& world, const MeshSink& sink, Streamer& streamer, Vec3 centre, std::uint32_t radius,
                         double budget_seconds) {
    Budget budget;
    budget.seconds = budget_seconds;
    StreamStats stats;
    Streamer::State& s = streamer.state();

    // Another world (a new session, another dimension): whatever is in flight belongs to the old one.
    if (s.world != &world || s.seed != world.gen.seed || s.dimension != world.gen.dimension) {
        streamer.forget();
        s.world = &world;
        s.seed = world.gen.seed;
        s.dimension = world.gen.dimension;
        if (!s.threads.empty()) s.gen = std::make_shared<const WorldGen>(world.gen);
    }

    const auto r = static_cast<std::int32_t>(radius);
    world.unload_far(centre, r + 3);
    for (const ChunkPos& p : world.unloaded) {
        sink.drop(p);
        s.drop_in_flight(nullptr, p);
    }
    world.unloaded.clear();

    const bool moved = !s.lists_valid || s.list_centre != chunk_at(centre) || s.list_radius != r;
    refresh_lists(s, world, centre, r);
    if (moved && !s.threads.empty()) prune_queue(world, s);
    stats.wanted = std::uint32_t(s.mesh_list.size());

    // Edits near the player show in the same frame, whatever the budget; a build of the chunk still
    // out with a worker is superseded.
    for (std::size_t i = 0; i < s.mesh_list.size() && i < 9; ++i) {
        const ChunkPos p = s.mesh_list[i];
        const Chunk* c = world.chunk(p.x, p.z);
        if (!c || !c->meshed || c->dirty == 0 || !world.has_all_neighbours(p.x, p.z)) continue;
        s.drop_in_flight(&world, p);
        if (build(world, sink, s, p)) ++stats.meshed;
    }

    if (s.threads.empty()) {
        budgeted_here(world, sink, s, stats, budget);
    } else {
        budgeted_threaded(world, sink, s, stats, budget);
    }

    for (const ChunkPos& p : s.mesh_list) {
        if (!up_to_date(world, p) || s.in_flight.contains(p)) ++stats.pending;
    }
    if (sink.stale) {
        s.stale.clear();
        for (const auto& [p, c] : world.chunks) {
            if (!c.meshed) continue;
            const auto it = s.in_flight.find(p);
            if (c.dirty != 0 || (it != s.in_flight.end() && it->second.kind == JobKind::Mesh)) s.stale.push_back(p);
        }
        sink.stale(s.stale);
    }
    return stats;
}

StreamStats stream_world(World& world, Renderer& renderer, Streamer& streamer, Vec3 centre, std::uint32_t radius,
                         double budget_seconds) {
    const MeshSink sink{
        [&](PackedChunk&& meshes) { renderer.upload(std::move(meshes)); },
        [&](ChunkPos p) {
            renderer.remove_chunk(p.x, p.z);
        },
        [&](std::span<const ChunkPos> stale) { renderer.set_stale(stale); },
    };
    return stream_world(world, sink, streamer, centre, radius, budget_seconds);
}

}  // namespace qm::stream
