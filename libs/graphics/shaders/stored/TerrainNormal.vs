// The terrain geometry program's vertex main: positions as in the lit program, the stored normal
// passed on for the normal target.
void main()
{
   highp vec4 worldPosition = uModelMatrix * vec4(aVertexPosition, 1.0);
   vWorldPosition = worldPosition.xyz;
   vNormal = aVertexNormal_FogProportion.xyz;
   gl_Position = uViewProjMatrix * worldPosition;
}
