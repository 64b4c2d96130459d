#version 120
// The accumulated composite layer brought to display brightness.
uniform sampler2D v21;
varying vec2 st;
void main()
{
    float a = texture2D(v21, st).r;
    float v = pow(clamp(a, 0.0, 1.0), 0.55);
    gl_FragColor = vec4(v * 0.75, v, v * 0.75, 1.0);
}
