// The model program's vertex main: rigid model-space positions (16-bit, scaled back by
// uVertexScale) through the model matrix into the view, the normal into world space, the lit vertex
// colour and the material slot with the batch flags passed on. Sky models lie on the far plane.
void main()
{
   highp vec4 worldPosition = uModelMatrix * vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0);
   vWorldPosition = worldPosition.xyz;
   vNormal = mat3(uModelMatrix) * aVertexNormal_BatchFlags.xyz;
   vVertexAlbedo = aVertexColour;
   vMaterialSettingsSlotXY_BatchFlags = vec3(aMaterialSettingsSlotXY_TilePositionXZ.xy, aVertexNormal_BatchFlags.w);
#ifdef TEXTURE_ATLAS
   vTextureUV = aTextureUV;
#endif
   gl_Position = uViewProjMatrix * worldPosition;
#ifdef PUSH_TO_FARPLANE
   gl_Position.z = gl_Position.w;
#endif
}
