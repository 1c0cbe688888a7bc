// Small textured quads through the OpenGL device against the same quads
// through bare OpenGL calls, in the same context and run: each quad binds one
// of two textures, sets a tint constant and is drawn from user memory (ours:
// SetTexture, SetPixelShaderConstantF, DrawPrimitiveUP; the reference: bind,
// uniform, a write into a streaming buffer and a draw). Both wait for the
// frame to finish, so neither runs ahead; the times are the calling thread's
// CPU time, what each side costs the game's thread per frame.
//
// Reported: `ours_ns` and `ref_ns` per frame of kQuads quads, `ratio`
// (reference / ours; the target is 0.8 or more), the OpenGL state calls per
// quad of our loop (`gl_calls_per_quad`) and those among them that set a value
// OpenGL already had (`redundant`, which must be 0). The context is a hidden
// window through SDL's offscreen driver; without one the benchmark says so
// and skips.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl_reference.h"
#include "host/gl_device.h"
#include "host/shader_blob.h"
#include "ratio.h"

namespace
{

using namespace Host;

constexpr uint32_t kSize = 256;
constexpr int kQuads = 1000;

struct Vertex
{
	float x, y, z, w;
	uint32_t colour;
	float u, v;
};
static_assert(sizeof(Vertex) == 28, "the reference's streaming buffer holds 28-byte vertices");

constexpr VertexElement kElements[] = {
    {0, 0, kDeclFloat4, 0, kUsagePosition, 0},
    {0, 16, kDeclColor, 0, kUsageColor, 0},
    {0, 20, kDeclFloat2, 0, kUsageTexCoord, 0},
    kDeclEnd,
};

constexpr const char* kVertexBody = R"(
layout(location = ATTR_POSITION) in vec4 position;
layout(location = ATTR_COLOR0) in vec4 colour;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
out vec4 vColour;
out vec2 vUv;
void main()
{
	gl_Position = vec4(position.x * vc[0].x + vc[0].z, position.y * vc[0].y + vc[0].w, 0.0, 1.0);
	vColour = colour;
	vUv = uv;
}
)";

constexpr const char* kPixelBody = R"(
uniform sampler2D s0;
in vec4 vColour;
in vec2 vUv;
void main() { oC0 = texture(s0, vUv) * vColour * pc[0]; }
)";

// The same shaders as a hand-written program would have them.
constexpr const char* kReferenceVertex = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 4) in vec4 colour;
layout(location = 8) in vec2 uv;
uniform vec4 toClip;
out vec4 vColour;
out vec2 vUv;
void main()
{
	gl_Position = vec4(position.x * toClip.x + toClip.z, -(position.y * toClip.y + toClip.w), 0.0, 1.0);
	vColour = colour;
	vUv = uv;
}
)";

constexpr const char* kReferencePixel = R"(#version 330 core
uniform sampler2D image;
uniform vec4 tint;
in vec4 vColour;
in vec2 vUv;
out vec4 colour;
void main() { colour = texture(image, vUv) * vColour * tint; }
)";

// The quads of a frame: 8 x 8 pixels each on a grid, with their tints.
struct Frame
{
	std::vector<Vertex> vertices;
	std::vector<float> tints;
};

Frame MakeFrame()
{
	Frame frame;
	for (int quad = 0; quad < kQuads; ++quad)
	{
		const auto left = static_cast<float>((quad * 8) % kSize) - 0.5f;
		const auto top = static_cast<float>((quad * 8 / kSize * 8) % kSize) - 0.5f;
		const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(quad * 2654435761u >> 8);
		frame.vertices.push_back({left, top, 0, 1, colour, 0, 0});
		frame.vertices.push_back({left + 8, top, 0, 1, colour, 1, 0});
		frame.vertices.push_back({left, top + 8, 0, 1, colour, 0, 1});
		frame.vertices.push_back({left + 8, top + 8, 0, 1, colour, 1, 1});
		for (int channel = 0; channel < 4; ++channel)
			frame.tints.push_back(0.5f + 0.5f * static_cast<float>((quad + channel) % 2));
	}
	return frame;
}

class CBench
{
public:
	bool Start(std::string& why)
	{
		m_device = BenchGl::MakeHiddenDevice(kSize, kSize, m_messages, why);
		if (m_device == nullptr)
			return false;
		m_frame = MakeFrame();
		m_vertexShader = m_device->CreateVertexShader(BuildShaderBlob(ShaderStage::Vertex, kVertexBody));
		m_pixelShader = m_device->CreatePixelShader(BuildShaderBlob(ShaderStage::Pixel, kPixelBody));
		m_declaration = m_device->CreateVertexDeclaration(kElements);
		for (TextureHandle& texture : m_textures)
		{
			TextureDesc desc;
			desc.width = 8;
			desc.height = 8;
			texture = m_device->CreateTexture(desc);
			LockedRect locked = m_device->LockRect(texture, 0, CubeFace::PositiveX, nullptr, 0);
			if (locked.bits != nullptr)
				std::memset(locked.bits, &texture == &m_textures[0] ? 0xFF : 0x80, 8 * 8 * 4);
			m_device->UnlockRect(texture, 0, CubeFace::PositiveX);
		}
		if (!m_vertexShader || !m_pixelShader || !m_declaration || !m_textures[0] || !m_textures[1])
		{
			why = "the device refused the benchmark's resources: " + m_messages.first;
			return false;
		}
		return StartReference(why);
	}

	void DrawOurs()
	{
		m_device->SetVertexShader(m_vertexShader);
		m_device->SetPixelShader(m_pixelShader);
		m_device->SetVertexDeclaration(m_declaration);
		const float toClip[4] = {2.0f / kSize, -2.0f / kSize, -1.0f, 1.0f};
		m_device->SetVertexShaderConstantF(0, toClip);
		m_device->SetRenderState(kRsCullMode, kCullNone);
		m_device->SetRenderState(kRsZEnable, 0);
		m_device->SetRenderState(kRsAlphaBlendEnable, 1);
		m_device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
		m_device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
		for (int quad = 0; quad < kQuads; ++quad)
		{
			m_device->SetTexture(0, m_textures[quad % 2]);
			m_device->SetPixelShaderConstantF(0, std::span<const float>(&m_frame.tints[quad * 4], 4));
			m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, &m_frame.vertices[quad * 4], sizeof(Vertex));
		}
		glFinish();
	}

	void DrawReference()
	{
		BenchGl::BeginReferenceFrame(m_program, m_vertexArray, m_buffer);
		glUniform4f(m_toClip, 2.0f / kSize, -2.0f / kSize, -1.0f, 1.0f);
		constexpr GLsizeiptr kQuadBytes = 4 * sizeof(Vertex);
		for (int quad = 0; quad < kQuads; ++quad)
		{
			glBindTexture(GL_TEXTURE_2D, m_referenceTextures[quad % 2]);
			glUniform4fv(m_tint, 1, &m_frame.tints[quad * 4]);
			if (m_position + kQuadBytes > kRingBytes)
			{
				glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);
				m_position = 0;
			}
			void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, m_position, kQuadBytes,
			                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
			std::memcpy(mapped, &m_frame.vertices[quad * 4], kQuadBytes);
			glUnmapBuffer(GL_ARRAY_BUFFER);
			glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(m_position / sizeof(Vertex)), 4);
			m_position += kQuadBytes;
		}
		glFinish();
	}

	IGlDevice& Device() { return *m_device; }

private:
	static constexpr GLsizeiptr kRingBytes = 4 << 20;

	bool StartReference(std::string& why)
	{
		m_program = BenchGl::LinkReferenceProgram(kReferenceVertex, kReferencePixel, why);
		if (m_program == 0)
			return false;
		m_toClip = glGetUniformLocation(m_program, "toClip");
		m_tint = glGetUniformLocation(m_program, "tint");
		BenchGl::MakeStreamingQuadBuffer(kRingBytes, m_vertexArray, m_buffer);
		glGenTextures(2, m_referenceTextures);
		for (int index = 0; index < 2; ++index)
			BenchGl::FillReferenceTexture(m_referenceTextures[index], 8, index == 0 ? 0xFF : 0x80, GL_NEAREST);
		// The device's framebuffer and sampler stay bound: both loops draw
		// into the same target with the same filtering.
		return true;
	}

	BenchGl::FirstMessage m_messages;
	std::unique_ptr<IGlDevice> m_device;
	Frame m_frame;
	VertexShaderHandle m_vertexShader;
	PixelShaderHandle m_pixelShader;
	DeclarationHandle m_declaration;
	TextureHandle m_textures[2];
	GLuint m_program = 0;
	GLint m_toClip = -1;
	GLint m_tint = -1;
	GLuint m_vertexArray = 0;
	GLuint m_buffer = 0;
	GLsizeiptr m_position = 0;
	GLuint m_referenceTextures[2] = {};
};

void BM_GlDeviceQuads(benchmark::State& state)
{
	CBench* const bench = BenchGl::StartOnce<CBench>(state);
	if (bench == nullptr)
		return;
	// The reference loop of an earlier run changed OpenGL behind the device:
	// one frame teaches it the state again before the counters are read.
	bench->Device().ForgetGlState();
	bench->DrawOurs();
	const GlStateCounters before = bench->Device().GetStateCounters();
	int64_t frames = 0;
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    bench->DrawOurs();
		    ++frames;
	    },
	    [&] { bench->DrawReference(); });
	const GlStateCounters after = bench->Device().GetStateCounters();
	state.counters["gl_calls_per_quad"] =
	    frames > 0 ? static_cast<double>(after.calls - before.calls) / static_cast<double>(frames * kQuads) : 0.0;
	state.counters["redundant"] = static_cast<double>(after.redundant - before.redundant);
}
BENCHMARK(BM_GlDeviceQuads)->Unit(benchmark::kMicrosecond);

} // namespace
