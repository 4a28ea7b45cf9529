/*
 * Makes shared Kx5Buffer objects from a byte view or from a ByteBuffer passed on by move.
 */
#include "content/kx5/Kx5Buffer.h"

#include <utility>

namespace kor {

Kx5BufferRef MakeKx5Buffer(std::span<const std::uint8_t> bytes)
{
    return MakeShared<Kx5Buffer>(bytes);
}

Kx5BufferRef MakeKx5Buffer(ByteBuffer&& bytes)
{
    return MakeShared<Kx5Buffer>(std::move(bytes));
}

}  // namespace kor
