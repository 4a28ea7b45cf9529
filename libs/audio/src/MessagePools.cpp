#include "audio/MessagePools.h"

#include "core/workers/MessageBufferPool.h"

#include <new>
#include <utility>

namespace kor::audio {
namespace {

// The pools' memory is never released, so a message dropped by a late exit handler still finds
// its pool and mutex.
MessagePool& MakeLastingPool(std::byte* storage, std::uint64_t firstBlockCapacity)
{
    return *::new (storage) MessagePool(firstBlockCapacity);
}

}  // namespace

MessagePool& ChunkMessagePool()
{
    alignas(MessagePool) static std::byte storage[sizeof(MessagePool)];
    static MessagePool& pool = MakeLastingPool(storage, 8);
    return pool;
}

MessagePool& PcmMessagePool()
{
    alignas(MessagePool) static std::byte storage[sizeof(MessagePool)];
    static MessagePool& pool = MakeLastingPool(storage, 2048);
    return pool;
}

shared_ptr<core::MessageBuffer> MakeChunkMessage(ByteBuffer&& bytes)
{
    return ChunkMessagePool().Create(std::move(bytes));
}

shared_ptr<core::MessageBuffer> MakePcmMessage(ByteBuffer&& bytes)
{
    return PcmMessagePool().Create(std::move(bytes));
}

}  // namespace kor::audio
