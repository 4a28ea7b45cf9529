// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(DepthDownsampleConsts)
   uniform highp vec2 uTexelSize;
   uniform highp float DepthDownsampleConsts_spare1;
   uniform highp float DepthDownsampleConsts_spare2;
UNIFORM_BUFFER_END
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
