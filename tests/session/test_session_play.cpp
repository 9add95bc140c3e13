// Longer stretches of play: a furnace worked through the session, and the same inputs giving the
// same world and player every time.

#include <gtest/gtest.h>

#include <cstring>

#include "session.hpp"

namespace qm {
namespace {

// Starts a survival world with a fixed name and world seed and generates every chunk wanted within
// radius 2 of the player. It then overwrites the session rng with the caller's value, so two calls
// with the same argument begin from the same inputs.
Session started(std::uint64_t rng) {
    Session s = Session::start(WorldData::make_new("Replay", "survival", 12345), true, "Ann");
    for (const ChunkPos c : s.world.wanted_chunks(s.player.pos, 2)) s.world.generate_chunk(c.x, c.z);
    s.rng = rng;  // the clock seeds it at start; a replay fixes it
    // The chunks around the player are already generated above, so the loading flag is cleared
    // before any frame runs.
    s.loading = false;
    return s;
}

// Walks, turns, jumps, mines and places on a schedule of frames.
PlayerInput scripted(int frame) {
    // Every field is computed from the frame number alone, so two runs of the same length get
    // identical inputs. Frame 101, for example, walks forward (101 % 200 = 101 < 120), starts
    // holding attack (101 % 160 = 101 > 100) and presses attack on that same frame.
    PlayerInput in;
    in.forward = frame % 200 < 120;
    in.left = frame % 300 > 250;
    in.jump_pressed = frame % 90 == 0;
    in.jump_held = frame % 90 < 5;
    // Yaw turns 40 only on every 50th frame and pitch 25 only on every 170th frame, so the view
    // changes in rare single steps.
    in.look = {frame % 50 == 0 ? 40.0f : 0.0f, frame % 170 == 0 ? 25.0f : 0.0f};
    in.attack_held = frame % 160 > 100;
    in.attack_pressed = frame % 160 == 101;
    in.use_pressed = frame % 140 == 7;
    // Use is held only on the frame it is pressed, which gives frames 7, 147, 287 and so on within
    // a 400-frame run.
    in.use_held = in.use_pressed;
    return in;
}

// Holds the values two runs are compared on. Edits is the number of edited cells summed over the
// world, and drops is the number of dropped-item entries.
struct Snapshot {
    Vec3 pos;
    float yaw, pitch, health;
    std::uint64_t rng;
    std::size_t edits, drops;
    double game_time;
};

// Runs a fixed number of frames of 0.05 s each, with the player updated before the world tick in
// every frame. Slot 0 holds 64 dirt so that the scripted use presses have a block to place.
Snapshot play(int frames) {
    Session s = started(0x9E3779B97F4A7C15ull);
    s.inventory.slots[0] = Item{items::of_block(Block::Dirt), 64};
    Settings settings;
    for (int f = 0; f < frames; ++f) {
        s.update_player(0.05f, scripted(f), settings);
        s.tick_world(0.05f);
    }
    std::size_t edits = 0;
    // World edits are grouped per key, so the cell counts are added up across all groups.
    for (const auto& [pos, cells] : s.world.edits) edits += cells.size();
    return {s.player.pos, s.player.yaw, s.player.pitch, s.player.health, s.rng, edits, s.drops.size(), s.game_time};
}

TEST(SessionPlay, SameInputsGiveTheSameSession) {
    // 400 frames of 0.05 s give 20 s of play for each run.
    const Snapshot a = play(400), b = play(400);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.yaw, b.yaw);
    EXPECT_EQ(a.pitch, b.pitch);
    EXPECT_EQ(a.health, b.health);
    EXPECT_EQ(a.rng, b.rng);
    EXPECT_EQ(a.edits, b.edits);
    EXPECT_EQ(a.drops, b.drops);
    EXPECT_EQ(a.game_time, b.game_time);
    // Both runs ending with an rng of zero would also pass the equality check, so a non-zero state
    // is required as well.
    EXPECT_NE(a.rng, 0u);
}

TEST(SessionPlay, FurnaceSmeltsWithFuelThroughTheWorldTick) {
    Session s = started(7);
    const BlockPos at{0, 120, 0};
    // Generating the chunk that holds the position first lets the furnace block be placed there.
    s.world.generate_chunk(0, 0);
    ASSERT_TRUE(s.world.set(at, Block::Furnace));
    Container::Furnace f;
    f.input = Item{items::of_block(Block::IronOre), 2};
    f.fuel = Item{items::COAL, 1};
    // insert_or_assign replaces whatever container the world may already hold at that cell with
    // the stocked furnace.
    s.world.containers.insert_or_assign(at, Container{f});
    // 600 ticks of 0.05 s make 30 s of world time, enough here for one coal to smelt both ores.
    for (int i = 0; i < 30 * 20; ++i) s.tick_world(0.05f);  // 30 s
    const auto* furnace = std::get_if<Container::Furnace>(&s.world.containers.at(at).data);
    ASSERT_NE(furnace, nullptr);
    ASSERT_TRUE(furnace->output.has_value());
    EXPECT_EQ(furnace->output->kind, items::IRON_INGOT);
    EXPECT_EQ(furnace->output->count, 2u);
    EXPECT_FALSE(furnace->input.has_value());
}

}  // namespace
}  // namespace qm
