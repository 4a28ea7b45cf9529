// The model geometry program's vertex main: positions as in the lit program (16-bit model-space
// positions scaled back by uVertexScale, through the model matrix into the view), the normal into
// world space and the vertex colour (its alpha for the alpha test) passed on.
void main()
{
#ifdef ANIMATION_VERTEX
   float boneLabel;
   highp mat4 modelMatrix = uModelMatrix * GetBoneMatrix(boneLabel);
#else
   highp mat4 modelMatrix = uModelMatrix;
#endif
   highp vec4 worldPosition = modelMatrix * vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0);
   vWorldPosition = worldPosition.xyz;
   vNormal = mat3(modelMatrix) * aVertexNormal_BatchFlags.xyz;
#ifdef ANIMATION_VERTEX
   vVertexAlbedo = clamp(aVertexColour + uLabelDeltas[int(boneLabel)], 0.0, 1.0);
#else
   vVertexAlbedo = aVertexColour;
#endif
   vMaterialSettingsSlotXY_BatchFlags = vec3(aMaterialSettingsSlotXY_TilePositionXZ.xy, aVertexNormal_BatchFlags.w);
#ifdef TEXTURE_ATLAS
   vTextureUV = aTextureUV;
#endif
   gl_Position = uViewProjMatrix * worldPosition;
}
