// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(ToneMapBloom)
   uniform highp float uMinBlackLum;
   uniform highp float uMaxWhiteLum;
   uniform highp float uExposureKey;
   uniform highp float uMinAutoExposure;
   uniform highp float uMaxAutoExposure;
   uniform highp float uBlueShiftCoef;
   uniform highp float uBloomScale;
   uniform highp float uSpare1;
   uniform highp vec4 uColourRemapWeightings;
UNIFORM_BUFFER_END
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
