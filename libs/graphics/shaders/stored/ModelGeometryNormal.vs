// The model geometry program's vertex main: positions as in the lit program (16-bit model-space
// positions scaled back by uVertexScale, through the model matrix into the view), the normal into
// world space and the vertex colour (its alpha for the alpha test) passed on.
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
}
