// The terrain geometry program's fragment main: the normal packed into 0 .. 1.
void main()
{
   highp float normalLength = length(vNormal);
   mediump vec3 normal = normalLength > 0.0 ? vNormal / normalLength : vec3(0.0, 1.0, 0.0);
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(normal * 0.5 + 0.5, 1.0);
#endif
}
