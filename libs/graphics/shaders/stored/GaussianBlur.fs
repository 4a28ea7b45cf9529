// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(GaussianBlur)
   uniform highp vec4 uSampleOffsetsWeights[13];
   uniform highp float uSourceTexSlice;
   uniform highp float uSpare1;
   uniform highp float uSpare2;
   uniform highp float uSpare3;
UNIFORM_BUFFER_END
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
