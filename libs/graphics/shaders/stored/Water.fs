// The water program's fragment main: a deep blue surface, slightly translucent where blended.
void main()
{
   mediump vec3 colour = vec3(0.2, 0.37, 0.52);
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(colour, 0.85);
#endif
}
