// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(RGBLogLuminance3x3)
   uniform highp vec4 uSampleOffsets3x3[5];
UNIFORM_BUFFER_END
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
