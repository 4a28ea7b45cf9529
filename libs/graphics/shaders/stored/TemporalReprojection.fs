// Temporal accumulation of the scattering march: the pixel's surface is found in the previous
// frame through uPrevFrameViewProjMatrix and that frame's accumulated value blended with this
// frame's march by 1 / uTotalAccumulationFrames. uTROPtions: x clamps the history to the range of
// this frame's pixel and its four neighbours, y blends faster the further the pixel moved, z takes
// this frame alone where the previous depth there disagrees (disocclusion) or the pixel comes from
// outside the previous view.
#include "Shared/ViewTransformsUniforms.inc"

UNIFORM_BUFFER_BEGIN(TemporalReprojectionConsts)
   uniform highp mat4 uPrevFrameViewProjMatrix;
   uniform highp vec4 uTROPtions;
   uniform int uTotalAccumulationFrames;
   uniform highp float uTemporalReprojection_spare1;
   uniform highp float uTemporalReprojection_spare2;
   uniform highp float uTemporalReprojection_spare3;
UNIFORM_BUFFER_END

uniform highp sampler2D sPrevFrameAccumulationTex;
uniform highp sampler2D sCurrentFrameMarchResultTex;
uniform highp sampler2D sDepthTex;
uniform highp sampler2D sPrevDepthTex;
in highp vec2 vTexCoord;

highp float TemporalLinearDepth(highp float d)
{
   return uZBufferParams.x / (uZBufferParams.y * d + uZBufferParams.z);
}

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   highp vec4 current = textureLod(sCurrentFrameMarchResultTex, vTexCoord, 0.0);
   highp float depth = textureLod(sDepthTex, vTexCoord, 0.0).r;
   highp vec4 world = uInvViewProjMatrix * vec4(vTexCoord * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
   world.xyz /= world.w;
   highp vec4 previousClip = uPrevFrameViewProjMatrix * vec4(world.xyz, 1.0);
   highp vec3 previous = previousClip.xyz / previousClip.w * 0.5 + 0.5;
   bool reject = previousClip.w <= 0.0 || any(lessThan(previous.xy, vec2(0.0))) ||
                 any(greaterThan(previous.xy, vec2(1.0)));
   highp float blend = 1.0 / float(max(uTotalAccumulationFrames, 1));
   highp vec2 size = vec2(textureSize(sCurrentFrameMarchResultTex, 0));
   if (uTROPtions.y > 0.5)
      blend = max(blend, clamp(length((previous.xy - vTexCoord) * size) * 0.125, 0.0, 1.0));
   if (!reject && uTROPtions.z > 0.5) {
      highp float expected = TemporalLinearDepth(previous.z);
      highp float found = TemporalLinearDepth(textureLod(sPrevDepthTex, previous.xy, 0.0).r);
      reject = abs(found - expected) > 0.05 * abs(expected);
   }
   highp vec4 history = textureLod(sPrevFrameAccumulationTex, previous.xy, 0.0);
   if (uTROPtions.x > 0.5) {
      ivec2 centre = ivec2(vTexCoord * size);
      ivec2 last = ivec2(size) - 1;
      highp vec4 low = current;
      highp vec4 high = current;
      const ivec2 neighbours[4] = ivec2[4](ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1));
      for (int k = 0; k < 4; ++k) {
         highp vec4 v = texelFetch(sCurrentFrameMarchResultTex, clamp(centre + neighbours[k], ivec2(0), last), 0);
         low = min(low, v);
         high = max(high, v);
      }
      history = clamp(history, low, high);
   }
   gl_FragColor = reject ? current : mix(history, current, blend);
#endif
}
