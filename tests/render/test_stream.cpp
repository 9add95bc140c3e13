// Streaming with worker threads: what ends up in the world and in the uploaded meshes must be what one
// thread builds, however the work was spread, interrupted by moves and edits, or abandoned.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

#include "mesher.hpp"
#include "render.hpp"
#include "stream.hpp"

namespace qm {
namespace {

using Key = std::tuple<std::int32_t, std::int32_t, std::uint32_t>;

// The sections a renderer would hold, and how often each chunk was uploaded.
struct Record {
    std::map<Key, PackedSection> sections;
    std::map<std::pair<std::int32_t, std::int32_t>, int> uploads;
    stream::MeshSink sink{
        [this](PackedChunk&& m) {
            ++uploads[{m.cx, m.cz}];
            for (PackedSection& s : m.sections) sections[{m.cx, m.cz, s.section}] = std::move(s);
        },
        [this](ChunkPos p) {
            for (std::uint32_t s = 0; s < 8; ++s) sections.erase({p.x, p.z, s});
        },
        {},
    };
};

StreamStats fill(World& world, Record& record, stream::Streamer& streamer, Vec3 centre, std::uint32_t radius) {
    StreamStats s;
    for (int call = 0; call < 5000; ++call) {
        s = stream::stream_world(world, record.sink, streamer, centre, radius, 1.0);
        if (s.pending == 0) break;
        streamer.wait(1.0);
    }
    return s;
}

bool same_part(const PackedPart& a, const PackedPart& b) {
    return a.vertices.size() == b.vertices.size() &&
           (a.vertices.empty() ||
            std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(PackedVertex)) == 0);
}

bool same_section(const PackedSection& a, const PackedSection& b) {
    return same_part(a.solid, b.solid) && same_part(a.water, b.water) && a.group_start == b.group_start &&
           a.links == b.links;
}

// Every chunk of the view, built afresh on one thread from the world as it now is, must give the light
// the world holds and the sections the record holds.
void expect_fresh_builds(const World& world, const Record& record, Vec3 centre, std::uint32_t radius) {
    World copy = world;
    Mesher mesher;
    std::vector<std::uint32_t> scratch;
    for (const ChunkPos& p : world.wanted_chunks(centre, std::int32_t(radius))) {
        ASSERT_TRUE(copy.chunk(p.x, p.z)) << p.x << "," << p.z;
        copy.chunk(p.x, p.z)->meshed = false;
        auto built = mesher.build(copy, p.x, p.z);
        ASSERT_TRUE(built);
        EXPECT_EQ(copy.chunk(p.x, p.z)->light, world.chunk(p.x, p.z)->light) << p.x << "," << p.z;
        const PackedChunk packed = render::pack(std::move(*built), scratch);
        for (const PackedSection& s : packed.sections) {
            const auto it = record.sections.find({p.x, p.z, s.section});
            ASSERT_NE(it, record.sections.end()) << p.x << "," << p.z << " section " << s.section;
            EXPECT_TRUE(same_section(it->second, s)) << p.x << "," << p.z << " section " << s.section;
        }
    }
}

// Two runs agree byte for byte: blocks, light and flags of every chunk, and every section mesh.
void expect_same(const World& a, const Record& ra, const World& b, const Record& rb) {
    ASSERT_EQ(a.chunks.size(), b.chunks.size());
    for (const auto& [pos, c] : a.chunks) {
        const Chunk* o = b.chunk(pos.x, pos.z);
        ASSERT_TRUE(o) << pos.x << "," << pos.z;
        EXPECT_TRUE(c.blocks == o->blocks && c.light == o->light && c.lit == o->lit && c.meshed == o->meshed &&
                    c.dirty == o->dirty)
            << pos.x << "," << pos.z;
    }
    EXPECT_EQ(a.pending_loot.size(), b.pending_loot.size());
    EXPECT_EQ(a.spawners.size(), b.spawners.size());
    ASSERT_EQ(ra.sections.size(), rb.sections.size());
    for (const auto& [key, mesh] : ra.sections) {
        const auto it = rb.sections.find(key);
        ASSERT_NE(it, rb.sections.end());
        EXPECT_TRUE(same_section(mesh, it->second)) << std::get<0>(key) << "," << std::get<1>(key) << " section " << std::get<2>(key);
    }
}

TEST(Stream, WorkersBuildWhatOneThreadBuilds) {
    const Vec3 centre{40, 70, -20};
    World alone(12345), shared(12345);
    Record one, many;
    stream::Streamer here(0), workers(4);
    EXPECT_EQ(fill(alone, one, here, centre, 3).pending, 0u);

    StreamStats total;
    StreamStats s;
    for (int call = 0; call < 5000; ++call) {
        s = stream::stream_world(shared, many.sink, workers, centre, 3, 1.0);
        total.generated += s.generated;
        if (s.pending == 0) break;
        workers.wait(1.0);
    }
    ASSERT_EQ(s.pending, 0u);

    // Nothing generated or built twice.
    EXPECT_EQ(total.generated, shared.chunks.size());
    for (const auto& [pos, n] : many.uploads) EXPECT_EQ(n, 1) << pos.first << "," << pos.second;
    EXPECT_EQ(many.uploads.size(), std::size_t(s.wanted));

    expect_same(alone, one, shared, many);
}

TEST(Stream, WorkInFlightSurvivesEditsMovesAndLeaving) {
    World world(777), alone(777);
    Record record, one;
    auto streamer = std::make_unique<stream::Streamer>(3);
    stream::Streamer here(0);
    const Vec3 home{8, 70, 8};
    ASSERT_EQ(fill(world, record, *streamer, home, 2).pending, 0u);
    ASSERT_EQ(fill(alone, one, here, home, 2).pending, 0u);

    // Two edits in a chunk outside the nearest nine: the first sends its rebuild to a worker, the second
    // lands while that build is out, so the chunk must be built once more afterwards, as one thread does.
    for (auto [w, r, s] : {std::tuple{&world, &record, streamer.get()}, std::tuple{&alone, &one, &here}}) {
        w->set({2 * 16 + 5, 40, 5}, Block::Lantern);
        stream::stream_world(*w, r->sink, *s, home, 2, 0.0);
        w->set({2 * 16 + 6, 90, 6}, Block::Lantern);
        ASSERT_EQ(fill(*w, *r, *s, home, 2).pending, 0u);
    }
    expect_same(alone, one, world, record);

    // Off to the far side and back while the first calls' work is still out: chunks left behind are
    // unloaded with their sections, and nothing of them comes back afterwards.
    const Vec3 away{16 * 30 + 8, 70, 8};
    stream::stream_world(world, record.sink, *streamer, away, 2, 0.0);
    stream::stream_world(world, record.sink, *streamer, home, 2, 0.0);
    stream::stream_world(world, record.sink, *streamer, away, 2, 0.0);
    ASSERT_EQ(fill(world, record, *streamer, away, 2).pending, 0u);
    for (const auto& [key, mesh] : record.sections) {
        EXPECT_TRUE(world.chunk(std::get<0>(key), std::get<1>(key))) << std::get<0>(key) << "," << std::get<1>(key);
    }
    EXPECT_FALSE(world.chunk(0, 0));
    expect_fresh_builds(world, record, away, 2);

    // Leaving with work in flight: another world (same place, same streamer) gets nothing of the first.
    stream::stream_world(world, record.sink, *streamer, home, 2, 0.0);
    streamer->forget();
    World other(778);
    Record fresh;
    ASSERT_EQ(fill(other, fresh, *streamer, home, 2).pending, 0u);
    expect_fresh_builds(other, fresh, home, 2);
    World reference(778);
    for (const auto& [pos, c] : other.chunks) {
        EXPECT_EQ(c.blocks, World::make_chunk(reference.gen, pos.x, pos.z).chunk.blocks) << pos.x << "," << pos.z;
    }

    // And shutting down with work queued joins the workers.
    stream::stream_world(world, record.sink, *streamer, away, 5, 0.0);
    streamer.reset();
}

}  // namespace
}  // namespace qm
