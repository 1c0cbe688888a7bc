// The render core's owner, `Vyn::CRenderCore`: the device-state block (the
// shadow of every render and sampler state the core set, the per-stage
// texture caches and the last vertex declaration), the engine render targets
// and constant textures, and the operations on the render globals' build and
// draw copies (setting transforms, camera set-ups, the culling record and the
// device viewport).
//
// The program makes one when the device is made, with the device, the two
// copies of the render globals and the screen values (SRenderServices), and
// calls, in this order: CreateEngineTargets, InitRenderGlobals,
// SetDeviceStateDefaults. Around a device reset it calls
// ReleaseEngineTargets before the reset and CreateEngineTargets and
// SetDeviceStateDefaults after it. The owner goes before the device and
// releases what it made.
//
// Every state change of the core goes through the shadow, which is only
// useful while it equals the device: the defaults read the device back into
// it, so after a reset every shadow entry is the device's value again.
//
// A target that cannot be created stays absent (null handles) and is said
// once; users treat an absent target as missing. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"
#include "host/graphics_device.h"
#include "render/core/engine_globals.h"
#include "render/core/render_services.h"
#include "render/core/transforms.h"

namespace Vyn
{

inline constexpr uint32_t kShadowedSamplerCount = Host::kPixelSamplerCount;
inline constexpr uint32_t kBlendModeSlotCount = 4;

// Blend modes packed in 32 bits: the colour blend in the high half, the alpha
// blend in the low half; each half holds the blend operation in bits 8-11,
// the source blend in bits 4-7 and the destination blend in bits 0-3 (the
// graphics API's numbers).
constexpr uint32_t PackBlendHalf(uint32_t operation, uint32_t source, uint32_t destination)
{
	return (operation & 0xF) << 8 | (source & 0xF) << 4 | (destination & 0xF);
}
constexpr uint32_t PackBlendMode(uint32_t colour, uint32_t alpha) { return colour << 16 | (alpha & 0xFFFF); }
// The modes the defaults pass the slots through: ADD ONE ONE, then SUBTRACT
// ONE SRCALPHA, then ADD ONE ONE again, for colour and alpha alike.
inline constexpr uint32_t kBlendAddOneOne = 0x01220122;
inline constexpr uint32_t kBlendSubtractOneSrcAlpha = 0x02250225;

// The last value the core set (or read back) for each render state, each
// state of samplers 0-15, and each packed blend-mode slot.
struct SStateShadow
{
	uint32_t renderStates[Host::kRenderStateCount] = {};
	uint32_t samplerStates[kShadowedSamplerCount][Host::kSamplerStateCount] = {};
	uint32_t blendModes[kBlendModeSlotCount] = {};
};

// A colour or depth target: the texture and its level-0 surface. The depth
// target of the shader-model-2 path is a plain surface (no texture).
struct SRenderTarget
{
	Host::TextureHandle texture;
	Host::SurfaceHandle surface;
};

inline constexpr uint32_t kReductionChainLength = 7; // 64 x 64 down to 1 x 1

struct SEngineTargets
{
	SRenderTarget mainColor; // W x H
	SRenderTarget mainDepth; // W x H, the device's depth-stencil surface
	SRenderTarget half;      // W/2 x H/2
	SRenderTarget quarter;   // W/4 x H/4
	// The blurs' second targets of those sizes: a pass never draws into the texture it samples.
	SRenderTarget halfWork;    // W/2 x H/2
	SRenderTarget quarterWork; // W/4 x H/4
	SRenderTarget sixteenth;   // W/16 x H/16
	SRenderTarget reduction[kReductionChainLength];
	Host::SurfaceHandle queryDepth; // 32 x 32, for the occlusion queries
	// 1 x 1 managed textures, made once: they survive resets.
	Host::TextureHandle black;      // 0xff000000
	Host::TextureHandle white;      // 0xffffffff
	Host::TextureHandle magenta;    // 0xffff00ff
	Host::TextureHandle flatNormal; // 0xff7f7fff
	// 32 x 32 A8R8G8B8, managed, refilled by the CPU: the film grain's. Made on first use.
	Host::TextureHandle noise;
};

// The one video mode the program uses: no multisampling, one tile of
// 1280 x 720. Its multisample type is the depth surfaces'.
struct SVideoMode
{
	uint32_t multiSampleType = 0;
	uint32_t tileCount = 1;
	Host::Rect tile{0, 0, 1280, 720};
};

class CRenderCore
{
public:
	CRenderCore(const SRenderServices& services, const SDeviceCaps& caps);
	// Releases the targets and the constant textures.
	~CRenderCore();
	CRenderCore(const CRenderCore&) = delete;
	CRenderCore& operator=(const CRenderCore&) = delete;

	// Engine targets. Create makes every absent target (the constant textures
	// too, the first time), sets the main depth as the device's depth-stencil
	// surface and keeps what exists; Release lets go of every default-pool
	// target (the constant textures stay), so the device can be reset.
	void CreateEngineTargets();
	void ReleaseEngineTargets();

	// The device and the shadow put into one known state (read back, then the
	// engine's defaults); pixel constant c142 = (0.2, 0.8, 0.3, 0.7).
	void SetDeviceStateDefaults();
	// The draw copy's start values: every matrix the identity (the texture
	// transforms set through SetTransform), the start-up far distance, the
	// screen size and the pixel scales 2 / width and 2 / height.
	void InitRenderGlobals(float startupFar);

	// Shadowed state: a value equal to the shadow's is not sent again. Render
	// states and samplers outside the shadow go to the device unshadowed.
	void SetRenderState(uint32_t state, uint32_t value);
	void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value);
	// Stages 0-15 and the vertex samplers (Host::kVertexSampler0 + 0..3)
	// through their caches.
	void SetTexture(uint32_t stage, Host::TextureHandle texture);
	// Every pixel stage and vertex sampler unbound on the device and in the
	// caches, whatever the caches held.
	void UnbindTextures();
	// Sets the device's vertex declaration unless it is the one set last.
	void SetVertexDeclaration(Host::DeclarationHandle declaration);
	// Sets the device's shaders unless they are the ones set last; every
	// shader change goes through here, so the effect passes and the frame's
	// end agree on what the device holds.
	void SetVertexShader(Host::VertexShaderHandle shader);
	void SetPixelShader(Host::PixelShaderHandle shader);
	// Puts a packed blend mode (PackBlendMode) into slot 0-3: when it differs
	// from the slot, the six blend states it names are set through the shadow.
	void SetBlendMode(uint32_t slot, uint32_t packed);

	// Transforms (transforms.h) on the build copy and on the draw copy.
	void SetBuildTransform(uint32_t type, const Mth::Matrix& m);
	void SetTransform(uint32_t type, const Mth::Matrix& m);
	// World, view and projection of the build copy from a viewport's camera.
	void SetViewportCameraTransforms(const SViewportView& viewport);
	// World, view and projection from explicit values: orientation rows
	// right, up, at; field of view in degrees; zoom scales x and y of the
	// projection; the far-depth flag puts everything drawn at the far end of
	// the depth range. Near and far come from `camera`, else 0.1 and 1540
	// (build) or 2540 (draw).
	struct SCameraSetup
	{
		Mth::Matrix orientation;
		Mth::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
		float fieldOfView = 60.0f;
		float aspect = 1.0f;
		float zoom = 1.0f;
		bool farDepth = false;
		int32_t tileCount = 1;
		int32_t tileIndex = 0;
		int32_t projectionKind = 1;
		const SCameraView* camera = nullptr;
	};
	void SetCameraTransforms(const SCameraSetup& setup);
	void SetDrawCameraTransforms(const SCameraSetup& setup);
	// The culling record from the build copy.
	void BuildViewFrustum(const SViewportView& viewport, CViewFrustum& frustum) const;
	// Stores the viewport (rectangle truncated toward zero, negative and
	// non-finite values as 0) in the draw copy and gives it to the device.
	void SetDrawViewport(float x, float y, float width, float height, float minZ, float maxZ);
	// A write-only vertex buffer in the managed pool; null when refused.
	Host::VertexBufferHandle CreateVertexBuffer(uint32_t length);

	Host::IGraphicsDevice& GetDevice() { return m_device; }
	const SStateShadow& GetShadow() const { return m_shadow; }
	const SEngineTargets& GetTargets() const { return m_targets; }
	// The film grain's texture, made at the first call (null, said once, when the device refuses it).
	Host::TextureHandle GetNoiseTexture();
	const SDeviceCaps& GetCaps() const { return m_caps; }
	const SVideoMode& GetVideoMode() const { return m_videoMode; }
	Host::TextureHandle GetCachedTexture(uint32_t stage) const;
	EngineGlobals& Build() { return m_services.build; }
	EngineGlobals& Draw() { return m_services.draw; }
	// The screen values (the 2D screen size among them).
	CRenderValues& Values() { return m_services.values; }
	// The screen-effect switch: the frame build refreshes it every frame from its script global; the end of each
	// viewport's draw draws the viewport's screen effects only while it is on. On until the first refresh.
	void SetScreenEffectsOn(bool on) { m_screenEffectsOn = on; }
	bool GetScreenEffectsOn() const { return m_screenEffectsOn; }

private:
	void SetCameraTransformsOn(EngineGlobals& block, BlockCopy copy, const SCameraSetup& setup, float defaultFar);
	// Device and shadow both, unconditionally.
	void ForceRenderState(uint32_t state, uint32_t value);
	void ForceSamplerState(uint32_t sampler, uint32_t state, uint32_t value);
	bool CreateColorTarget(SRenderTarget& target, const char* name, uint32_t width, uint32_t height);
	void CreateMainDepth();
	void CreateConstantTexture(Host::TextureHandle& texture, const char* name, uint32_t color);
	void ReleaseTarget(SRenderTarget& target);

	SRenderServices m_services;
	Host::IGraphicsDevice& m_device;
	SDeviceCaps m_caps;
	SVideoMode m_videoMode;
	SStateShadow m_shadow;
	SEngineTargets m_targets;
	bool m_screenEffectsOn = true;
	bool m_noiseRefused = false; // the noise texture was asked for and refused: not asked again
	Host::TextureHandle m_textureCache[Host::kPixelSamplerCount];
	Host::TextureHandle m_vertexTextureCache[Host::kVertexSamplerCount];
	Host::DeclarationHandle m_declaration;
	Host::VertexShaderHandle m_vertexShader;
	Host::PixelShaderHandle m_pixelShader;
};

} // namespace Vyn
