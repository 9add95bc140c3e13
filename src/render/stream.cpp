#include "stream.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "mesher.hpp"
#include "render.hpp"

namespace qm::stream {
namespace {

bool up_to_date(const World& world, ChunkPos p) {
    const Chunk* c = world.chunk(p.x, p.z);
    return c && c->meshed && c->dirty == 0;
}

bool buildable(const World& world, ChunkPos p) {
    const Chunk* c = world.chunk(p.x, p.z);
    return c && !(c->meshed && c->dirty == 0) && world.has_all_neighbours(p.x, p.z);
}

bool build(World& world, Renderer& renderer, Mesher& mesher, ChunkPos p) {
    auto meshes = mesher.build(world, p.x, p.z);
    if (!meshes) return false;
    renderer.upload(std::move(*meshes));
    return true;
}

// The circle one ring wider misses the diagonal neighbours of the mesh circle's outermost chunks,
// which then could never be built; those few neighbours are generated after the circle.
void add_missing_neighbours(const std::vector<ChunkPos>& mesh_list, std::int32_t gen_radius,
                            std::vector<ChunkPos>& gen_list) {
    if (mesh_list.empty()) return;
    const ChunkPos centre = mesh_list.front();
    const std::int64_t limit = std::int64_t(gen_radius) * (gen_radius + 1);
    const std::size_t circle = gen_list.size();
    for (const ChunkPos& m : mesh_list) {
        for (int dz = -1; dz <= 1; ++dz) {
            for (int dx = -1; dx <= 1; ++dx) {
                const ChunkPos n{m.x + dx, m.z + dz};
                const std::int64_t ox = n.x - centre.x, oz = n.z - centre.z;
                if (ox * ox + oz * oz <= limit) continue;
                if (std::find(gen_list.begin() + std::ptrdiff_t(circle), gen_list.end(), n) == gen_list.end()) {
                    gen_list.push_back(n);
                }
            }
        }
    }
}

}  // namespace

StreamStats stream_world(World& world, Renderer& renderer, Mesher& mesher, Vec3 centre, std::uint32_t radius,
                         double budget_seconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto out_of_time = [&] { return std::chrono::duration<double>(Clock::now() - start).count() > budget_seconds; };
    StreamStats stats;

    const auto r = static_cast<std::int32_t>(radius);
    world.unload_far(centre, r + 3);
    for (const ChunkPos& p : world.unloaded) {
        for (std::uint32_t s = 0; s < 8; ++s) renderer.remove_section({p.x, p.z, s});
    }
    world.unloaded.clear();

    std::vector<ChunkPos> gen_list = world.wanted_chunks(centre, r + 1);
    const std::vector<ChunkPos> mesh_list = world.wanted_chunks(centre, r);
    add_missing_neighbours(mesh_list, r + 1, gen_list);
    stats.wanted = std::uint32_t(mesh_list.size());

    // Edits near the player show in the same frame, whatever the budget.
    for (std::size_t i = 0; i < mesh_list.size() && i < 9; ++i) {
        const ChunkPos p = mesh_list[i];
        const Chunk* c = world.chunk(p.x, p.z);
        if (c && c->meshed && c->dirty != 0 && world.has_all_neighbours(p.x, p.z) && build(world, renderer, mesher, p)) {
            ++stats.meshed;
        }
    }

    // Budgeted work: one generated chunk per cycle, each followed by a fresh pass over the mesh list
    // from its nearest chunk, so newly completed near chunks are built before far ones.
    std::size_t mesh_pos = 0, gen_pos = 0;
    bool mesh_done = false, gen_done = false;
    bool first_search = true;
    auto mesh_step = [&] {  // false when the time is up
        for (;;) {
            if (!first_search && out_of_time()) return false;
            first_search = false;
            while (mesh_pos < mesh_list.size() && !buildable(world, mesh_list[mesh_pos])) ++mesh_pos;
            if (mesh_pos == mesh_list.size()) {
                mesh_done = true;
                return true;
            }
            if (build(world, renderer, mesher, mesh_list[mesh_pos])) ++stats.meshed;
            ++mesh_pos;
        }
    };
    for (bool first_cycle = true; !(mesh_done && gen_done); first_cycle = false) {
        if (!mesh_done) {
            if (!mesh_step()) break;
        } else if (!first_cycle && out_of_time()) {
            break;
        }
        if (gen_done) continue;
        while (gen_pos < gen_list.size() && world.chunk(gen_list[gen_pos].x, gen_list[gen_pos].z)) ++gen_pos;
        if (gen_pos == gen_list.size()) {
            gen_done = true;
            continue;
        }
        world.generate_chunk(gen_list[gen_pos].x, gen_list[gen_pos].z);
        ++stats.generated;
        mesh_done = false;
        mesh_pos = 0;
    }

    for (const ChunkPos& p : mesh_list) {
        if (!up_to_date(world, p)) ++stats.pending;
    }
    return stats;
}

}  // namespace qm::stream
