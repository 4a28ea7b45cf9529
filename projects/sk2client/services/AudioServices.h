#pragma once

#include "core/SharedPtr.h"
#include "core/workers/Worker.h"

namespace kor {

// What the client uses of the audio subsystem so far: the workers its two factories make.
class AudioServices {
public:
    virtual ~AudioServices() = default;
    // Any thread. A new mixer worker ("MixerWorker") and stream decoder worker ("VorbisWorker");
    // empty when there is none.
    virtual shared_ptr<core::Worker> CreateMixerWorker() = 0;
    virtual shared_ptr<core::Worker> CreateDecoderWorker() = 0;
};

}  // namespace kor
