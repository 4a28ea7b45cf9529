// A light probe's display sphere: unit-sphere positions through the probe's model matrix (scaled
// and placed at the probe) into the view; the normal is the direction the fragment looks up.
UNIFORM_BUFFER_BEGIN(LightProbeConsts)
   uniform highp mat4 uModelMatrix;
UNIFORM_BUFFER_END
in vec3 aVertexPosition;
in vec3 aVertexNormal;
out highp vec3 vProbeNormal;

void main()
{
   highp vec4 worldPosition = uModelMatrix * vec4(aVertexPosition, 1.0);
   vProbeNormal = aVertexNormal;
   gl_Position = uViewProjMatrix * worldPosition;
}
