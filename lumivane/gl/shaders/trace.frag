#version 120
varying vec4 traceColour;
void main()
{
    gl_FragColor = traceColour;
}
