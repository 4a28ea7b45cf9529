// The sky quad: screen corners in pixels through the block's orthographic projection, pushed to
// the far plane, with the frustum-corner directions interpolated across the screen.
in vec2 aVertexPosition2D;
in vec3 aScatteringViewDirection;
in vec3 aVertexNormal;
out highp vec3 vViewDirection;
out highp vec3 vWorldDirection;

void main()
{
   vViewDirection = aScatteringViewDirection;
   vWorldDirection = aVertexNormal;
   vec4 position = uProjectionMatrix * vec4(aVertexPosition2D, 0.0, 1.0);
   gl_Position = vec4(position.xy, position.w, position.w);
}
