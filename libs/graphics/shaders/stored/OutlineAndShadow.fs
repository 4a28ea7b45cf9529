// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(OutlineAndShadow)
   uniform highp vec4 uOutlineAndShadowRcpFrame;
   uniform highp vec4 uOutlineAndShadowColour;
   uniform int uOutlineAndShadowFlags;
   uniform int uSpare1;
   uniform int uSpare2;
   uniform int uSpare3;
UNIFORM_BUFFER_END
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
