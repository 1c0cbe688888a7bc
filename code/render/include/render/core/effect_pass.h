// The live records of an effect's techniques and passes as the material
// library's loader fills them from the file: techniques with their five pass
// variants, passes with their render-state, sampler-state, constant-value,
// shader-parameter and engine-texture lists, shader records and parameter
// entries. The records keep the file's fields in the file's order; offsets of
// the file are native pointers here (null for the file's "none"), counts are
// the number of entries the pointer holds. Words the file keeps without a
// meaning are kept as they were read, so a record can be written back as it
// came.
//
// The loader owns the memory every pointer reaches (one block per library) and
// keeps it until the library goes; shader records point into the shader caches
// (shader_cache.h), which live until the caches are cleared. Nothing here is
// changed after loading, so the records are read from the draw side without
// locks. Main thread only, like every user of the device.
#pragma once

#include <cstdint>

#include "host/graphics_device.h"

namespace Vyn
{

struct sShaderCacheEntry; // shader_cache.h

// A technique has one pass variant per shader pass type 0-4.
inline constexpr uint32_t kShaderPassTypeCount = 5;
// The render states one pass may set: the capacity of the stack that restores
// them when the next pass is applied. The loader refuses a pass with more.
inline constexpr uint32_t kRenderStateRestoreCapacity = 32;
// Bits of a technique's flags that the node lists and render instances read.
inline constexpr uint32_t kTechniqueSpecialMask = 0x1ff00;

// A named value of an effect, technique or pass, and an annotation of a shader
// parameter. For types 0 and 1 the value starts with one 32-bit word in the
// program's byte order; values of other types stay as stored.
struct sEffectParam
{
	const char* name = nullptr;
	uint32_t nameChecksum = 0; // the search key
	uint32_t type = 0;
	uint32_t size = 0; // bytes of `value`
	const uint8_t* value = nullptr;
};

// {render state, value}: the graphics device's render-state numbers.
struct sRenderStateEntry
{
	uint32_t state = 0;
	uint32_t value = 0;
};

// {sampler, sampler state, value}.
struct sSamplerStateEntry
{
	uint32_t sampler = 0;
	uint32_t state = 0;
	uint32_t value = 0;
};

// The loader's rule for a sampler-state entry it has read: an anisotropic
// magnification filter is drawn as linear (magnification has no anisotropic
// filtering to offer); every other entry, minification anisotropic included,
// stays as read.
constexpr sSamplerStateEntry LoadedSamplerState(sSamplerStateEntry entry)
{
	if (entry.state == Host::kSampMagFilter && entry.value == Host::kFilterAnisotropic)
		entry.value = Host::kFilterLinear;
	return entry;
}

// One entry of a variant's maps. Vertex and pixel constant maps: {first
// register, register count, -, word offset into the material's constant
// block}. Pixel texture map: {sampler, -, -, material texture slot}. Vertex
// texture map: {sampler number, -, -, slot number}, where the device sampler
// is the number + 240 and the material's texture is the slot number - 16.
struct sConstantMap
{
	uint32_t registerOrSampler = 0;
	uint16_t count = 0;
	uint16_t unused = 0;
	uint32_t offsetOrSlot = 0;
};
inline constexpr uint32_t kVertexTextureSamplerBase = 240;
inline constexpr uint32_t kVertexTextureSlotBase = 16;

// Constants a pass sets itself: `registerCount` registers of four floats from
// `data`, starting at `firstRegister`. Pixel constants use the engine's
// register numbers (SetPixelShaderConstants redirects some of them).
struct sConstantValue
{
	const char* name = nullptr;
	uint32_t word1 = 0;
	uint32_t firstRegister = 0;
	uint32_t registerCount = 0;
	const float* data = nullptr; // registerCount x 4 floats
};

// An engine texture a pass samples: the frame's colour or depth by name
// checksum, on `sampler`.
struct sEngineTexture
{
	uint32_t word0 = 0;
	uint32_t word1 = 0;
	uint32_t nameChecksum = 0;
	uint32_t sampler = 0;
	uint32_t word4 = 0;
};
inline constexpr uint32_t kEngineTextureFrameBuffer = 0x87455553;
inline constexpr uint32_t kEngineTextureDepthBuffer = 0xa3c36bf1;

// Shader-parameter flags: where the parameter's registers live.
inline constexpr uint32_t kShaderParamVertex = 0x1;
inline constexpr uint32_t kShaderParamPixel = 0x2;

// A named shader parameter of a pass (the material code finds it by checksum)
// or a global parameter (bound to an engine constant block by checksum).
struct sShaderParam
{
	const char* name = nullptr;
	const char* semantic = nullptr;
	const char* alias = nullptr; // may be null
	uint32_t nameChecksum = 0;
	uint32_t word4 = 0;
	uint32_t shaderFlags = 0; // kShaderParamVertex, kShaderParamPixel
	uint32_t word6 = 0;
	uint32_t firstRegister = 0; // a 16-byte register index
	uint32_t registerCount = 0;
	uint32_t word9 = 0;
	const uint8_t* defaultValue = nullptr; // registerCount 16-byte registers, checked to fit; null for none
	uint32_t annotationCount = 0;
	const sEffectParam* annotations = nullptr;
};

// A shader of a pass or variant: a tagged GLSL blob (host/shader_blob.h) of
// `size` bytes, 0 for none. `cacheEntry` is the shader cache's entry of the
// blob, set by the loader; null when there is no shader.
struct sShaderCode
{
	uint32_t size = 0;
	uint32_t cost = 0; // the low byte of variant 0's pixel cost sorts the node lists
	const uint8_t* bytecode = nullptr;
	sShaderCacheEntry* cacheEntry = nullptr;
};

struct sPass
{
	const char* name = nullptr;
	uint32_t renderStateCount = 0; // at most kRenderStateRestoreCapacity
	const sRenderStateEntry* renderStates = nullptr;
	uint32_t samplerStateCount = 0;
	const sSamplerStateEntry* samplerStates = nullptr;
	uint32_t reserved20[6] = {};
	uint32_t vertexConstantCount = 0;
	const sConstantValue* vertexConstants = nullptr;
	uint32_t pixelConstantCount = 0;
	const sConstantValue* pixelConstants = nullptr;
	uint32_t word60 = 0;
	uint32_t shaderParamCount = 0;
	const sShaderParam* shaderParams = nullptr; // ascending name checksum
	uint32_t globalParamCount = 0;
	const sShaderParam* globalParams = nullptr;
	uint32_t engineTextureCount = 0;
	const sEngineTexture* engineTextures = nullptr;
	uint32_t secondTextureCount = 0;
	const sEngineTexture* secondTextures = nullptr;
	sShaderCode vertexShader;
	sShaderCode pixelShader;
	uint32_t paramCount = 0;
	const sEffectParam* params = nullptr;
};

// What one shader pass type draws a technique with: its shaders, the maps of
// the material's constant blocks and textures, and its sampler states.
struct sPassVariant
{
	sShaderCode vertexShader;
	sShaderCode pixelShader;
	uint32_t vertexConstantMapCount = 0;
	const sConstantMap* vertexConstantMap = nullptr;
	uint32_t pixelConstantMapCount = 0;
	const sConstantMap* pixelConstantMap = nullptr;
	uint32_t pixelTextureMapCount = 0;
	const sConstantMap* pixelTextureMap = nullptr;
	uint32_t samplerStateCount = 0;
	const sSamplerStateEntry* samplerStates = nullptr;
	uint32_t vertexTextureMapCount = 0;
	const sConstantMap* vertexTextureMap = nullptr;
};

struct sTechnique
{
	const char* name = nullptr;
	uint32_t word1 = 0;
	uint32_t flags = 0; // kTechniqueSpecialMask
	uint32_t passCount = 0;
	const sPass* passes = nullptr;
	uint32_t paramCount = 0;
	const sEffectParam* params = nullptr;
	uint8_t reserved28[52] = {};
	sPassVariant variants[kShaderPassTypeCount];
};

} // namespace Vyn
