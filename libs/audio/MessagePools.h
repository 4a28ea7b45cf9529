#pragma once

#include "core/SharedPtr.h"
#include "core/io/FixedArray.h"
#include "core/workers/MessageBufferPool.h"

namespace kor::audio {

using MessagePool = ObjectPool<core::MessageBuffer>;

// The process-wide pools of decoder messages, made on first use (any thread) and kept until the
// process ends: encoded chunks going to a decoder (first block of 8 slots) and decoded PCM coming
// back (first block of 2048). Each grows by a block as large as all its blocks together.
MessagePool& ChunkMessagePool();
MessagePool& PcmMessagePool();

// Any thread. A new message holding the bytes (the caller's buffer is left empty), position 0; its
// slot goes back to the pool when the last handle goes, on whatever thread.
shared_ptr<core::MessageBuffer> MakeChunkMessage(ByteBuffer&& bytes);
shared_ptr<core::MessageBuffer> MakePcmMessage(ByteBuffer&& bytes);

}  // namespace kor::audio
