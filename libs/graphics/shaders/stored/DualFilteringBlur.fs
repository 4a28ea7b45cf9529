// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(DualFilteringBlur)
   uniform highp vec4 uSamplePixelAndHalfPixelSizes;
UNIFORM_BUFFER_END
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
