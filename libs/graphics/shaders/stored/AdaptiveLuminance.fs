// One adaptation step: the previous adapted luminance moved towards the measured average.
UNIFORM_BUFFER_BEGIN(AdaptiveLuminance)
   uniform highp float uTimeDelta;
   uniform highp float uExposureSpeedMul;
   uniform highp float uAdaptiveLuminance_Spare1;
   uniform highp float uAdaptiveLuminance_Spare2;
UNIFORM_BUFFER_END

uniform highp sampler2D sAvgLumTex;
uniform highp sampler2D sPrevAdaptedLumTex;

void main()
{
   highp float average = UnpackLuminanceExpFloat(texture(sAvgLumTex, vec2(0.0)));
   highp float previous = UnpackLuminanceExpFloat(texture(sPrevAdaptedLumTex, vec2(0.0)));
   OutputLuminanceExpFloat(max(cLuminanceFloor, AdaptLuminance(average, previous, uTimeDelta, uExposureSpeedMul)));
}
