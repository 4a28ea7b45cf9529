// The distortion particle vertex main: the quad is placed as the particle program places it
// (facing the camera, turned by the particle's rotation, local-space emitters taking their
// emitter's transform), and its clip position also goes to the fragment stage, which reads the
// refraction copy at that point of the view.
in highp vec4 aParticleOrigin_CreationTime;
in highp vec2 aParticleOffset;
in mediump vec4 aVertexColour;
in mediump vec4 aMaterialSettingsSlotXY_Rotation;
in mediump vec4 aParticleUVAnimationData;
in highp vec4 aParticleVelocityAndUVScrollOffset;
in highp vec3 aParticleAlignmentUpAxis;
in highp vec3 aParticleAlignmentForwardAxis;
out mediump vec4 vParticleColour;
out highp vec2 vParticleCorner;
out highp vec4 vParticleClipPosition;
flat out mediump vec2 vParticleSettingsSlot;

void main()
{
   highp vec4 origin = vec4(aParticleOrigin_CreationTime.xyz, 1.0);
   uint vertexIndex = uint(gl_VertexID);
   for (int i = 0; i < MAX_LOCALSPACE_EMITTERS_PER_BATCH; ++i)
   {
      uvec2 range = uParticleEmitterTransformRanges[i];
      if (range.y == 65535u)
         break;
      if (vertexIndex >= range.x && vertexIndex < range.y)
      {
         origin = uParticleEmitterTransforms[i] * origin;
         break;
      }
   }
   highp float angle = (aMaterialSettingsSlotXY_Rotation.z + aMaterialSettingsSlotXY_Rotation.w * 256.0) / 10430.21875;
   highp float c = cos(angle);
   highp float s = sin(angle);
   highp vec2 corner = vec2(c * aParticleOffset.x - s * aParticleOffset.y, s * aParticleOffset.x + c * aParticleOffset.y);
   highp vec4 viewPosition = uViewMatrix * origin;
   viewPosition.xy += corner;
   vParticleColour = aVertexColour;
   vParticleCorner = sign(aParticleOffset);
   vParticleSettingsSlot = aMaterialSettingsSlotXY_Rotation.xy;
   gl_Position = uProjectionMatrix * viewPosition;
   vParticleClipPosition = gl_Position;
}
