#version 450
// The terrain from far: one lit colour per tile, sRGB-encoded, read
// exactly (no filtering) so that tiles keep their edges.

layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 view_proj;
  vec4 light;
  vec2 viewport;
  float sprite_scale;
  uint water_frame;
  uint anim;
  uint plain_target;  // 1: the target stores colour as written, so write sRGB-encoded
} u;

layout(set = 1, binding = 0) uniform texture2D colours;
layout(set = 1, binding = 1) uniform sampler samp;

layout(location = 0) in vec2 in_map;

layout(location = 0) out vec4 frag;

vec3 srgb_to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

void main() {
  ivec2 size = textureSize(sampler2D(colours, samp), 0);
  ivec2 tile = clamp(ivec2(floor(in_map)), ivec2(0), size - 1);
  vec3 c = texelFetch(sampler2D(colours, samp), tile, 0).rgb;
  frag = vec4(u.plain_target != 0u ? c : srgb_to_linear(c), 1.0);
}
