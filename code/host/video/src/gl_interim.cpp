// The interim picture: what the device shows by itself while one frame keeps it drawing long.
//
// A software rasteriser (Mesa's llvmpipe) compiles a program for each new combination of shaders and states at the
// draw that first meets it, 30-150 ms each, on the thread that draws; a frame that meets dozens (the first frame
// behind a loading screen that draws every look of a venue) holds the window for seconds. While an owner has set a
// picture, each draw that ends its interval or more after the last present is followed by a present of that
// picture: its quads are drawn straight into the front image (never the back buffer or a target of the frame) with
// a program and sampler of the device's own, the front image goes to the window as Present sends it, and every
// state the pass touched is marked for the next draw to put back, as Present's own pass does. The frame then goes
// on where it was and shows itself at its Present.
#include <algorithm>
#include <bit>
#include <chrono>

#include "gl_graphics_device.h"
#include "gl_shader_sources.h"

namespace Host
{

namespace
{

// More quads than a loading screen's background, icon and overlay.
constexpr size_t kInterimQuadCapacity = 8;

// Whether the quad fills the target with one opaque colour and no texture (a black loading screen): a clear draws
// the same picture.
bool FillsTarget(const InterimQuad& quad, bool textured, float width, float height)
{
	if (textured || (quad.colour >> 24) != 0xFFu)
		return false;
	const auto& c = quad.corners;
	return c[0][0] <= 0.0f && c[3][0] <= 0.0f && c[1][0] >= width && c[2][0] >= width && c[0][1] <= 0.0f &&
	       c[1][1] <= 0.0f && c[2][1] >= height && c[3][1] >= height;
}

} // namespace

int64_t CGlGraphicsDevice::SteadyNowNs()
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
	    .count();
}

void CGlGraphicsDevice::SetInterimPicture(IInterimPicture* picture, uint32_t intervalMs)
{
	m_interimPicture = picture;
	m_interimIntervalNs = static_cast<int64_t>(intervalMs) * 1000000;
}

void CGlGraphicsDevice::ShowInterimPictureWhenDue()
{
	const int64_t now = SteadyNowNs();
	if (now - m_lastPresentNs < m_interimIntervalNs)
		return;
	m_showingInterim = true;
	if (ShowInterimPicture())
		m_lastPresentNs = now;
	m_showingInterim = false;
}

bool CGlGraphicsDevice::MakeInterimImages()
{
	if (m_interimSampler != 0)
		return true;
	// Quads without an image sample a white one, so that every quad draws with one program and state.
	glGenTextures(1, &m_interimWhite);
	m_cache.BindTexture(kGlScratchUnit, GL_TEXTURE_2D, m_interimWhite);
	const uint32_t white = 0xFFFFFFFFu;
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
	glGenSamplers(1, &m_interimSampler);
	for (const auto& [name, value] :
	     {std::pair{GL_TEXTURE_MIN_FILTER, GL_LINEAR}, std::pair{GL_TEXTURE_MAG_FILTER, GL_LINEAR},
	      std::pair{GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}, std::pair{GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}})
		glSamplerParameteri(m_interimSampler, name, value);
	return true;
}

const CGlGraphicsDevice::InterimProgram* CGlGraphicsDevice::InterimProgramFor(uint32_t kind)
{
	InterimProgram* last = nullptr;
	for (InterimProgram& program : m_interimPrograms)
	{
		if (program.id != 0 && program.kind == kind)
			return &program;
		if (program.id == 0)
			break;
		last = &program;
	}
	if (last == &m_interimPrograms.back())
		return last;
	const GLuint id = LinkOwnProgram(GlShaders::kShaderInterimVert, GlShaders::kShaderInterimFrag);
	if (id == 0)
	{
		Say("gl.interim.link", "the interim picture's shaders do not link: nothing is shown between draws");
		m_interimPicture = nullptr;
		return nullptr;
	}
	InterimProgram& program = last == nullptr ? m_interimPrograms.front() : *(last + 1);
	program = {.kind = kind,
	           .id = id,
	           .corners = glGetUniformLocation(id, "zub_corners"),
	           .targetSize = glGetUniformLocation(id, "zub_targetSize"),
	           .colour = glGetUniformLocation(id, "zub_colour"),
	           .gamma = glGetUniformLocation(id, "zub_inverseGamma")};
	m_cache.UseProgram(id);
	glUniform1i(glGetUniformLocation(id, "zub_image"), static_cast<GLint>(kGlScratchUnit));
	return &program;
}

bool CGlGraphicsDevice::ShowInterimPicture()
{
	std::array<InterimQuad, kInterimQuadCapacity> quads{};
	const size_t count = std::min(m_interimPicture->InterimQuads(quads), quads.size());
	const GlSurface* back = m_surfacePool.Find(m_backBuffer.value);
	if (count == 0 || back == nullptr || !m_swapChain->MakeCurrent() || !MakeInterimImages())
		return false;
	const auto width = static_cast<GLint>(back->desc.width);
	const auto height = static_cast<GLint>(back->desc.height);
	BeginFrontImagePass(width, height, 0);
	m_cache.Enable(GlCap::ScissorTest, false);
	m_cache.Enable(GlCap::Blend, true);
	m_cache.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	m_cache.BlendEquation(GL_FUNC_ADD, GL_FUNC_ADD);
	const std::array<float, 3> inverse = InverseGamma();
	m_cache.BindVertexArray(m_emptyVertexArray);
	glBindSampler(kGlScratchUnit, m_interimSampler);
	bool drawn = false;
	for (size_t i = 0; i < count; ++i)
	{
		const InterimQuad& quad = quads[i];
		const uint32_t c = quad.colour;
		// A texture that is gone, or not a flat image, leaves the quad its colour alone.
		const GlTexture* texture = m_texturePool.Find(quad.texture.value);
		const bool textured = texture != nullptr && texture->target == GL_TEXTURE_2D;
		if (FillsTarget(quad, textured, static_cast<float>(width), static_cast<float>(height)))
		{
			// The gamma the pass applies, applied here.
			m_cache.ClearColor(GammaColor(c, inverse));
			glClear(GL_COLOR_BUFFER_BIT);
			drawn = true;
			continue;
		}
		// The white image is a kind of its own (no image has format 0).
		uint32_t kind = 1;
		if (textured)
			kind = texture->format->format << 1 |
			       (std::has_single_bit(texture->desc.width) && std::has_single_bit(texture->desc.height) ? 1u : 0u);
		const InterimProgram* program = InterimProgramFor(kind);
		if (program == nullptr)
			break;
		m_cache.UseProgram(program->id);
		glUniform2f(program->targetSize, static_cast<float>(width), static_cast<float>(height));
		glUniform3fv(program->gamma, 1, inverse.data());
		glUniform2fv(program->corners, 4, &quad.corners[0][0]);
		glUniform4f(program->colour, static_cast<float>((c >> 16) & 0xFFu) / 255.0f,
		            static_cast<float>((c >> 8) & 0xFFu) / 255.0f, static_cast<float>(c & 0xFFu) / 255.0f,
		            static_cast<float>(c >> 24) / 255.0f);
		m_cache.BindTexture(kGlScratchUnit, GL_TEXTURE_2D, textured ? texture->id : m_interimWhite);
		glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
		drawn = true;
	}
	glBindSampler(kGlScratchUnit, 0);
	// The next draw puts back what the pass changed.
	m_dirty = kDirtyAll;
	if (!drawn)
		return false;
	ShowFrontImage(*back);
	if (!m_swapChain->IsShown())
		EndUnseenFrame();
	m_swapChain->SwapBuffers();
	return true;
}

} // namespace Host
