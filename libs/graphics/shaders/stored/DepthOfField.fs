// The depth-of-field composite: the sharp scene mixed with the near and far blurs by the softened
// focus map; the far blur follows the pixel's own depth.
#include "DepthOfFieldShared.inc"

uniform highp sampler2D sSourceTex;
uniform highp sampler2D sBlurFarTex;
uniform highp sampler2D sBlurNearTex;
uniform highp sampler2D sFocusTex;
uniform highp sampler2D sSourceDepthTex;
in highp vec2 vTexCoord;

void main()
{
   highp vec3 s = textureLod(sSourceTex, vTexCoord, 0.0).rgb;
   highp vec2 focus = texture(sFocusTex, vTexCoord).rg;
   highp float nearAmount = focus.r;
   highp vec3 d = s;
   if (nearAmount > 0.0) {
      highp vec3 nearBlur = texture(sBlurNearTex, vTexCoord).rgb;
      if (!DofIsNan(nearBlur))
         d = mix(s, nearBlur, nearAmount);
   }
   highp vec3 result = d;
   if (focus.g > 0.0) {
      highp float v = DofViewDepth(texture(sSourceDepthTex, vTexCoord).r) - uDofFocalPoint;
      highp float e = DofSmoothstep(uDofParams.z, uDofParams.z + uDofParams.w, v);
      highp vec3 farBlur = texture(sBlurFarTex, vTexCoord).rgb;
      highp vec3 t = DofIsNan(farBlur) ? s : mix(s, farBlur, e);
      result = e >= nearAmount ? t : d;
   }
   gl_FragColor = vec4(result, 1.0);
}
