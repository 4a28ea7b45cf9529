// The particle overdraw fragment main: one layer, added into the overdraw target's red channel
// (a unit of 1/16: sixteen layers saturate it).
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(1.0 / 16.0, 0.0, 0.0, 1.0);
#endif
}
