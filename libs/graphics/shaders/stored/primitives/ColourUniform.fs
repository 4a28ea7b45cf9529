#include "Constants.inc"


void main()
{
   gl_FragColor = uColour;
}
