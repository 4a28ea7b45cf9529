// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(LightProbeConsts)
   uniform highp mat4 uModelMatrix;
UNIFORM_BUFFER_END
void main()
{
   gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
