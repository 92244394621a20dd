#version 450
// The atlas texel times the vertex colour; flat colours sample the white block.

layout(set = 0, binding = 1) uniform texture2D atlas;
layout(set = 0, binding = 2) uniform sampler atlas_sampler;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;

layout(location = 0) out vec4 frag;

void main() {
  frag = texture(sampler2D(atlas, atlas_sampler), uv) * color;
}
