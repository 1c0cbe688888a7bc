// The OpenGL 3.3 core device: one class whose parts live in files by concern
// (gl_device.cpp: creation, reset, present and references; gl_render_states:
// render and sampler states; gl_textures: textures, surfaces and locks;
// gl_buffers: vertex and index buffers and the streaming ring;
// gl_draws: declarations, vertex arrays and draws; gl_shaders: shader blobs,
// the program cache and the constant registers; gl_targets: render targets,
// clears, resolves and read-backs; gl_queries: occlusion and event queries).
// Conventions: host/gl_device.h. Main thread only, context current.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gl_formats.h"
#include "gl_state_cache.h"
#include "handle_pool.h"
#include "host/gl_device.h"
#include "host/gl_driver_warm_up.h"
#include "host/shader_blob.h"

namespace Host
{

inline constexpr uint32_t kGlStageCount = kPixelSamplerCount + kVertexSamplerCount;
inline constexpr uint32_t kGlStreamCount = 16;
inline constexpr uint32_t kGlRenderTargetCount = 4;
// An index binding argument that leaves the vertex array's as it is.
inline constexpr GLuint kGlKeepIndices = 0xFFFFFFFFu;
// The most programs one vertex and pixel shader pair (with or without the alpha test) is linked into, one per
// combination of pixel-program state; draws in further combinations share the last.
inline constexpr size_t kGlProgramsPerPair = 16;

struct GlTexture
{
	TextureDesc desc;
	const GlFormat* format = nullptr;
	GLenum target = 0;
	GLuint id = 0;
	uint32_t refs = 0;
	uint32_t levels = 0;
	uint32_t faces = 1;
	bool cpuDecode = false; // DXT kept as RGBA8, decoded on unlock
	// Per face and level (face * levels + level): the lock's memory, made on
	// the first lock; the surface handle of that level while one is held;
	// whether it is locked and with which flags.
	std::vector<std::vector<uint8_t>> staging;
	std::vector<uint32_t> surfaces;
	std::vector<uint32_t> lockFlags; // 0: not locked, else the flags | 0x80000000
};

// Compiles the device's own vertex and pixel texts and links them into one program: the program, or 0 (nothing left
// behind) when they do not link.
GLuint LinkOwnProgram(std::string_view vertexText, std::string_view pixelText);

// A surface's references: a texture level's count on its texture (the level
// lives as long as the texture); the back buffer's and the automatic depth
// surface's are the caller's alone (the device keeps them either way); a
// render target or depth surface of its own has its own count.
struct GlSurface
{
	SurfaceDesc desc;
	const GlFormat* format = nullptr;
	uint32_t refs = 0;
	GLuint renderbuffer = 0; // a surface of its own, else a texture level:
	uint32_t texture = 0;    // the texture's handle value,
	GLuint textureId = 0;
	GLenum textureTarget = 0; // GL_TEXTURE_2D or a cube face
	uint32_t level = 0;
	uint32_t slot = 0;        // face * levels + level in the texture
	bool defaultPool = false; // counts against Reset
	bool deviceOwned = false; // the back buffer or the automatic depth surface
};

struct GlBuffer
{
	uint32_t length = 0;
	uint32_t usage = 0;
	Pool pool = Pool::Managed;
	GLuint id = 0;
	uint32_t refs = 0;
	// The bytes Lock hands out, zeroed when made. Taken from calloc, so that
	// a large buffer's pages cost nothing until they are written (the
	// skinning buffers are megabytes, mostly unused in a frame).
	struct FreeBytes
	{
		void operator()(uint8_t* bytes) const { std::free(bytes); }
	};
	std::unique_ptr<uint8_t[], FreeBytes> copy;
	// The storage in OpenGL is made at the first unlock or draw, from the copy: a buffer made at start-up and
	// first written in a later frame (the particles', the highway's) costs the driver nothing before then.
	bool stored = false;
	bool locked = false;
	uint32_t lockOffset = 0;
	uint32_t lockLength = 0;
	uint32_t lockFlags = 0;
	// A dynamic buffer's storages besides its current one, each with the fence
	// set when it was last left: Discard moves to one whose draws are done
	// (a new one when none is), so the driver never gives it fresh storage.
	struct Spare
	{
		GLuint id = 0;
		GLsync fence = nullptr;
	};
	std::vector<Spare> spares;
};

// A vertex stream as a vertex array last took it.
struct GlStreamBinding
{
	GLuint buffer = 0;
	uint32_t offset = 0;
	uint32_t stride = 0;
	friend bool operator==(const GlStreamBinding&, const GlStreamBinding&) = default;
};

struct GlDeclaration
{
	std::vector<VertexElement> elements; // without the end marker
	std::vector<int> locations;          // per element
	uint32_t streamMask = 0;
	GLuint vertexArray = 0;
	uint32_t refs = 0;
	std::array<GlStreamBinding, kGlStreamCount> applied{};
	std::array<bool, kGlStreamCount> appliedKnown{};
	GLuint appliedIndices = 0;
	bool indicesKnown = false;
	// Pointed to and fro before its first draw (see SettleVertexArray).
	bool settled = false;
};

// A buffer written front to back without waiting for draws in flight. With
// persistent mapping (OpenGL 4.4 or ARB_buffer_storage) its storage is made
// once and stays mapped: writes go straight into it, and a write that comes
// back to a segment waits for the fence set when the writes last left that
// segment (long done, a ring's length of draws ago), so no draw in flight
// reads what is overwritten. Without it the ring is given fresh storage under
// the same name when full, which the driver allocates (and clears) anew.
struct GlRing
{
	// Fences over a ring's length: a wait comes back to a segment once a lap.
	static constexpr uint32_t kSegments = 8;

	GlBufferTarget target = GlBufferTarget::CopyWrite; // where it is bound to be written
	GLuint id = 0;
	uint32_t size = 0;
	uint32_t position = 0;
	uint8_t* mapped = nullptr; // the persistent mapping; null: none (yet)
	uint32_t segment = 0;      // the segment the writes are in
	std::array<GLsync, kSegments> fences{};
};

struct GlShader
{
	ShaderStage stage = ShaderStage::Vertex;
	GLuint id = 0;
	uint32_t refs = 0;
	// A pixel shader's source, and the same shader compiled without the alpha test (made at the first draw that has
	// none).
	std::string source;
	GLuint untestedId = 0;
};

struct GlProgram
{
	GLuint id = 0;
	bool linked = false;
	uint32_t vertexShader = 0; // handle values
	uint32_t pixelShader = 0;
	uint32_t units = 0; // the texture units its samplers read, bit per unit
	// The pixel-program state of the draws it serves (CGlGraphicsDevice::PixelStateKey).
	std::vector<uint32_t> state;
	GLint viewFixup = -1;
	GLint alphaTest = -1;
	// The serial of each of the program's own uniforms last uploaded.
	uint64_t viewSerial = 0;
	uint64_t alphaSerial = 0;
};

struct GlQuery
{
	QueryType type = QueryType::Occlusion;
	GLuint id = 0;
	GLsync sync = nullptr;
	uint32_t refs = 0;
	bool active = false;
	bool issued = false;
	bool flushed = false;
};

// A colour or depth attachment as the framebuffer has it.
struct GlAttachment
{
	GLuint renderbuffer = 0;
	GLuint texture = 0;
	GLenum textureTarget = 0;
	uint32_t level = 0;
	bool stencil = false;
	friend bool operator==(const GlAttachment&, const GlAttachment&) = default;
};

class CGlGraphicsDevice final : public IGlDevice
{
public:
	CGlGraphicsDevice(std::unique_ptr<IGlSwapChain> swapChain, const PresentParameters& parameters,
	                  IDeviceMessages& messages, const GlDeviceOptions& options);
	~CGlGraphicsDevice() override;
	CGlGraphicsDevice(const CGlGraphicsDevice&) = delete;
	CGlGraphicsDevice& operator=(const CGlGraphicsDevice&) = delete;

	// Makes the device's own objects; false with the reason when it cannot.
	bool Start(std::string& error);

	GlStateCounters GetStateCounters() const override { return m_cache.Counters(); }
	bool UsesDriverS3tc() const override { return m_driverS3tc; }
	bool UsesClipControl() const override { return m_clipControl; }
	void ForgetGlState() override;

	DeviceResult TestCooperativeLevel() override { return DeviceResult::Ok; }
	DeviceResult Reset(const PresentParameters& parameters) override;
	const PresentParameters& GetPresentParameters() const override { return m_parameters; }
	void BeginScene() override;
	void EndScene() override;
	DeviceResult Present() override;
	void SetGamma(float red, float green, float blue) override;
	void GetGamma(float value[4]) const override;
	void SetInterimPicture(IInterimPicture* picture, uint32_t intervalMs) override;

	void SetRenderState(uint32_t state, uint32_t value) override;
	uint32_t GetRenderState(uint32_t state) const override;
	void SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override;
	uint32_t GetSamplerState(uint32_t sampler, uint32_t state) const override;
	void SetTexture(uint32_t sampler, TextureHandle texture) override;
	TextureHandle GetTexture(uint32_t sampler) const override;
	void SetViewport(const Viewport& viewport) override;
	Viewport GetViewport() const override { return m_viewport; }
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
	SurfaceHandle GetDepthStencilSurface() const override { return m_depthSurface; }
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

private:
	// Dirty groups of render state: what the next draw must look at.
	enum Dirty : uint32_t
	{
		kDirtyDepth = 1u << 0,
		kDirtyBlend = 1u << 1,
		kDirtyStencil = 1u << 2,
		kDirtyRaster = 1u << 3,
		kDirtyColorMask = 1u << 4,
		kDirtyScissorTest = 1u << 5,
		kDirtyDepthBias = 1u << 6,
		kDirtyAlphaTest = 1u << 7,
		kDirtyDither = 1u << 8,
		kDirtyMultisample = 1u << 9,
		kDirtyViewport = 1u << 10,
		kDirtyScissorRect = 1u << 11,
		kDirtyAll = (1u << 12) - 1,
	};

	// gl_device.cpp
	void Say(const char* key, const char* format, ...) const __attribute__((format(printf, 3, 4)));
	bool MakeBackBuffer(const PresentParameters& parameters, std::string& error);
	void DropBackBuffer();
	void SetDefaults();
	void FreeAll();
	// Release of a shader of the stage: `bound` (the shader set for draws) is cleared when the last reference goes.
	template <typename THandle> uint32_t ReleaseShader(THandle handle, THandle& bound, ShaderStage stage);
	// Drops a reference of the pool entry `value` names; the last one hands the entry to `free` (which unbinds it and
	// deletes its objects) and takes it out of the pool. A value of no entry is said under `key`, naming `what`.
	template <typename T, typename TFree>
	uint32_t DropReference(CHandlePool<T>& pool, uint32_t value, const char* key, const char* what, TFree free);

	// gl_render_states.cpp
	void ResetStateTables();
	void FlushStates();
	void ApplySampler(uint32_t stage);
	static int StageOf(uint32_t sampler);

	// gl_textures.cpp
	GlTexture* FindTexture(TextureHandle handle, const char* call);
	GlSurface* FindSurface(SurfaceHandle handle, const char* call);
	const GlSurface* FindSurface(SurfaceHandle handle) const;
	void FreeTexture(uint32_t value);
	void FreeSurface(uint32_t value);
	bool AllocateLevels(GlTexture& texture);
	void UploadLevel(GlTexture& texture, uint32_t face, uint32_t level);
	SurfaceHandle AddRenderbufferSurface(const SurfaceDesc& desc, const GlFormat& format, bool deviceOwned,
	                                     const char* call);
	// Reads a rectangle of a level the driver keeps as S3TC, decoded.
	bool ReadCompressedLevel(const GlTexture& texture, const GlSurface& surface, const Rect& rect,
	                         std::span<uint8_t> rgba);
	static uint32_t LevelSize(uint32_t size, uint32_t level) { return size >> level != 0 ? size >> level : 1; }

	// gl_buffers.cpp
	// The new buffer's handle value, 0 when refused.
	uint32_t CreateBuffer(uint32_t length, uint32_t usage, Pool pool, bool index);
	uint8_t* LockBuffer(GlBuffer* buffer, uint32_t offset, uint32_t length, uint32_t flags, const char* call);
	void UnlockBuffer(GlBuffer* buffer, const char* call);
	void FreeBuffer(GlBuffer& buffer);
	// Dynamic buffers: a storage of `length` bytes, and the move of a Discard
	// to a storage no draw in flight reads.
	GLuint MakeBufferStorage(uint32_t length);
	// Makes a buffer's storage from its copy (a dynamic buffer's spare too) when it has none; false, said once,
	// when OpenGL refuses it.
	bool StoreBuffer(GlBuffer& buffer);
	void TakeSpareStorage(GlBuffer& buffer);
	// Copies `bytes` into a ring at a multiple of `align`; the offset there.
	uint32_t StreamToRing(GlRing& ring, const void* data, uint32_t bytes, uint32_t align);
	// Makes sure the next writes of `bytes` in all (alignment included) need
	// no fresh storage between them, so one draw reads one storage; true
	// when it gave the ring fresh storage.
	bool ReserveRing(GlRing& ring, uint32_t bytes);
	// Persistent rings: storage of `size` bytes, mapped (a new name when it
	// had storage), and the wait before writes into [begin, end).
	void MakePersistentRing(GlRing& ring, uint32_t size);
	void EnterRingRange(GlRing& ring, uint32_t begin, uint32_t end);
	void ReleaseRing(GlRing& ring);

	// gl_draws.cpp
	// Everything a draw needs bound; the declaration, or null when the draw
	// is refused (said why).
	GlDeclaration* PrepareDraw(const char* call);
	// Points the vertex array at the streams (stream 0 at `userStream` when
	// given) and the index buffer `indices`.
	bool BindStreams(GlDeclaration& declaration, const GlStreamBinding* userStream, GLuint indices, const char* call);
	void SettleVertexArray(GlDeclaration& declaration);
	void FreeDeclaration(GlDeclaration& declaration);
	void ForgetBufferInVertexArrays(GLuint buffer);

	// gl_shaders.cpp
	GLuint CompileShader(ShaderStage stage, std::string_view source, std::string& log, bool alphaTest = true);
	// A shader of the stage from a blob, in the pool; its pool value, or 0 (said, `call` naming the device call).
	uint32_t CreateShader(ShaderStage stage, std::span<const uint8_t> blob, const char* call);
	// The shader of the stage a handle value names; null, said naming `call`, when it names none.
	GlShader* FindShader(uint32_t value, ShaderStage stage, const char* call);
	// Sets `bound`, the shader of the stage draws use, to a live shader or none (a stale handle is said and changes
	// nothing).
	template <typename THandle> void BindShader(THandle handle, THandle& bound, ShaderStage stage, const char* call);
	// Whether draws apply the alpha test now (enabled with a function other than always).
	bool AlphaTestOn() const;
	// The pixel shader without the alpha test, compiled at its first use; the tested one when it does not compile.
	GLuint UntestedPixelShader(GlShader& shader);
	// The program of the bound shader pair for the draw state now set (ApplyFramebuffer and FlushStates done): a
	// program of its own per combination of the state a driver may build a pixel program's code for (Mesa's
	// software rasteriser builds one variant of a program's code per combination, and its on-disk cache finds only
	// a program's first variant again in a later run), up to kGlProgramsPerPair per pair.
	GlProgram* FindProgram();
	// A program of the bound pair linked, its samplers and blocks bound; kept unlinked (said) when it does not link.
	std::unique_ptr<GlProgram> LinkProgram(bool tested);
	// That state: the render targets' and depth surface's formats, the depth, stencil and blend state, the colour
	// masks, and per texture unit in `units` the texture's kind, format, power-of-two sides and levels and the
	// sampler's parameters.
	void PixelStateKey(uint32_t units, std::vector<uint32_t>& key);
	void UploadUniforms(GlProgram& program);
	// Puts the register files that changed into the constant ring and binds
	// them to the programs' constant blocks.
	void UploadConstants();
	// Whole registers into a register file, its serial counting a change; false, said naming `call`, when they do not
	// fit.
	template <size_t TCount>
	bool SetConstants(std::array<std::array<float, 4>, TCount>& file, uint64_t& serial, uint32_t start,
	                  std::span<const float> values, const char* call);
	void DropPrograms(uint32_t shaderValue);
	void FreePrograms();
	void FreeShader(GlShader& shader, uint32_t value);

	// gl_targets.cpp
	bool ApplyFramebuffer(const char* call);
	// After a clear of `area` in `color` with the colour buffers on: whether the back buffer now holds that colour
	// only.
	void NoteBackBufferClear(const Rect& area, uint32_t color);
	// The back buffer's one colour as Present shows it: through the gamma, and opaque without an alpha channel.
	uint32_t PresentedSolidColor(const std::array<float, 3>& inverseGamma) const;
	// The back buffer into the front image (through the gamma pass unless the gamma is 1), then the front image
	// upright into the window when it is shown; false when the present program cannot be made.
	bool PresentImage(const GlSurface& back, const std::array<float, 3>& inverseGamma);
	// The end of a frame presented to a window nobody sees: waits for the frame before and flushes this one.
	void EndUnseenFrame();
	// The states a full-screen pass into the front image depends on: no depth or stencil test, no culling or offset,
	// filled polygons, every colour channel, the whole image and the pass's program. Blending (and the scissor test)
	// are the pass's own to set.
	void BeginFrontImagePass(GLint width, GLint height, GLuint program);
	// The back image raised to the inverse gamma into the front image; false when the present program cannot be made.
	bool DrawGammaPass(GLint width, GLint height, const std::array<float, 3>& inverseGamma);
	// The front image into the window (when one is shown).
	void ShowFrontImage(const GlSurface& back);
	// 1 / gamma per channel, as the final blit applies it.
	std::array<float, 3> InverseGamma() const;
	// An ARGB colour through that gamma (alpha kept).
	static uint32_t GammaColor(uint32_t color, const std::array<float, 3>& inverseGamma);
	// The gamma pass's program, made at its first use (or as the first of the first-use costs, below).
	bool MakePresentProgram();
	// One of the first-use costs (m_firstUseStep), after a present of one colour.
	void TakeFirstUseCost(const GlSurface& back);
	GlAttachment AttachmentOf(const GlSurface& surface) const;
	static void Attach(GLenum framebuffer, GLenum point, const GlAttachment& attachment);
	void DetachSurface(const GlSurface& surface);
	bool ReadSurface(const GlSurface& surface, const Rect& rect, std::span<uint8_t> rgba, bool opaque);

	// gl_queries.cpp
	void FreeQuery(GlQuery& query);

	// gl_interim.cpp
	static int64_t SteadyNowNs();
	// After each draw: the interim picture once its interval has passed since the last present.
	void PaceInterimPicture()
	{
		if (m_interimPicture != nullptr && !m_showingInterim)
			ShowInterimPictureWhenDue();
	}
	void ShowInterimPictureWhenDue();
	// Draws the picture's quads into the front image and presents it; false when there was nothing to show.
	bool ShowInterimPicture();
	// The interim picture's images (the white one and the sampler), made at its first present, and its programs: one
	// per kind of image the quads show (its format and whether its sides are powers of two): the software
	// rasteriser keys a program's compiled pixel code by both, and its shader cache finds only a program's first
	// such variant again in the next run. Kinds past the last slot share it.
	struct InterimProgram
	{
		uint32_t kind = 0;
		GLuint id = 0;
		GLint corners = -1;
		GLint targetSize = -1;
		GLint colour = -1;
		GLint gamma = -1;
	};
	bool MakeInterimImages();
	const InterimProgram* InterimProgramFor(uint32_t kind);

	std::unique_ptr<IGlSwapChain> m_swapChain;
	IDeviceMessages& m_messages;
	PresentParameters m_parameters;
	GlDeviceOptions m_options;
	CGlStateCache m_cache;
	bool m_driverS3tc = false;
	bool m_clipControl = false;
	// The rings are mapped persistently (OpenGL 4.4 or ARB_buffer_storage).
	bool m_persistentRings = false;
	float m_maxAnisotropy = 1.0f;
	bool m_inScene = false;

	// State as the caller set it.
	std::array<uint32_t, kRenderStateCount> m_renderStates{};
	std::array<std::array<uint32_t, kSamplerStateCount>, kGlStageCount> m_samplerStates{};
	std::array<TextureHandle, kGlStageCount> m_textures{};
	std::array<GLenum, kGlStageCount> m_boundTargets{}; // the target of each unit's last texture
	Viewport m_viewport;
	Rect m_scissor;
	uint32_t m_dirty = kDirtyAll;
	std::array<float, 4> m_gamma = {1.0f, 1.0f, 1.0f, 1.0f};

	// Constant registers; each change bumps the file's serial, and a draw
	// uploads a file whose serial moved since its last upload.
	std::array<std::array<float, 4>, kVertexShaderConstantCount> m_vc{};
	std::array<std::array<float, 4>, kPixelShaderConstantCount> m_pc{};
	uint64_t m_vcSerial = 1;
	uint64_t m_pcSerial = 1;
	uint64_t m_viewSerial = 1;
	uint64_t m_alphaSerial = 1;
	uint64_t m_vcUploaded = 0;
	uint64_t m_pcUploaded = 0;
	uint32_t m_uniformAlign = 256; // GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT

	// Resources.
	CHandlePool<GlTexture> m_texturePool;
	CHandlePool<GlSurface> m_surfacePool;
	CHandlePool<GlBuffer> m_vertexBufferPool;
	CHandlePool<GlBuffer> m_indexBufferPool;
	CHandlePool<GlDeclaration> m_declarationPool;
	CHandlePool<GlShader> m_shaderPool; // vertex and pixel alike; handles of both kinds index it
	CHandlePool<GlQuery> m_queryPool;
	uint32_t m_defaultPoolResources = 0;
	std::array<GLuint, kGlStageCount> m_samplers{};

	// Bindings.
	VertexShaderHandle m_vertexShader;
	PixelShaderHandle m_pixelShader;
	DeclarationHandle m_declaration;
	struct Stream
	{
		VertexBufferHandle buffer;
		uint32_t offset = 0;
		uint32_t stride = 0;
	};
	std::array<Stream, kGlStreamCount> m_streams{};
	IndexBufferHandle m_indices;
	std::array<SurfaceHandle, kGlRenderTargetCount> m_renderTargets{};
	SurfaceHandle m_depthSurface;
	bool m_framebufferDirty = true;
	bool m_framebufferComplete = false;
	GLuint m_activeOcclusion = 0;

	// Programs per vertex and pixel shader pair, one per combination of pixel-program state, the first made first.
	// The pairs with the alpha test, and those without it (whose pixel shader cannot discard, so the rasteriser tests
	// depth before it shades).
	using ProgramSet = std::vector<std::unique_ptr<GlProgram>>;
	std::unordered_map<uint64_t, ProgramSet> m_programs;
	std::unordered_map<uint64_t, ProgramSet> m_untestedPrograms;
	// The state cache's pixel-state serial when m_program was chosen, and the key a draw's state is looked up by.
	uint64_t m_programStateSerial = 0;
	std::vector<uint32_t> m_programKey;
	// The fence of the last frame presented to a window nobody sees.
	GLsync m_presentFence = nullptr;
	// Of the current pair and state; null until the next draw looks it up.
	GlProgram* m_program = nullptr;

	// The back buffer (a surface of the device's), its automatic depth
	// surface, the image the last Present showed and what it takes to make it.
	SurfaceHandle m_backBuffer;
	SurfaceHandle m_autoDepth;
	GLuint m_backBufferTexture = 0; // what Present reads (the resolve target when multisampled)
	GLuint m_frontTexture = 0;
	GLuint m_frontFramebuffer = 0;
	GLuint m_presentProgram = 0;
	GLint m_presentGamma = -1;
	std::array<float, 3> m_presentGammaSet = {0.0f, 0.0f, 0.0f};
	GLuint m_emptyVertexArray = 0;
	// The interim picture, its interval, the steady clock at the last present (the device's own or Present's), and
	// what draws it.
	IInterimPicture* m_interimPicture = nullptr;
	int64_t m_interimIntervalNs = 0;
	int64_t m_lastPresentNs = 0;
	bool m_showingInterim = false;
	std::array<InterimProgram, 4> m_interimPrograms{}; // see InterimProgram
	GLuint m_interimSampler = 0;
	GLuint m_interimWhite = 0; // the image of quads without one
	// The back buffer holds one colour only (a clear of all of it, nothing drawn or copied since): Present then
	// clears the front image and the window to that colour, gamma applied, instead of drawing, so a cleared frame
	// draws nothing (the first of them take the first-use costs below).
	bool m_backBufferSolid = false;
	// The costs a program's first drawn frame would carry at once (the streaming rings' storage, the GLSL compiler's
	// start, the rasteriser's code generator's, the copy into the window), taken one at each present of a frame that
	// is one colour (the frames before anything is drawn), so that no presented frame holds them all. With
	// warmDriverAhead the present after the first starts m_driverWarmUp, and the compile waits for it to finish.
	enum class FirstUseStep
	{
		FirstFrame,
		VertexRing,
		ConstantRing,
		Compiler,
		Rasteriser,
		WindowCopy,
		Done,
	};
	FirstUseStep m_firstUseStep = FirstUseStep::FirstFrame;
	CGlDriverWarmUp m_driverWarmUp;
	uint32_t m_backBufferColor = 0;

	// The framebuffer every draw and clear goes to, what it has attached, and
	// two for copies.
	GLuint m_framebuffer = 0;
	std::array<GlAttachment, kGlRenderTargetCount + 1> m_attached{}; // colour 0-3, depth
	uint32_t m_drawBuffers = 0;                                      // bit per colour attachment
	GLuint m_readFramebuffer = 0;
	GLuint m_copyFramebuffer = 0;

	// The streaming rings of user-pointer draws and of the constant files.
	GlRing m_vertexRing;
	GlRing m_constantRing;

	// Shader frames (the device's text around every blob).
	std::string m_vertexHead;
	std::string m_vertexTail;
	std::string m_pixelHead;
	std::string m_pixelTail;
};

} // namespace Host
