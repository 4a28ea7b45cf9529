// Stand-in main text until the rendering code that uses it lands.
flat out float vColor;
void main()
{
   vColor = float(UnpackShadowCascadeIndex(0.5)) / 4.0;
   gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
