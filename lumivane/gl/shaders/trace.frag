#version 120
// Traces: each vertex's colour, added up by the blending.
varying vec4 traceColour;
void main()
{
    gl_FragColor = traceColour;
}
