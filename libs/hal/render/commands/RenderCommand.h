#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace kor::render {

class RenderContext;

// One recorded GL operation: a body called with its payload and the context, a payload of up to
// 160 bytes kept inline, and the payload's copy and destroy functions. Copies (list growth,
// submission) go through copy; an empty record (no invoke) holds nothing.
struct alignas(16) RenderCommand {
    static constexpr std::size_t kPayloadSize = 160;
    using InvokeFn = void (*)(void* payload, RenderContext& context);
    using CopyFn = void (*)(const void* source, void* destination);
    using DestroyFn = void (*)(void* payload);

    static void DestroyNothing(void*) {}

    RenderCommand() = default;
    RenderCommand(const RenderCommand& other) : invoke(other.invoke), copy(other.copy), destroy(other.destroy)
    {
        if (invoke)
            copy(other.payload, payload);
    }
    RenderCommand& operator=(const RenderCommand& other)
    {
        if (this != &other) {
            Reset();
            invoke = other.invoke;
            copy = other.copy;
            destroy = other.destroy;
            if (invoke)
                copy(other.payload, payload);
        }
        return *this;
    }
    ~RenderCommand() { Reset(); }

    // A command whose body is the callable f(context); f is kept in the payload.
    template <class F>
    static RenderCommand FromCallable(F f)
    {
        static_assert(sizeof(F) <= kPayloadSize && alignof(F) <= 16, "command payload too large");
        RenderCommand command;
        new (command.payload) F(std::move(f));
        command.invoke = [](void* p, RenderContext& context) { (*static_cast<F*>(p))(context); };
        command.copy = [](const void* source, void* destination) { new (destination) F(*static_cast<const F*>(source)); };
        if constexpr (std::is_trivially_destructible_v<F>)
            command.destroy = &DestroyNothing;
        else
            command.destroy = [](void* p) { static_cast<F*>(p)->~F(); };
        return command;
    }

    void Run(RenderContext& context)
    {
        if (invoke)
            invoke(payload, context);
    }
    void Reset()
    {
        if (invoke && destroy != &DestroyNothing)
            destroy(payload);
        invoke = nullptr;
    }

    InvokeFn invoke = nullptr;
    alignas(16) unsigned char payload[kPayloadSize];
    CopyFn copy = nullptr;
    DestroyFn destroy = &DestroyNothing;
};

// A block of frame data; kind 0 is the frame arena, 1 the general heap.
struct FrameAllocation {
    std::uint64_t size = 0;
    void* pointer = nullptr;
    std::uint32_t kind = 0;
};

}  // namespace kor::render
