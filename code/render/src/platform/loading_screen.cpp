// The loading screen: show, hide and free, the icon and the overlay, and the timed redraw.
#include "render/platform/loading_screen.h"

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/log_once.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/texture.h"

namespace Vyn
{

namespace LoadingScreenDetail
{
namespace
{

constexpr uint32_t kOpaqueBlack = 0xff000000u;
// The icon's x is given in 1/1280 of the screen width.
constexpr float kIconXUnit = 1.0f / 1280.0f;
// The built-in 2D shaders of a coloured, textured quad ("_2D_Col_Tex") and of a coloured one ("_2D_Col"), both
// in screen pixels.
constexpr uint32_t kShaderColourTexture = 1;
constexpr uint32_t kShaderColour = 0;

// The quad over the rectangle at (x, y) of that size.
void PlaceQuad(SLoadingQuad& quad, float x, float y, float width, float height)
{
	const float right = x + width;
	const float bottom = y + height;
	const float corners[4][2] = {{x, y}, {right, y}, {right, bottom}, {x, bottom}};
	for (int i = 0; i < 4; ++i)
	{
		quad.corners[i][0] = corners[i][0];
		quad.corners[i][1] = corners[i][1];
	}
}

// A vertex of the built-in 2D shaders: a pre-transformed position, a colour and one set of texture coordinates.
struct SLoadingVertex
{
	float x, y, z, rhw;
	uint32_t colour;
	float u, v;
};

} // namespace
} // namespace LoadingScreenDetail

// An image and the quad that shows it; the quad is kept when the image is freed, and not drawn without it.
struct CLoadingScreen::SImage
{
	std::unique_ptr<CTexture> texture;
	SLoadingQuad quad;
	// The centre of the unrotated rectangle, which the icon turns about.
	float centre[2] = {};
};

bool CNullLoadingScreenMovie::Start(const std::string&, bool)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "loading-screen movie",
	                     "the loading screen shows black");
	return false;
}

namespace LoadingScreenDetail
{
namespace
{

// Whether the quad fills the viewport with one opaque colour and no texture: the black screen the engine's start
// puts up, and a background whose image is missing.
bool FillsViewport(const SLoadingQuad& quad, const Host::Viewport& viewport)
{
	if (quad.texture || (quad.colour >> 24) != 0xffu)
		return false;
	const float left = static_cast<float>(viewport.x);
	const float top = static_cast<float>(viewport.y);
	const float right = left + static_cast<float>(viewport.width);
	const float bottom = top + static_cast<float>(viewport.height);
	float xs[4];
	float ys[4];
	for (int i = 0; i < 4; ++i)
	{
		xs[i] = quad.corners[i][0];
		ys[i] = quad.corners[i][1];
	}
	// The corners of PlaceQuad's rectangle, in its order.
	return xs[0] <= left && xs[3] <= left && xs[1] >= right && xs[2] >= right && ys[0] <= top && ys[1] <= top &&
	       ys[2] >= bottom && ys[3] >= bottom;
}

} // namespace
} // namespace LoadingScreenDetail

void CLoadingScreenPainter::DrawQuad(const SLoadingQuad& quad)
{
	using namespace Host;
	using LoadingScreenDetail::SLoadingVertex;
	// An opaque, untextured quad over the whole viewport is the same picture as a clear to its colour, which costs
	// the software rasteriser no program: the start-up's first frame, a black screen, then needs no shader compiled.
	if (LoadingScreenDetail::FillsViewport(quad, m_core.GetDevice().GetViewport()))
	{
		m_core.SetRenderState(kRsScissorTestEnable, 0);
		m_core.GetDevice().Clear(kClearTarget, quad.colour, 1.0f, 0);
		return;
	}
	const uint32_t blendOver = PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha);
	m_shaders.SetBuiltinShader(quad.texture ? LoadingScreenDetail::kShaderColourTexture
	                                        : LoadingScreenDetail::kShaderColour);
	m_shaders.SetTexture(0, quad.texture);
	m_core.SetSamplerState(0, kSampAddressU, kAddressClamp);
	m_core.SetSamplerState(0, kSampAddressV, kAddressClamp);
	m_core.SetSamplerState(0, kSampMinFilter, kFilterLinear);
	m_core.SetSamplerState(0, kSampMagFilter, kFilterLinear);
	m_core.SetRenderState(kRsAlphaBlendEnable, 1);
	m_core.SetBlendMode(0, PackBlendMode(blendOver, blendOver));
	m_core.SetRenderState(kRsAlphaTestEnable, 0);
	m_core.SetRenderState(kRsZWriteEnable, 0);
	m_core.SetRenderState(kRsZFunc, kCmpAlways);
	m_core.SetRenderState(kRsCullMode, kCullNone);
	m_core.SetRenderState(kRsScissorTestEnable, 0);
	constexpr float kTexCoords[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
	SLoadingVertex fan[4];
	for (int i = 0; i < 4; ++i)
		fan[i] = {quad.corners[i][0], quad.corners[i][1], 0.0f, 1.0f, quad.colour, kTexCoords[i][0], kTexCoords[i][1]};
	m_core.GetDevice().DrawPrimitiveUP(PrimitiveType::TriangleFan, 2, fan, sizeof(SLoadingVertex));
	m_core.SetRenderState(kRsZWriteEnable, 1);
	m_core.SetRenderState(kRsZFunc, kCmpLessEqual);
}

std::unique_ptr<CTexture> CLoadingScreenImages::Load(const std::string& name)
{
	auto texture = std::make_unique<CXboxTexture>(m_device, &m_files);
	if (!texture->LoadFromFile(name.c_str(), true))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "loading screen: the image \"%s\" is refused: %s",
		          name.c_str(), texture->GetLoadError().c_str());
		return nullptr;
	}
	return texture;
}

CLoadingScreen::CLoadingScreen(const SLoadingScreenServices& services) : m_services(services) {}

// The frame controller that reads the up flag goes first (it is made over this screen).
CLoadingScreen::~CLoadingScreen()
{
	if (IsShown())
		m_services.core.GetDevice().SetInterimPicture(nullptr, 0);
	std::lock_guard<std::mutex> hold(m_lock);
	ReleaseLocked();
}

void CLoadingScreen::Show(const char* name, uint32_t flags)
{
	{
		std::lock_guard<std::mutex> hold(m_lock);
		if ((flags & kLoadingFreeze) == 0)
			ShowLocked(name != nullptr ? name : "", flags);
		m_shown.store(true, std::memory_order_release);
		m_services.frames.SetLoadingScreenUp(true);
		m_services.core.GetDevice().SetInterimPicture(this, kLoadingRepaintMs);
		if ((flags & kLoadingBlack) == 0)
			m_lastDraw = m_services.clock.GetTickCount();
	}
}

void CLoadingScreen::ShowLocked(const std::string& name, uint32_t flags)
{
	const CRenderValues& values = m_services.values;
	if ((flags & kLoadingBlack) != 0)
	{
		if (m_black == nullptr)
		{
			m_black = std::make_unique<SLoadingQuad>();
			LoadingScreenDetail::PlaceQuad(*m_black, 0.0f, 0.0f, values.GetScreenWidth(), values.GetScreenHeight());
			m_black->colour = LoadingScreenDetail::kOpaqueBlack;
		}
		m_current = m_black.get();
		m_mode = ELoadingMode::Black;
		return;
	}
	if ((flags & kLoadingMovieFlags) != 0)
	{
		m_mode = ELoadingMode::Movie;
		m_current = nullptr;
		m_movieStarted = m_services.movie.Start(name, (flags & kLoadingMovieMemory) != 0);
		if (!m_movieStarted)
		{
			// A movie that does not play shows black rather than whatever the device held.
			ShowLocked(name, kLoadingBlack);
			m_mode = ELoadingMode::Movie;
		}
		return;
	}
	if (m_background == nullptr)
		m_background = std::make_unique<SImage>();
	SImage& background = *m_background;
	if (background.texture == nullptr)
	{
		const std::string suffix = (flags & kLoadingLocalized) != 0 ? m_services.language.GetLanguageSuffix() : "";
		background.texture = m_services.textures.Load(kLoadingScreenFolder + name + suffix);
	}
	LoadingScreenDetail::PlaceQuad(background.quad, 0.0f, 0.0f, values.GetScreenWidth(), values.GetScreenHeight());
	// A missing image shows black.
	if (background.texture != nullptr)
	{
		background.quad.texture = background.texture->GetDeviceTexture();
		background.quad.colour = 0xffffffffu;
	}
	else
	{
		background.quad.texture = {};
		background.quad.colour = LoadingScreenDetail::kOpaqueBlack;
	}
	m_current = &background.quad;
	m_mode = ELoadingMode::Image;
}

void CLoadingScreen::Hide()
{
	if (!IsShown())
		return;
	m_services.frames.SetLoadingScreenUp(false);
	m_services.core.GetDevice().SetInterimPicture(nullptr, 0);
	m_shown.store(false, std::memory_order_release);
	m_services.frames.FinishRendering();
	std::lock_guard<std::mutex> hold(m_lock);
	ReleaseLocked();
}

void CLoadingScreen::ReleaseLocked()
{
	if (m_mode == ELoadingMode::Movie && m_movieStarted)
		m_services.movie.Stop();
	m_movieStarted = false;
	m_current = nullptr;
	m_black.reset();
	m_background.reset();
	m_icon.reset();
	m_overlay.reset();
	m_mode = ELoadingMode::None;
}

void CLoadingScreen::Free()
{
	std::lock_guard<std::mutex> hold(m_lock);
	if (!IsShown())
		return;
	for (SImage* image : {m_background.get(), m_icon.get(), m_overlay.get()})
	{
		if (image == nullptr)
			continue;
		image->texture.reset();
		image->quad.texture = {};
	}
	if (m_mode == ELoadingMode::Movie && m_movieStarted)
		m_services.movie.Stop();
	m_movieStarted = false;
	m_mode = ELoadingMode::None;
}

bool CLoadingScreen::SetIcon(float x, float y, const char* name)
{
	std::lock_guard<std::mutex> hold(m_lock);
	const CRenderValues& values = m_services.values;
	return SetImageLocked(m_icon, name, values.GetScreenWidth() * x * LoadingScreenDetail::kIconXUnit,
	                      values.ScaleScreenY(y), true);
}

bool CLoadingScreen::SetOverlay(float x, float y, const char* name)
{
	std::lock_guard<std::mutex> hold(m_lock);
	return SetImageLocked(m_overlay, name, x, y, false);
}

bool CLoadingScreen::SetImageLocked(std::unique_ptr<SImage>& image, const char* name, float x, float y, bool scaled)
{
	if (image == nullptr)
		image = std::make_unique<SImage>();
	if (image->texture == nullptr)
		image->texture = m_services.textures.Load(std::string(kLoadingScreenFolder) + (name != nullptr ? name : ""));
	if (image->texture == nullptr)
		return false;
	float width = static_cast<float>(image->texture->GetWidth());
	float height = static_cast<float>(image->texture->GetHeight());
	if (scaled)
	{
		width = m_services.values.ScaleScreenY(width);
		height = m_services.values.ScaleScreenY(height);
	}
	LoadingScreenDetail::PlaceQuad(image->quad, x, y, width, height);
	image->quad.texture = image->texture->GetDeviceTexture();
	image->centre[0] = x + width * 0.5f;
	image->centre[1] = y + height * 0.5f;
	return true;
}

void CLoadingScreen::RepaintIfShown()
{
	if (IsShown())
		Repaint();
}

void CLoadingScreen::Repaint()
{
	std::lock_guard<std::mutex> hold(m_lock);
	const uint32_t now = m_services.clock.GetTickCount();
	// Unsigned: the interval holds across the clock's wrap.
	if (now - m_lastDraw < kLoadingRepaintMs)
		return;
	m_lastDraw = now;
	if (!IsShown() || m_mode == ELoadingMode::None)
		return;

	TurnIconLocked();
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	m_painting = true;
	device.BeginScene();
	if (m_mode == ELoadingMode::Movie && m_movieStarted)
		m_services.movie.DrawFrame();
	if (m_current != nullptr)
		m_services.painter.DrawQuad(*m_current);
	// An image whose texture was freed keeps its quad but is not drawn: its texture is gone.
	for (const SImage* image : {m_icon.get(), m_overlay.get()})
	{
		if (image != nullptr && image->texture != nullptr)
			m_services.painter.DrawQuad(image->quad);
	}
	m_services.core.UnbindTextures();
	device.EndScene();
	device.Present();
	m_painting = false;
	++m_redraws;
}

void CLoadingScreen::TurnIconLocked()
{
	if (m_icon == nullptr || m_icon->texture == nullptr)
		return;
	const float turnCos = std::cos(kLoadingIconTurn);
	const float turnSin = std::sin(kLoadingIconTurn);
	for (float* corner : m_icon->quad.corners)
	{
		const float dx = corner[0] - m_icon->centre[0];
		const float dy = corner[1] - m_icon->centre[1];
		corner[0] = m_icon->centre[0] + dx * turnCos - dy * turnSin;
		corner[1] = m_icon->centre[1] + dx * turnSin + dy * turnCos;
	}
}

size_t CLoadingScreen::InterimQuads(std::span<Host::InterimQuad> quads)
{
	// Asked from inside a draw: a redraw of this screen holds the lock across its own draws.
	if (m_painting || !IsShown())
		return 0;
	std::lock_guard<std::mutex> hold(m_lock);
	if (m_mode != ELoadingMode::Black && m_mode != ELoadingMode::Image)
		return 0;
	TurnIconLocked();
	size_t count = 0;
	const auto add = [&](const SLoadingQuad& quad)
	{
		if (count == quads.size())
			return;
		Host::InterimQuad& out = quads[count++];
		std::memcpy(out.corners, quad.corners, sizeof out.corners);
		out.colour = quad.colour;
		out.texture = quad.texture;
	};
	if (m_current != nullptr)
		add(*m_current);
	for (const SImage* image : {m_icon.get(), m_overlay.get()})
	{
		if (image != nullptr && image->texture != nullptr)
			add(image->quad);
	}
	if (count != 0)
		++m_redraws;
	return count;
}

ELoadingMode CLoadingScreen::GetMode()
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_mode;
}

SLoadingQuad CLoadingScreen::GetIconQuad()
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_icon != nullptr ? m_icon->quad : SLoadingQuad{};
}

uint32_t CLoadingScreen::GetRedrawCount()
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_redraws;
}

} // namespace Vyn
