// Stand-in main text until the rendering code that uses it lands.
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
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
