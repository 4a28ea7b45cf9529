#pragma once

#include "sk2client/services/AudioServices.h"

namespace kor {

// The client's audio services: its two worker factories make the mixer's "MixerWorker" and a stream
// decoder "VorbisWorker"; the audio manager part (made with its owner) opens the output, and the
// device operations reach it while it lives.
AudioServices& MixerAudioServices();

}  // namespace kor
