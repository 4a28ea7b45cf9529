#pragma once

#include <cstdint>

// The process-wide caches of shared GL objects: one shader-object cache per stage, the program
// cache and the vertex-array cache. The application creates them at initialisation and destroys them at shutdown; each
// pointer has its own lazily made mutex, so threads that reach a stage cache first may create it.
namespace kor::render {

class ShaderCache;
class ShaderProgramCache;

// Creates, in this order and only where none exists yet, the vertex, fragment and compute shader
// caches and the program cache with the given initial capacities, then the vertex-array cache.
// Main thread.
void CreateHalCaches(std::uint32_t vertexShaders, std::uint32_t fragmentShaders, std::uint32_t computeShaders,
                     std::uint32_t programs);
// Deletes the vertex-array cache, the program cache, then the fragment, compute and vertex shader
// caches. Main thread.
void DestroyHalCaches();

// The stage's cache (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER), created with a
// default capacity when missing. Any thread.
ShaderCache& GetShaderCache(std::uint32_t stage);
// The stage's cache, or null when none exists. Any thread.
ShaderCache* FindShaderCache(std::uint32_t stage);
// The program cache, created when missing. Any thread.
ShaderProgramCache& GetShaderProgramCache();
ShaderProgramCache* FindShaderProgramCache();

}  // namespace kor::render
