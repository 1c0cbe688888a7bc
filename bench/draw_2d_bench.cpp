// The 2D list against a bare OpenGL loop, in the same context and run: 2,000 sprites (more than the note
// highway's worst case) in runs of 50 that share one of four textures. Ours builds the frame's copy of the list,
// flips the per-frame buffers and draws the copy through the built-in shaders and the OpenGL device; the
// reference turns the same sprite records into the same quads itself, writes them into a streaming buffer and
// draws each run with one call. Both wait for the frame to finish; the times are the calling thread's CPU time.
//
// Reported: `ours_ns` and `ref_ns` per frame, `ratio` (reference / ours; the target is 0.5 or more) and our draw
// calls per frame (`draws`). The context is a hidden window through SDL's offscreen driver; without one the
// benchmark says so and skips.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl_reference.h"
#include "host/gl_device.h"
#include "ratio.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/texture_record.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace
{

using namespace Host;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kSprites = 2000;
constexpr int kRun = 50; // sprites in a row that share a texture
constexpr int kTextures = 4;

constexpr const char* kReferenceVertex = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 4) in vec4 colour;
layout(location = 8) in vec2 uv;
uniform vec2 toClip;
out vec4 vColour;
out vec2 vUv;
void main()
{
	gl_Position = vec4(position.x * toClip.x - 1.0, 1.0 - position.y * toClip.y, position.z, 1.0);
	vColour = colour;
	vUv = uv;
}
)";

constexpr const char* kReferencePixel = R"(#version 330 core
uniform sampler2D image;
in vec4 vColour;
in vec2 vUv;
out vec4 colour;
void main() { colour = vColour * texture(image, vUv); }
)";

class CBench
{
public:
	~CBench()
	{
		m_sprites.clear();
		m_list.reset();
		m_nodeLists.reset();
		for (VynXenon::sTexture& texture : m_textures)
		{
			if (texture.texture)
				m_device->Release(texture.texture);
		}
		m_rig.reset();
	}

	bool Start(std::string& why)
	{
		m_device = BenchGl::MakeHiddenDevice(kWidth, kHeight, m_messages, why);
		if (m_device == nullptr)
			return false;
		const Vyn::SDeviceCaps caps = TestSupport::ScreenCaps(kWidth, kHeight);
		m_rig = std::make_unique<TestSupport::BuiltinShaderRig>(*m_device, caps);
		m_rig->core.SetDeviceStateDefaults();
		if (!LoadLibrary(why))
			return false;
		m_rig->builtins.InitBuiltinShaders();
		m_rig->values.SetScreenSize(static_cast<float>(kWidth), static_cast<float>(kHeight));
		m_nodeLists = std::make_unique<Vyn::CNodeListManager>(m_rig->core, Vyn::SNodeListSizes{});
		m_list = std::make_unique<VynXenon::CDraw2DList>(VynXenon::SDraw2DServices{
		    .core = m_rig->core, .values = m_rig->values, .builtins = m_rig->builtins, .nodeLists = *m_nodeLists});
		for (int index = 0; index < kTextures; ++index)
		{
			VynXenon::sTexture& record = m_textures[index];
			TextureDesc desc;
			desc.width = desc.height = 16;
			record.texture = m_device->CreateTexture(desc);
			LockedRect locked = m_device->LockRect(record.texture, 0, CubeFace::PositiveX, nullptr, 0);
			if (locked.bits == nullptr)
			{
				why = "the device refused the benchmark's textures: " + m_messages.first;
				return false;
			}
			std::memset(locked.bits, 0x40 + index * 0x30, 16 * 16 * 4);
			m_device->UnlockRect(record.texture, 0, CubeFace::PositiveX);
			record.storedWidth = record.width = 16;
			record.storedHeight = record.height = 16;
		}
		for (int i = 0; i < kSprites; ++i)
		{
			auto sprite = std::make_unique<VynXenon::sSprite>(*m_list, static_cast<float>(i / kRun));
			sprite->texture = &m_textures[(i / kRun) % kTextures];
			sprite->x = static_cast<float>((i * 16) % (kWidth - 16));
			sprite->y = static_cast<float>((i * 16 / (kWidth - 16) * 8) % (kHeight - 16));
			sprite->width = sprite->height = 16;
			sprite->colour[0] = static_cast<uint8_t>(i);
			sprite->colour[1] = static_cast<uint8_t>(i * 3);
			sprite->colour[2] = static_cast<uint8_t>(i * 7);
			sprite->colour[3] = 200;
			sprite->SetHidden(false);
			m_sprites.push_back(std::move(sprite));
		}
		if (!StartReference(why))
			return false;
		// A frame the device takes without a word, and a copy that holds every sprite.
		DrawOurs();
		if (!m_messages.first.empty() || m_list->GetStats().refusedClones != 0)
		{
			why = "our frame was not drawn whole: " + m_messages.first;
			return false;
		}
		return true;
	}

	// One frame: the copy built, the per-frame buffers flipped (the node lists' submit), the copy drawn.
	void DrawOurs()
	{
		m_list->BuildFrame();
		m_nodeLists->Submit();
		m_device->BeginScene();
		m_list->DrawFrame();
		m_device->EndScene();
		glFinish();
	}

	// The same quads from the same sprite records: corners, colour and texture extent worked out per sprite,
	// written into a streaming buffer, one draw per run of sprites with one texture.
	void DrawReference()
	{
		struct SVertex
		{
			float x, y, z, w;
			uint32_t colour;
			float u, v;
		};
		BenchGl::BeginReferenceFrame(m_program, m_vertexArray, m_buffer);
		glUniform2f(m_toClip, 2.0f / kWidth, 2.0f / kHeight);
		constexpr GLsizeiptr kFrameBytes = GLsizeiptr{kSprites} * 4 * sizeof(SVertex);
		if (m_position + kFrameBytes > kRingBytes)
		{
			glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);
			m_position = 0;
		}
		auto* vertices = static_cast<SVertex*>(
		    glMapBufferRange(GL_ARRAY_BUFFER, m_position, kFrameBytes,
		                     GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT));
		for (const std::unique_ptr<VynXenon::sSprite>& sprite : m_sprites)
		{
			const float u1 = static_cast<float>(sprite->texture->storedWidth) / sprite->texture->width;
			const float v1 = static_cast<float>(sprite->texture->storedHeight) / sprite->texture->height;
			const float left = sprite->x - sprite->hotSpotX * sprite->scaleX;
			const float top = sprite->y - sprite->hotSpotY * sprite->scaleY;
			const float right = left + sprite->width * sprite->scaleX;
			const float bottom = top + sprite->height * sprite->scaleY;
			const uint32_t colour = uint32_t{sprite->colour[3]} << 24 | uint32_t{sprite->colour[0]} << 16 |
			                        uint32_t{sprite->colour[1]} << 8 | sprite->colour[2];
			*vertices++ = {left, top, sprite->depth, 1, colour, 0, 0};
			*vertices++ = {left, bottom, sprite->depth, 1, colour, 0, v1};
			*vertices++ = {right, bottom, sprite->depth, 1, colour, u1, v1};
			*vertices++ = {right, top, sprite->depth, 1, colour, u1, 0};
		}
		glUnmapBuffer(GL_ARRAY_BUFFER);
		const auto first = static_cast<GLint>(m_position / sizeof(SVertex));
		for (int run = 0; run < kSprites / kRun; ++run)
		{
			glBindTexture(GL_TEXTURE_2D, m_referenceTextures[run % kTextures]);
			glDrawElementsBaseVertex(GL_TRIANGLES, kRun * 6, GL_UNSIGNED_SHORT, nullptr, first + run * kRun * 4);
		}
		m_position += kFrameBytes;
		glFinish();
	}

	IGlDevice& Device() { return *m_device; }
	uint32_t DrawCalls() const { return m_list->GetStats().drawCalls; }

private:
	static constexpr GLsizeiptr kRingBytes = 8 << 20;

	bool LoadLibrary(std::string& why)
	{
		std::vector<uint8_t> file;
		if (!TestSupport::ReadLibrary(file))
		{
			why = std::string("no material library at ") + ZUB_MATERIAL_LIBRARY;
			return false;
		}
		return m_rig->library.LoadImage(file, why);
	}

	bool StartReference(std::string& why)
	{
		m_program = BenchGl::LinkReferenceProgram(kReferenceVertex, kReferencePixel, why);
		if (m_program == 0)
			return false;
		m_toClip = glGetUniformLocation(m_program, "toClip");
		BenchGl::MakeStreamingQuadBuffer(kRingBytes, m_vertexArray, m_buffer);
		std::vector<uint16_t> indices;
		for (int quad = 0; quad < kRun; ++quad)
		{
			const auto base = static_cast<uint16_t>(quad * 4);
			for (const uint16_t corner : {0, 1, 2, 0, 2, 3})
				indices.push_back(static_cast<uint16_t>(base + corner));
		}
		glGenBuffers(1, &m_indices);
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices);
		glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)),
		             indices.data(), GL_STATIC_DRAW);
		glGenTextures(kTextures, m_referenceTextures);
		for (int index = 0; index < kTextures; ++index)
			BenchGl::FillReferenceTexture(m_referenceTextures[index], 16, static_cast<uint8_t>(0x40 + index * 0x30),
			                              GL_LINEAR);
		return true;
	}

	BenchGl::FirstMessage m_messages;
	std::unique_ptr<IGlDevice> m_device;
	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<Vyn::CNodeListManager> m_nodeLists;
	std::unique_ptr<VynXenon::CDraw2DList> m_list;
	VynXenon::sTexture m_textures[kTextures];
	std::vector<std::unique_ptr<VynXenon::sSprite>> m_sprites;
	GLuint m_program = 0;
	GLint m_toClip = -1;
	GLuint m_vertexArray = 0;
	GLuint m_buffer = 0;
	GLuint m_indices = 0;
	GLsizeiptr m_position = 0;
	GLuint m_referenceTextures[kTextures] = {};
};

void BM_Draw2DList(benchmark::State& state)
{
	CBench* const bench = BenchGl::StartOnce<CBench>(state);
	if (bench == nullptr)
		return;
	// The reference loop of an earlier run changed OpenGL behind the device.
	bench->Device().ForgetGlState();
	Bench::CompareRuns(
	    state, [&] { bench->DrawOurs(); }, [&] { bench->DrawReference(); });
	state.counters["draws"] = bench->DrawCalls();
}
BENCHMARK(BM_Draw2DList)->Unit(benchmark::kMicrosecond);

} // namespace
