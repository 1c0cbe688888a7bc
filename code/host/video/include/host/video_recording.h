// A video system without any graphics library, for tests. The window and the
// system append what the shell does to a text log (`VideoLog`), and tests
// script what the adapter reports and when the device is lost.
//
// The recording device keeps the whole state of a graphics device (render and
// sampler states, texture, stream and index bindings, both constant register
// files, the shaders and declaration, targets, viewport and scissor) and a CPU
// copy of every resource, so Lock and LockRect hand out real memory of the
// right size and Clear, StretchRect and ReadPixels work on those copies. It
// checks every call as the API it follows documents, says what it refused
// through the device's message sink and changes nothing then. Every call it
// carries out is appended to a compact event list (`DeviceEvent`) that tests
// filter by call; the shell's own calls (cooperative-level test, reset,
// present, back-buffer references, clear, gamma, the screen constant) also go
// to the text log, interleaved with the rest of the shell's lines.
//
// It can be lost on purpose (Lose, loseAtPresent) and can refuse resets
// (failResets), so the shell's lost-device recovery runs for real. Occlusion
// and event queries answer after `queryFrames` presents with the result a
// test set (SetQueryResult; 0 otherwise). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/graphics_device.h"
#include "host/video.h"

namespace Host
{

using VideoLog = std::vector<std::string>;

class RecordingVideoWindow final : public IVideoWindow
{
public:
	RecordingVideoWindow(VideoLog& log, const WindowDesc& desc);
	bool PollEvent(WindowEvent& event) override;
	void PostEvent(const WindowEvent& event) override { events.push_back(event); }
	void Show() override;
	void Focus() override;
	void GetClientSize(uint32_t& width, uint32_t& height) const override;

	std::string title;
	uint32_t width;
	uint32_t height;
	bool fullScreen;
	uint32_t multiSampleType;
	bool shown = false;
	bool focused = false;
	std::deque<WindowEvent> events;

private:
	VideoLog& m_log;
};

// The calls the event list records, with what the event's four words hold
// (handles as their values; unused words are 0). One source for the enum and
// the names.
#define ZUB_RECORDED_DEVICE_CALLS(X)                                                                                   \
	X(BeginScene, "")                                                                                                  \
	X(EndScene, "")                                                                                                    \
	X(Present, "result (DeviceResult)")                                                                                \
	X(Reset, "result (DeviceResult), width, height")                                                                   \
	X(SetRenderState, "state, value")                                                                                  \
	X(SetSamplerState, "sampler, state, value")                                                                        \
	X(SetTexture, "sampler, texture")                                                                                  \
	X(SetVertexShader, "shader")                                                                                       \
	X(SetPixelShader, "shader")                                                                                        \
	X(SetVertexDeclaration, "declaration")                                                                             \
	X(SetStreamSource, "stream, buffer, offset, stride")                                                               \
	X(SetIndices, "buffer")                                                                                            \
	X(SetVertexConstants, "first register, register count")                                                            \
	X(SetPixelConstants, "first register, register count")                                                             \
	X(SetViewport, "x, y, width, height")                                                                              \
	X(SetScissorRect, "left, top, right, bottom")                                                                      \
	X(SetRenderTarget, "index, surface")                                                                               \
	X(SetDepthStencilSurface, "surface")                                                                               \
	X(Draw, "primitive type, start vertex, primitive count")                                                           \
	X(DrawIndexed, "primitive type, base vertex, start index, primitive count")                                        \
	X(DrawUP, "primitive type, primitive count, stride")                                                               \
	X(DrawIndexedUP, "primitive type, vertex count, primitive count, stride")                                          \
	X(Clear, "flags, colour, stencil, depth as float bits")                                                            \
	X(StretchRect, "source surface, destination surface, linear")                                                      \
	X(LockVertexBuffer, "buffer, offset, length, flags")                                                               \
	X(LockIndexBuffer, "buffer, offset, length, flags")                                                                \
	X(LockTexture, "texture, level, face, flags")                                                                      \
	X(CreateTexture, "texture, width, height, format")                                                                 \
	X(CreateSurface, "surface, width, height, format")                                                                 \
	X(CreateVertexBuffer, "buffer, length, usage, pool")                                                               \
	X(CreateIndexBuffer, "buffer, length, usage, pool")                                                                \
	X(CreateVertexDeclaration, "declaration, element count")                                                           \
	X(CreateVertexShader, "shader, blob size, low word of the blob's hash")                                            \
	X(CreatePixelShader, "shader, blob size, low word of the blob's hash")                                             \
	X(CreateQuery, "query, query type")                                                                                \
	X(Destroy, "resource kind (DeviceResource), handle")                                                               \
	X(BeginQuery, "query")                                                                                             \
	X(EndQuery, "query")

enum class DeviceCall : uint8_t
{
#define ZUB_DEVICE_CALL_ENUM(name, words) name,
	ZUB_RECORDED_DEVICE_CALLS(ZUB_DEVICE_CALL_ENUM)
#undef ZUB_DEVICE_CALL_ENUM
};

// "SetRenderState", ... ("?" for a value outside the list).
const char* DeviceCallName(DeviceCall call);

// What the Destroy event names.
enum class DeviceResource : uint32_t
{
	Texture,
	Surface,
	VertexBuffer,
	IndexBuffer,
	Declaration,
	VertexShader,
	PixelShader,
	Query,
};

struct DeviceEvent
{
	DeviceCall call = DeviceCall::BeginScene;
	uint32_t words[4] = {};
	friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

// "SetRenderState 7 1": the call's name and its words up to the last one that
// is not zero (for test messages).
std::string DescribeEvent(const DeviceEvent& event);

// A stream binding as SetStreamSource left it.
struct StreamBinding
{
	VertexBufferHandle buffer;
	uint32_t offset = 0;
	uint32_t stride = 0;
};

class RecordingGraphicsDevice final : public IGraphicsDevice
{
public:
	// `messages` outlives the device.
	RecordingGraphicsDevice(VideoLog& log, const PresentParameters& parameters, IDeviceMessages& messages);
	~RecordingGraphicsDevice() override;
	RecordingGraphicsDevice(const RecordingGraphicsDevice&) = delete;
	RecordingGraphicsDevice& operator=(const RecordingGraphicsDevice&) = delete;

	// Loses the device: the next `lostTests` cooperative-level tests answer
	// Lost, the ones after NotReset, until a Reset succeeds.
	void Lose(int lostTests);

	bool lost = false;
	int lostTests = 0;
	bool loseAtPresent = false; // the next Present answers Lost and loses the device for `lostTests`
	int failResets = 0;         // the next n Resets fail
	int queryFrames = 1;        // presents between a query's end and its answer

	// What a query answers from its next end on (0 until set).
	void SetQueryResult(QueryHandle query, uint32_t result);

	// Every call carried out, oldest first, and those of one kind.
	const std::vector<DeviceEvent>& GetEvents() const;
	std::vector<DeviceEvent> GetEvents(DeviceCall call) const;
	void ClearEvents();

	// The state the interface has no getter for.
	VertexShaderHandle GetVertexShader() const;
	PixelShaderHandle GetPixelShader() const;
	DeclarationHandle GetVertexDeclaration() const;
	StreamBinding GetStreamSource(uint32_t stream) const;
	IndexBufferHandle GetIndices() const;
	Rect GetScissorRect() const;
	// The interim picture and its interval as last set (this device's draws never stall, so it shows none).
	IInterimPicture* GetInterimPicture() const { return m_interimPicture; }
	uint32_t GetInterimInterval() const { return m_interimInterval; }
	// The elements of a declaration up to its end marker; empty when stale.
	std::vector<VertexElement> GetDeclarationElements(DeclarationHandle declaration) const;
	// The 64-bit FNV-1a hash of a shader's blob; 0 when stale.
	uint64_t GetShaderHash(VertexShaderHandle shader) const;
	uint64_t GetShaderHash(PixelShaderHandle shader) const;
	// The depth and stencil of a pixel of a depth surface; false when the
	// surface is stale, not a depth surface or the pixel is outside it.
	bool ReadDepth(SurfaceHandle surface, uint32_t x, uint32_t y, float& depth, uint8_t& stencil) const;

	int GetBackBufferReferences() const;
	// Resources alive of every kind the caller made (textures, render
	// targets and depth surfaces, buffers, declarations, shaders, queries);
	// the back buffer and the automatic depth surface are the device's.
	size_t GetLiveResourceCount() const;

	// IGraphicsDevice.
	DeviceResult TestCooperativeLevel() override;
	DeviceResult Reset(const PresentParameters& parameters) override;
	const PresentParameters& GetPresentParameters() const override;
	void BeginScene() override;
	void EndScene() override;
	DeviceResult Present() override;
	void SetGamma(float red, float green, float blue) override;
	void GetGamma(float value[4]) const override;
	void SetInterimPicture(IInterimPicture* picture, uint32_t intervalMs) override
	{
		m_interimPicture = picture;
		m_interimInterval = intervalMs;
	}

	void SetRenderState(uint32_t state, uint32_t value) override;
	uint32_t GetRenderState(uint32_t state) const override;
	void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override;
	uint32_t GetSamplerState(uint32_t sampler, uint32_t state) const override;
	void SetTexture(uint32_t sampler, TextureHandle texture) override;
	TextureHandle GetTexture(uint32_t sampler) const override;
	void SetViewport(const Viewport& viewport) override;
	Viewport GetViewport() const override;
	void SetScissorRect(const Rect& rect) override;

	bool SetVertexShaderConstantF(uint32_t start, std::span<const float> values) override;
	bool GetVertexShaderConstantF(uint32_t start, std::span<float> values) const override;
	bool SetPixelShaderConstantF(uint32_t start, std::span<const float> values) override;
	bool GetPixelShaderConstantF(uint32_t start, std::span<float> values) const override;

	VertexShaderHandle CreateVertexShader(std::span<const uint8_t> blob) override;
	PixelShaderHandle CreatePixelShader(std::span<const uint8_t> blob) override;
	void SetVertexShader(VertexShaderHandle shader) override;
	void SetPixelShader(PixelShaderHandle shader) override;

	DeclarationHandle CreateVertexDeclaration(std::span<const VertexElement> elements) override;
	void SetVertexDeclaration(DeclarationHandle declaration) override;
	VertexBufferHandle CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool) override;
	IndexBufferHandle CreateIndexBuffer(uint32_t length, uint32_t usage, Pool pool) override;
	uint8_t* Lock(VertexBufferHandle buffer, uint32_t offset, uint32_t length, uint32_t flags) override;
	void Unlock(VertexBufferHandle buffer) override;
	uint8_t* Lock(IndexBufferHandle buffer, uint32_t offset, uint32_t length, uint32_t flags) override;
	void Unlock(IndexBufferHandle buffer) override;
	void SetStreamSource(uint32_t stream, VertexBufferHandle buffer, uint32_t offset, uint32_t stride) override;
	void SetIndices(IndexBufferHandle buffer) override;
	void DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
	void DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
	                          uint32_t startIndex, uint32_t primitiveCount) override;
	void DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;
	void DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
	                            const uint16_t* indices, const void* vertices, uint32_t stride) override;

	TextureHandle CreateTexture(const TextureDesc& desc) override;
	TextureDesc GetTextureDesc(TextureHandle texture) const override;
	SurfaceHandle GetSurfaceLevel(TextureHandle texture, uint32_t level, CubeFace face) override;
	LockedRect LockRect(TextureHandle texture, uint32_t level, CubeFace face, const Rect* rect,
	                    uint32_t flags) override;
	void UnlockRect(TextureHandle texture, uint32_t level, CubeFace face) override;
	SurfaceHandle CreateRenderTarget(const SurfaceDesc& desc) override;
	SurfaceHandle CreateDepthStencilSurface(const SurfaceDesc& desc, bool discard) override;
	SurfaceDesc GetSurfaceDesc(SurfaceHandle surface) const override;
	SurfaceHandle GetBackBuffer() override;
	void SetRenderTarget(uint32_t index, SurfaceHandle surface) override;
	SurfaceHandle GetRenderTarget(uint32_t index) const override;
	void SetDepthStencilSurface(SurfaceHandle surface) override;
	SurfaceHandle GetDepthStencilSurface() const override;
	void StretchRect(SurfaceHandle source, const Rect* sourceRect, SurfaceHandle dest, const Rect* destRect,
	                 bool linear) override;
	void Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
	bool ReadPixels(SurfaceHandle surface, const Rect& rect, std::span<uint8_t> rgba) override;
	bool ReadFrontBuffer(const Rect& rect, std::span<uint8_t> rgba) override;

	QueryHandle CreateQuery(QueryType type) override;
	void BeginQuery(QueryHandle query) override;
	void EndQuery(QueryHandle query) override;
	bool GetQueryData(QueryHandle query, uint32_t& result) override;

	uint32_t AddRef(TextureHandle handle) override;
	uint32_t AddRef(SurfaceHandle handle) override;
	uint32_t Release(TextureHandle handle) override;
	uint32_t Release(SurfaceHandle handle) override;
	uint32_t Release(VertexBufferHandle handle) override;
	uint32_t Release(IndexBufferHandle handle) override;
	uint32_t Release(DeclarationHandle handle) override;
	uint32_t Release(VertexShaderHandle handle) override;
	uint32_t Release(PixelShaderHandle handle) override;
	uint32_t Release(QueryHandle handle) override;

	struct State; // the device's tables (recording_device.h)

private:
	VideoLog& m_log;
	std::unique_ptr<State> m_state;
	IInterimPicture* m_interimPicture = nullptr;
	uint32_t m_interimInterval = 0;
};

class RecordingVideoSystem final : public IVideoSystem
{
public:
	explicit RecordingVideoSystem(VideoLog& log) : m_log(log) {}

	std::vector<DisplayMode> GetAdapterModes(uint32_t format) override;
	bool GetDesktopMode(DisplayMode& mode) override;
	uint32_t GetPixelShaderVersion() override { return pixelShaderVersion; }
	bool CheckDepthFormat(uint32_t format) override;
	std::unique_ptr<IVideoWindow> OpenWindow(const WindowDesc& desc) override;
	std::unique_ptr<IGraphicsDevice> CreateDevice(const PresentParameters& parameters,
	                                              IDeviceMessages& messages) override;
	const char* GetLastError() const override { return m_error.c_str(); }

	// What the adapter reports.
	std::vector<DisplayMode> modes = {
	    {800, 600, 60}, {1024, 768, 60}, {1280, 720, 60}, {1280, 1024, 60}, {1920, 1080, 60}};
	bool hasDesktop = true;
	DisplayMode desktop = {1920, 1080, 60};
	uint32_t pixelShaderVersion = PixelShaderVersion(3, 0);
	std::vector<uint32_t> depthFormats = {kFormatDF24, kFormatDF16, kFormatD24S8};
	bool failWindow = false;
	bool failDevice = false;

	// The last window and device made; they belong to the caller.
	RecordingVideoWindow* window = nullptr;
	RecordingGraphicsDevice* device = nullptr;

private:
	VideoLog& m_log;
	std::string m_error;
};

} // namespace Host
