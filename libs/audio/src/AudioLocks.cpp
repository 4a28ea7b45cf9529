/*
 * Defines the two process-wide mutexes that the audio code shares.
 */
#include "audio/AudioLocks.h"

namespace kor::audio {

std::mutex AudioMutex;
std::mutex VoiceMutex;

}  // namespace kor::audio
