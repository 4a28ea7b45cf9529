// The arithmetic benchmark's quad. Matrices arrive as four rows each, so GLSL sees their
// transposes and multiplies from the left.
UNIFORM_BUFFER_BEGIN(ALUPerf)
   uniform highp mat4 uWorldMat;
   uniform highp mat4 uViewProjMat;
   uniform highp mat4 uMatA;
   uniform highp mat4 uMatAInv;
   uniform int uViewportWidth;
   uniform int uViewportHeight;
   uniform highp float uT;
   uniform highp float uALUPerf_spare1;
UNIFORM_BUFFER_END

in vec3 aPos;
in vec4 aColour;
out vec4 vColour;

void main()
{
   vColour = aColour;
   gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}
