#pragma once

#include <cstdint>
#include <string>

// The render device's view of the drawable it renders to: the platform layer creates GL contexts
// for it, makes them current, presents and reports the framebuffer it chose. The device never
// calls the windowing system itself.
namespace kor::render {

// The framebuffer the device asks for (RenderContextSettings' bit counts).
struct GLPixelFormatRequest {
    std::uint8_t colourBits = 32;
    std::uint8_t depthBits = 24;
    std::uint8_t stencilBits = 0;
};

// The framebuffer configuration the platform actually chose for the drawable.
struct GLFramebufferConfig {
    std::uint8_t redBits = 0;
    std::uint8_t greenBits = 0;
    std::uint8_t blueBits = 0;
    std::uint8_t alphaBits = 0;
    std::uint8_t depthBits = 0;
    std::uint8_t stencilBits = 0;
    std::uint8_t samples = 0;  // 0: not multisampled
    bool srgbCapable = false;
    bool doubleBuffered = false;
    bool accelerated = false;  // false for a software renderer
};

// One context request. A major version of 0 asks for the platform's default (legacy) context;
// otherwise exactly that version with the profile and flags given.
struct GLContextRequest {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    bool coreProfile = false;
    bool debug = false;
};

// What the platform offers beyond plain contexts.
struct GLSurfaceFeatures {
    bool versionedContexts = false;  // contexts of a requested version and profile can be made
    bool swapControl = false;        // SetSwapInterval works
    bool swapControlTear = false;    // interval -1 (late swaps tear) is honoured
};

struct GLDrawableSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A platform GL context; null is none.
using GLContextHandle = void*;

// Implemented by the platform layer over its window (and by test doubles). The device serialises
// CreateContext, DeleteContext and MakeCurrent under one process-wide mutex; the rest may be called
// from the thread that has a context of this surface current. No operation throws.
class GLSurface {
public:
    virtual ~GLSurface() = default;

    // Applies the framebuffer request to the drawable; called once, before the first context.
    // False when no configuration can be chosen.
    virtual bool SelectPixelFormat(const GLPixelFormatRequest& request) = 0;
    // The configuration in use; valid once a context of this surface has been current.
    virtual GLFramebufferConfig GetFramebufferConfig() const = 0;
    virtual GLSurfaceFeatures GetFeatures() const = 0;
    // The platform's extension names, separated by spaces (may be empty).
    virtual std::string GetPlatformExtensions() const = 0;

    // Creates a context for the request on the calling thread, sharing objects with share when it
    // is not null (share is not current on any other thread meanwhile). The calling thread's
    // current context afterwards is unspecified. Null when the platform refuses the request.
    virtual GLContextHandle CreateContext(const GLContextRequest& request, GLContextHandle share) = 0;
    // Destroys a context made by CreateContext; one still current on another thread is destroyed
    // once released there.
    virtual void DeleteContext(GLContextHandle context) = 0;
    // Makes context current on the calling thread with this drawable; null releases the thread's
    // current context. False on failure.
    virtual bool MakeCurrent(GLContextHandle context) = 0;
    // The calling thread's current context when it is current with this drawable, else null.
    virtual GLContextHandle GetCurrentContext() const = 0;

    // Presents the back buffer of the calling thread's current context. False on failure.
    virtual bool SwapBuffers() = 0;
    // Sets the swap interval of the calling thread's current context. False when refused.
    virtual bool SetSwapInterval(std::int32_t interval) = 0;
    // The drawable's size in pixels now.
    virtual GLDrawableSize GetDrawableSize() const = 0;
    // A text for the last failure of this surface (empty when there is none).
    virtual std::string GetLastError() const = 0;
    // Any thread. The window system under the drawable is gone (its server ended): presenting and
    // making contexts current fail from now on, through no fault of the caller.
    virtual bool IsLost() const { return false; }
};

}  // namespace kor::render
