#version 120
// Parade: one channel (v41) of RGB (mode 0), YUV (1) or YUV with doubled
// chroma about mid-scale (2).
uniform sampler2D v53; // RGB, fields of 8-bit value + 256 over 10 bits
uniform sampler2D v54; // luma
uniform sampler2D v55; // chroma: Cr, 0, Cb
uniform int v40;
uniform int v41;
uniform float v42;
uniform int v43;
uniform int v44;
uniform float v45;
uniform float v46;
uniform float v47;
varying vec4 traceColour;
void main()
{
    vec2 st = gl_MultiTexCoord0.xy;
    float value;
    vec3 tint;
    bool warn = false;
    if (v40 == 0) {
        vec3 rgb = (texture2DLod(v53, st, 0.0).rgb * 1023.0 - 256.0) / 255.0;
        value = v41 == 0 ? rgb.r : (v41 == 1 ? rgb.g : rgb.b);
        tint = v41 == 0 ? vec3(1.0, 0.25, 0.2) : (v41 == 1 ? vec3(0.3, 1.0, 0.3) : vec3(0.35, 0.45, 1.0));
        warn = v44 != 0 && (value < v46 || value > v47);
    } else {
        vec4 c = texture2DLod(v55, st, 0.0);
        if (v41 == 0)
            value = texture2DLod(v54, st, 0.0).r;
        else
            value = v41 == 1 ? c.b : c.r;
        if (v40 == 2 && v41 != 0)
            value = 0.5 + (value - 0.5) * 2.0;
        tint = v41 == 0 ? vec3(0.85) : (v41 == 1 ? vec3(0.35, 0.45, 1.0) : vec3(1.0, 0.25, 0.2));
    }
    gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.x, value, 0.0, 1.0);
    vec3 colour = v43 != 0 ? tint : vec3(v42);
    traceColour = warn ? vec4(1.0, 1.0, 0.2, v45 * 8.0) : vec4(colour, v45 * 6.0);
}
