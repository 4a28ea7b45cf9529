/*
 * Defines the sample formats that buffers refer to by address; the shift is the base-2 logarithm
 * of the sample size (4 bytes, shift 2), and the id selects the conversion in SampleBuffer.
 */
#include "audio/SampleFormat.h"

namespace kor::audio {

const SampleFormat kFormatS8{1, 1, 0, 0, 0};
const SampleFormat kFormatS8Interleaved{1, 1, 0, 1, 0};
const SampleFormat kFormatU8{2, 1, 0, 0, 0};
const SampleFormat kFormatU8Interleaved{2, 1, 0, 1, 0};
const SampleFormat kFormatS16{3, 2, 1, 0, 0};
const SampleFormat kFormatS16Interleaved{3, 2, 1, 1, 0};
const SampleFormat kFormatU16{4, 2, 1, 0, 0};
const SampleFormat kFormatU16Interleaved{4, 2, 1, 1, 0};
const SampleFormat kFormatFloat{5, 4, 2, 0, 0};
const SampleFormat kFormatFloatInterleaved{5, 4, 2, 1, 0};
const SampleFormat kFormatEncoded{6, 1, 0, 0, 1};
const SampleFormat kFormatEmpty{0, 0, 0, 0, 0};

}  // namespace kor::audio
