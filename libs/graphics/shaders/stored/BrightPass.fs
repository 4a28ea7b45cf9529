// Keeps the bright parts of the scene for bloom: colours above the threshold, clamped to the
// maximum auto-exposure value; black elsewhere.
#include "LuminanceUtils.inc"
UNIFORM_BUFFER_BEGIN(BrightPass)
   uniform highp float uExposureKey;
   uniform highp float uMinAutoExposure;
   uniform highp float uMinBlackLum;
   uniform highp float uMaxWhiteLum;
   uniform highp float uMaxAutoExposure;
   uniform highp float uBrightnessThreshold;
   uniform highp float uSpare1;
   uniform highp float uSpare2;
UNIFORM_BUFFER_END

uniform highp sampler2D sSceneHDRTex;
in highp vec2 vTexCoord;

void main()
{
   highp vec3 colour = texture(sSceneHDRTex, vTexCoord).rgb;
   if (LuminanceOf(colour) > uBrightnessThreshold)
      gl_FragColor = vec4(clamp(colour, 0.0, uMaxAutoExposure), 1.0);
   else
      gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
}
