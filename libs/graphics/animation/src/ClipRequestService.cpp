/*
 * Turns clip requests into frame players. Process passes each unfinished request to Try, which
 * finds the sequence, fetches its frames and hands a new player to the request's callback.
 * Requests still waiting stay undone, so Process must be called again until it returns true.
 */
#include "graphics/animation/ClipRequestService.h"

namespace kor::game {

// An empty list gives false, so true means there were requests and none is left waiting.
bool ClipRequestService::Process(std::vector<AnimClipRequest>& requests)
{
    bool all = true;
    for (AnimClipRequest& request : requests) {
        if (request.done)
            continue;
        m_source.AgeCaches(request.definition.sequenceId);
        if (!Try(request))
            all = false;
    }
    return all && !requests.empty();
}

bool ClipRequestService::Try(AnimClipRequest& request)
{
    const AnimClipDefinition& clip = request.definition;
    std::uint32_t maxLoops = 0;
    switch (m_source.FindSequence(clip.sequenceId, maxLoops)) {
    case ClipSequenceSource::Lookup::Pending:
        return false;
    case ClipSequenceSource::Lookup::Missing:
        // A missing sequence finishes the request without calling complete.
        request.done = true;
        return true;
    case ClipSequenceSource::Lookup::Found:
        break;
    }
    shared_ptr<SequenceFrames> frames = m_source.GetFrames(clip.sequenceId, m_geometryStamp);
    if (!frames || !frames->IsLoaded())
        return false;
    // The player keeps the smaller of the frame count and the clip's loop frames (a loop section
    // of 0 frames or less never loops).
    shared_ptr<FramePlayer> player = FramePlayer::Make(std::move(frames), static_cast<LoopMode>(clip.loopMode), 0, 0,
                                                       false, clip.loopFrames, maxLoops, clip.wrap);
    if (!player)
        return false;
    // The end action is moved out only once a player exists, so earlier failed tries leave it
    // intact for the next.
    player->onEnd = std::move(request.endAction);
    if (request.complete)
        request.complete(player);
    request.done = true;
    return true;
}

}  // namespace kor::game
