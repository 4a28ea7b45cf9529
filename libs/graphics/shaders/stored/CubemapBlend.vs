// Stand-in main text until the rendering code that uses it lands.
UNIFORM_BUFFER_BEGIN(CubeMapBlendConsts)
   uniform int uCubemapFace;
   uniform highp float uLerpValue;
   uniform highp float uCubeMapBlendConsts_Pad1;
   uniform highp float uCubeMapBlendConsts_Pad2;
UNIFORM_BUFFER_END
in vec3 aVertexPosition;
out vec3 vTexCoord;
void main()
{
   vTexCoord = aVertexPosition;
   gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
