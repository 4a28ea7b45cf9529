#pragma once

#include <mutex>

namespace kor::audio {

// The two process-wide audio locks. Order: AudioMutex, then VoiceMutex, then a decoder's output
// lock, then a voice's block mutex. The mixer worker holds AudioMutex for the whole of each tick;
// VoiceMutex guards the voice fields that the main thread and the mix pass both touch.
extern std::mutex AudioMutex;
extern std::mutex VoiceMutex;

}  // namespace kor::audio
