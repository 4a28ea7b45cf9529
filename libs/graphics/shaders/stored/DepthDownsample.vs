// The full-screen quad of the depth reduction. The output's first row is the top of the view
// (the order the occlusion grid keeps), so the lookup runs upside down.
in vec3 aVertexPosition;
in vec2 aTextureUV;
out vec2 vTexCoord;

void main()
{
   vTexCoord = vec2(aTextureUV.x, 1.0 - aTextureUV.y);
   gl_Position = vec4(aVertexPosition.xy, 0.0, 1.0);
}
