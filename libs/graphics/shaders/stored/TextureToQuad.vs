// A quad in clip space with its texture coordinates.
in vec3 aVertexPosition;
in vec2 aTextureUV;
out vec2 vTexCoord;

void main()
{
   vTexCoord = aTextureUV;
   gl_Position = vec4(aVertexPosition.xy, 0.0, 1.0);
}
