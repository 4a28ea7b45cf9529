/*
 * Finds or makes one stage's shader object and gets it compiled. The entry goes in under the
 * cache's mutex and the compile runs after the mutex is released, so another thread can find the
 * object before its GL shader exists.
 */
#include "hal/render/shaders/ShaderCache.h"

#include "hal/render/shaders/ShaderUtils.h"

namespace kor::render {

ShaderCache::ShaderCache(std::uint32_t stage, std::uint32_t initialCapacity)
    : HandleCache<ShaderObject>(initialCapacity), m_stage(stage)
{
}

kor::shared_ptr<ShaderObject> ShaderCache::MakeObject() const
{
    switch (m_stage) {
    case kGLVertexShader:
        return MakeShared<VertexShaderObject>();
    case kGLFragmentShader:
        return MakeShared<FragmentShaderObject>();
    default:
        return MakeShared<ComputeShaderObject>();
    }
}

ShaderCache::Lookup ShaderCache::FindOrCreate(std::uint64_t key, std::string_view source)
{
    return HandleCache<ShaderObject>::FindOrCreate(key, source, [this] { return MakeObject(); });
}

kor::shared_ptr<ShaderObject> ShaderCache::FindOrCompile(std::uint64_t key, std::string_view source,
                                                         std::uint8_t flags)
{
    Lookup lookup = FindOrCreate(key, source);
    if (lookup.created) {
        lookup.handle->CompileNew(source, flags);
        // A failed compile leaves GL name 0; with the entry erased, the next request for this text
        // tries again, while this caller still gets the failed object.
        if (lookup.handle->GetGLName() == 0)
            Erase(key, lookup.handle.Get());
    } else {
        lookup.handle->Compile(source, flags);
    }
    return lookup.handle;
}

}  // namespace kor::render
