// The model geometry program's fragment main: the alpha test against the batch threshold, then the
// world normal packed into 0 .. 1 for the normal target (and the face-normal target where asked).
void main()
{
   if (vVertexAlbedo.a <= uAlphaTestThreshold)
      discard;
   highp float normalLength = length(vNormal);
   mediump vec3 normal = normalLength > 0.0 ? vNormal / normalLength : vec3(0.0, 1.0, 0.0);
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(normal * 0.5 + 0.5, 1.0);
#endif
#ifdef FACE_NORMAL
   fFaceNormal = vec4(normal * 0.5 + 0.5, 1.0);
#endif
}
