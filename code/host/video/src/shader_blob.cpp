// Shader blobs: the header written and read byte by byte, little-endian.
#include "host/shader_blob.h"

namespace Host
{

namespace
{

void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
	out.push_back(static_cast<uint8_t>(value));
	out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
	PutU16(out, static_cast<uint16_t>(value));
	PutU16(out, static_cast<uint16_t>(value >> 16));
}

uint16_t GetU16(std::span<const uint8_t> bytes, size_t at)
{
	return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t GetU32(std::span<const uint8_t> bytes, size_t at)
{
	return GetU16(bytes, at) | static_cast<uint32_t>(GetU16(bytes, at + 2)) << 16;
}

} // namespace

std::vector<uint8_t> BuildShaderBlob(ShaderStage stage, std::string_view source)
{
	std::vector<uint8_t> blob;
	blob.reserve(kShaderBlobHeaderSize + source.size());
	PutU32(blob, kShaderBlobMagic);
	PutU16(blob, static_cast<uint16_t>(stage));
	PutU16(blob, kShaderBlobVersion);
	PutU32(blob, static_cast<uint32_t>(source.size()));
	blob.insert(blob.end(), source.begin(), source.end());
	return blob;
}

const char* ReadShaderBlob(std::span<const uint8_t> blob, ShaderBlobView& view)
{
	if (blob.size() < kShaderBlobHeaderSize)
		return "shorter than a shader blob's header";
	if (GetU32(blob, 0) != kShaderBlobMagic)
		return "not a GLSL shader blob (magic)";
	const uint16_t stage = GetU16(blob, 4);
	if (stage != static_cast<uint16_t>(ShaderStage::Vertex) && stage != static_cast<uint16_t>(ShaderStage::Pixel))
		return "unknown shader stage";
	const uint16_t version = GetU16(blob, 6);
	if (version != kShaderBlobVersion)
		return "unknown shader blob version";
	const uint32_t length = GetU32(blob, 8);
	if (length != blob.size() - kShaderBlobHeaderSize)
		return "the source length does not match the blob's size";
	view.stage = static_cast<ShaderStage>(stage);
	view.version = version;
	view.source = std::string_view(reinterpret_cast<const char*>(blob.data()) + kShaderBlobHeaderSize, length);
	return nullptr;
}

} // namespace Host
