// The sprite item: its fields, its clone, and its quad drawn into the list's batch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>

#include "core/log_once.h"
#include "render/core/effect_pass_state.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"
#include "render/platform/texture_record.h"
#include "render/scene/draw_2d.h"
#include "render/scene/draw_2d_highway.h"
#include "render/scene/draw_2d_whammy.h"

namespace VynXenon
{
namespace Draw2DSpriteDetail
{
namespace
{

constexpr uint32_t kShaderColour = 0;        // "_2D_Col"
constexpr uint32_t kShaderColourTexture = 1; // "_2D_Col_Tex"
constexpr uint32_t kShaderTwoTextures = 2;   // "_2D_Col_Tex_Tex"
constexpr float kNearZero = 1e-6f;
// A material's parameters that receive script floats scaled to the screen's height.
constexpr uint32_t kMaterialWidthParamA = 0xaa7bb7bb;
constexpr uint32_t kMaterialWidthGlobalA = 0x8011391a;
constexpr uint32_t kMaterialWidthParamB = 0xd40f8291;
constexpr uint32_t kMaterialWidthGlobalB = 0x716d6a56;

Host::TextureHandle DrawnTexture(const sTexture* texture)
{
	if (texture == nullptr)
		return {};
	return texture->overrideTexture ? texture->overrideTexture : texture->texture;
}

// The part of the texture the image fills (image size over the texture's padded size); 1 without a texture.
void TextureExtent(const sTexture* texture, float& u, float& v)
{
	u = 1.0f;
	v = 1.0f;
	if (texture == nullptr)
		return;
	if (texture->width != 0)
		u = static_cast<float>(texture->storedWidth) / static_cast<float>(texture->width);
	if (texture->height != 0)
		v = static_cast<float>(texture->storedHeight) / static_cast<float>(texture->height);
}

// Quads, and highway and whammy strips (which come with their material).
bool DrawnAsBuilt(const sSprite& sprite)
{
	return sprite.drawMode == kSpriteQuad ||
	       ((sprite.drawMode == kSpriteHighwayStrip || sprite.drawMode == kSpriteWhammyStrip) &&
	        sprite.material != nullptr);
}

// The first float of a material parameter (of at most 16 registers); `fallback` when the material lacks it.
float MaterialFloat(const sMaterial& material, uint32_t parameter, float fallback)
{
	float value[64] = {};
	return material.GetParam(parameter, value) ? value[0] : fallback;
}

// A textured sprite that is masked (and not a mask source itself) is drawn against the current mask sprite.
bool DrawsMasked(const sSprite& sprite, const sSprite* mask)
{
	return sprite.texture != nullptr && sprite.masked != 0 && sprite.maskSource == 0 && mask != nullptr;
}

} // namespace
} // namespace Draw2DSpriteDetail

void ClipToWindow(const Vyn::CWindow2D* window, const Vyn::CRenderValues& values, SDraw2DState& state)
{
	state.scissor = false;
	if (window == nullptr)
		return;
	const auto screenWidth = static_cast<int32_t>(values.GetScreenWidth());
	const auto screenHeight = static_cast<int32_t>(values.GetScreenHeight());
	if (window->GetX() > screenWidth || window->GetY() > screenHeight)
	{
		state.scissor = true;
		state.scissorRect = {0, 0, 1, 1};
		return;
	}
	if (window->GetX() == 0 && window->GetY() == 0 && window->GetWidth() == screenWidth &&
	    window->GetHeight() == screenHeight)
		return;
	state.scissor = true;
	const auto edge = [](float pixels)
	{
		return pixels >= 2147483520.0f
		           ? std::numeric_limits<int32_t>::max()
		           : (pixels <= -2147483520.0f ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(pixels));
	};
	// The far edges in 64 bits: a script's window may reach past the integer range.
	const int64_t right = int64_t{window->GetX()} + window->GetWidth();
	const int64_t bottom = int64_t{window->GetY()} + window->GetHeight();
	state.scissorRect = {edge(values.ScaleScreenX(static_cast<float>(window->GetX()))),
	                     edge(values.ScaleScreenY(static_cast<float>(window->GetY()))),
	                     edge(values.ScaleScreenX(static_cast<float>(right))),
	                     edge(values.ScaleScreenY(static_cast<float>(bottom)))};
}

sSprite::sSprite(CDraw2DList& owner, float newPriority) : SDraw2D(owner, newPriority, true) {}

sSprite::sSprite(const sSprite& source, CDraw2DList& owner)
    : SDraw2D(source, owner), texture(source.texture), x(source.x), y(source.y), width(source.width),
      height(source.height), scaleX(source.scaleX), scaleY(source.scaleY), shearX(source.shearX), shearY(source.shearY),
      hotSpotX(source.hotSpotX), hotSpotY(source.hotSpotY),
      rotation(source.rotation), colour{source.colour[0], source.colour[1], source.colour[2], source.colour[3]},
      flipV(source.flipV), flipU(source.flipU), maskSource(source.maskSource), masked(source.masked),
      drawMode(source.drawMode)
{
}

void sSprite::TakeResources(const SDraw2D& source)
{
	SDraw2D::TakeResources(source);
	const auto& sprite = static_cast<const sSprite&>(source);
	texture = sprite.texture;
	drawMode = sprite.drawMode;
}

sSprite::~sSprite()
{
	if (list.m_maskSprite == this)
		list.m_maskSprite = nullptr;
}

void sSprite::SetMaskMode(int mode)
{
	switch (mode)
	{
	case -1:
		maskSource = 0;
		masked = 0;
		break;
	case 0:
		maskSource = 1;
		masked = 0;
		break;
	case 1:
		maskSource = 0;
		masked = 1;
		break;
	default:
		break;
	}
}

SDraw2D* sSprite::Clone() const
{
	void* memory = list.Alloc2DItem(sizeof(sSprite), alignof(sSprite));
	return memory == nullptr ? nullptr : new (memory) sSprite(*this, list);
}

void sSprite::BeginDraw()
{
	using namespace Draw2DSpriteDetail;
	if (!DrawnAsBuilt(*this))
	{
		list.BeginOwnDraw();
		if (drawMode == kSpriteHighwayStrip || drawMode == kSpriteWhammyStrip)
			Core::LogOnce(Core::LogChannel::Zub, "strip without material", Core::LogLevel::Warning,
			              "%s strip: a sprite of that mode has no material; it is not drawn",
			              drawMode == kSpriteHighwayStrip ? "highway" : "whammy");
		else
			Core::LogOnce(Core::LogChannel::Zub, "unknown sprite draw mode", Core::LogLevel::Warning,
			              "sprite draw mode %d is none of 0-2; the sprite is not drawn", drawMode);
		return;
	}
	if (material != nullptr)
	{
		BeginMaterialDraw();
		return;
	}
	SDraw2DState state;
	state.blendCode = Blend2DCode(blend);
	state.alphaTest = blend != kBlend2DOpaque;
	state.depth = depth != 0.0f;
	state.stride = sizeof(SVertex2D);
	const sSprite* mask = list.GetMaskSprite();
	if (texture == nullptr)
	{
		state.shader = kShaderColour;
	}
	else if (DrawsMasked(*this, mask))
	{
		// Our two-texture shader samples stage 0 with the first coordinates (the sprite's own) and stage 1 with
		// the second (the position in the mask's quad).
		state.shader = kShaderTwoTextures;
		state.stage0 = DrawnTexture(texture);
		state.stage1 = DrawnTexture(mask->texture);
		state.stride = sizeof(SVertex2DMasked);
	}
	else
	{
		state.shader = kShaderColourTexture;
		state.stage0 = DrawnTexture(texture);
	}
	ClipToWindow(window, list.GetValues(), state);
	list.UseState(state);
}

void sSprite::Draw()
{
	using namespace Draw2DSpriteDetail;
	if (!DrawnAsBuilt(*this) || (material != nullptr && list.m_binder == nullptr))
		return;
	const Vyn::CRenderValues& values = list.GetValues();
	const float zoom = list.GetZoom();

	float extentU = 1.0f;
	float extentV = 1.0f;
	TextureExtent(texture, extentU, extentV);
	float u0 = 0.0f;
	float v0 = 0.0f;
	if (texture != nullptr && rotation != 0.0f && width == 32 && height == 512)
		u0 = v0 = 0.01f;
	float u1 = extentU;
	float v1 = extentV;
	float sx = scaleX;
	float sy = scaleY;
	if (sx < 0.0f)
	{
		sx = -sx;
		std::swap(u0, u1);
	}
	if (sy < 0.0f)
	{
		sy = -sy;
		std::swap(v0, v1);
	}
	if (flipV != 0)
		std::swap(v0, v1);
	if (flipU != 0)
		std::swap(u0, u1);

	const float left = -hotSpotX * zoom * sx;
	const float right = left + static_cast<float>(width) * zoom * sx;
	const float top = -hotSpotY * zoom * sy;
	const float bottom = top + static_cast<float>(height) * zoom * sy;
	const float originX = (x - list.GetOffsetX()) * zoom;
	const float originY = (y - list.GetOffsetY()) * zoom;

	// Fan order: top-left, bottom-left, bottom-right, top-right.
	const float local[4][2] = {{left, top}, {left, bottom}, {right, bottom}, {right, top}};
	const float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
	float screen[4][2];
	const bool transformed = rotation != 0.0f || shearX != 0.0f || shearY != 0.0f;
	const float c = std::cos(rotation);
	const float s = std::sin(rotation);
	for (int i = 0; i < 4; ++i)
	{
		float px = local[i][0];
		float py = local[i][1];
		if (transformed)
		{
			const float shearedX = px + shearX * py;
			const float shearedY = py + shearY * px;
			px = c * shearedX - s * shearedY;
			py = s * shearedX + c * shearedY;
		}
		screen[i][0] = values.ScaleScreenX(originX + px);
		screen[i][1] = values.ScaleScreenY(originY + py);
	}

	if (maskSource != 0)
	{
		// The mask's quad runs over the texture's whole padded extent, so the mask texture's coordinates of a
		// point are its position along the two edges.
		list.m_maskOrigin[0] = screen[0][0];
		list.m_maskOrigin[1] = screen[0][1];
		for (int axis = 0; axis < 2; ++axis)
		{
			list.m_maskEdgeU[axis] = (screen[3][axis] - screen[0][axis]) / extentU;
			list.m_maskEdgeV[axis] = (screen[1][axis] - screen[0][axis]) / extentV;
		}
		list.m_maskSprite = this;
	}

	const uint32_t argb = uint32_t{colour[3]} << 24 | uint32_t{colour[0]} << 16 | uint32_t{colour[1]} << 8 | colour[2];
	if (drawMode == kSpriteHighwayStrip)
	{
		DrawHighwayStrip(screen[0][0], screen[0][1], screen[2][0], screen[2][1], argb);
		return;
	}
	if (drawMode == kSpriteWhammyStrip)
	{
		DrawWhammyStrip(screen);
		return;
	}
	if (material != nullptr || !DrawsMasked(*this, list.GetMaskSprite()))
	{
		SVertex2D quad[4];
		for (int i = 0; i < 4; ++i)
			quad[i] = {screen[i][0], screen[i][1], depth, 1.0f, argb, uv[i][0], uv[i][1]};
		if (material == nullptr)
		{
			list.AddQuad(quad);
			return;
		}
		// A material's quad is drawn on its own, as a fan from memory.
		list.m_core.GetDevice().DrawPrimitiveUP(Host::PrimitiveType::TriangleFan, 2, quad, sizeof(SVertex2D));
		++list.m_stats.drawCalls;
		return;
	}
	const float* edgeU = list.m_maskEdgeU;
	const float* edgeV = list.m_maskEdgeV;
	const float determinant = edgeU[0] * edgeV[1] - edgeU[1] * edgeV[0];
	SVertex2DMasked quad[4];
	for (int i = 0; i < 4; ++i)
	{
		const float dx = screen[i][0] - list.m_maskOrigin[0];
		const float dy = screen[i][1] - list.m_maskOrigin[1];
		float maskU = 0.0f;
		float maskV = 0.0f;
		if (std::fabs(determinant) > kNearZero)
			maskU = (dx * edgeV[1] - dy * edgeV[0]) / determinant;
		if (std::fabs(edgeV[1]) > kNearZero)
			maskV = (dy - maskU * edgeU[1]) / edgeV[1];
		else if (std::fabs(edgeV[0]) > kNearZero)
			maskV = (dx - maskU * edgeU[0]) / edgeV[0];
		quad[i] = {screen[i][0], screen[i][1], depth, 1.0f, argb, uv[i][0], uv[i][1], maskU, maskV};
	}
	list.AddQuad(quad);
}

// A batched sprite's clip window is part of the next item's states: the scissor is turned off by the first item
// without one and at the end of the list, so consecutive items clipped alike stay in one batch. A sprite with a
// material draws on its own and puts back what its draw changed.
void sSprite::EndDraw()
{
	if (material == nullptr || !Draw2DSpriteDetail::DrawnAsBuilt(*this) || list.m_binder == nullptr)
		return;
	Vyn::CRenderCore& core = list.GetCore();
	if (window != nullptr)
		core.SetRenderState(Host::kRsScissorTestEnable, 0);
	core.SetSamplerState(0, Host::kSampAddressU, Host::kAddressClamp);
	core.SetSamplerState(0, Host::kSampAddressV, Host::kAddressClamp);
	core.SetRenderState(Host::kRsAlphaRef, 0);
	// The binder skips a material bound last: after these changes behind its back, the next sprite of this
	// material must be bound whole.
	list.m_binder->GetPasses().SetLastBoundMaterial(nullptr);
}

void sSprite::DrawHighwayStrip(float left, float top, float right, float bottom, uint32_t argb)
{
	using namespace Draw2DSpriteDetail;
	SHighwayStrip strip{.left = left, .top = top, .right = right, .bottom = bottom, .colour = argb, .depth = depth};
	if (list.m_globals != nullptr)
	{
		strip.widthFactor = list.m_globals->GetFloat(kHighwayWidthFactorGlobal);
		strip.vStep = list.m_globals->GetFloat(kHighwayVStepGlobal);
	}
	// A parameter of more than one register is refused, and the global's step stays.
	float step[4] = {};
	if (material->GetParam(kHighwayVStepParam, step))
		strip.vStep = step[0];
	if (list.GetHighway().DrawStrip(strip, list.GetValues().GetScreenHeight()) != 0)
		++list.m_stats.drawCalls;
}

void sSprite::DrawWhammyStrip(const float (&screen)[4][2])
{
	using namespace Draw2DSpriteDetail;
	SWhammyShape shape;
	shape.topX = (screen[0][0] + screen[3][0]) * 0.5f;
	shape.topY = (screen[0][1] + screen[3][1]) * 0.5f;
	shape.bottomX = (screen[1][0] + screen[2][0]) * 0.5f;
	shape.bottomY = (screen[1][1] + screen[2][1]) * 0.5f;
	shape.width = std::hypot(screen[3][0] - screen[0][0], screen[3][1] - screen[0][1]);

	SWhammyRegisters registers;
	// A wave the scripts do not give (or give short) is at rest.
	std::fill(std::begin(registers.wave), std::end(registers.wave), 1.0f);
	if (list.m_globals != nullptr)
	{
		Vyn::IScriptGlobals& globals = *list.m_globals;
		shape.widthFactor = globals.GetFloat(kHighwayWidthFactorGlobal);
		const float scale = list.GetValues().GetScreenHeight() * kPerLine720;
		float scaled[std::size(kWhammyScaledGlobals)];
		for (size_t i = 0; i < std::size(kWhammyScaledGlobals); ++i)
			scaled[i] = globals.GetFloat(kWhammyScaledGlobals[i]) * scale;
		const float head[4][4] = {{globals.GetFloat(kWhammyScrollGlobal), scaled[0], scaled[1], scaled[2]},
		                          {scaled[3], scaled[4], 1.0f, scaled[5]},
		                          {},
		                          {0.0f, 0.0f, scaled[6], 0.0f}};
		std::copy(&head[0][0], &head[0][0] + 16, &registers.head[0][0]);
		const uint32_t wave =
		    MaterialFloat(*material, kWhammyPlayerParam, 0.0f) == 1.0f ? kWhammyWavePlayer1 : kWhammyWavePlayer2;
		globals.GetFloats(wave, registers.wave);
	}
	const bool glow = MaterialFloat(*material, kWhammyGlowParam, 0.0f) != 0.0f;
	CBuiltinShaders& builtins = list.GetBuiltins();
	builtins.SetBuiltinShader(kWhammyShader);
	list.m_stats.drawCalls += list.m_whammy.Draw(shape, list.GetHighway(), registers, glow,
	                                             [&builtins] { builtins.SetBuiltinShader(kWhammyGlowShader); });
}

void sSprite::BeginMaterialDraw()
{
	using namespace Draw2DSpriteDetail;
	list.BeginOwnDraw();
	if (list.m_binder == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "2D material binding",
		                     "sprites with an effect material are not drawn");
		return;
	}
	Vyn::CRenderCore& core = list.GetCore();
	const Vyn::CRenderValues& values = list.GetValues();
	core.SetVertexDeclaration(list.GetBuiltins().GetBuiltinDeclaration(kShaderColourTexture));
	if (list.m_globals != nullptr)
	{
		// Two widths of the material's effect follow the screen's height (the scripts give them at 720 lines);
		// each is one register, and a parameter of more is refused by the material.
		const float scale = values.GetScreenHeight() * kPerLine720;
		const float first[4] = {list.m_globals->GetFloat(kMaterialWidthGlobalA) * scale, 0.0f, 0.0f, 0.0f};
		const float second[4] = {list.m_globals->GetFloat(kMaterialWidthGlobalB) * scale, 0.0f, 0.0f, 0.0f};
		material->SetParam(kMaterialWidthParamA, first);
		material->SetParam(kMaterialWidthParamB, second);
	}
	Vyn::BindMaterial(*list.m_binder, *material, nullptr, 0);
	core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
	SDraw2DState clip;
	ClipToWindow(window, values, clip);
	if (clip.scissor)
	{
		core.GetDevice().SetScissorRect(clip.scissorRect);
		core.SetRenderState(Host::kRsScissorTestEnable, 1);
	}
}

} // namespace VynXenon
