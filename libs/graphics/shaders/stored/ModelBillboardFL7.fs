// The billboard program's fragment main: the vertex colour, cut by the alpha-test threshold.
void main()
{
   mediump vec4 albedo = vVertexAlbedo;
   if (albedo.a <= uAlphaTestThreshold)
      discard;
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = albedo;
#endif
}
