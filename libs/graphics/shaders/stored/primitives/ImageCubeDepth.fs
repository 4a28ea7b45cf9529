#include "Constants.inc"

uniform samplerCube sTextureCube;
in vec2 vTexCoord;
in vec4 vColour;
vec3 CubeDirection(int face, vec2 uv)
{
   vec2 p = uv * 2.0 - 1.0;
   if (face == 0) return vec3(1.0, -p.y, -p.x);
   if (face == 1) return vec3(-1.0, -p.y, p.x);
   if (face == 2) return vec3(p.x, 1.0, p.y);
   if (face == 3) return vec3(p.x, -1.0, -p.y);
   if (face == 4) return vec3(p.x, -p.y, 1.0);
   return vec3(-p.x, -p.y, -1.0);
}

void main()
{
   float d = texture(sTextureCube, CubeDirection(uCubemapFace, vTexCoord)).r;
   gl_FragColor = vec4(d, d, d, 1.0) * vColour;
}
