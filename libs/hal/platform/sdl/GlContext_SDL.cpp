/*
 * Makes an SDL GL context current on its window and shows what was drawn. MakeCurrent comes first
 * on the drawing thread, since SwapBuffers and SetSwapInterval refuse while another context, or
 * none, is current there. The window is reached through the shared slot, which may no longer hold
 * one.
 */
#include "hal/platform/sdl/GlContext_SDL.h"

#include "core/log/Logger.h"

#include <SDL.h>

#include <string>

namespace kor::hal {
namespace {

void LogFailure(const char* what) { core::Logger::Get().Write(std::string(what) + ": " + SDL_GetError(), kLogWarning); }

}  // namespace

GlContext_SDL::GlContext_SDL(std::shared_ptr<sdl::WindowSlot> slot, void* context)
    : m_slot(std::move(slot)), m_context(context)
{
}

GlContext_SDL::~GlContext_SDL()
{
    // The context is deleted while its use of the video subsystem is still held.
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
    sdl::ReleaseVideo();
}

bool GlContext_SDL::MakeCurrent()
{
    // Held through the SDL call, so that the window that was checked is the window that is used.
    std::lock_guard lock(m_slot->mutex);
    if (!m_slot->window || m_slot->IsLost())
        return false;
    if (SDL_GL_MakeCurrent(m_slot->window, static_cast<SDL_GLContext>(m_context)) != 0) {
        LogFailure("GL make-current");
        return false;
    }
    return true;
}

void GlContext_SDL::ReleaseCurrent()
{
    // A different context that is current on this thread is left alone.
    if (SDL_GL_GetCurrentContext() == m_context)
        SDL_GL_MakeCurrent(nullptr, nullptr);
}

bool GlContext_SDL::SwapBuffers()
{
    std::lock_guard lock(m_slot->mutex);
    if (!m_slot->window || m_slot->IsLost() || SDL_GL_GetCurrentContext() != m_context)
        return false;
    SDL_GL_SwapWindow(m_slot->window);
    return true;
}

bool GlContext_SDL::SetSwapInterval(std::int32_t interval)
{
    if (SDL_GL_GetCurrentContext() != m_context)
        return false;
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void* GlContext_SDL::GetProcAddress(const char* name) const { return name ? SDL_GL_GetProcAddress(name) : nullptr; }

}  // namespace kor::hal
