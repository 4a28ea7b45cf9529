// The arithmetic benchmark's load: with uMatA x uMatAInv the identity, o is all ones and v stays
// the identity, so the output is the plain gradient however long the arithmetic runs.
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

in vec4 vColour;

void main()
{
   mat4 v = mat4(1.0);
   for (int i = 0; i < 2; ++i) {
      mat4 m = uMatAInv * uMatA;
      v = m * v;
      vec4 s = sin(v[0]);
      vec4 c = cos(v[0]);
      mat4 o = matrixCompMult(mat4(s, s, s, s), mat4(s, s, s, s)) + matrixCompMult(mat4(c, c, c, c), mat4(c, c, c, c));
      v = matrixCompMult(v, o);
   }
   float f = (gl_FragCoord.x / float(uViewportWidth) + uT) * 2.0 * 3.141;
   float g = (gl_FragCoord.y / float(uViewportHeight) + uT) * 2.0 * 3.141;
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = v * vec4((sin(f) + 1.0) * 0.5, (cos(g) + 1.0) * 0.5, 0.0, 1.0);
#endif
}
