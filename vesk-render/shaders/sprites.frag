#version 450
// Pixel art from the enlarged atlas: crisp texels when magnified (sharp
// bilinear), trilinear when reduced; a negative shade marks a translucent
// sprite.

layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 view_proj;
  vec4 light;
  vec2 viewport;
  float sprite_scale;
  uint water_frame;
  uint anim;
  uint plain_target;  // 1: the target stores colour as written, so write sRGB-encoded
} u;

layout(set = 1, binding = 0) uniform texture2DArray atlas;
layout(set = 1, binding = 1) uniform sampler samp;

layout(location = 0) in vec2 in_uv;
layout(location = 1) in float in_shade;
layout(location = 2) flat in float in_page;

layout(location = 0) out vec4 frag;

const float BAKE = 2.0;

vec3 srgb_to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

void main() {
  vec2 size = vec2(textureSize(sampler2DArray(atlas, samp), 0).xy);
  vec2 texel = in_uv * size;
  float s = u.sprite_scale / BAKE;
  // Derivatives before any branch.
  float footprint = max(length(dFdx(texel)), length(dFdy(texel)));
  float lod = max(log2(max(footprint, 0.0001)), 0.0);
  vec2 coord = in_uv;
  if (s > 1.0) {
    vec2 t = texel - 0.5;
    vec2 i = floor(t);
    vec2 f = clamp((t - i - 0.5) * s + 0.5, 0.0, 1.0);
    coord = (i + f + 0.5) / size;
  }
  vec4 c = textureLod(sampler2DArray(atlas, samp), vec3(coord, in_page), lod);
  if (c.a < 0.004) discard;
  float a = c.a * (in_shade < 0.0 ? 0.7 : 1.0);
  vec3 straight = clamp(c.rgb / c.a * abs(in_shade), 0.0, 1.0);
  vec3 col = u.plain_target != 0u ? straight : srgb_to_linear(straight);
  frag = vec4(col * a, a);
}
