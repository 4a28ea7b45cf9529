#pragma once

#include "sk2client/services/AudioServices.h"

namespace kor {

// The client's audio services: its two worker factories make the mixer's "MixerWorker" and a stream
// decoder "VorbisWorker". No audio manager exists yet, so nothing opens an output device and the
// device operations do nothing.
AudioServices& MixerAudioServices();

}  // namespace kor
