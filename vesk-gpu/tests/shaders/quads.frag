#version 450
layout(set = 1, binding = 0) uniform texture2DArray tex;
layout(set = 1, binding = 1) uniform sampler samp;

layout(location = 0) in vec4 v_colour;
layout(location = 1) flat in vec2 v_layer_lod;
layout(location = 0) out vec4 out_colour;

void main() {
  vec4 texel = textureLod(sampler2DArray(tex, samp), vec3(0.5, 0.5, v_layer_lod.x), v_layer_lod.y);
  out_colour = texel * v_colour;
}
