// The interface program's vertex stage. Colours arrive as the 0xRRGGBBAA value stored little-end
// first, so the attribute's components come reversed; the atlas region is the same at every vertex
// of a primitive.
#include "GUIConsts.inc"

in vec2 aVertexPosition2D;
in vec4 aVertexColour;
in vec2 aTextureUV;
in vec2 aTextureUVAtlasMin;
in vec2 aTextureUVAtlasExtents;
out vec4 vColour;
out vec2 vTextureUV;
flat out vec4 vAtlasRegion;

void main()
{
   vColour = aVertexColour.wzyx;
   vTextureUV = aTextureUV;
   vAtlasRegion = vec4(aTextureUVAtlasMin, aTextureUVAtlasExtents);
   gl_Position = uProjectionMatrix * vec4(aVertexPosition2D, 1.0, 1.0);
}
