// The particle fragment main: the particle's vertex colour.
in mediump vec4 vParticleColour;
in highp vec2 vParticleCorner;

void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vParticleColour;
#endif
}
