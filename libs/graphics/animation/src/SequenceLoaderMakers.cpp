/*
 * Supplies the factories through which the sequence loaders create frame sets, skeletal clips and
 * animation targets, so that they need only the interfaces. Each call creates a new object.
 */
#include "graphics/animation/SequenceLoaderMakers.h"

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "graphics/animation/ContentFrameSet.h"
#include "graphics/animation/ContentSkeletalClip.h"
#include "graphics/animation/SequenceFrames.h"

namespace kor::game {

config::ProgramSequenceLoaders::Makers MakeSequenceLoaderMakers(Kx5Client& content)
{
    config::ProgramSequenceLoaders::Makers makers;
    // The client is captured by reference and must outlive the makers. The archives are looked up
    // on each call, not when the maker is built.
    makers.frameSet = [&content](std::int32_t groupId) -> shared_ptr<FrameSet> {
        return MakeShared<ContentFrameSet>(groupId, &content, config::GetArchiveGlobal(kFrameArchive),
                                           config::GetArchiveGlobal(kFrameBaseArchive));
    };
    makers.clip = [&content](std::int32_t clipId) -> shared_ptr<SkeletalClip> {
        return MakeShared<ContentSkeletalClip>(clipId, &content, config::GetArchiveGlobal(kSkeletalClipArchive),
                                               config::GetArchiveGlobal(kFrameBaseArchive));
    };
    makers.animation = []() -> shared_ptr<SequenceAnimationTarget> { return MakeShared<SequenceFrames>(); };
    return makers;
}

}  // namespace kor::game
