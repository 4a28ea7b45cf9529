// The highlight program's fragment main: the tint the draw was given (the highlight colour with its
// alpha, or nothing for the draw that keeps the outline's inside clear).
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = uTint;
#endif
}
