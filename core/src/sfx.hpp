#pragma once
// Sound-effect ids shared by the session, which queues them, and the audio player, which plays them.

#include <cstdint>
#include <optional>

#include "blocks.hpp"
#include "world.hpp"

namespace qm {

// The 21 effects, by tag number.
enum class Sfx : std::uint8_t {
    Dig = 0,  // Dig, Step and Break carry a SoundMaterial
    Step = 1,
    Break = 2,
    Pickup = 3,
    Click = 4,
    Hurt = 5,
    Eat = 6,
    Swallow = 7,
    Land = 8,
    Hit = 9,
    ZombieVoice = 10,
    SpiderVoice = 11,
    PigVoice = 12,
    CowVoice = 13,
    Death = 14,
    Warp = 15,
    Chime = 16,
    Wind = 17,
    Throw = 18,
    Orb = 19,
    Forge = 20,
};

// The sound family of a block.
enum class SoundMaterial : std::uint8_t {
    Stone = 0,
    Wood = 1,
    Grass = 2,
    Dirt = 3,
    Sand = 4,
    Glass = 5,
};

namespace sound_material {

// Air and anything unknown sound like stone.
constexpr SoundMaterial of_block(Block b) {
    using M = SoundMaterial;
    switch (b) {
        case Block::OakLog:
        case Block::OakPlanks:
        case Block::CraftingTable:
        case Block::BirchLog:
        case Block::PineLog:
        case Block::Torch:
        case Block::Chest:
        case Block::BirchPlanks:
        case Block::PinePlanks:
        case Block::Bookshelf:
        case Block::GlowcapStem:
        case Block::Glowcap:
        case Block::ForgeBench: return M::Wood;
        case Block::GrassBlock:
        case Block::OakLeaves:
        case Block::BirchLeaves:
        case Block::PineNeedles:
        case Block::SnowyGrass:
        case Block::Cactus:
        case Block::TallGrass:
        case Block::RedTulip:
        case Block::Buttercup:
        case Block::DeadBush:
        case Block::Bluebell:
        case Block::Fern:
        case Block::Skymoss: return M::Grass;
        case Block::Dirt:
        case Block::Gravel:
        case Block::Clay: return M::Dirt;
        case Block::Sand:
        case Block::SnowBlock:
        case Block::AshSand: return M::Sand;
        case Block::Ice:
        case Block::Glass:
        case Block::Lantern:
        case Block::Glowshard:
        case Block::GlowPortal:
        case Block::StormPylon:
        case Block::SkyGate: return M::Glass;
        default: return M::Stone;
    }
}

}  // namespace sound_material

// A sound the session queued for the game to play this frame.
struct SoundEvent {
    std::optional<Vec3> pos;  // none: at the listener, unfaded
    float volume = 0;
    Sfx sfx = Sfx::Click;
    SoundMaterial material = SoundMaterial::Stone;  // meaningful for Dig, Step and Break only
};

}  // namespace qm
