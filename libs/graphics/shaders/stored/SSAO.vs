// The full-screen quad of the ambient-occlusion passes, through the pass transform.
#define SSAO_CONSTANTS_ONLY 1
#include "SSAOUniforms.inc"
in vec3 aVertexPosition;
in vec2 aTextureUV;
out vec2 vTexCoord;

void main()
{
   vTexCoord = aTextureUV;
   gl_Position = uProjectionMatrix * vec4(aVertexPosition.xy, 0.0, 1.0);
}
