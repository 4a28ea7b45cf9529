// The particle overdraw composite vertex main: the full-screen quad with its texture coordinate.
in vec3 aPos;
in vec2 aTexCoord;
out vec2 vTexCoord;

void main()
{
   vTexCoord = aTexCoord;
   gl_Position = vec4(aPos.xy, 0.0, 1.0);
}
