UNIFORM_BUFFER_BEGIN(PointLightShadowPass)
   uniform highp mat4 uLightViewProjTrans;
   uniform highp vec4 uLightPos;
   uniform highp vec4 uLightNearFarClip;
UNIFORM_BUFFER_END
// The face's depth is the squared distance from the light over the squared far distance, which the
// point-light shadow lookup compares with a point's own.
void main()
{
   highp vec3 fromLight = vWorldPos.xyz - uLightPos.xyz;
   gl_FragDepth = clamp(dot(fromLight, fromLight) * uLightNearFarClip.z, 0.0, 1.0);
}
