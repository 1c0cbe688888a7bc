// Small glTF 2.0 sources for the scene tool's tests: a unit square (four positions, two triangles as 16-bit indices)
// in one buffer shared by every mesh, and nodes, meshes, materials and skins given as JSON text. The buffer also
// holds the square's joints and weights for skinned sources (views 2 and 3: joints (0, 1, 0, 0) as bytes and
// weights (0.75, 0.25, 0, 0) as floats for every corner). The buffer is embedded
// as a data URI, so one file is the whole source.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace GltfTestSource
{

// A source: one floor node over the square by default.
struct SGltf
{
	std::string nodes = R"([{"name": "Floor", "mesh": 0}])";
	std::string meshes = R"([{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}])";
	std::string materials = R"([{"name": "wood", "extras": {"terrain": 3, "friction": 0.75}}])";
	std::string accessors = R"([
	    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
	    {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}])";
	std::string sceneNodes = "[0]";
	std::string skins;       // empty: none
	std::string sceneExtras; // the scene's "extras" object; empty: none
};

inline std::string Base64(const std::vector<uint8_t>& bytes)
{
	static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	for (size_t i = 0; i < bytes.size(); i += 3)
	{
		const uint32_t word = uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
		                      (i + 2 < bytes.size() ? bytes[i + 2] : 0);
		out += kDigits[word >> 18 & 63];
		out += kDigits[word >> 12 & 63];
		out += i + 1 < bytes.size() ? kDigits[word >> 6 & 63] : '=';
		out += i + 2 < bytes.size() ? kDigits[word & 63] : '=';
	}
	return out;
}

// The square: corners (0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1); triangles 0 2 1 and 0 3 2 (facing up).
inline std::vector<uint8_t> SquareBuffer()
{
	const float positions[12] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
	const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
	const uint8_t joints[16] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
	const float weights[16] = {0.75f, 0.25f, 0, 0, 0.75f, 0.25f, 0, 0, 0.75f, 0.25f, 0, 0, 0.75f, 0.25f, 0, 0};
	std::vector<uint8_t> bytes(sizeof(positions) + sizeof(indices) + sizeof(joints) + sizeof(weights));
	std::memcpy(bytes.data(), positions, sizeof(positions));
	std::memcpy(bytes.data() + sizeof(positions), indices, sizeof(indices));
	std::memcpy(bytes.data() + sizeof(positions) + sizeof(indices), joints, sizeof(joints));
	std::memcpy(bytes.data() + sizeof(positions) + sizeof(indices) + sizeof(joints), weights, sizeof(weights));
	return bytes;
}

// Writes the source into the test's temporary folder; the path of the file.
inline std::string WriteGltf(const SGltf& source, const char* name)
{
	const std::vector<uint8_t> buffer = SquareBuffer();
	const std::string text = std::string(R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": )") +
	                         source.sceneNodes +
	                         (source.sceneExtras.empty() ? std::string() : R"(, "extras": )" + source.sceneExtras) +
	                         R"(}], "nodes": )" + source.nodes + R"(, "meshes": )" + source.meshes +
	                         R"(, "materials": )" + source.materials + R"(, "accessors": )" + source.accessors +
	                         (source.skins.empty() ? std::string() : R"(, "skins": )" + source.skins) +
	                         R"(, "bufferViews": [
	    {"buffer": 0, "byteOffset": 0, "byteLength": 48},
	    {"buffer": 0, "byteOffset": 48, "byteLength": 12},
	    {"buffer": 0, "byteOffset": 60, "byteLength": 16},
	    {"buffer": 0, "byteOffset": 76, "byteLength": 64}],
	    "buffers": [{"byteLength": 140, "uri": "data:application/octet-stream;base64,)" +
	                         Base64(buffer) + R"("}]})";
	const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / name;
	std::ofstream(path) << text;
	return path.string();
}

} // namespace GltfTestSource
