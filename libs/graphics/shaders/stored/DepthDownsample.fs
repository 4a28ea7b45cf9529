// One occlusion value per output texel: the farthest of five depth taps (the centre and its four
// diagonal neighbours a third of a texel out), inverted so that the near plane is 1.
UNIFORM_BUFFER_BEGIN(DepthDownsampleConsts)
   uniform highp vec2 uTexelSize;
   uniform highp float DepthDownsampleConsts_spare1;
   uniform highp float DepthDownsampleConsts_spare2;
UNIFORM_BUFFER_END
#include "Shared/ViewportLookupScale/Uniforms.inc"
#include "Shared/MultisampleTexture.inc"

uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;
in vec2 vTexCoord;

// The depth under a point of the quad, the quad mapped onto the view's viewport of the texture.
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
   return d;
}

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(1.0 - FarthestAround(vTexCoord, uTexelSize / 3.0), 0.0, 0.0, 1.0);
#endif
}
