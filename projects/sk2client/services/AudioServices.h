#pragma once

#include "core/SharedPtr.h"
#include "core/workers/Worker.h"
#include "sk2client/services/PartFactory.h"

namespace kor {

// What the client uses of the audio subsystem: the workers its two factories make, the audio
// manager (part AudioManager) and its device and stop operations.
class AudioServices : public PartFactory {
public:
    // Any thread. A new mixer worker ("MixerWorker") and stream decoder worker ("VorbisWorker");
    // empty when there is none.
    virtual shared_ptr<core::Worker> CreateMixerWorker() = 0;
    virtual shared_ptr<core::Worker> CreateDecoderWorker() = 0;
    // Main thread. With an audio manager whose output device is missing or stopped, opens it again.
    virtual void ReopenDeviceIfStopped() = 0;
    // Main thread. Fades the music out and stops every sound (nothing without a manager).
    virtual void StopAll() = 0;
};

}  // namespace kor
