// Off-screen frames at 1920 x 1080 on whatever device the layer picks (the
// software device on a machine without a GPU): clear, a few thousand
// instanced, textured, blended quads, read-back; and the PNG encoding of one
// such frame.

#include "vesk-render/offscreen.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "shaders/quads_frag.h"
#include "shaders/quads_vert.h"

namespace {

using namespace kelvo;
using namespace kelvo::gpu;

constexpr std::uint32_t W = 1920, H = 1080, QUADS = 4000;

// Uploaded as raw bytes, so the layout must match the pipeline's vertex attributes: three groups
// of four floats at offsets 0, 16 and 32, 48 bytes in all.
struct Quad {
  float rect[4];
  float sample_at[4];
  float colour[4];
};

// Holds what every frame reuses, so the timed loops pay for drawing and read-back but not for
// set-up.
struct Frame {
  DeviceAndQueue gpu;
  RenderPipeline pipeline;
  BindGroup globals, texture;
  Buffer instances;
  TextureView depth;

  Frame() {
    auto dq = render::headless_gpu();
    if (!dq) {
      std::fprintf(stderr, "%s\n", dq.error().text().c_str());
      std::exit(1);
    }
    gpu = *dq;
    const Device& d = gpu.device;
    BindGroupLayout gl = d.create_bind_group_layout(
        {"globals", {{0, ShaderStage::Vertex | ShaderStage::Fragment, BindingType::UniformBuffer}}});
    BindGroupLayout tl = d.create_bind_group_layout(
        {"texture",
         {{0, ShaderStage::Fragment, BindingType::SampledTexture, ViewDimension::D2Array},
          {1, ShaderStage::Fragment, BindingType::Sampler}}});
    RenderPipelineDesc p;
    p.label = "quads";
    // The order here fixes the group numbers: render() must bind globals as 0 and texture as 1.
    p.layout = d.create_pipeline_layout({"quads", {gl, tl}});
    p.vertex_module = p.fragment_module =
        d.create_shader_module(shader_module_desc("quads", quads_vert, quads_frag));
    // The one buffer advances per instance, so a quad's four strip corners share the same data and
    // can differ only by vertex index.
    p.buffers = {{sizeof(Quad),
                  VertexStepMode::Instance,
                  {{VertexFormat::Float32x4, 0, 0},
                   {VertexFormat::Float32x4, 16, 1},
                   {VertexFormat::Float32x4, 32, 2}}}};
    p.topology = PrimitiveTopology::TriangleStrip;
    // Depth is tested but not written, so overlapping quads do not hide one another and each one
    // blends over those drawn before it.
    p.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, false, CompareFunction::LessEqual};
    p.targets.resize(1);
    p.targets[0].format = render::OFFSCREEN_FORMAT;
    p.targets[0].blend = PREMULTIPLIED_ALPHA_BLEND;
    pipeline = d.create_render_pipeline(p);

    const std::vector<float> tint = {1, 1, 1, 1};
    Buffer g = d.create_buffer_init({"globals", 16, BufferUsage::Uniform}, std::as_bytes(std::span(tint)));
    globals = d.create_bind_group({"globals", gl, {bind_buffer(0, g)}});
    Texture tex = d.create_texture(
        {"atlas", 64, 64, 4, 7, TextureFormat::Rgba8Unorm, TextureUsage::Sampled | TextureUsage::CopyDst});
    std::vector<std::uint8_t> px(64 * 64 * 4);
    // The cast wraps modulo 256, giving a repeating pattern in all four channels: byte 37 is 259 -
    // 256 = 3.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
    for (std::uint32_t layer = 0; layer < 4; ++layer)
      gpu.queue.write_texture({tex, 0, 0, 0, layer}, std::as_bytes(std::span(px)), {}, {64, 64, 1});
    SamplerDesc sd;
    sd.mag_filter = sd.min_filter = sd.mipmap_filter = FilterMode::Linear;
    texture = d.create_bind_group({"texture",
                                   tl,
                                   {bind_view(0, d.create_view(tex, {ViewDimension::D2Array})),
                                    bind_sampler(1, d.create_sampler(sd))}});

    // The fixed seed gives the same quads on each run with the same standard library, so timings
    // can be compared.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-1.0f, 0.95f), z(0.1f, 0.9f), alpha(0.3f, 1.0f);
    std::vector<Quad> quads(QUADS);
    for (Quad& q : quads) {
      float x = pos(rng), y = pos(rng), a = alpha(rng);
      // Braces evaluate left to right, which keeps the order of random draws fixed. The colour is
      // white already multiplied by its alpha, as the blend mode expects: alpha 0.5 gives 0.5 in
      // all four channels.
      q = {{x, y, x + 0.05f, y + 0.09f}, {z(rng), float(rng() % 4), 0, 0}, {a, a, a, a}};
    }
    instances = d.create_buffer_init({"quads", 0, BufferUsage::Vertex}, std::as_bytes(std::span(quads)));
    // Must have the size of the colour target, since both are attached to one pass.
    depth = d.create_view(
        d.create_texture({"depth", W, H, 1, 1, TextureFormat::Depth32Float, TextureUsage::RenderAttachment}));
  }

  std::vector<std::uint8_t> render() {
    auto px = render::render_offscreen(gpu.device, gpu.queue, W, H, [&](const TextureView& target) {
      CommandEncoder enc = gpu.device.create_command_encoder();
      {
        RenderPassDesc rp;
        rp.color_attachments = {{target, LoadOp::Clear, StoreOp::Store, {0.02, 0.03, 0.05, 1}}};
        // Depth is cleared for each frame and not needed after the pass, so it is discarded.
        rp.depth_attachment = DepthAttachment{depth, LoadOp::Clear, StoreOp::Discard, 1.0f};
        RenderPass pass = enc.begin_render_pass(rp);
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, globals);
        pass.set_bind_group(1, texture);
        pass.set_vertex_buffer(0, instances);
        // Two draws of 2000 instances, the second starting at instance 2000, cover each quad once;
        // an odd QUADS would lose the last.
        pass.draw(4, QUADS / 2, 0, 0);
        pass.draw(4, QUADS / 2, 0, QUADS / 2);
      }
      gpu.queue.submit(enc.finish());
    });
    if (!px) std::exit(1);
    return std::move(*px);
  }
};

// Built on the first call and shared by the benchmarks, which call it before their loops to keep
// set-up out of the timing.
Frame& frame() {
  static Frame f;
  return f;
}

void BM_OffscreenFrame1080p(benchmark::State& state) {
  Frame& f = frame();
  for (auto _ : state) benchmark::DoNotOptimize(f.render());
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time also counts waiting for the device, which this thread's CPU time would miss.
BENCHMARK(BM_OffscreenFrame1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times drawing, read-back and saving together; BM_PngEncode1080p times the saving alone.
void BM_ReadbackAndPng1080p(benchmark::State& state) {
  Frame& f = frame();
  std::filesystem::path file = std::filesystem::temp_directory_path() / "kelvo-bench-frame.png";
  for (auto _ : state) {
    std::vector<std::uint8_t> px = f.render();
    if (!render::save_png(file, W, H, px)) state.SkipWithError("save_png failed");
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_ReadbackAndPng1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngEncode1080p(benchmark::State& state) {
  // Drawn once before the loop, so only save_png, with its file write, is timed.
  std::vector<std::uint8_t> px = frame().render();
  std::filesystem::path file = std::filesystem::temp_directory_path() / "kelvo-bench-encode.png";
  for (auto _ : state)
    if (!render::save_png(file, W, H, px)) state.SkipWithError("save_png failed");
  std::filesystem::remove(file);
}
BENCHMARK(BM_PngEncode1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
