/*
 * Picks which of an entity's ambient sounds suits its current movement sequence and keeps that one
 * looping on the ambient channel.
 */
#include "game/forgeline5/entities/moving/EntitySounds.h"

#include "game/forgeline5/config/MovementAnimType.h"

#include <algorithm>
#include <iterator>

namespace kor::game {

void KeepAmbientSound(EntitySounds& sounds, const AmbientSoundSet& set, std::int32_t chosen,
                      const math::Vector3& at, std::int32_t level)
{
    // A choice outside the set changes nothing, so a sound already playing goes on; an id of -1
    // inside the set, by contrast, fades it out below.
    if (chosen < 0 || chosen >= static_cast<std::int32_t>(set.ids.size()))
        return;
    const std::int32_t id = set.ids[static_cast<std::size_t>(chosen)];
    if (id >= 0 && sounds.IsPlaying(id))
        return;
    // Must come before Play: the new sound uses the same channel and would be stopped along with
    // the old one.
    sounds.StopByChannel(kAmbientSoundChannel, kAmbientSoundFadeSeconds);
    if (id < 0)
        return;
    EntitySoundPlay play;
    play.soundId = id;
    play.volume = set.volume;
    play.type = set.type;
    play.innerRadius = set.innerRadius;
    play.outerRadius = set.outerRadius;
    play.position = at;
    play.loopCount = -1;
    play.group = kAmbientSoundGroup;
    play.channel = kAmbientSoundChannel;
    play.level = level;
    sounds.Play(play);
}

std::int32_t ChooseAmbientSound(const config::MovementAnimType& set, std::int32_t sequence, bool layerFlag)
{
    if (sequence == -1 || layerFlag)
        return 0;
    const std::int32_t run[6] = {set.GetRunForward(),       set.GetRunBackward(), set.GetRunSideNegative(),
                                 set.GetRunSidePositive(),  set.GetRunTurnA(),    set.GetRunTurnB()};
    const std::int32_t slow[6] = {set.GetSlowForward(),      set.GetSlowBackward(), set.GetSlowSideNegative(),
                                  set.GetSlowSidePositive(), set.GetSlowTurnA(),    set.GetSlowTurnB()};
    // The run family is searched first, so a sequence listed in both families gives 3, not 1.
    if (std::find(std::begin(run), std::end(run), sequence) != std::end(run))
        return 3;
    if (std::find(std::begin(slow), std::end(slow), sequence) != std::end(slow))
        return 1;
    return 2;
}

}  // namespace kor::game
