// The billboard program's fragment main: the vertex colour (times the material's first texture in
// the material atlas, once the group's atlas is bound), cut by the alpha-test threshold.
void main()
{
   mediump vec4 albedo = vVertexAlbedo;
   if (uAtlasMeta.z > 0.0)
      albedo *= ModelAtlasTexel(vTextureUV, vMaterialSettingsSlotXY);
   if (albedo.a <= uAlphaTestThreshold)
      discard;
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = albedo;
#endif
}
