// Stand-in main text until the rendering code that uses it lands.
flat out float vColor;
void main()
{
   vColor = 0.0;
   gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
