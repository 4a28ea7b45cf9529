#pragma once

#include "content/kx5/Kx5Buffer.h"

#include <cstdint>
#include <span>

namespace kor {

// A read view over content bytes held by a shared owner: the loaders of images and textures read
// through it. Filled by the content client (read position 0) or by whoever holds a web body; the
// owner keeps the bytes alive for as long as the view is held. One thread reads a view at a time.
struct ByteBufferView {
    std::uint64_t m_size = 0;
    const std::uint8_t* m_data = nullptr;
    std::uint64_t m_readPosition = 0;
    Kx5BufferRef m_owner;

    // A view of every byte of the buffer (none when the handle is empty), read position 0.
    static ByteBufferView Of(const Kx5BufferRef& buffer)
    {
        ByteBufferView view;
        if (buffer) {
            view.m_size = buffer->Size();
            view.m_data = buffer->Data();
            view.m_owner = buffer;
        }
        return view;
    }

    std::span<const std::uint8_t> Bytes() const { return {m_data, static_cast<std::size_t>(m_size)}; }
    // The bytes from the read position on; none when the position is at or past the end.
    std::span<const std::uint8_t> Remaining() const
    {
        return m_readPosition < m_size ? Bytes().subspan(static_cast<std::size_t>(m_readPosition))
                                       : std::span<const std::uint8_t>{};
    }
};

}  // namespace kor
