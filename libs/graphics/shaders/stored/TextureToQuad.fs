// Copies the source texture onto the quad.
uniform sampler2D sSourceTex;
in vec2 vTexCoord;

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = texture(sSourceTex, vTexCoord);
#endif
}
