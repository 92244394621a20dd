#version 450
// Glyph coverage from the R8 glyph atlas as the alpha of the vertex colour.
// Glyph coordinates are texels, so the atlas can grow without touching them.

layout(set = 0, binding = 1) uniform texture2D glyphs;
layout(set = 0, binding = 2) uniform sampler glyph_sampler;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;

layout(location = 0) out vec4 frag;

void main() {
  vec2 size = vec2(textureSize(sampler2D(glyphs, glyph_sampler), 0));
  float coverage = texture(sampler2D(glyphs, glyph_sampler), uv / size).r;
  frag = vec4(color.rgb, color.a * coverage);
}
