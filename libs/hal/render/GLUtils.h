#pragma once

#include <string>

// Small GL helpers shared across the layer and the client.
struct __GLsync;

namespace kor::render {

// A GL sync object, as GL spells it.
using GLSyncHandle = __GLsync*;

// Reads a GL string (GL_RENDERER, GL_VERSION ...) of the calling thread's current context into
// out. False, with out emptied, when GL gives none (for example without a current context).
bool QueryGLString(unsigned int name, std::string& out);

// Deletes a sync object when the device has sync objects and GL accepts it as one; sync is null
// afterwards in every case. Calling thread's current context.
void DeleteSync(GLSyncHandle& sync);

// The check point after GL calls. It does nothing and changes nothing; the arguments only name
// the call site.
inline void GLCheckError(const char* /*format*/, const char* /*sourcePath*/, int /*line*/, const char* /*name*/) {}

}  // namespace kor::render
