// The highlight program's vertex main: rigid model-space positions placed as the model program
// places them; a non-zero uHighlightScale pushes each vertex across the screen away from the model's
// origin by that many pixels of the view (of a 720-row view where the view's size is not set), so
// that the outline draw grows the shape by that width around its edge (the plain draw that follows
// with scale 0 keeps its inside clear).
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
   highp vec4 position = uViewProjMatrix * worldPosition;
   highp vec4 origin = uViewProjMatrix * vec4(uModelMatrix[3].xyz, 1.0);
   highp float pixel = uViewportLookupScale.y > 0.0 ? 2.0 * uViewportLookupScale.y : 2.0 / 720.0;
   if (uHighlightScale > 0.0 && position.w > 0.0 && origin.w > 0.0) {
      highp vec2 across = position.xy / position.w - origin.xy / origin.w;
      highp float acrossLength = length(across);
      if (acrossLength > 0.0)
         position.xy += across * (uHighlightScale * pixel * position.w / acrossLength);
   }
   gl_Position = position;
}
