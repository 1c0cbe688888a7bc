// Shader blobs as the graphics device takes them (CreateVertexShader,
// CreatePixelShader): a 12-byte header, then GLSL source written against the
// device's register convention. The material tools build them with
// BuildShaderBlob; the OpenGL device compiles them, the recording device
// only hashes them.
//
// Layout, little-endian: u32 magic 'ZGLS'; u16 stage (1 vertex, 2 pixel);
// u16 format version (1); u32 source length in bytes; the source (UTF-8,
// no terminating zero). A blob is exactly that long.
//
// The register convention of the source (the device supplies the
// declarations and the #version line; the source declares neither):
// - constants: `vc[256]` (vertex) and `pc[224]` (pixel), arrays of vec4
//   holding the constant registers c0..c255 and c0..c223 (members of
//   uniform blocks the device declares and every program shares);
// - samplers: the source declares those it reads, with the type it needs
//   (sampler2D, samplerCube, sampler3D), named `s0`..`s15` for the pixel
//   stages 0-15 and `vs0`..`vs3` for the vertex samplers 257-260; no other
//   sampler names;
// - vertex inputs: `layout(location = ATTR_...) in ...`, where the device
//   defines one macro per row of kAttributeBindings (ATTR_POSITION,
//   ATTR_NORMAL, ATTR_TEXCOORD0, ...): a vertex declaration element of that
//   usage and usage index feeds that location;
// - the vertex shader writes gl_Position as clip space with z in 0..w and +y
//   up the screen; the device turns it into its own rows and depth range;
// - the pixel shader writes `oC0`..`oC3` (declared by the device) for render
//   targets 0-3; the device's alpha test reads oC0.a after it.
// Main thread or any thread: these functions have no state.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "host/graphics_device.h"

namespace Host
{

enum class ShaderStage : uint16_t
{
	Vertex = 1,
	Pixel = 2,
};

inline constexpr uint32_t kShaderBlobMagic = MakeFourCC('Z', 'G', 'L', 'S');
inline constexpr uint16_t kShaderBlobVersion = 1;
inline constexpr uint32_t kShaderBlobHeaderSize = 12;

// Where each vertex declaration element goes: the fixed attribute location of
// its usage and usage index, and the macro the shader source names it by.
// Elements of a usage and index not listed here (further positions,
// binormals and tangents, point sizes) are accepted in a declaration but feed
// no attribute: no shader names them.
struct AttributeBinding
{
	uint8_t usage;
	uint8_t usageIndex;
	uint8_t location;
	const char* macro;
};

inline constexpr AttributeBinding kAttributeBindings[] = {
    {kUsagePosition, 0, 0, "ATTR_POSITION"},
    {kUsagePositionT, 0, 0, "ATTR_POSITIONT"},
    {kUsageBlendWeight, 0, 1, "ATTR_BLENDWEIGHT"},
    {kUsageBlendIndices, 0, 2, "ATTR_BLENDINDICES"},
    {kUsageNormal, 0, 3, "ATTR_NORMAL"},
    {kUsageColor, 0, 4, "ATTR_COLOR0"},
    {kUsageColor, 1, 5, "ATTR_COLOR1"},
    {kUsageTangent, 0, 6, "ATTR_TANGENT"},
    {kUsageBinormal, 0, 7, "ATTR_BINORMAL"},
    {kUsageTexCoord, 0, 8, "ATTR_TEXCOORD0"},
    {kUsageTexCoord, 1, 9, "ATTR_TEXCOORD1"},
    {kUsageTexCoord, 2, 10, "ATTR_TEXCOORD2"},
    {kUsageTexCoord, 3, 11, "ATTR_TEXCOORD3"},
    {kUsageTexCoord, 4, 12, "ATTR_TEXCOORD4"},
    {kUsageTexCoord, 5, 13, "ATTR_TEXCOORD5"},
    {kUsageTexCoord, 6, 14, "ATTR_TEXCOORD6"},
    {kUsageTexCoord, 7, 15, "ATTR_TEXCOORD7"},
};

// The location of a usage and usage index; -1 when the table has none.
constexpr int AttributeLocation(uint8_t usage, uint8_t usageIndex)
{
	for (const AttributeBinding& binding : kAttributeBindings)
	{
		if (binding.usage == usage && binding.usageIndex == usageIndex)
			return binding.location;
	}
	return -1;
}

// The blob of a stage's source.
std::vector<uint8_t> BuildShaderBlob(ShaderStage stage, std::string_view source);

struct ShaderBlobView
{
	ShaderStage stage = ShaderStage::Vertex;
	uint16_t version = 0;
	std::string_view source; // points into the blob
};

// Reads a blob's header. Null when it is sound, else why not (a short
// sentence); `view` is only filled when it is sound.
const char* ReadShaderBlob(std::span<const uint8_t> blob, ShaderBlobView& view);

} // namespace Host
