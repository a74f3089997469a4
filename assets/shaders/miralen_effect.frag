#version 460 core

// Draws one costume of the runner game with its colour effects: the hue turned by a fraction of
// the colour circle, the brightness added (-1 darkest, 1 brightest), then the ghost alpha. The
// rectangle covers the image exactly, offset by uOffsetX and uOffsetY.

precision mediump float;

layout(location = 0) uniform float uWidth;      // float 0: image width in pixels
layout(location = 1) uniform float uHeight;     // float 1: image height in pixels
layout(location = 2) uniform float uOffsetX;    // float 2
layout(location = 3) uniform float uOffsetY;    // float 3
layout(location = 4) uniform float uColour;     // float 4: 0..1 of a full hue turn
layout(location = 5) uniform float uBrightness; // float 5: -1..1
layout(location = 6) uniform float uAlpha;      // float 6
uniform sampler2D uCostume;                     // sampler 0

layout(location = 0) in vec2 vPosition;
layout(location = 0) out vec4 fragColor;

vec3 turnHue(vec3 colour, float turn)
{
    // A rotation about the grey axis: one matrix, the same the software painter applies.
    float angle = turn * 6.28318530718;
    float c = cos(angle);
    float s = sin(angle);
    float k = (1.0 - c) / 3.0;
    float r = 0.57735026919 * s;
    mat3 turnMatrix = mat3(c + k, k + r, k - r,
                           k - r, c + k, k + r,
                           k + r, k - r, c + k);
    return turnMatrix * colour;
}

void main()
{
    vec2 uv = (vPosition - vec2(uOffsetX, uOffsetY)) / vec2(uWidth, uHeight);
    vec4 texel = texture(uCostume, uv);
    if (texel.a <= 0.0) {
        fragColor = vec4(0.0);
        return;
    }
    vec3 colour = turnHue(texel.rgb / texel.a, uColour);
    colour = clamp(colour + vec3(uBrightness), 0.0, 1.0);
    float alpha = texel.a * uAlpha;
    fragColor = vec4(colour * alpha, alpha);
}
