// The graphics device as the render core calls it: render and sampler states,
// textures (2D, cube, volume), render targets and depth surfaces, vertex and
// index buffers, vertex declarations, shaders, constant registers, occlusion
// queries, draws, clears, resolves and present. It is shaped like the part of
// Direct3D 9 the engine uses, and every state, format and enumeration keeps
// the number that API documents, so the engine's tables and records mean the
// same on every back end.
//
// Two back ends implement it: OpenGL 3.3 core (video_sdl.h) and a recording
// device that keeps the whole state and CPU copies of every resource
// (video_recording.h). Both answer the same call stream the same way; only
// the recording device can be made to lose itself.
//
// Resources are reached by handles (a slot index and a generation): a handle
// of a released resource fails every call with a message instead of dangling.
// Each resource carries a reference count: creation gives one, AddRef adds one
// and Release drops one; the resource goes at zero and leaves every binding
// that still names it. Binding a resource does not count as a reference.
//
// As with the API it follows, resources in the default pool (render targets,
// depth surfaces, dynamic buffers) and references to the back buffer must all
// be released before Reset; managed resources survive a reset.
//
// Main thread only. A call with a bad argument (unknown state, stage out of
// range, stale handle) logs once what was wrong and changes nothing.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

namespace Host
{

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
	return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
	       static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Formats.
inline constexpr uint32_t kFormatUnknown = 0;
inline constexpr uint32_t kFormatA8R8G8B8 = 21;
inline constexpr uint32_t kFormatX8R8G8B8 = 22;
inline constexpr uint32_t kFormatR5G6B5 = 23;
inline constexpr uint32_t kFormatA8 = 28;
inline constexpr uint32_t kFormatL8 = 50;
inline constexpr uint32_t kFormatD32 = 71;
inline constexpr uint32_t kFormatD24S8 = 75;
inline constexpr uint32_t kFormatD24X8 = 77;
inline constexpr uint32_t kFormatD16 = 80;
inline constexpr uint32_t kFormatIndex16 = 101;
inline constexpr uint32_t kFormatR32F = 114;
inline constexpr uint32_t kFormatA16B16G16R16F = 113;
inline constexpr uint32_t kFormatA32B32G32R32F = 116;
inline constexpr uint32_t kFormatDXT1 = MakeFourCC('D', 'X', 'T', '1');
inline constexpr uint32_t kFormatDXT2 = MakeFourCC('D', 'X', 'T', '2');
inline constexpr uint32_t kFormatDXT3 = MakeFourCC('D', 'X', 'T', '3');
inline constexpr uint32_t kFormatDXT4 = MakeFourCC('D', 'X', 'T', '4');
inline constexpr uint32_t kFormatDXT5 = MakeFourCC('D', 'X', 'T', '5');
inline constexpr uint32_t kFormatDF24 = MakeFourCC('D', 'F', '2', '4'); // depth texture, 24 bits
inline constexpr uint32_t kFormatDF16 = MakeFourCC('D', 'F', '1', '6'); // depth texture, 16 bits

// The levels of a full mip chain of a texture this size, down to 1 x 1 (x 1): one more than the largest side's
// highest set bit, and 1 for a texture with no side.
constexpr uint32_t FullMipChain(uint32_t width, uint32_t height, uint32_t depth = 1)
{
	return std::max(1u, static_cast<uint32_t>(std::bit_width(std::max({width, height, depth}))));
}

// Render states (the index into the device's render-state table).
enum RenderState : uint32_t
{
	kRsZEnable = 7,
	kRsFillMode = 8,
	kRsZWriteEnable = 14,
	kRsAlphaTestEnable = 15,
	kRsSrcBlend = 19,
	kRsDestBlend = 20,
	kRsCullMode = 22,
	kRsZFunc = 23,
	kRsAlphaRef = 24,
	kRsAlphaFunc = 25,
	kRsDitherEnable = 26,
	kRsAlphaBlendEnable = 27,
	kRsStencilEnable = 52,
	kRsStencilFail = 53,
	kRsStencilZFail = 54,
	kRsStencilPass = 55,
	kRsStencilFunc = 56,
	kRsStencilRef = 57,
	kRsStencilMask = 58,
	kRsStencilWriteMask = 59,
	kRsColorWriteEnable = 168,
	kRsBlendOp = 171,
	kRsScissorTestEnable = 174,
	kRsSlopeScaleDepthBias = 175, // a float's bits
	kRsTwoSidedStencilMode = 185,
	kRsCcwStencilFail = 186,
	kRsCcwStencilZFail = 187,
	kRsCcwStencilPass = 188,
	kRsCcwStencilFunc = 189,
	kRsBlendFactor = 193, // A8R8G8B8
	kRsDepthBias = 195,   // a float's bits
	kRsSeparateAlphaBlendEnable = 206,
	kRsSrcBlendAlpha = 207,
	kRsDestBlendAlpha = 208,
	kRsBlendOpAlpha = 209,
};
inline constexpr uint32_t kRenderStateCount = 210;

enum SamplerState : uint32_t
{
	kSampAddressU = 1,
	kSampAddressV = 2,
	kSampAddressW = 3,
	kSampBorderColor = 4, // A8R8G8B8
	kSampMagFilter = 5,
	kSampMinFilter = 6,
	kSampMipFilter = 7,
	kSampMipMapLodBias = 8, // a float's bits
	kSampMaxMipLevel = 9,   // the largest mip level used: 0 is the top level
	kSampMaxAnisotropy = 10,
};
inline constexpr uint32_t kSamplerStateCount = 14;

// Texture stages: 0-15 for pixel shaders, 257-260 for vertex shaders.
inline constexpr uint32_t kPixelSamplerCount = 16;
inline constexpr uint32_t kVertexSampler0 = 257;
inline constexpr uint32_t kVertexSamplerCount = 4;

enum TextureAddress : uint32_t
{
	kAddressWrap = 1,
	kAddressMirror = 2,
	kAddressClamp = 3,
	kAddressBorder = 4,
};

enum TextureFilter : uint32_t
{
	kFilterNone = 0,
	kFilterPoint = 1,
	kFilterLinear = 2,
	kFilterAnisotropic = 3,
};

enum Blend : uint32_t
{
	kBlendZero = 1,
	kBlendOne = 2,
	kBlendSrcColor = 3,
	kBlendInvSrcColor = 4,
	kBlendSrcAlpha = 5,
	kBlendInvSrcAlpha = 6,
	kBlendDestAlpha = 7,
	kBlendInvDestAlpha = 8,
	kBlendDestColor = 9,
	kBlendInvDestColor = 10,
	kBlendSrcAlphaSat = 11,
	kBlendBlendFactor = 14,
	kBlendInvBlendFactor = 15,
};

enum BlendOp : uint32_t
{
	kBlendOpAdd = 1,
	kBlendOpSubtract = 2,
	kBlendOpRevSubtract = 3,
	kBlendOpMin = 4,
	kBlendOpMax = 5,
};

enum Compare : uint32_t
{
	kCmpNever = 1,
	kCmpLess = 2,
	kCmpEqual = 3,
	kCmpLessEqual = 4,
	kCmpGreater = 5,
	kCmpNotEqual = 6,
	kCmpGreaterEqual = 7,
	kCmpAlways = 8,
};

enum Cull : uint32_t
{
	kCullNone = 1,
	kCullCw = 2,
	kCullCcw = 3,
};

enum FillMode : uint32_t
{
	kFillPoint = 1,
	kFillWireframe = 2,
	kFillSolid = 3,
};

enum StencilOp : uint32_t
{
	kStencilKeep = 1,
	kStencilZero = 2,
	kStencilReplace = 3,
	kStencilIncrSat = 4,
	kStencilDecrSat = 5,
	kStencilInvert = 6,
	kStencilIncr = 7,
	kStencilDecr = 8,
};

enum class PrimitiveType : uint32_t
{
	PointList = 1,
	LineList = 2,
	LineStrip = 3,
	TriangleList = 4,
	TriangleStrip = 5,
	TriangleFan = 6,
};

// Index value that restarts a strip in 16-bit index buffers.
inline constexpr uint16_t kStripRestartIndex = 0x7FFF;

// Clear flags.
inline constexpr uint32_t kClearTarget = 1;
inline constexpr uint32_t kClearZBuffer = 2;
inline constexpr uint32_t kClearStencil = 4;

// Usage bits and pools.
inline constexpr uint32_t kUsageRenderTarget = 0x1;
inline constexpr uint32_t kUsageDepthStencil = 0x2;
inline constexpr uint32_t kUsageWriteOnly = 0x8;
inline constexpr uint32_t kUsageDynamic = 0x200;

enum class Pool : uint32_t
{
	Default = 0,
	Managed = 1,
	SystemMem = 2,
};

// Lock flags.
inline constexpr uint32_t kLockReadOnly = 0x10;
inline constexpr uint32_t kLockNoOverwrite = 0x1000;
inline constexpr uint32_t kLockDiscard = 0x2000;

// Vertex declarations: element types and usages.
enum DeclType : uint8_t
{
	kDeclFloat1 = 0,
	kDeclFloat2 = 1,
	kDeclFloat3 = 2,
	kDeclFloat4 = 3,
	kDeclColor = 4, // A8R8G8B8 read as b, g, r, a
	kDeclUByte4 = 5,
	kDeclShort2 = 6,
	kDeclShort4 = 7,
	kDeclUByte4N = 8,
	kDeclShort2N = 9,
	kDeclShort4N = 10,
	kDeclUShort2N = 11,
	kDeclUShort4N = 12,
	kDeclFloat16x2 = 15,
	kDeclFloat16x4 = 16,
	kDeclUnused = 17,
};

enum DeclUsage : uint8_t
{
	kUsagePosition = 0,
	kUsageBlendWeight = 1,
	kUsageBlendIndices = 2,
	kUsageNormal = 3,
	kUsagePSize = 4,
	kUsageTexCoord = 5,
	kUsageTangent = 6,
	kUsageBinormal = 7,
	kUsagePositionT = 9,
	kUsageColor = 10,
	kUsageFog = 11,
};

// One element of a vertex declaration; a list ends with stream 0xFF.
struct VertexElement
{
	uint16_t stream = 0;
	uint16_t offset = 0;
	uint8_t type = kDeclUnused;
	uint8_t method = 0;
	uint8_t usage = 0;
	uint8_t usageIndex = 0;
};
inline constexpr VertexElement kDeclEnd = {0xFF, 0, kDeclUnused, 0, 0, 0};

enum class CubeFace : uint32_t
{
	PositiveX = 0,
	NegativeX = 1,
	PositiveY = 2,
	NegativeY = 3,
	PositiveZ = 4,
	NegativeZ = 5,
};

enum class QueryType : uint32_t
{
	Event = 8,
	Occlusion = 9,
};

inline constexpr uint32_t kVertexShaderConstantCount = 256; // vc[256]
inline constexpr uint32_t kPixelShaderConstantCount = 224;  // pc[224]

enum class DeviceResult
{
	Ok,
	Lost,     // the device is lost and cannot be reset yet
	NotReset, // the device is lost and can be reset now
	Failed,   // the call failed for another reason
};

// Handles: a slot index in the low 20 bits and a generation above; 0 is
// "none". Each resource kind has its own type so they cannot be mixed.
template <typename TTag> struct Handle
{
	uint32_t value = 0;
	explicit operator bool() const { return value != 0; }
	friend bool operator==(Handle, Handle) = default;
};
using TextureHandle = Handle<struct TextureTag>;           // 2D, cube or volume, render-target textures too
using SurfaceHandle = Handle<struct SurfaceTag>;           // a texture level, render target or depth surface
using VertexBufferHandle = Handle<struct VertexBufferTag>; //
using IndexBufferHandle = Handle<struct IndexBufferTag>;   // 16-bit indices
using DeclarationHandle = Handle<struct DeclarationTag>;   //
using VertexShaderHandle = Handle<struct VertexShaderTag>; //
using PixelShaderHandle = Handle<struct PixelShaderTag>;   //
using QueryHandle = Handle<struct QueryTag>;               //

enum class TextureKind : uint32_t
{
	Texture2D,
	Cube,
	Volume,
};

struct TextureDesc
{
	TextureKind kind = TextureKind::Texture2D;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t depth = 1;  // volume textures
	uint32_t levels = 1; // 0: the whole chain down to 1 x 1
	uint32_t usage = 0;  // kUsageRenderTarget, kUsageDepthStencil, kUsageDynamic
	uint32_t format = kFormatA8R8G8B8;
	Pool pool = Pool::Managed;
};

struct SurfaceDesc
{
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t format = kFormatA8R8G8B8;
	uint32_t usage = 0;
	uint32_t multiSampleType = 0;
};

// A locked range of a texture level: rows `pitch` bytes apart (for DXT
// formats a row is one row of 4 x 4 blocks), volume slices `slicePitch`
// apart. Null bits when the lock failed.
struct LockedRect
{
	uint8_t* bits = nullptr;
	uint32_t pitch = 0;
	uint32_t slicePitch = 0;
};

struct Rect
{
	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;
};

struct Viewport
{
	uint32_t x = 0;
	uint32_t y = 0;
	uint32_t width = 0;
	uint32_t height = 0;
	float minZ = 0.0f;
	float maxZ = 1.0f;
};

class IVideoWindow;

inline constexpr uint32_t kSwapEffectDiscard = 1;
inline constexpr uint32_t kPresentIntervalDefault = 0;
inline constexpr uint32_t kPresentIntervalOne = 1; // vertical sync
inline constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;

struct PresentParameters
{
	uint32_t backBufferWidth = 0;
	uint32_t backBufferHeight = 0;
	uint32_t backBufferFormat = kFormatX8R8G8B8;
	uint32_t backBufferCount = 1;
	uint32_t multiSampleType = 0; // 0 none, 2..16 samples
	uint32_t multiSampleQuality = 0;
	uint32_t swapEffect = kSwapEffectDiscard;
	IVideoWindow* window = nullptr;
	bool windowed = true;
	bool enableAutoDepthStencil = false;
	uint32_t autoDepthStencilFormat = 0;
	uint32_t flags = 0;
	uint32_t fullScreenRefreshRate = 0; // Hz; 0 windowed
	uint32_t presentationInterval = kPresentIntervalOne;
};

// Where a device says what went wrong (a refused call, a failed creation, a
// shader that does not compile). The host layer has no log of its own: the
// program passes a sink that writes to its log, once per key, so a call that
// fails every frame says so once.
class IDeviceMessages
{
public:
	virtual ~IDeviceMessages() = default;
	virtual void DeviceMessage(const char* key, const char* text) = 0;
};

// A quad of the picture a device shows by itself between two draws of a frame that runs long (below): four corners
// in back-buffer pixels (top left, top right, bottom right, bottom left; texture coordinates (0,0) (1,0) (1,1)
// (0,1)), a colour (ARGB) that multiplies the texture, and the texture (none: the colour alone).
struct InterimQuad
{
	float corners[4][2] = {};
	uint32_t colour = 0xffffffffu;
	TextureHandle texture;
};

// What a device shows while one frame keeps it drawing long (a software rasteriser compiling the programs of a
// frame's new states can take seconds): the owner's picture, asked for again at every such present, so that it can
// move (a loading screen's spinner). Called on the device's thread from inside a draw call; the owner must not call
// the device from it.
class IInterimPicture
{
public:
	virtual ~IInterimPicture() = default;
	// Writes up to quads.size() quads, drawn in order with the source's alpha blended over what is below; answers
	// how many (0: nothing is shown now).
	virtual size_t InterimQuads(std::span<InterimQuad> quads) = 0;
};

class IGraphicsDevice
{
public:
	virtual ~IGraphicsDevice() = default;

	// Lost devices and present.
	// Ok, Lost (cannot be reset yet) or NotReset (can be reset now).
	virtual DeviceResult TestCooperativeLevel() = 0;
	// Applies new present parameters and puts every state back to its
	// default; Failed while a default-pool resource or a back-buffer
	// reference is alive or the parameters cannot be applied, Lost when the
	// device was lost again.
	virtual DeviceResult Reset(const PresentParameters& parameters) = 0;
	virtual const PresentParameters& GetPresentParameters() const = 0;
	virtual void BeginScene() = 0;
	virtual void EndScene() = 0;
	// Shows the back buffer (through the gamma of SetGamma); paced by the
	// presentation interval.
	virtual DeviceResult Present() = 0;
	// While a picture is set, a draw that ends `intervalMs` or more after the last present (the device's own or
	// Present's) is followed by a present of that picture, drawn by the device apart from the frame's targets and
	// states, which it leaves as they were: the frame goes on drawing and shows itself at its Present. A device
	// whose draws never stall presents nothing of it. Null stops it.
	virtual void SetInterimPicture(IInterimPicture* picture, uint32_t intervalMs) = 0;
	// The gamma the final blit applies, per channel.
	virtual void SetGamma(float red, float green, float blue) = 0;
	virtual void GetGamma(float value[4]) const = 0;

	// States. Values of states the device does not know are kept and read back
	// but change nothing on screen.
	virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
	virtual uint32_t GetRenderState(uint32_t state) const = 0;
	virtual void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) = 0;
	virtual uint32_t GetSamplerState(uint32_t sampler, uint32_t state) const = 0;
	virtual void SetTexture(uint32_t sampler, TextureHandle texture) = 0;
	virtual TextureHandle GetTexture(uint32_t sampler) const = 0;
	virtual void SetViewport(const Viewport& viewport) = 0;
	virtual Viewport GetViewport() const = 0;
	virtual void SetScissorRect(const Rect& rect) = 0;

	// Constant registers, four floats each: vertex c0..c255, pixel c0..c223.
	// False and nothing changes when the range does not fit.
	virtual bool SetVertexShaderConstantF(uint32_t start, std::span<const float> values) = 0;
	virtual bool GetVertexShaderConstantF(uint32_t start, std::span<float> values) const = 0;
	virtual bool SetPixelShaderConstantF(uint32_t start, std::span<const float> values) = 0;
	virtual bool GetPixelShaderConstantF(uint32_t start, std::span<float> values) const = 0;

	// Shaders: a blob as the material library carries it. Null when the blob
	// is refused (the reason is logged once).
	virtual VertexShaderHandle CreateVertexShader(std::span<const uint8_t> blob) = 0;
	virtual PixelShaderHandle CreatePixelShader(std::span<const uint8_t> blob) = 0;
	virtual void SetVertexShader(VertexShaderHandle shader) = 0;
	virtual void SetPixelShader(PixelShaderHandle shader) = 0;

	// Vertex declarations, buffers and draws.
	virtual DeclarationHandle CreateVertexDeclaration(std::span<const VertexElement> elements) = 0;
	virtual void SetVertexDeclaration(DeclarationHandle declaration) = 0;
	virtual VertexBufferHandle CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool) = 0;
	virtual IndexBufferHandle CreateIndexBuffer(uint32_t length, uint32_t usage, Pool pool) = 0;
	// Null when the range is outside the buffer. Discard hands out fresh memory
	// and leaves what earlier draws read alone.
	virtual uint8_t* Lock(VertexBufferHandle buffer, uint32_t offset, uint32_t length, uint32_t flags) = 0;
	virtual void Unlock(VertexBufferHandle buffer) = 0;
	virtual uint8_t* Lock(IndexBufferHandle buffer, uint32_t offset, uint32_t length, uint32_t flags) = 0;
	virtual void Unlock(IndexBufferHandle buffer) = 0;
	virtual void SetStreamSource(uint32_t stream, VertexBufferHandle buffer, uint32_t offset, uint32_t stride) = 0;
	virtual void SetIndices(IndexBufferHandle buffer) = 0;
	virtual void DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
	virtual void DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
	                                  uint32_t startIndex, uint32_t primitiveCount) = 0;
	// Draws from memory of the caller's (stream 0); the stream and index
	// bindings are left unset afterwards, as the API it follows does.
	virtual void DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
	                             uint32_t stride) = 0;
	virtual void DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
	                                    uint32_t primitiveCount, const uint16_t* indices, const void* vertices,
	                                    uint32_t stride) = 0;

	// Textures and surfaces. A failed creation returns null and leaves nothing
	// behind.
	virtual TextureHandle CreateTexture(const TextureDesc& desc) = 0;
	virtual TextureDesc GetTextureDesc(TextureHandle texture) const = 0;
	// Level `level` of a texture (for a cube, of face `face`), with a new
	// reference.
	virtual SurfaceHandle GetSurfaceLevel(TextureHandle texture, uint32_t level,
	                                      CubeFace face = CubeFace::PositiveX) = 0;
	// Locks a level (for a volume, the whole box of the level).
	virtual LockedRect LockRect(TextureHandle texture, uint32_t level, CubeFace face, const Rect* rect,
	                            uint32_t flags) = 0;
	virtual void UnlockRect(TextureHandle texture, uint32_t level, CubeFace face) = 0;
	virtual SurfaceHandle CreateRenderTarget(const SurfaceDesc& desc) = 0;
	virtual SurfaceHandle CreateDepthStencilSurface(const SurfaceDesc& desc, bool discard) = 0;
	virtual SurfaceDesc GetSurfaceDesc(SurfaceHandle surface) const = 0;
	// A new reference to the back buffer; null while the device is lost.
	virtual SurfaceHandle GetBackBuffer() = 0;
	// Render target 0..3; target 0 null is refused. Setting target 0 sets the
	// viewport to the whole target.
	virtual void SetRenderTarget(uint32_t index, SurfaceHandle surface) = 0;
	virtual SurfaceHandle GetRenderTarget(uint32_t index) const = 0;
	virtual void SetDepthStencilSurface(SurfaceHandle surface) = 0;
	virtual SurfaceHandle GetDepthStencilSurface() const = 0;
	// Copies (with scaling, linear filter when `linear`) a rectangle of one
	// surface into another: the resolve of a render target into a texture.
	virtual void StretchRect(SurfaceHandle source, const Rect* sourceRect, SurfaceHandle dest, const Rect* destRect,
	                         bool linear) = 0;
	// Fills the current targets (colour A8R8G8B8), depth and stencil, within
	// the viewport and, when on, the scissor rectangle.
	virtual void Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
	// Reads a rectangle of a surface as rows of r, g, b, a bytes, top row first
	// (for tests and screenshots); false when it cannot be read.
	virtual bool ReadPixels(SurfaceHandle surface, const Rect& rect, std::span<uint8_t> rgba) = 0;
	// The same of the image the last Present showed (after gamma).
	virtual bool ReadFrontBuffer(const Rect& rect, std::span<uint8_t> rgba) = 0;

	// Occlusion queries: a result is read a frame later without waiting;
	// GetData answers false until it is there.
	virtual QueryHandle CreateQuery(QueryType type) = 0;
	virtual void BeginQuery(QueryHandle query) = 0;
	virtual void EndQuery(QueryHandle query) = 0;
	virtual bool GetQueryData(QueryHandle query, uint32_t& result) = 0;

	// References. Release answers the count left.
	virtual uint32_t AddRef(TextureHandle handle) = 0;
	// A texture level's surface counts on its texture (AddRef and Release).
	virtual uint32_t AddRef(SurfaceHandle handle) = 0;
	virtual uint32_t Release(TextureHandle handle) = 0;
	virtual uint32_t Release(SurfaceHandle handle) = 0;
	virtual uint32_t Release(VertexBufferHandle handle) = 0;
	virtual uint32_t Release(IndexBufferHandle handle) = 0;
	virtual uint32_t Release(DeclarationHandle handle) = 0;
	virtual uint32_t Release(VertexShaderHandle handle) = 0;
	virtual uint32_t Release(PixelShaderHandle handle) = 0;
	virtual uint32_t Release(QueryHandle handle) = 0;
};

} // namespace Host
