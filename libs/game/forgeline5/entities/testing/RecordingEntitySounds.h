/*
 * Stands in for an entity's sound slots by writing the requests it gets into a log that the test
 * owns and reads afterwards. Play and the stop calls also edit the log's table of held sounds, and
 * the two playing queries answer from that same table, so a test can fill it beforehand to stage a
 * situation. No sound ends by itself: an entry stays until a stop call or the test removes it.
 */
#pragma once

#include "game/forgeline5/entities/moving/EntitySounds.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kor::game::testing {

// What an entity's recording sound slots were asked, and the sounds they hold (id -> channel).
struct EntitySoundLog {
    struct Frame {
        FrameSound sound;
        std::int32_t source = 0;
        math::Vector3 at;
        std::int32_t level = 0;
        std::int32_t group = 0;
        std::uint16_t channelWord = 0;
    };
    std::vector<Frame> frames;
    std::vector<EntitySoundPlay> plays;
    std::vector<std::pair<std::int32_t, float>> channelStops;
    std::int32_t stopAlls = 0;
    std::vector<math::Vector3> moves;
    std::map<std::int32_t, std::int32_t> holding;
    // What UpdatePosition answers: whether there is audio to play on.
    bool audio = true;
    // Held sounds nothing is heard of, and those StopIfSilent stopped.
    std::set<std::int32_t> silent;
    std::vector<std::int32_t> silencedStops;
};

// Sound slots that record into a log the test keeps.
class RecordingEntitySounds final : public EntitySounds {
public:
    // The log is kept by reference and must outlive this object. In return it can still be read
    // after the slots are destroyed.
    explicit RecordingEntitySounds(EntitySoundLog& log) : m_log(log) {}

    bool UpdatePosition(const math::Vector3& position) override
    {
        m_log.moves.push_back(position);
        return m_log.audio;
    }
    bool IsPlaying(std::int32_t soundId) const override { return m_log.holding.count(soundId) != 0; }
    bool IsChannelPlaying(std::int32_t channel) const override
    {
        return std::any_of(m_log.holding.begin(), m_log.holding.end(),
                           [channel](const auto& held) { return held.second == channel; });
    }
    void StopIfSilent(std::int32_t soundId) override
    {
        // Recorded only when the id is both marked silent and held, so a second call in a row adds
        // nothing. The mark itself stays: if the sound is played again, the next call stops it
        // again.
        if (m_log.silent.count(soundId) != 0 && m_log.holding.erase(soundId) != 0)
            m_log.silencedStops.push_back(soundId);
    }
    void StopByChannel(std::int32_t channel, float fadeSeconds) override
    {
        m_log.channelStops.emplace_back(channel, fadeSeconds);
        std::erase_if(m_log.holding, [channel](const auto& held) { return held.second == channel; });
    }
    void Play(const EntitySoundPlay& play) override
    {
        m_log.plays.push_back(play);
        // One entry per sound id: playing 5 on channel 1 and then on channel 2 leaves only 5 -> 2,
        // so channel 1 no longer counts as playing, while plays keeps both requests.
        m_log.holding[play.soundId] = play.channel;
    }
    void StopAll() override
    {
        ++m_log.stopAlls;
        m_log.holding.clear();
    }
    void PlayFrameSound(const FrameSound& sound, std::int32_t source, const math::Vector3& at, std::int32_t level,
                        std::int32_t group, std::uint16_t channelWord) override
    {
        m_log.frames.push_back({sound, source, at, level, group, channelWord});
    }

private:
    EntitySoundLog& m_log;
};

}  // namespace kor::game::testing
