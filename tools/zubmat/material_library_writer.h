// Writes material library files (render/core/material_library.h) from a
// description in memory: the tool zub-mat fills it from its text and GLSL
// sources, the tests and fuzz seeds build small libraries with it. The
// writer lays records out in a fixed order and reports where it put each
// record, so a test can spoil one field of a sound file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Tools
{

// The checksum a parameter or effect record carries for its name: a name written "0x" and eight hex digits is the
// checksum as it stands (one known only by its checksum), any other name is hashed.
uint32_t MaterialParamChecksum(const std::string& name);

struct SMatParam
{
	std::string name;
	uint32_t type = 0; // types 0 and 1 start with a word in the file's order
	std::vector<uint8_t> value;
};

struct SMatShaderParam
{
	std::string name;
	std::string semantic;
	std::string alias;  // empty: none
	uint32_t flags = 1; // bit 0 vertex, bit 1 pixel
	uint32_t firstRegister = 0;
	uint32_t registerCount = 1;
};

struct SMatShader
{
	std::vector<uint8_t> blob; // empty: no shader
	uint32_t cost = 0;
};

struct SMatConstantValue
{
	std::string name;
	uint32_t firstRegister = 0;
	std::vector<float> data; // four floats a register
};

struct SMatConstantMap
{
	uint32_t registerOrSampler = 0;
	uint16_t count = 0;
	uint32_t offsetOrSlot = 0;
};

using SMatRenderState = std::array<uint32_t, 2>;   // state, value
using SMatSamplerState = std::array<uint32_t, 3>;  // sampler, state, value
using SMatEngineTexture = std::array<uint32_t, 2>; // name checksum, sampler

struct SMatPass
{
	std::string name;
	std::vector<SMatRenderState> renderStates;
	std::vector<SMatSamplerState> samplerStates;
	std::vector<SMatConstantValue> vertexConstants;
	std::vector<SMatConstantValue> pixelConstants;
	std::vector<SMatShaderParam> shaderParams; // written sorted by name checksum
	std::vector<SMatShaderParam> globalParams;
	std::vector<SMatEngineTexture> engineTextures;
	SMatShader vertexShader;
	SMatShader pixelShader;
	std::vector<SMatParam> params;
};

struct SMatVariant
{
	SMatShader vertexShader;
	SMatShader pixelShader;
	std::vector<SMatConstantMap> vertexConstantMap;
	std::vector<SMatConstantMap> pixelConstantMap;
	std::vector<SMatConstantMap> pixelTextureMap;
	std::vector<SMatSamplerState> samplerStates;
	std::vector<SMatConstantMap> vertexTextureMap;
};

struct SMatTechnique
{
	std::string name;
	uint32_t flags = 0;
	std::vector<SMatPass> passes;
	std::vector<SMatParam> params;
	std::array<SMatVariant, 5> variants;
	// Shaders a variant draws with instead of the first pass's (an empty blob: the first pass's).
	std::array<SMatShader, 5> variantVertexShaders;
	std::array<SMatShader, 5> variantPixelShaders;
};

struct SMatEffect
{
	std::string name;
	// The effect's flag word (the record's fourth word).
	uint32_t flags = 0;
	uint32_t defaultTechnique = 0;
	std::vector<SMatTechnique> techniques;
	std::vector<SMatParam> params;
};

struct SMatWriteOptions
{
	bool bigEndian = true;
	bool byteOrderMark = true; // word 0; without it word 0 is 0
};

// Where the writer put things: file positions of the header fields and of
// each record, in writing order.
struct SMatLayout
{
	size_t headerSize = 0;
	size_t totalSizeAt = 0;
	std::vector<size_t> effects;
	std::vector<size_t> techniques;
	std::vector<size_t> passes;
	std::vector<size_t> shaderParams;
	size_t temporaryAt = 0;
};

std::vector<uint8_t> WriteMaterialLibrary(const std::vector<SMatEffect>& effects, const SMatWriteOptions& options = {},
                                          SMatLayout* layout = nullptr);

// Big-endian (or little) 32-bit word at a file position, for tests that spoil a field.
void PutMaterialWord(std::vector<uint8_t>& file, size_t at, uint32_t value, bool bigEndian = true);

} // namespace Tools
