/*
 * Encodes a fixed table of test sounds and packs them into synthetic archives. The table feeds
 * both the plain sound list and the group builder, so the two agree on ids, rates and channels.
 * Groups are built first as loose records tagged with their archive number, then sorted into one
 * archive builder per number.
 */
#include "test-world/SoundWorld.h"

#include "audio/testing/SoundBuilder.h"

#include <map>
#include <utility>

namespace kor::testworld {
namespace {

struct SoundRow {
    WorldSound sound;
    float seconds;
    std::uint32_t firstChunkGroup;  // streamed: chunk i in group firstChunkGroup + i
};

const std::vector<SoundRow>& Rows()
{
    // Ids need only be unique within the whole or the streamed sounds, which go to different
    // archives. Streamed ids and chunk groups share one archive, so their ranges must not meet:
    // the first streamed sound has room for chunk indices 0 to 99 before group 200.
    static const std::vector<SoundRow> rows = {
        {{0, false, 44100, 1}, 2.0f, 0},
        {{1, false, 22050, 1}, 1.0f, 0},
        {{2, false, 48000, 2}, 1.5f, 0},
        {{0, true, 44100, 2}, 6.0f, 100},
        {{1, true, 22050, 1}, 3.0f, 200},
    };
    return rows;
}

}  // namespace

const std::vector<WorldSound>& GetWorldSounds()
{
    static const std::vector<WorldSound> sounds = [] {
        std::vector<WorldSound> out;
        for (const SoundRow& row : Rows())
            out.push_back(row.sound);
        return out;
    }();
    return sounds;
}

std::vector<WorldSoundGroup> MakeSoundGroups()
{
    std::vector<WorldSoundGroup> groups;
    std::uint32_t seed = 1;
    for (const SoundRow& row : Rows()) {
        audio::testing::SoundSpec spec;
        spec.rate = row.sound.rate;
        spec.channels = row.sound.channels;
        spec.seconds = row.seconds;
        // Seeds follow table order, so inserting a row changes the seed of those after it.
        spec.seed = seed++;
        // Pages of a few packets: a streamed sound gets a chunk for every few hundred ms.
        spec.pagesPerChunk = 4;
        const audio::testing::EncodedSound encoded = audio::testing::BuildSound(spec);
        audio::testing::ContainerSpec container;
        container.rate = encoded.rate;
        container.channels = encoded.channels;
        const auto id = static_cast<std::uint32_t>(row.sound.id);
        if (!row.sound.streamed) {
            // The frame count comes from decoding the encoded bytes, not from seconds times rate.
            container.frames = static_cast<std::uint32_t>(audio::testing::DecodeWithStbFloat(encoded.bytes).Frames());
            groups.push_back({kWholeSoundArchive, id, audio::testing::MakeContainer(container, encoded.bytes)});
            continue;
        }
        container.chunkCount = static_cast<std::int32_t>(encoded.chunks.size());
        for (std::size_t i = 0; i < encoded.chunks.size(); ++i)
            container.chunkGroups.push_back(row.firstChunkGroup + static_cast<std::uint32_t>(i));
        // Chunk 0 travels inside the container's own group; with three chunks from 100, the
        // container lists 100, 101 and 102, and the loop below stores 101 and 102.
        groups.push_back({kStreamedSoundArchive, id, audio::testing::MakeContainer(container, encoded.chunks[0])});
        for (std::size_t i = 1; i < encoded.chunks.size(); ++i)
            groups.push_back({kStreamedSoundArchive, row.firstChunkGroup + static_cast<std::uint32_t>(i), encoded.chunks[i]});
    }
    return groups;
}

std::vector<content::testing::SyntheticArchive> MakeSoundArchives()
{
    std::map<std::uint32_t, content::testing::ArchiveBuilder> builders;
    for (WorldSoundGroup& group : MakeSoundGroups()) {
        // The first group of an archive creates its builder; later ones reuse it.
        auto it = builders.try_emplace(group.archive, static_cast<std::uint8_t>(group.archive)).first;
        content::testing::GroupSpec spec;
        spec.id = group.group;
        spec.files.push_back(std::move(group.bytes));
        it->second.AddGroup(std::move(spec));
    }
    std::vector<content::testing::SyntheticArchive> archives;
    for (auto& [id, builder] : builders)
        archives.push_back(builder.Build());
    return archives;
}

}  // namespace kor::testworld
