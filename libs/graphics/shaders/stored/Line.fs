// The line program's fragment stage: the interpolated vertex colour.
in vec4 vColour;

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vColour;
#endif
}
