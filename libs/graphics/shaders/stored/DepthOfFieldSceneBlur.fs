// One Kawase pass of the near (SCENE_BLUR_NEAR) or far (SCENE_BLUR_FAR) blur of the scene. Pixels
// the focus map leaves sharp are marked with uDofNan, and marked taps do not count.
#include "DepthOfFieldShared.inc"
#include "KawaseFilter.inc"

uniform highp sampler2D sSourceTex;
uniform highp sampler2D sFocusTex;
#ifdef SCENE_BLUR_FAR
uniform highp sampler2D sSourceDepthTex;
#endif
in highp vec2 vTexCoord;

void main()
{
   highp vec2 focus = texture(sFocusTex, vTexCoord).rg;
   highp vec2 d = KawaseTapDistance();
   highp vec2 offsets[4] = vec2[4](vec2(-d.x, d.y), vec2(d.x, d.y), vec2(d.x, -d.y), vec2(-d.x, -d.y));
#ifdef SCENE_BLUR_NEAR
   if (focus.r == 0.0) {
      // Sharp here, but blurred near pixels around may spread over it.
      highp vec2 f = uFocusSize * (uSamplePixelSizeAndIteration.z + 0.5);
      highp float around = texture(sFocusTex, vTexCoord + vec2(-f.x, f.y)).r +
                           texture(sFocusTex, vTexCoord + vec2(f.x, f.y)).r +
                           texture(sFocusTex, vTexCoord + vec2(f.x, -f.y)).r +
                           texture(sFocusTex, vTexCoord + vec2(-f.x, -f.y)).r;
      gl_FragColor = around > 0.0 ? vec4(texture(sSourceTex, vTexCoord).rgb, 1.0) : vec4(vec3(uDofNan), 1.0);
      return;
   }
   highp float bokehScale = uBokehParams.z;
#else
   if (focus.g == 0.0) {
      gl_FragColor = vec4(vec3(uDofNan), 1.0);
      return;
   }
   highp float bokehScale = uBokehParams.w;
#endif
   highp vec3 sum = vec3(0.0);
   highp vec3 brightest = vec3(0.0);
   highp float kept = 0.0;
   for (int i = 0; i < 4; ++i) {
      highp vec2 uv = vTexCoord + offsets[i];
#ifdef SCENE_BLUR_FAR
      // Only taps well behind the focal point (or well in front of it) blur the far field.
      highp float v = DofViewDepth(texture(sSourceDepthTex, uv).r) - uDofFocalPoint;
      if (v < uDofParams.z + 0.1 * uDofParams.w && -v < uDofParams.x + 0.1 * uDofParams.y)
         continue;
#endif
      highp vec3 c = texture(sSourceTex, uv).rgb;
      if (DofIsNan(c))
         continue;
      sum += c;
      brightest = max(brightest, c);
      kept += 1.0;
   }
#ifdef SCENE_BLUR_FAR
   if (kept == 0.0)
      sum = texture(sSourceTex, vTexCoord).rgb;
#endif
   highp vec3 average = sum / max(kept, 1.0);
   highp vec3 bokeh = DofSmoothstep(uBokehParams.x, uBokehParams.y, brightest);
   gl_FragColor = vec4(mix(average, brightest * bokehScale, bokeh), 1.0);
}
