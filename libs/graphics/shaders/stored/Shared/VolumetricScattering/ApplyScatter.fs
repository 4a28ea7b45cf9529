// The full-resolution composite: the scene colour attenuated by the march's transmittance (alpha of
// sFullResScatter) with its in-scattered light added.
#include "Shared/ViewTransformsUniforms.inc"
#include "Shared/VolumetricScattering/VolumetricUniforms.inc"

uniform highp sampler2D sSourceTex;
uniform highp sampler2D sFullResScatter;
in highp vec2 vTexCoord;

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   highp vec4 source = textureLod(sSourceTex, vTexCoord, 0.0);
   highp vec4 scatter = textureLod(sFullResScatter, vTexCoord, 0.0);
   gl_FragColor = vec4(source.rgb * scatter.a + scatter.rgb, source.a);
#endif
}
