// The half-resolution composite: the four half-size scattering texels around the pixel, weighted
// bilinearly and by how close their (farthest) depth lies to the pixel's own, attenuate the scene
// colour by their transmittance (alpha) and add their in-scattered light. With USE_TEXTURE_GATHER
// the four depths come in one gather.
#include "Shared/ViewTransformsUniforms.inc"
#include "Shared/VolumetricScattering/VolumetricUniforms.inc"

uniform highp sampler2D sSourceTex;
uniform highp sampler2D sDepthTex;
uniform highp sampler2D sHalfResSourceTex;
uniform highp sampler2D sHalfResDepthTex;
in highp vec2 vTexCoord;

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   highp vec4 source = textureLod(sSourceTex, vTexCoord, 0.0);
   highp float depth = textureLod(sDepthTex, vTexCoord, 0.0).r;
   highp vec2 halfSize = vec2(textureSize(sHalfResSourceTex, 0));
   highp vec2 at = vTexCoord * halfSize - 0.5;
   highp vec2 base = floor(at);
   highp vec2 f = at - base;
   highp vec4 total = vec4(0.0);
   highp float sum = 0.0;
#ifdef USE_TEXTURE_GATHER
   // The four depths in one fetch, at the corner the texels share: (0, 1), (1, 1), (1, 0), (0, 0).
   highp vec4 gathered = textureGather(sHalfResDepthTex, (base + 1.0) / halfSize, 0);
   highp float depths[4] = float[4](gathered.w, gathered.z, gathered.x, gathered.y);
#endif
   for (int k = 0; k < 4; ++k) {
      highp vec2 offset = vec2(float(k - (k / 2) * 2), float(k / 2));
      highp vec2 t = (base + offset + 0.5) / halfSize;
      highp vec2 bilinear = mix(1.0 - f, f, offset);
#ifdef USE_TEXTURE_GATHER
      highp float d = depths[k];
#else
      highp float d = textureLod(sHalfResDepthTex, t, 0.0).r;
#endif
      highp float w = bilinear.x * bilinear.y / (1.0e-3 + abs(d - depth) * 1000.0) + 1.0e-6;
      total += textureLod(sHalfResSourceTex, t, 0.0) * w;
      sum += w;
   }
   highp vec4 scatter = total / sum;
   gl_FragColor = vec4(source.rgb * scatter.a + scatter.rgb, source.a);
#endif
}
