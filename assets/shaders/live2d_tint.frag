#version 460 core

// Colours one texel of a character drawable the way the character kit does: the straight
// colour times the multiply colour, then screened with the screen colour (c + s - c * s), then
// premultiplied again. The canvas hands each fragment its position in the texture in texels.

precision mediump float;

layout(location = 0) uniform vec2 uTextureSize;  // floats 0 and 1: the texture's size in pixels
layout(location = 1) uniform vec3 uMultiply;     // floats 2 to 4
layout(location = 2) uniform vec3 uScreen;       // floats 5 to 7
uniform sampler2D uTexture;                      // sampler 0: premultiplied colour

layout(location = 0) in vec2 vTexel;
layout(location = 0) out vec4 fragColor;

void main()
{
    vec4 texel = texture(uTexture, vTexel / uTextureSize);
    if (texel.a <= 0.0) {
        fragColor = vec4(0.0);
        return;
    }
    vec3 colour = texel.rgb / texel.a * uMultiply;
    colour = colour + uScreen - colour * uScreen;
    fragColor = vec4(clamp(colour, 0.0, 1.0) * texel.a, texel.a);
}
