// A full-screen quad over one cube face: each corner carries the cube direction of that corner of
// face uCubemapFace (GL's face order +X, -X, +Y, -Y, +Z, -Z).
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
   vec2 p = aVertexPosition.xy;
   vec3 direction;
   if (uCubemapFace == 0)
      direction = vec3(1.0, -p.y, -p.x);
   else if (uCubemapFace == 1)
      direction = vec3(-1.0, -p.y, p.x);
   else if (uCubemapFace == 2)
      direction = vec3(p.x, 1.0, p.y);
   else if (uCubemapFace == 3)
      direction = vec3(p.x, -1.0, -p.y);
   else if (uCubemapFace == 4)
      direction = vec3(p.x, -p.y, 1.0);
   else
      direction = vec3(-p.x, -p.y, -1.0);
   vTexCoord = direction;
   gl_Position = vec4(p, 0.0, 1.0);
}
