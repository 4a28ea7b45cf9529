// One axis of the depth-aware occlusion blur: seven taps of the occlusion image along x (along y
// with BLUR_VERTICAL), each weighted by a Gaussian and by how close its linear depth is to the
// centre's. uGeometryAwareBlurParams: x A B, y B - A, z A (A and B the view depths of the far and
// near planes, so depth d is x / (z + d y)), w the sharpness.
#define SSAO_CONSTANTS_ONLY 1
#include "SSAOUniforms.inc"
#include "Shared/ViewportLookupScale/Uniforms.inc"
#include "Shared/MultisampleTexture.inc"
UNIFORM_BUFFER_BEGIN(GeometryBlurConsts)
   uniform highp vec4 uGeometryAwareBlurParams;
UNIFORM_BUFFER_END

uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
uniform highp sampler2D uNormalTexture;
uniform highp sampler2D uSSAOTexture;

// Single-sampled textures are read by nearest lookups at texel centres (the pass binds them with a
// nearest, clamping sampler): the same texels as fetches, on the sampler's quicker path.
#if defined(MSAA) && defined(MSAA_AVAILABLE)
#define BLUR_DEPTH_AT(texel) texelFetch(uDepthTexture, texel, 0).r
#else
#define BLUR_DEPTH_AT(texel) textureLod(uDepthTexture, (vec2(texel) + vec2(0.5)) / uFullScreenLookupScale.zw, 0.0).r
#endif
#define BLUR_SSAO_AT(texel) textureLod(uSSAOTexture, (vec2(texel) + vec2(0.5)) / vec2(textureSize(uSSAOTexture, 0)), 0.0).r

highp float BlurLinearDepth(ivec2 texel)
{
   ivec2 size = ivec2(uFullScreenLookupScale.zw);
   highp float d = BLUR_DEPTH_AT(clamp(texel, ivec2(0), size - ivec2(1)));
   return uGeometryAwareBlurParams.x / (uGeometryAwareBlurParams.z + d * uGeometryAwareBlurParams.y);
}

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
#ifdef BLUR_VERTICAL
   const ivec2 kStep = ivec2(0, 1);
#else
   const ivec2 kStep = ivec2(1, 0);
#endif
   ivec2 size = ivec2(uFullScreenLookupScale.zw);
   ivec2 centre = ivec2(gl_FragCoord.xy);
   highp float z0 = BlurLinearDepth(centre);
   // The centre tap weighs exp(0) = 1; each pair of taps k and -k shares its Gaussian factor
   // exp(-k^2 / 6) (as powers of 2: exp(x) = exp2(x log2 e)).
   highp float total = BLUR_SSAO_AT(clamp(centre, ivec2(0), size - ivec2(1)));
   highp float weights = 1.0;
   highp float sharpness = uGeometryAwareBlurParams.w;
   for (int k = 1; k <= 3; ++k) {
      highp float gaussian = -float(k * k) * (1.442695 / 6.0);
      for (int side = -1; side <= 1; side += 2) {
         ivec2 texel = clamp(centre + kStep * (k * side), ivec2(0), size - ivec2(1));
         highp float dz = (BlurLinearDepth(texel) - z0) * sharpness;
         highp float w = exp2(gaussian - dz * dz * 1.442695);
         total += BLUR_SSAO_AT(texel) * w;
         weights += w;
      }
   }
   highp float ao = total / weights;
   gl_FragColor = vec4(ao, ao, ao, 1.0);
#endif
}
