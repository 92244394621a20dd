#version 450
// A rectangle over the upper half of the target (clip-space y from 0 to 1).
void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  gl_Position = vec4(corner.x * 2.0 - 1.0, corner.y, 0.0, 1.0);
}
