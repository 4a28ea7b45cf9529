// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(PointLightShadowPass)
   uniform highp mat4 uLightViewProjTrans;
   uniform highp vec4 uLightPos;
   uniform highp vec4 uLightNearFarClip;
UNIFORM_BUFFER_END
void main()
{
   gl_FragDepth = gl_FragCoord.z;
}
