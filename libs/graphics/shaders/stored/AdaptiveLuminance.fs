// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(AdaptiveLuminance)
   uniform highp float uTimeDelta;
   uniform highp float uExposureSpeedMul;
   uniform highp float uAdaptiveLuminance_Spare1;
   uniform highp float uAdaptiveLuminance_Spare2;
UNIFORM_BUFFER_END
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
