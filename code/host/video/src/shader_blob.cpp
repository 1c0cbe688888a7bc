// Shader blobs: the header written byte by byte and read through the core reader, little-endian.
#include "host/shader_blob.h"

#include "core/byte_reader.h"

namespace Host
{

namespace
{

// Low byte first whatever the host's byte order: 0x1234 is appended as 34 12.
void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
	out.push_back(static_cast<uint8_t>(value));
	out.push_back(static_cast<uint8_t>(value >> 8));
}

// The low half goes first to keep the whole value little-endian: 0x11223344 becomes 44 33 22 11.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
	PutU16(out, static_cast<uint16_t>(value));
	PutU16(out, static_cast<uint16_t>(value >> 16));
}

} // namespace

std::vector<uint8_t> BuildShaderBlob(ShaderStage stage, std::string_view source)
{
	std::vector<uint8_t> blob;
	blob.reserve(kShaderBlobHeaderSize + source.size());
	// Field order and widths must match the reads in ReadShaderBlob; a change to either side needs
	// the other.
	PutU32(blob, kShaderBlobMagic);
	PutU16(blob, static_cast<uint16_t>(stage));
	PutU16(blob, kShaderBlobVersion);
	PutU32(blob, static_cast<uint32_t>(source.size()));
	blob.insert(blob.end(), source.begin(), source.end());
	return blob;
}

// Returns null on success, else the reason, with view left untouched.
const char* ReadShaderBlob(std::span<const uint8_t> blob, ShaderBlobView& view)
{
	Core::CByteReader reader(blob);
	const uint32_t magic = reader.ReadU32LE();
	const uint16_t stage = reader.ReadU16LE();
	const uint16_t version = reader.ReadU16LE();
	const uint32_t length = reader.ReadU32LE();
	// One check covers the four reads above, so no field is judged before the whole header is
	// known to be there.
	if (reader.Failed())
		return "shorter than a shader blob's header";
	if (magic != kShaderBlobMagic)
		return "not a GLSL shader blob (magic)";
	if (stage != static_cast<uint16_t>(ShaderStage::Vertex) && stage != static_cast<uint16_t>(ShaderStage::Pixel))
		return "unknown shader stage";
	if (version != kShaderBlobVersion)
		return "unknown shader blob version";
	// Exact match: both a cut-short source and trailing bytes are refused.
	if (length != reader.Remaining())
		return "the source length does not match the blob's size";
	const std::span<const uint8_t> source = reader.ViewBytes(length);
	view.stage = static_cast<ShaderStage>(stage);
	view.version = version;
	// Not a copy and not null-terminated: the blob's bytes must outlive the view.
	view.source = std::string_view(reinterpret_cast<const char*>(source.data()), source.size());
	return nullptr;
}

} // namespace Host
