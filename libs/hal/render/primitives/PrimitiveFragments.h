#pragma once

#include <string>
#include <string_view>

// The GLSL fragments of the primitive programs ("primitives/UV.fs", "primitives/RegionUV.vs", ...),
// each without the shader header. Built-in stand-ins serve until the shader library supplies its own.
namespace kor::render {

// The text of a primitive fragment by name; empty for a name that is not one. Any thread.
std::string GetPrimitiveFragment(std::string_view name);

// Where the fragments come from: returns the text of a name (empty when unknown). Null restores
// the built-in texts. Set once at start-up, before the primitive programs are built.
using PrimitiveFragmentSource = std::string (*)(std::string_view name);
void SetPrimitiveFragmentSource(PrimitiveFragmentSource source);

}  // namespace kor::render
