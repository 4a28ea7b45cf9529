// The line program's vertex stage: colours are stored byte-reversed, so the attribute reads as is.
#include "GUIConsts.inc"

in vec2 aVertexPosition2D;
in vec4 aVertexColour;
out vec4 vColour;

void main()
{
   vColour = aVertexColour;
   gl_Position = uProjectionMatrix * vec4(aVertexPosition2D, 1.0, 1.0);
}
