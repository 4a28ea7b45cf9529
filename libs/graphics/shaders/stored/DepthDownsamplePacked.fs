// Two occlusion values per 8-bit output texel, for devices that read back RGBA8: the farthest of
// five depth taps at the texel and half a texel to its right, each spread over two channels
// (red and green, blue and alpha). The reader inverts them.
UNIFORM_BUFFER_BEGIN(DepthDownsampleConsts)
   uniform highp vec2 uTexelSize;
   uniform highp float DepthDownsampleConsts_spare1;
   uniform highp float DepthDownsampleConsts_spare2;
UNIFORM_BUFFER_END
#include "Shared/ViewportLookupScale/Uniforms.inc"
#include "Shared/MultisampleTexture.inc"

uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
in vec2 vTexCoord;

highp float DepthAt(highp vec2 uv)
{
   highp vec2 lookup = uViewportOffsetScale.xy + clamp(uv, 0.0, 1.0) * uViewportOffsetScale.zw;
   ivec2 size = ivec2(uFullScreenLookupScale.zw);
   ivec2 texel = clamp(ivec2(lookup * uFullScreenLookupScale.zw), ivec2(0), size - ivec2(1));
   return TEXTURE_2D_AUTO_MULTISAMPLE(uDepthTexture, texel, 0).r;
}

highp float FarthestAround(highp vec2 uv, highp vec2 offset)
{
   highp float d = DepthAt(uv);
   d = max(d, DepthAt(uv + vec2(-offset.x, -offset.y)));
   d = max(d, DepthAt(uv + vec2(offset.x, -offset.y)));
   d = max(d, DepthAt(uv + vec2(-offset.x, offset.y)));
   d = max(d, DepthAt(uv + vec2(offset.x, offset.y)));
   return clamp(d, 0.0, 0.999999);
}

// v as a high and a low 8-bit part: the fraction of v and of 255 v, the first less the share the
// second carries.
highp vec2 PackFloatToVec2(highp float v)
{
   highp vec2 parts = fract(v * vec2(1.0, 255.0));
   return vec2(parts.x - parts.y / 255.0, parts.y);
}

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   highp vec2 offset = uTexelSize / 6.0;
   gl_FragColor = vec4(PackFloatToVec2(FarthestAround(vTexCoord, offset)),
                       PackFloatToVec2(FarthestAround(vTexCoord + vec2(uTexelSize.x * 0.5, 0.0), offset)));
#endif
}
