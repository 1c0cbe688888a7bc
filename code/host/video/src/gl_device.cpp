// The OpenGL device: creation, the back buffer, reset, present with gamma and
// the release of every resource kind.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "device_messages.h"
#include "gl_graphics_device.h"
#include "gl_shader_sources.h"
#include "host/present_area.h"

namespace Host
{

namespace
{

constexpr uint32_t kRingStartSize = 4u << 20;
constexpr uint32_t kConstantRingSize = 1u << 20;

// Splits a shader frame at its blob markers: the text before the line with
// ZUB_BLOB_BEGIN and the text after the line with ZUB_BLOB_END.
bool SplitFrame(std::string_view frame, std::string& head, std::string& tail)
{
	const size_t begin = frame.find("// ZUB_BLOB_BEGIN");
	const size_t end = frame.find("// ZUB_BLOB_END");
	if (begin == std::string_view::npos || end == std::string_view::npos || end < begin)
		return false;
	const size_t after = frame.find('\n', end);
	head = frame.substr(0, begin);
	tail = after == std::string_view::npos ? std::string() : std::string(frame.substr(after + 1));
	return true;
}

int SamplesOf(uint32_t multiSampleType)
{
	return multiSampleType >= 2 && multiSampleType <= 16 ? static_cast<int>(multiSampleType) : 0;
}

} // namespace

CGlGraphicsDevice::CGlGraphicsDevice(std::unique_ptr<IGlSwapChain> swapChain, const PresentParameters& parameters,
                                     IDeviceMessages& messages, const GlDeviceOptions& options)
    : m_swapChain(std::move(swapChain)), m_messages(messages), m_parameters(parameters), m_options(options)
{
}

CGlGraphicsDevice::~CGlGraphicsDevice()
{
	// The warm-up thread is in the driver: it ends before the window and its context go.
	static_cast<void>(m_driverWarmUp.Join());
	// Without the context (its window went first) the objects go with it.
	if (m_swapChain->MakeCurrent())
		FreeAll();
}

void CGlGraphicsDevice::Say(const char* key, const char* format, ...) const
{
	va_list arguments;
	va_start(arguments, format);
	SayFormatted(m_messages, key, format, arguments);
	va_end(arguments);
}

bool CGlGraphicsDevice::Start(std::string& error)
{
	if (!m_swapChain->MakeCurrent())
	{
		error = "the OpenGL context cannot be made current";
		return false;
	}
	if (epoxy_gl_version() < 33)
	{
		error = "the OpenGL context is older than 3.3";
		return false;
	}
	while (glGetError() != GL_NO_ERROR)
	{
	}
	const int version = epoxy_gl_version();
	m_driverS3tc = !m_options.decodeDxtOnCpu && epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
	m_clipControl = !m_options.remapDepthInShader && (version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
	if (m_clipControl)
		glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
	// Streaming rings mapped once never make the driver allocate and clear fresh storage in a frame.
	m_persistentRings = version >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage");
	if (version >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
	    epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
	{
		GLfloat most = 1.0f;
		glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
		m_maxAnisotropy = most > 1.0f ? most : 1.0f;
	}

	// The frames every blob is compiled in, with the attribute macros after
	// the vertex frame's #version line.
	if (!SplitFrame(GlShaders::kShaderBlobFrameVert, m_vertexHead, m_vertexTail) ||
	    !SplitFrame(GlShaders::kShaderBlobFrameFrag, m_pixelHead, m_pixelTail))
	{
		error = "the shader frames have no blob markers";
		return false;
	}
	for (const AttributeBinding& binding : kAttributeBindings)
		m_vertexHead += "#define " + std::string(binding.macro) + " " + std::to_string(binding.location) + "\n";

	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glPrimitiveRestartIndex(kStripRestartIndex);
	m_cache.Enable(GlCap::PrimitiveRestart, true);
	glFrontFace(GL_CCW);

	glGenSamplers(static_cast<GLsizei>(m_samplers.size()), m_samplers.data());
	for (uint32_t stage = 0; stage < kGlStageCount; ++stage)
		glBindSampler(stage, m_samplers[stage]);
	glGenFramebuffers(1, &m_framebuffer);
	glGenFramebuffers(1, &m_readFramebuffer);
	glGenFramebuffers(1, &m_copyFramebuffer);
	glGenFramebuffers(1, &m_frontFramebuffer);
	glGenVertexArrays(1, &m_emptyVertexArray);
	// Each ring is written through a binding of its own that draws use anyway
	// (vertices through the array buffer, constants through the uniform
	// buffer), so writing one never rebinds the other.
	m_vertexRing.target = GlBufferTarget::Array;
	m_constantRing.target = GlBufferTarget::Uniform;
	// Their storage is made by the first draw that writes them (a frame that only clears needs none).
	for (GlRing* ring : {&m_vertexRing, &m_constantRing})
	{
		glGenBuffers(1, &ring->id);
		ring->size = ring == &m_vertexRing ? kRingStartSize : kConstantRingSize;
		ring->position = ring->size;
	}
	GLint align = 0;
	glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
	m_uniformAlign = align > 0 ? static_cast<uint32_t>(align) : 256;

	if (!m_swapChain->Apply(m_parameters))
	{
		error = "the window cannot take the requested mode";
		return false;
	}
	if (!MakeBackBuffer(m_parameters, error))
		return false;
	SetDefaults();
	if (const GLenum fault = glGetError(); fault != GL_NO_ERROR)
	{
		error = "OpenGL error " + std::to_string(fault) + " while the device was made";
		return false;
	}
	return true;
}

bool CGlGraphicsDevice::MakeBackBuffer(const PresentParameters& parameters, std::string& error)
{
	m_backBufferSolid = false;
	uint32_t width = parameters.backBufferWidth;
	uint32_t height = parameters.backBufferHeight;
	if (width == 0 || height == 0)
		m_swapChain->GetDrawableSize(width, height);
	if (width == 0 || height == 0)
	{
		error = "the back buffer has no size";
		return false;
	}
	const uint32_t format =
	    parameters.backBufferFormat == kFormatA8R8G8B8 ? kFormatA8R8G8B8 : static_cast<uint32_t>(kFormatX8R8G8B8);
	const GlFormat& colour = *FindGlFormat(format);
	const int samples = SamplesOf(parameters.multiSampleType);

	SurfaceDesc desc;
	desc.width = width;
	desc.height = height;
	desc.format = format;
	desc.usage = kUsageRenderTarget;
	desc.multiSampleType = static_cast<uint32_t>(samples);

	// What Present reads: the back buffer itself, or what a multisampled
	// one resolves into.
	const auto makeImage = [&](GLuint& texture)
	{
		glGenTextures(1, &texture);
		m_cache.BindTexture(kGlScratchUnit, GL_TEXTURE_2D, texture);
		glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
		             GL_UNSIGNED_BYTE, nullptr);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, colour.swizzle);
	};
	makeImage(m_backBufferTexture);
	if (samples != 0)
		m_backBuffer = AddRenderbufferSurface(desc, colour, true, "Reset");
	else
	{
		GlSurface surface;
		surface.desc = desc;
		surface.format = &colour;
		surface.textureId = m_backBufferTexture;
		surface.textureTarget = GL_TEXTURE_2D;
		surface.deviceOwned = true;
		m_backBuffer = SurfaceHandle{m_surfacePool.Add(std::move(surface))};
	}
	GLuint front = 0;
	makeImage(front);
	m_frontTexture = front;
	m_cache.BindDrawFramebuffer(m_frontFramebuffer);
	glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_frontTexture, 0);
	if (!m_backBuffer)
	{
		error = "the back buffer cannot be made";
		return false;
	}

	if (parameters.enableAutoDepthStencil)
	{
		SurfaceDesc depth = desc;
		depth.format = parameters.autoDepthStencilFormat;
		depth.usage = kUsageDepthStencil;
		const GlFormat* depthFormat = FindGlFormat(depth.format);
		if (depthFormat == nullptr || !depthFormat->depth)
		{
			error = "the automatic depth-stencil format is not a depth format";
			return false;
		}
		m_autoDepth = AddRenderbufferSurface(depth, *depthFormat, true, "Reset");
		if (!m_autoDepth)
		{
			error = "the automatic depth-stencil surface cannot be made";
			return false;
		}
	}
	return true;
}

void CGlGraphicsDevice::DropBackBuffer()
{
	for (SurfaceHandle* surface : {&m_backBuffer, &m_autoDepth})
	{
		if (*surface)
			FreeSurface(surface->value);
		*surface = {};
	}
	for (GLuint* texture : {&m_backBufferTexture, &m_frontTexture})
	{
		if (*texture != 0)
		{
			glDeleteTextures(1, texture);
			m_cache.ForgetTexture(*texture);
		}
		*texture = 0;
	}
}

void CGlGraphicsDevice::SetDefaults()
{
	ResetStateTables();
	for (uint32_t stage = 0; stage < kGlStageCount; ++stage)
		SetTexture(stage < kPixelSamplerCount ? stage : kVertexSampler0 + stage - kPixelSamplerCount, {});
	m_vertexShader = {};
	m_pixelShader = {};
	m_program = nullptr;
	m_declaration = {};
	m_streams = {};
	m_indices = {};
	m_renderTargets = {};
	m_renderTargets[0] = m_backBuffer;
	m_depthSurface = m_autoDepth;
	m_framebufferDirty = true;
	const GlSurface* back = m_surfacePool.Find(m_backBuffer.value);
	m_viewport = Viewport{0, 0, back->desc.width, back->desc.height, 0.0f, 1.0f};
	m_scissor = Rect{0, 0, static_cast<int32_t>(back->desc.width), static_cast<int32_t>(back->desc.height)};
	m_vc = {};
	m_pc = {};
	++m_vcSerial;
	++m_pcSerial;
	m_dirty = kDirtyAll;
	m_inScene = false;
}

DeviceResult CGlGraphicsDevice::Reset(const PresentParameters& parameters)
{
	if (!m_swapChain->MakeCurrent())
	{
		Say("gl.context", "Reset: the OpenGL context cannot be made current");
		return DeviceResult::Failed;
	}
	if (parameters.window != m_parameters.window)
	{
		Say("gl.reset.window", "Reset: the device cannot move to another window");
		return DeviceResult::Failed;
	}
	const GlSurface* back = FindSurface(m_backBuffer);
	const GlSurface* depth = FindSurface(m_autoDepth);
	const uint32_t held = (back != nullptr ? back->refs : 0) + (depth != nullptr ? depth->refs : 0);
	if (held != 0 || m_defaultPoolResources != 0)
	{
		Say("gl.reset.alive",
		    "Reset refused: %u references to the device's surfaces and %u default-pool resources are alive", held,
		    m_defaultPoolResources);
		return DeviceResult::Failed;
	}
	if (!m_swapChain->Apply(parameters))
	{
		Say("gl.reset.mode", "Reset: the window cannot take the requested mode");
		return DeviceResult::Failed;
	}
	DropBackBuffer();
	std::string error;
	if (!MakeBackBuffer(parameters, error))
	{
		// Back to the mode that worked, so the device keeps a back buffer.
		Say("gl.reset.backbuffer", "Reset: %s", error.c_str());
		DropBackBuffer();
		m_swapChain->Apply(m_parameters);
		std::string again;
		MakeBackBuffer(m_parameters, again);
		SetDefaults();
		return DeviceResult::Failed;
	}
	m_parameters = parameters;
	SetDefaults();
	return DeviceResult::Ok;
}

void CGlGraphicsDevice::BeginScene()
{
	if (m_inScene)
		Say("gl.scene.begin", "BeginScene: a scene is already begun");
	m_inScene = true;
}

void CGlGraphicsDevice::EndScene()
{
	if (!m_inScene)
		Say("gl.scene.end", "EndScene: no scene is begun");
	m_inScene = false;
}

void CGlGraphicsDevice::SetGamma(float red, float green, float blue) { m_gamma = {red, green, blue, 1.0f}; }

void CGlGraphicsDevice::GetGamma(float value[4]) const { std::memcpy(value, m_gamma.data(), sizeof m_gamma); }

std::array<float, 3> CGlGraphicsDevice::InverseGamma() const
{
	return {m_gamma[0] > 0.0f ? 1.0f / m_gamma[0] : 1.0f, m_gamma[1] > 0.0f ? 1.0f / m_gamma[1] : 1.0f,
	        m_gamma[2] > 0.0f ? 1.0f / m_gamma[2] : 1.0f};
}

namespace
{

GLuint CompileOwnStage(GLenum stage, std::string_view text)
{
	const GLuint shader = glCreateShader(stage);
	const char* source = text.data();
	const auto length = static_cast<GLint>(text.size());
	glShaderSource(shader, 1, &source, &length);
	glCompileShader(shader);
	return shader;
}

} // namespace

GLuint LinkOwnProgram(std::string_view vertexText, std::string_view pixelText)
{
	const GLuint vertex = CompileOwnStage(GL_VERTEX_SHADER, vertexText);
	const GLuint pixel = CompileOwnStage(GL_FRAGMENT_SHADER, pixelText);
	const GLuint program = glCreateProgram();
	glAttachShader(program, vertex);
	glAttachShader(program, pixel);
	glLinkProgram(program);
	glDeleteShader(vertex);
	glDeleteShader(pixel);
	GLint linked = GL_FALSE;
	glGetProgramiv(program, GL_LINK_STATUS, &linked);
	if (linked == GL_TRUE)
		return program;
	glDeleteProgram(program);
	return 0;
}

bool CGlGraphicsDevice::MakePresentProgram()
{
	if (m_presentProgram != 0)
		return true;
	m_presentProgram = LinkOwnProgram(GlShaders::kShaderPresentVert, GlShaders::kShaderPresentFrag);
	if (m_presentProgram == 0)
	{
		Say("gl.present.link", "Present: the present shaders do not link");
		return false;
	}
	m_cache.UseProgram(m_presentProgram);
	glUniform1i(glGetUniformLocation(m_presentProgram, "zub_source"), static_cast<GLint>(kGlScratchUnit));
	m_presentGamma = glGetUniformLocation(m_presentProgram, "zub_inverseGamma");
	m_presentGammaSet = {0.0f, 0.0f, 0.0f};
	return true;
}

bool CGlGraphicsDevice::PresentImage(const GlSurface& back, const std::array<float, 3>& inverse)
{
	const auto width = static_cast<GLint>(back.desc.width);
	const auto height = static_cast<GLint>(back.desc.height);
	if (back.renderbuffer != 0)
	{
		m_cache.BindReadFramebuffer(m_readFramebuffer);
		glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, back.renderbuffer);
		m_cache.BindDrawFramebuffer(m_copyFramebuffer);
		glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_backBufferTexture, 0);
		glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
	}

	if (inverse == std::array<float, 3>{1.0f, 1.0f, 1.0f})
	{
		// Gamma 1 leaves every pixel as it is: the front image is a copy of the back one, which costs the driver
		// far less than the gamma pass shading each pixel.
		m_cache.BindReadFramebuffer(m_copyFramebuffer);
		glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_backBufferTexture, 0);
		m_cache.BindDrawFramebuffer(m_frontFramebuffer);
		glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
	}
	else if (!DrawGammaPass(width, height, inverse))
		return false;
	ShowFrontImage(back);
	return true;
}

void CGlGraphicsDevice::ShowFrontImage(const GlSurface& back)
{
	const auto width = static_cast<GLint>(back.desc.width);
	const auto height = static_cast<GLint>(back.desc.height);
	// Upright into the window, scaled to its drawable in the picture's own shape (black bars where the window's
	// shape differs); a window nobody sees (headless runs) gets nothing, as the front image is what screenshots read.
	uint32_t windowWidth = 0;
	uint32_t windowHeight = 0;
	if (m_swapChain->IsShown())
		m_swapChain->GetDrawableSize(windowWidth, windowHeight);
	if (windowWidth != 0 && windowHeight != 0)
	{
		m_cache.BindReadFramebuffer(m_frontFramebuffer);
		m_cache.BindDrawFramebuffer(0);
		const bool same = windowWidth == back.desc.width && windowHeight == back.desc.height;
		const SPresentArea area = FitPresentArea(back.desc.width, back.desc.height, windowWidth, windowHeight);
		if (area.width != windowWidth || area.height != windowHeight)
		{
			m_cache.ColorMask(0, 0xF);
			m_cache.ClearColor(0xFF000000u);
			glClear(GL_COLOR_BUFFER_BIT);
		}
		// The window's rows count up from its bottom: the area's top edge is windowHeight - area.y.
		const auto left = static_cast<GLint>(area.x);
		const auto top = static_cast<GLint>(windowHeight - area.y);
		glBlitFramebuffer(0, 0, width, height, left, top, left + static_cast<GLint>(area.width),
		                  top - static_cast<GLint>(area.height), GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
	}
}

void CGlGraphicsDevice::BeginFrontImagePass(GLint width, GLint height, GLuint program)
{
	m_cache.BindDrawFramebuffer(m_frontFramebuffer);
	m_cache.Enable(GlCap::DepthTest, false);
	m_cache.Enable(GlCap::StencilTest, false);
	m_cache.Enable(GlCap::CullFace, false);
	m_cache.Enable(GlCap::PolygonOffsetFill, false);
	m_cache.PolygonMode(GL_FILL);
	m_cache.ColorMask(0, 0xF);
	m_cache.Viewport(0, 0, width, height);
	m_cache.UseProgram(program);
}

bool CGlGraphicsDevice::DrawGammaPass(GLint width, GLint height, const std::array<float, 3>& inverse)
{
	if (!MakePresentProgram())
		return false;
	// The gamma pass into the front image, with every state it depends on.
	BeginFrontImagePass(width, height, m_presentProgram);
	m_cache.Enable(GlCap::Blend, false);
	if (inverse != m_presentGammaSet)
	{
		glUniform3fv(m_presentGamma, 1, inverse.data());
		m_presentGammaSet = inverse;
	}
	m_cache.BindTexture(kGlScratchUnit, GL_TEXTURE_2D, m_backBufferTexture);
	m_cache.BindVertexArray(m_emptyVertexArray);
	glDrawArrays(GL_TRIANGLES, 0, 3);
	return true;
}

void CGlGraphicsDevice::EndUnseenFrame()
{
	// A window nobody sees has no swap that holds the frames back: the present waits until the frame before this
	// one is drawn, as a swap chain of two images does, and sends this one on. Queries and events of a frame are then
	// answered by the next present, and the program never runs more than a frame ahead of the rasteriser.
	if (m_presentFence != nullptr)
	{
		constexpr GLuint64 kLongestWait = 1000000000; // nanoseconds
		glClientWaitSync(m_presentFence, GL_SYNC_FLUSH_COMMANDS_BIT, kLongestWait);
		glDeleteSync(m_presentFence);
	}
	m_presentFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
	glFlush();
}

uint32_t CGlGraphicsDevice::GammaColor(uint32_t color, const std::array<float, 3>& inverseGamma)
{
	uint32_t shown = color & 0xFF000000u;
	for (uint32_t channel = 0; channel < 3; ++channel)
	{
		const uint32_t shift = 16 - 8 * channel; // red, green, blue
		const float value = static_cast<float>((color >> shift) & 0xFFu) / 255.0f;
		const long level = std::lround(std::pow(value, inverseGamma[channel]) * 255.0f);
		shown |= static_cast<uint32_t>(std::clamp(level, 0L, 255L)) << shift;
	}
	return shown;
}

uint32_t CGlGraphicsDevice::PresentedSolidColor(const std::array<float, 3>& inverseGamma) const
{
	const GlSurface* back = m_surfacePool.Find(m_backBuffer.value);
	const uint32_t alpha =
	    back != nullptr && back->desc.format == kFormatA8R8G8B8 ? m_backBufferColor & 0xFF000000u : 0xFF000000u;
	return (GammaColor(m_backBufferColor, inverseGamma) & 0x00FFFFFFu) | alpha;
}

void CGlGraphicsDevice::TakeFirstUseCost(const GlSurface& back)
{
	switch (m_firstUseStep)
	{
	case FirstUseStep::FirstFrame:
		// The program's first frame is up as soon as it can be: nothing more there.
		break;
	case FirstUseStep::VertexRing:
		// The driver's one-time starts begin on a thread of their own once the first frame is up (its CPU is not
		// the start-up's). The streaming rings' storage, which the driver allocates and clears.
		if (m_options.warmDriverAhead)
			m_driverWarmUp.Start();
		static_cast<void>(ReserveRing(m_vertexRing, 1));
		break;
	case FirstUseStep::ConstantRing:
		static_cast<void>(ReserveRing(m_constantRing, 1));
		break;
	case FirstUseStep::Compiler:
		// The driver's GLSL compiler makes its built-in functions at its first compile, once for the process: while
		// the warm-up thread is at it, this present takes nothing rather than wait on the driver's lock.
		if (m_driverWarmUp.IsRunning())
			return;
		static_cast<void>(MakePresentProgram());
		break;
	case FirstUseStep::Rasteriser:
		// The software rasteriser starts its code generator at its first draw, with the program and states that
		// draw meets. The present program's pass, cut to an empty scissor rectangle, draws no pixel.
		if (m_presentProgram != 0)
		{
			m_cache.BindDrawFramebuffer(m_frontFramebuffer);
			m_cache.Enable(GlCap::ScissorTest, true);
			m_cache.Scissor(0, 0, 0, 0);
			static_cast<void>(DrawGammaPass(static_cast<GLint>(back.desc.width), static_cast<GLint>(back.desc.height),
			                                InverseGamma()));
			m_cache.Enable(GlCap::ScissorTest, false);
			m_dirty |= kDirtyScissorRect;
		}
		break;
	case FirstUseStep::WindowCopy:
		// The copy of the front image into the window converts its format (and scales it when the window's size
		// differs), which the driver does with programs of its own. The front image holds the colour the window was
		// just cleared to, so the window shows the same.
		ShowFrontImage(back);
		break;
	case FirstUseStep::Done:
		return;
	}
	m_firstUseStep = static_cast<FirstUseStep>(static_cast<int>(m_firstUseStep) + 1);
}

DeviceResult CGlGraphicsDevice::Present()
{
	if (!m_swapChain->MakeCurrent())
	{
		Say("gl.context", "Present: the OpenGL context cannot be made current");
		return DeviceResult::Failed;
	}
	const GlSurface& back = *m_surfacePool.Find(m_backBuffer.value);
	m_cache.Enable(GlCap::ScissorTest, false);
	m_lastPresentNs = SteadyNowNs();
	const std::array<float, 3> inverse = InverseGamma();
	if (m_backBufferSolid)
	{
		// One colour: the front image and the window are cleared to it.
		m_cache.ColorMask(0, 0xF);
		m_cache.ClearColor(PresentedSolidColor(inverse));
		m_cache.BindDrawFramebuffer(m_frontFramebuffer);
		glClear(GL_COLOR_BUFFER_BIT);
		m_cache.BindDrawFramebuffer(0);
		glClear(GL_COLOR_BUFFER_BIT);
		TakeFirstUseCost(back);
	}
	else if (!PresentImage(back, inverse))
	{
		m_dirty = kDirtyAll;
		return DeviceResult::Failed;
	}
	if (!m_swapChain->IsShown())
		EndUnseenFrame();
	m_swapChain->SwapBuffers();
	// The next draw puts back what the pass changed (and nothing else).
	m_dirty = kDirtyAll;
	return DeviceResult::Ok;
}

void CGlGraphicsDevice::ForgetGlState()
{
	m_swapChain->MakeCurrent();
	m_cache.Forget();
	// What lives outside the cache: the vertex arrays' pointers, the
	// framebuffer's attachments and the samplers' units.
	m_declarationPool.ForEach(
	    [](uint32_t, GlDeclaration& declaration)
	    {
		    declaration.appliedKnown = {};
		    declaration.indicesKnown = false;
	    });
	m_cache.BindDrawFramebuffer(m_framebuffer);
	for (uint32_t index = 0; index <= kGlRenderTargetCount; ++index)
		m_attached[index] = {};
	for (GLenum point : {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
	                     GL_DEPTH_STENCIL_ATTACHMENT})
		Attach(GL_DRAW_FRAMEBUFFER, point, GlAttachment{});
	m_drawBuffers = ~0u;
	m_framebufferDirty = true;
	for (uint32_t stage = 0; stage < kGlStageCount; ++stage)
		glBindSampler(stage, m_samplers[stage]);
	for (uint32_t stage = 0; stage < kGlStageCount; ++stage)
	{
		if (const GlTexture* texture = m_texturePool.Find(m_textures[stage].value))
			m_cache.BindTexture(stage, texture->target, texture->id);
	}
	m_presentGammaSet = {0.0f, 0.0f, 0.0f};
	m_vcUploaded = m_pcUploaded = 0;
	m_dirty = kDirtyAll;
}

// References.

uint32_t CGlGraphicsDevice::AddRef(TextureHandle handle)
{
	GlTexture* texture = FindTexture(handle, "AddRef");
	return texture != nullptr ? ++texture->refs : 0;
}

uint32_t CGlGraphicsDevice::Release(TextureHandle handle)
{
	GlTexture* texture = FindTexture(handle, "Release");
	if (texture == nullptr)
		return 0;
	if (--texture->refs != 0)
		return texture->refs;
	FreeTexture(handle.value);
	return 0;
}

uint32_t CGlGraphicsDevice::AddRef(SurfaceHandle handle)
{
	GlSurface* surface = FindSurface(handle, "AddRef");
	if (surface == nullptr)
		return 0;
	if (surface->texture != 0)
		return AddRef(TextureHandle{surface->texture});
	return ++surface->refs;
}

uint32_t CGlGraphicsDevice::Release(SurfaceHandle handle)
{
	GlSurface* surface = FindSurface(handle, "Release");
	if (surface == nullptr)
		return 0;
	if (surface->texture != 0)
		return Release(TextureHandle{surface->texture});
	if (surface->deviceOwned)
	{
		// The device keeps its own surfaces; only the caller's references
		// come and go.
		if (surface->refs == 0)
		{
			Say("gl.release.device", "Release: the device's surface has no reference of the caller's left");
			return 0;
		}
		return --surface->refs;
	}
	if (--surface->refs != 0)
		return surface->refs;
	FreeSurface(handle.value);
	return 0;
}

template <typename T, typename TFree>
uint32_t CGlGraphicsDevice::DropReference(CHandlePool<T>& pool, uint32_t value, const char* key, const char* what,
                                          TFree free)
{
	T* entry = pool.Find(value);
	if (entry == nullptr)
	{
		Say(key, "Release: a released or unknown %s", what);
		return 0;
	}
	if (--entry->refs != 0)
		return entry->refs;
	free(*entry);
	pool.Remove(value);
	return 0;
}

uint32_t CGlGraphicsDevice::Release(VertexBufferHandle handle)
{
	return DropReference(m_vertexBufferPool, handle.value, "gl.handle.vertexbuffer", "vertex buffer",
	                     [&](GlBuffer& buffer)
	                     {
		                     for (Stream& stream : m_streams)
		                     {
			                     if (stream.buffer == handle)
				                     stream = {};
		                     }
		                     FreeBuffer(buffer);
	                     });
}

uint32_t CGlGraphicsDevice::Release(IndexBufferHandle handle)
{
	return DropReference(m_indexBufferPool, handle.value, "gl.handle.indexbuffer", "index buffer",
	                     [&](GlBuffer& buffer)
	                     {
		                     if (m_indices == handle)
			                     m_indices = {};
		                     FreeBuffer(buffer);
	                     });
}

uint32_t CGlGraphicsDevice::Release(DeclarationHandle handle)
{
	return DropReference(m_declarationPool, handle.value, "gl.handle.declaration", "vertex declaration",
	                     [&](GlDeclaration& declaration)
	                     {
		                     if (m_declaration == handle)
			                     m_declaration = {};
		                     FreeDeclaration(declaration);
	                     });
}

template <typename THandle> uint32_t CGlGraphicsDevice::ReleaseShader(THandle handle, THandle& bound, ShaderStage stage)
{
	GlShader* shader = FindShader(handle.value, stage, "Release");
	if (shader == nullptr)
		return 0;
	if (--shader->refs != 0)
		return shader->refs;
	if (bound == handle)
		bound = {};
	FreeShader(*shader, handle.value);
	return 0;
}

uint32_t CGlGraphicsDevice::Release(VertexShaderHandle handle)
{
	return ReleaseShader(handle, m_vertexShader, ShaderStage::Vertex);
}

uint32_t CGlGraphicsDevice::Release(PixelShaderHandle handle)
{
	return ReleaseShader(handle, m_pixelShader, ShaderStage::Pixel);
}

uint32_t CGlGraphicsDevice::Release(QueryHandle handle)
{
	return DropReference(m_queryPool, handle.value, "gl.handle.query", "query",
	                     [&](GlQuery& query) { FreeQuery(query); });
}

void CGlGraphicsDevice::FreeAll()
{
	m_texturePool.ForEach([&](uint32_t, GlTexture& texture) { glDeleteTextures(1, &texture.id); });
	m_surfacePool.ForEach(
	    [&](uint32_t, GlSurface& surface)
	    {
		    if (surface.renderbuffer != 0)
			    glDeleteRenderbuffers(1, &surface.renderbuffer);
	    });
	const auto deleteStorages = [](uint32_t, GlBuffer& buffer)
	{
		glDeleteBuffers(1, &buffer.id);
		for (const GlBuffer::Spare& spare : buffer.spares)
		{
			if (spare.fence != nullptr)
				glDeleteSync(spare.fence);
			glDeleteBuffers(1, &spare.id);
		}
	};
	m_vertexBufferPool.ForEach(deleteStorages);
	m_indexBufferPool.ForEach(deleteStorages);
	m_declarationPool.ForEach([&](uint32_t, GlDeclaration& declaration)
	                          { glDeleteVertexArrays(1, &declaration.vertexArray); });
	m_shaderPool.ForEach(
	    [&](uint32_t, GlShader& shader)
	    {
		    glDeleteShader(shader.id);
		    if (shader.untestedId != 0)
			    glDeleteShader(shader.untestedId);
	    });
	m_queryPool.ForEach([&](uint32_t, GlQuery& query) { FreeQuery(query); });
	FreePrograms();
	glDeleteSamplers(static_cast<GLsizei>(m_samplers.size()), m_samplers.data());
	for (GLuint* framebuffer : {&m_framebuffer, &m_readFramebuffer, &m_copyFramebuffer, &m_frontFramebuffer})
		glDeleteFramebuffers(1, framebuffer);
	for (GLuint* texture : {&m_backBufferTexture, &m_frontTexture})
		glDeleteTextures(1, texture);
	glDeleteVertexArrays(1, &m_emptyVertexArray);
	if (m_presentFence != nullptr)
		glDeleteSync(m_presentFence);
	ReleaseRing(m_vertexRing);
	ReleaseRing(m_constantRing);
	glDeleteProgram(m_presentProgram);
	m_presentProgram = 0;
	for (InterimProgram& program : m_interimPrograms)
	{
		glDeleteProgram(program.id);
		program = {};
	}
	glDeleteSamplers(1, &m_interimSampler);
	m_interimSampler = 0;
	glDeleteTextures(1, &m_interimWhite);
	m_interimWhite = 0;
}

std::unique_ptr<IGlDevice> CreateGlDevice(std::unique_ptr<IGlSwapChain> swapChain, const PresentParameters& parameters,
                                          IDeviceMessages& messages, std::string& error, const GlDeviceOptions& options)
{
	if (swapChain == nullptr)
	{
		error = "the device needs a swap chain";
		return nullptr;
	}
	auto device = std::make_unique<CGlGraphicsDevice>(std::move(swapChain), parameters, messages, options);
	if (!device->Start(error))
		return nullptr;
	return device;
}

} // namespace Host
