// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(FXAA)
   uniform highp vec4 uFxaaQualityRcpFrame;
   uniform highp float uFxaaQualitySubpix;
   uniform highp float uFxaaQualityEdgeThreshold;
   uniform highp float uFxaaQualityEdgeThresholdMin;
   uniform highp float uFXAA_Spare1;
UNIFORM_BUFFER_END
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
