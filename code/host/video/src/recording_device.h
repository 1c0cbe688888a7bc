// The recording device's tables: resources in slot tables reached by handle
// values, the CPU copy of every image, the pixel formats it knows and the
// whole device state. Shared by the recording device's source files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "handle_pool.h"
#include "host/video_recording.h"

namespace Host::Recording
{

// A pixel format: the bytes of one block (a pixel, or a 4 x 4 block of a DXT
// format) and what it may be used as.
struct FormatInfo
{
	uint32_t format = kFormatUnknown;
	uint32_t blockBytes = 0;
	uint32_t blockSize = 1; // 4 for DXT
	bool depth = false;
	bool stencil = false;
	bool renderTarget = false;
};

// Null for a format the device does not know.
const FormatInfo* FindFormat(uint32_t format);

// One image of a resource: a texture level (of one cube face), a volume
// level, or a surface of its own. Colour formats keep their bytes as a lock
// shows them; depth formats keep a float depth and a stencil byte per pixel.
struct Image
{
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t depth = 1;
	uint32_t pitch = 0;      // bytes between rows (of blocks, for DXT)
	uint32_t slicePitch = 0; // bytes between volume slices
	std::vector<uint8_t> bytes;
	std::vector<float> depthValues;
	std::vector<uint8_t> stencilValues;
	bool locked = false;
	uint32_t surface = 0; // the handle of its surface, once GetSurfaceLevel made one
};

Image MakeImage(const FormatInfo& format, uint32_t width, uint32_t height, uint32_t depth);

struct Texture
{
	TextureDesc desc; // levels resolved
	const FormatInfo* format = nullptr;
	uint32_t references = 1;
	std::vector<Image> images; // face * levels + level

	uint32_t Faces() const { return desc.kind == TextureKind::Cube ? 6 : 1; }
};

enum class SurfaceOrigin
{
	RenderTarget, // CreateRenderTarget
	DepthStencil, // CreateDepthStencilSurface
	BackBuffer,   // the device's
	AutoDepth,    // the device's automatic depth-stencil surface
	Level,        // a texture level: its image and its references are the texture's
};

struct Surface
{
	SurfaceOrigin origin = SurfaceOrigin::RenderTarget;
	SurfaceDesc desc;
	const FormatInfo* format = nullptr;
	uint32_t references = 1; // of the device's surfaces: the caller's references only
	Image image;             // not used by a level
	uint32_t texture = 0;    // a level's texture and image
	uint32_t imageIndex = 0;
	bool discard = false;
};

struct Buffer
{
	uint32_t usage = 0;
	Pool pool = Pool::Managed;
	uint32_t references = 1;
	std::vector<uint8_t> bytes;
	bool locked = false;
};

struct Declaration
{
	uint32_t references = 1;
	std::vector<VertexElement> elements; // without the end marker
};

struct Shader
{
	uint32_t references = 1;
	uint64_t hash = 0;
};

struct Query
{
	enum class Phase
	{
		Idle,
		Begun,
		Issued,
	};
	QueryType type = QueryType::Occlusion;
	uint32_t references = 1;
	Phase phase = Phase::Idle;
	uint64_t issuedAt = 0; // the present count at its end
	uint32_t result = 0;
};

inline constexpr uint32_t kSamplerSlots = kPixelSamplerCount + kVertexSamplerCount;
inline constexpr uint32_t kStreamCount = 16;
inline constexpr uint32_t kRenderTargetCount = 4;

// The slot of a sampler number (0-15, 257-260); nullopt outside them.
std::optional<uint32_t> SamplerSlot(uint32_t sampler);

// The documented start value of every render state (the depth test is on
// only with an automatic depth surface) and sampler state.
uint32_t DefaultRenderState(uint32_t state, bool autoDepth);
uint32_t DefaultSamplerState(uint32_t state);

// Vertices that `primitiveCount` primitives of a type read.
uint32_t VerticesOf(PrimitiveType type, uint32_t primitiveCount);

} // namespace Host::Recording

namespace Host
{

struct RecordingGraphicsDevice::State
{
	explicit State(IDeviceMessages& sink) : messages(sink) {}

	// Says what was refused, once per key through the sink.
	void Say(const char* key, const char* format, ...) __attribute__((format(printf, 3, 4)));
	void Record(DeviceCall call, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);
	// The live resource a handle names in its table; null, said under "<call>.stale" ("<call>: <what> <handle> is not
	// alive"), when it names none.
	template <typename T> T* Alive(CHandlePool<T>& table, uint32_t handle, const char* call, const char* what)
	{
		T* found = table.Find(handle);
		if (found == nullptr)
			Say((std::string(call) + ".stale").c_str(), "%s: %s %#x is not alive", call, what, handle);
		return found;
	}

	// The image a surface draws into or reads from; null when stale.
	Recording::Image* ImageOf(uint32_t surface);

	// Lifecycle (recording_device.cpp, recording_images.cpp).
	// A size of 0 is the window's client area, as for a windowed device of
	// the API the device follows.
	static void ResolveSize(PresentParameters& parameters);
	bool CheckParameters(const PresentParameters& candidate);
	void MakeDeviceSurfaces();
	void DropDeviceSurfaces();
	void SetDefaults();
	size_t DefaultPoolCount();
	void ShowBackBuffer();

	// Draw checks: a scene, primitives, the declaration and both shaders;
	// every stream the declaration reads bound, unlocked and long enough.
	bool CanDraw(const char* call, uint32_t primitiveCount);
	bool StreamsHold(const char* call, uint64_t first, uint64_t count);

	// Takes a texture (with its level surfaces) or a surface out of every
	// binding and out of its table.
	void DestroyTexture(uint32_t handle);
	void DestroySurface(uint32_t handle);

	IDeviceMessages& messages;
	PresentParameters parameters;
	std::vector<DeviceEvent> events;

	uint32_t renderStates[kRenderStateCount] = {};
	uint32_t samplerStates[Recording::kSamplerSlots][kSamplerStateCount] = {};
	uint32_t boundTextures[Recording::kSamplerSlots] = {};
	StreamBinding streams[Recording::kStreamCount];
	uint32_t indices = 0;
	uint32_t vertexShader = 0;
	uint32_t pixelShader = 0;
	uint32_t declaration = 0;
	float vertexConstants[kVertexShaderConstantCount][4] = {};
	float pixelConstants[kPixelShaderConstantCount][4] = {};
	uint32_t renderTargets[Recording::kRenderTargetCount] = {};
	uint32_t depthStencil = 0;
	Viewport viewport;
	Rect scissor;
	float gamma[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	bool inScene = false;

	uint32_t backBuffer = 0; // the device's surfaces
	uint32_t autoDepth = 0;
	std::vector<uint8_t> front; // A8R8G8B8 rows of the last present, after gamma
	uint32_t frontWidth = 0;
	uint32_t frontHeight = 0;
	uint64_t presents = 0;
	// Storage a discard lock replaced: kept until the next present, as the
	// draws issued before the lock may still read it.
	std::vector<std::vector<uint8_t>> retired;
	// Retired storage no draw reads any more, which a discard lock of the same size takes again.
	static constexpr size_t kSpareCount = 8;
	std::vector<std::vector<uint8_t>> spare;

	CHandlePool<Recording::Texture> textures;
	CHandlePool<Recording::Surface> surfaces;
	CHandlePool<Recording::Buffer> vertexBuffers;
	CHandlePool<Recording::Buffer> indexBuffers;
	CHandlePool<Recording::Declaration> declarations;
	CHandlePool<Recording::Shader> vertexShaders;
	CHandlePool<Recording::Shader> pixelShaders;
	CHandlePool<Recording::Query> queries;
};

} // namespace Host
