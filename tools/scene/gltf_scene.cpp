/*
 * Turns a glTF file into an SScene: named sectors of placed triangles, the materials they use, the
 * bones of one skin and the piece tables. ReadGltfScene has tinygltf parse the file through
 * callbacks that read only inside the source's folder, then hands the model to CReader. That walks
 * the chosen scene's nodes from the roots down, multiplying transforms on the way, and makes a
 * sector of each node with a mesh. A skinned node's joints must be numbered as bones before its
 * primitives are read, because the vertex weights are translated through that numbering. A failure
 * puts its text in one shared error string and returns false through all callers, some of which
 * add the name of the node, primitive or material.
 */
#include "gltf_scene.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/crc.h"

namespace SceneTool
{
namespace GltfDetail
{
namespace
{

// Column-major, as glTF stores matrices.
using Matrix = std::array<double, 16>;

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Deeper node trees than this are refused rather than walked (a file could nest without end).
constexpr int kMaxDepth = 64;
// Placed vertices must stay within what our collision files take.
constexpr float kLargestCoordinate = 1.0e6f;

// Gives a times b, so a point sent through the result meets b first and a second. Element (row,
// column) sits at column * 4 + row; mixing that up would transpose the result without any error.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
	Matrix out{};
	for (int column = 0; column < 4; ++column)
	{
		for (int row = 0; row < 4; ++row)
		{
			double sum = 0.0;
			for (int k = 0; k < 4; ++k)
				sum += a[k * 4 + row] * b[column * 4 + k];
			out[column * 4 + row] = sum;
		}
	}
	return out;
}

Matrix LocalTransform(const tinygltf::Node& node)
{
	// A full matrix is taken as it stands, and translation, rotation and scale are then not looked
	// at.
	if (node.matrix.size() == 16)
	{
		Matrix m{};
		std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
		return m;
	}
	// Each part starts as the identity, so one the node leaves out has no effect. In column-major
	// order elements 12 to 14 are the translation column.
	Matrix translation = kIdentity;
	if (node.translation.size() == 3)
	{
		translation[12] = node.translation[0];
		translation[13] = node.translation[1];
		translation[14] = node.translation[2];
	}
	Matrix rotation = kIdentity;
	if (node.rotation.size() == 4)
	{
		// The quaternion is stored x, y, z, w and must have unit length for this formula to give a
		// pure rotation. A quarter turn about z is (0, 0, 0.7071, 0.7071): the first column
		// becomes (0, 1, 0), so the x axis turns onto y.
		const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
		rotation = {1 - 2 * (y * y + z * z),
		            2 * (x * y + z * w),
		            2 * (x * z - y * w),
		            0,
		            2 * (x * y - z * w),
		            1 - 2 * (x * x + z * z),
		            2 * (y * z + x * w),
		            0,
		            2 * (x * z + y * w),
		            2 * (y * z - x * w),
		            1 - 2 * (x * x + y * y),
		            0,
		            0,
		            0,
		            0,
		            1};
	}
	Matrix scale = kIdentity;
	if (node.scale.size() == 3)
	{
		scale[0] = node.scale[0];
		scale[5] = node.scale[1];
		scale[10] = node.scale[2];
	}
	// Scale acts first, then rotation, then translation, as glTF prescribes. With scale 2, a
	// quarter turn about z and translation (5, 0, 0), the point (1, 0, 0) goes to (2, 0, 0), then
	// (0, 2, 0), then (5, 2, 0).
	return Multiply(translation, Multiply(rotation, scale));
}

void TransformPoint(const Matrix& m, float (&p)[3])
{
	// The inputs are copied first because the loop overwrites p while later rows still need the
	// old values. The point's fourth coordinate counts as 1, which brings in the translation
	// column.
	const double x = p[0], y = p[1], z = p[2];
	for (int row = 0; row < 3; ++row)
		p[row] = static_cast<float>(m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row]);
}

// Normals by the matrix's upper 3x3 (our transforms scale evenly or not at all), then made unit length again.
void TransformNormal(const Matrix& m, float (&n)[3])
{
	// The translation column is left out, since a normal is a direction and moving the node must
	// not change it.
	const double x = n[0], y = n[1], z = n[2];
	double out[3];
	for (int row = 0; row < 3; ++row)
		out[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z;
	// A zero normal is passed on as zero, as dividing by its length would give NaN.
	const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
	for (int row = 0; row < 3; ++row)
		n[row] = static_cast<float>(length > 0.0 ? out[row] / length : out[row]);
}

// An accessor's elements as doubles (normalized integers scaled to 0-1), `components` per element, checked
// against its buffer view and buffer.
bool ReadAccessor(const tinygltf::Model& model, int index, int components, std::vector<double>& out, std::string& error)
{
	// The returns here use the comma operator: the message is assigned first, then the value after
	// the comma, false, is returned.
	if (index < 0 || static_cast<size_t>(index) >= model.accessors.size())
		return error = "accessor " + std::to_string(index) + " does not exist", false;
	const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
	if (accessor.sparse.isSparse)
		return error = "accessor " + std::to_string(index) + " is sparse", false;
	// tinygltf answers -1 for a type it does not know, so both numbers are tested before they are
	// cast to size_t below.
	const int have = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
	const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
	if (have != components || size <= 0)
		return error = "accessor " + std::to_string(index) + " has " + std::to_string(have) + " components, not " +
		               std::to_string(components),
		       false;
	if (accessor.bufferView < 0 || static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size())
		return error = "accessor " + std::to_string(index) + " has no buffer view", false;
	const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
	if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
		return error = "buffer view of accessor " + std::to_string(index) + " has no buffer", false;
	const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
	const size_t element = static_cast<size_t>(have) * static_cast<size_t>(size);
	// A stride of 0 means the elements are packed tightly, so the step is the element's own size:
	// 12 bytes for three floats.
	const size_t stride = view.byteStride != 0 ? view.byteStride : element;
	const size_t count = accessor.count;
	// The sizes come from the file, so the test subtracts and divides instead of multiplying count
	// by stride, which could wrap. For three floats packed in a 36-byte view, (36 - 12) / 12 = 2,
	// so a count of 3 passes (3 - 1 = 2) and 4 is refused. If one element is larger than what is
	// left, the subtraction wraps, but the last condition then refuses it. Testing stride <
	// element first also keeps the divisor above 0.
	if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset ||
	    (count != 0 && (accessor.byteOffset > view.byteLength || stride < element ||
	                    (count - 1) > (view.byteLength - accessor.byteOffset - element) / stride ||
	                    element > view.byteLength - accessor.byteOffset)))
		return error = "accessor " + std::to_string(index) + " reaches past its buffer", false;
	out.clear();
	out.reserve(count * static_cast<size_t>(have));
	const unsigned char* base = data.data() + view.byteOffset + accessor.byteOffset;
	for (size_t i = 0; i < count; ++i)
	{
		const unsigned char* at = base + i * stride;
		for (int c = 0; c < have; ++c, at += size)
		{
			double value = 0.0;
			switch (accessor.componentType)
			{
			case TINYGLTF_COMPONENT_TYPE_FLOAT:
			{
				float f = 0.0f;
				// Copied with memcpy because the bytes need not be aligned for a float; the
				// integer cases below do the same.
				std::memcpy(&f, at, sizeof(f));
				value = f;
				break;
			}
			case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
				value = accessor.normalized ? *at / 255.0 : *at;
				break;
			case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
			{
				uint16_t v = 0;
				std::memcpy(&v, at, sizeof(v));
				value = accessor.normalized ? v / 65535.0 : v;
				break;
			}
			case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
			{
				// A double holds each 32-bit integer exactly, so vertex indices come through this
				// path unchanged.
				uint32_t v = 0;
				std::memcpy(&v, at, sizeof(v));
				value = v;
				break;
			}
			default:
				return error = "accessor " + std::to_string(index) + " has a component type we do not read", false;
			}
			// Only floats can fail here. Stopping NaN and infinity at this point means callers
			// compare and cast finite values only.
			if (!std::isfinite(value))
				return error = "accessor " + std::to_string(index) + " holds a value that is not a number", false;
			out.push_back(value);
		}
	}
	return true;
}

// A missing key, or extras that are no object, gives the fallback and succeeds. A key of the wrong
// type is an error instead, so a mistyped setting does not quietly turn into the default.
bool ExtraBool(const tinygltf::Value& extras, const char* key, bool fallback, bool& out, std::string& error)
{
	out = fallback;
	if (!extras.IsObject() || !extras.Has(key))
		return true;
	const tinygltf::Value& value = extras.Get(key);
	if (!value.IsBool())
		return error = std::string("extras \"") + key + "\" is not true or false", false;
	out = value.Get<bool>();
	return true;
}

bool ExtraNumber(const tinygltf::Value& extras, const char* key, double low, double high, double fallback, double& out,
                 std::string& error)
{
	out = fallback;
	if (!extras.IsObject() || !extras.Has(key))
		return true;
	const tinygltf::Value& value = extras.Get(key);
	// The range test is written as the negation of "inside", so NaN, for which both comparisons
	// are false, is refused too. Both ends of the range are allowed.
	if (!value.IsNumber() || !(value.GetNumberAsDouble() >= low && value.GetNumberAsDouble() <= high))
		return error = std::string("extras \"") + key + "\" is not a number from " + std::to_string(low) + " to " +
		               std::to_string(high),
		       false;
	out = value.GetNumberAsDouble();
	return true;
}

// A missing key leaves out empty and a present but empty string is refused, so callers can take an
// empty result to mean that nothing was given.
bool ExtraString(const tinygltf::Value& extras, const char* key, std::string& out, std::string& error)
{
	out.clear();
	if (!extras.IsObject() || !extras.Has(key))
		return true;
	const tinygltf::Value& value = extras.Get(key);
	if (!value.IsString() || value.Get<std::string>().empty())
		return error = std::string("extras \"") + key + "\" is not a name", false;
	out = value.Get<std::string>();
	return true;
}

// One reading of one model. It holds references only, so the model, the scene and the error string
// must outlive it. The free helpers above write their message straight into m_error, and methods
// here often wrap that text with the place where it happened before passing the failure on.
class CReader
{
public:
	CReader(const tinygltf::Model& model, SScene& out, std::string& error) : m_model(model), m_out(out), m_error(error)
	{
	}

	bool Read()
	{
		m_out = {};
		m_materialSlots.assign(m_model.materials.size(), SIZE_MAX);
		if (m_model.scenes.empty())
			return Fail("the file has no scene");
		// A negative defaultScene means the file names none, and the first scene is used.
		const size_t sceneIndex = m_model.defaultScene >= 0 ? static_cast<size_t>(m_model.defaultScene) : 0;
		if (sceneIndex >= m_model.scenes.size())
			return Fail("the default scene does not exist");
		for (int root : m_model.scenes[sceneIndex].nodes)
		{
			if (!Walk(root, kIdentity, 0))
				return false;
		}
		if (m_out.sectors.empty())
			return Fail("no node of the scene has a mesh");
		// The tables come from the extras of the scene that was walked, not from those of the file
		// or of a node.
		return ReadPieceTables(m_model.scenes[sceneIndex].extras);
	}

private:
	// Returns false so that callers can report and leave in one statement. The message is a
	// complete string before it is assigned, so it may be built from m_error itself.
	bool Fail(const std::string& message)
	{
		m_error = message;
		return false;
	}

	bool ReadPieceTables(const tinygltf::Value& extras)
	{
		if (!extras.IsObject() || !extras.Has("collisionPieces"))
			return true;
		const tinygltf::Value& tables = extras.Get("collisionPieces");
		// The upper limit matters because t indexes the fixed set of tables in the scene below.
		// Fewer tables are fine, and the rest stay empty.
		if (!tables.IsArray() || tables.ArrayLen() > kPieceTables)
			return Fail("extras \"collisionPieces\" is not an array of at most two tables");
		for (size_t t = 0; t < tables.ArrayLen(); ++t)
		{
			const tinygltf::Value& table = tables.Get(static_cast<int>(t));
			const std::string where = "collision piece table " + std::to_string(t) + ": ";
			if (!table.IsArray())
				return Fail(where + "is not an array of records");
			for (size_t r = 0; r < table.ArrayLen(); ++r)
			{
				const tinygltf::Value& record = table.Get(static_cast<int>(r));
				if (!record.IsArray() || record.ArrayLen() > 0xFFFF)
					return Fail(where + "record " + std::to_string(r) + " is not an array of sector names");
				std::vector<std::string> names;
				for (size_t e = 0; e < record.ArrayLen(); ++e)
				{
					const tinygltf::Value& name = record.Get(static_cast<int>(e));
					if (!name.IsString() || name.Get<std::string>().empty())
						return Fail(where + "record " + std::to_string(r) + " holds something that is not a name");
					names.push_back(name.Get<std::string>());
				}
				// Order is kept at both levels, as an entry is known by its place. A first table
				// of [["A", "B"], ["C"]] gives two records, the first with A at 0 and B at 1. An
				// empty record is kept too, so the records after it do not shift.
				m_out.pieceTables[t].push_back(std::move(names));
			}
		}
		return true;
	}

	// Goes depth first and adds a node's own sector before its children's, so sectors come out in
	// the order the nodes are met.
	bool Walk(int index, const Matrix& parent, int depth)
	{
		if (index < 0 || static_cast<size_t>(index) >= m_model.nodes.size())
			return Fail("node " + std::to_string(index) + " does not exist");
		// The root is at depth 0, so a node at depth 64 is still read and one at 65 is refused.
		// The visited set covers all roots together: it stops cycles, and also a node reached
		// through two parents, which would otherwise yield the same sector twice.
		if (depth > kMaxDepth || !m_visited.insert(index).second)
			return Fail("node " + std::to_string(index) + " is reached twice or nested too deep");
		const tinygltf::Node& node = m_model.nodes[static_cast<size_t>(index)];
		// The parent's matrix stands on the left, so a point goes through the node's own transform
		// first and then through its ancestors'.
		const Matrix world = Multiply(parent, LocalTransform(node));
		if (node.mesh >= 0 && !AddSector(node, world))
			return false;
		for (int child : node.children)
		{
			if (!Walk(child, world, depth + 1))
				return false;
		}
		return true;
	}

	// Builds the sector in a local and adds it to the scene only once all its primitives have been
	// read. Materials and bones are written to the scene along the way, so a failure can leave
	// some of them there.
	bool AddSector(const tinygltf::Node& node, const Matrix& world)
	{
		if (node.name.empty())
			return Fail("a node with a mesh has no name");
		const std::string where = "node \"" + node.name + "\": ";
		if (static_cast<size_t>(node.mesh) >= m_model.meshes.size())
			return Fail(where + "its mesh does not exist");
		SSector sector;
		sector.name = node.name;
		sector.checksum = Crc::NameChecksum(node.name);
		// Comparing checksums catches both a repeated name and two different names with the same
		// checksum, which could not be told apart later.
		for (const SSector& other : m_out.sectors)
		{
			if (other.checksum == sector.checksum)
				return Fail(where + "a sector of that name (or checksum) exists already: \"" + other.name + "\"");
		}
		if (!ExtraBool(node.extras, "collision", true, sector.collision, m_error))
			return Fail(where + m_error);
		// Set on the node but stored on each primitive; the same goes for skinned.
		bool castsShadow = false;
		if (!ExtraBool(node.extras, "castShadow", false, castsShadow, m_error))
			return Fail(where + m_error);
		const bool skinned = node.skin >= 0;
		// This has to come before the primitives: ReadWeights turns joint numbers into bones
		// through m_boneOf, which ReadSkin fills.
		if (skinned && !ReadSkin(node.skin))
			return Fail(where + m_error);
		const tinygltf::Mesh& mesh = m_model.meshes[static_cast<size_t>(node.mesh)];
		for (size_t p = 0; p < mesh.primitives.size(); ++p)
		{
			SPrimitive primitive;
			primitive.skinned = skinned;
			primitive.castsShadow = castsShadow;
			// A skinned mesh is placed by its joints, never by its node.
			if (!ReadPrimitive(mesh.primitives[p], skinned ? kIdentity : world, primitive))
				return Fail(where + "primitive " + std::to_string(p) + ": " + m_error);
			// A primitive too short for one triangle, such as one with two indices, is dropped
			// without an error. The node fails only if nothing is left.
			if (!primitive.indices.empty())
				sector.primitives.push_back(std::move(primitive));
		}
		if (sector.primitives.empty())
			return Fail(where + "its mesh has no triangle");
		m_out.sectors.push_back(std::move(sector));
		return true;
	}

	bool ReadPrimitive(const tinygltf::Primitive& source, const Matrix& world, SPrimitive& out)
	{
		if (source.mode != TINYGLTF_MODE_TRIANGLES && source.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
		    source.mode != TINYGLTF_MODE_TRIANGLE_FAN)
			return Fail("it does not draw triangles");
		// The material comes first because the lighting step below needs its slot, and because
		// this call checks the index that the base colour lookup relies on.
		if (!MaterialOf(source.material, out.material))
			return false;
		const auto position = source.attributes.find("POSITION");
		if (position == source.attributes.end())
			return Fail("it has no POSITION");
		std::vector<double> positions;
		if (!ReadAccessor(m_model, position->second, 3, positions, m_error))
			return false;
		const size_t count = positions.size() / 3;
		// With at most 65535 vertices the highest index is 65534, which fits in 16 bits.
		if (count == 0 || count > 0xFFFF)
			return Fail("it has " + std::to_string(count) + " vertices (1 to 65535 are drawn)");
		std::vector<double> normals, uvs, colours;
		int colourComponents = 0;
		// An attribute the primitive lacks leaves its vector empty, and the vertex loop below
		// tests for that.
		if (!Optional(source, "NORMAL", 3, count, normals) || !Optional(source, "TEXCOORD_0", 2, count, uvs))
			return false;
		// Meshes that carry normals are lit by the scene's lights, unless their material says otherwise.
		if (SMaterial& material = m_out.materials[out.material]; !normals.empty() && material.litSwitch)
			material.lit = true;
		if (const auto found = source.attributes.find("COLOR_0"); found != source.attributes.end())
		{
			// The component count is looked up ahead of the read because COLOR_0 may have three or
			// four, and ReadAccessor must be told which to expect. The accessor index is therefore
			// checked here as well.
			if (found->second < 0 || static_cast<size_t>(found->second) >= m_model.accessors.size())
				return Fail("its COLOR_0 accessor does not exist");
			colourComponents = tinygltf::GetNumComponentsInType(
			    static_cast<uint32_t>(m_model.accessors[static_cast<size_t>(found->second)].type));
			if ((colourComponents != 3 && colourComponents != 4) ||
			    !Optional(source, "COLOR_0", colourComponents, count, colours))
				return Fail("its COLOR_0 is not three or four components a vertex");
		}

		// The material's base colour is multiplied into the vertex colours, so it is fetched once
		// for the whole primitive. A primitive without a material uses white, which changes
		// nothing.
		const std::vector<double>& base =
		    m_model.materials.empty() || source.material < 0
		        ? kWhite
		        : m_model.materials[static_cast<size_t>(source.material)].pbrMetallicRoughness.baseColorFactor;
		out.vertices.resize(count);
		for (size_t v = 0; v < count; ++v)
		{
			SVertex& vertex = out.vertices[v];
			for (int c = 0; c < 3; ++c)
			{
				vertex.position[c] = static_cast<float>(positions[v * 3 + c]);
				if (!normals.empty())
					vertex.normal[c] = static_cast<float>(normals[v * 3 + c]);
			}
			TransformPoint(world, vertex.position);
			TransformNormal(world, vertex.normal);
			for (float coordinate : vertex.position)
			{
				// Written as a negated "within", so that NaN fails as well. It runs after placing,
				// since a node's transform can carry a small mesh far out.
				if (!(std::fabs(coordinate) <= kLargestCoordinate))
					return Fail("a vertex lies beyond 1e6 from the origin once placed");
			}
			if (!uvs.empty())
			{
				vertex.uv[0] = static_cast<float>(uvs[v * 2]);
				vertex.uv[1] = static_cast<float>(uvs[v * 2 + 1]);
			}
			for (int c = 0; c < 4; ++c)
			{
				// Without COLOR_0 the vertex counts as white, and a three-component colour gets an
				// alpha of 1. A vertex value of 0.5 under a factor of 0.5 gives 0.25, times 255 is
				// 63.75, stored as 64. Clamping before rounding keeps the result within a byte.
				const double fromVertex =
				    colours.empty() ? 1.0 : (c < colourComponents ? colours[v * colourComponents + c] : 1.0);
				const double factor = base.size() == 4 ? base[c] : 1.0;
				vertex.colour[c] = static_cast<uint8_t>(std::lround(std::clamp(fromVertex * factor, 0.0, 1.0) * 255.0));
			}
		}

		// Must follow the loop above, as it writes into vertices that are already sized.
		if (out.skinned && !ReadWeights(source, count, out))
			return false;

		// The vertex numbers in drawing order. Without an index accessor they are simply 0 to
		// count - 1, so ToTriangleList handles both cases alike.
		std::vector<uint32_t> order;
		if (source.indices >= 0)
		{
			std::vector<double> indices;
			if (!ReadAccessor(m_model, source.indices, 1, indices, m_error))
				return false;
			for (double index : indices)
			{
				if (index >= static_cast<double>(count))
					return Fail("an index names no vertex");
				order.push_back(static_cast<uint32_t>(index));
			}
		}
		else
		{
			for (uint32_t v = 0; v < count; ++v)
				order.push_back(v);
		}
		ToTriangleList(source.mode, order, out.indices);
		return true;
	}

	// The skin's joints as the scene's bones, parents first (see gltf_scene.h); once per file.
	bool ReadSkin(int index)
	{
		// The scene has one set of bones, so a second skinned node passes only if it names the
		// same skin, and then nothing is read again.
		if (m_skin >= 0)
			return index == m_skin ? true : Fail("its skin is not the skin of the other skinned nodes");
		if (static_cast<size_t>(index) >= m_model.skins.size())
			return Fail("its skin does not exist");
		const tinygltf::Skin& skin = m_model.skins[static_cast<size_t>(index)];
		const size_t count = skin.joints.size();
		if (count == 0 || count > kMaxBones)
			return Fail("its skin has " + std::to_string(count) + " joints (1 to " + std::to_string(kMaxBones) +
			            " are kept)");
		const size_t nodeCount = m_model.nodes.size();
		// glTF stores only child lists, so they are turned round here. This covers all nodes of
		// the file, including ones the scene does not reach.
		std::vector<int> parentOf(nodeCount, -1);
		for (size_t n = 0; n < nodeCount; ++n)
			for (int child : m_model.nodes[n].children)
				if (child >= 0 && static_cast<size_t>(child) < nodeCount)
					parentOf[static_cast<size_t>(child)] = static_cast<int>(n);
		// Gives each node its position in the skin's joint list, or -1 if it is no joint. It also
		// shows up a node that is listed twice.
		std::vector<int> slotOf(nodeCount, -1);
		for (size_t j = 0; j < count; ++j)
		{
			const int joint = skin.joints[j];
			if (joint < 0 || static_cast<size_t>(joint) >= nodeCount || slotOf[static_cast<size_t>(joint)] >= 0)
				return Fail("joint " + std::to_string(j) + " of its skin is no node, or a node named twice");
			slotOf[static_cast<size_t>(joint)] = static_cast<int>(j);
		}
		// Each joint's parent is its nearest ancestor that is a joint; exactly one joint has none.
		std::vector<int> jointParent(count, -1);
		std::vector<std::vector<size_t>> children(count);
		size_t root = count;
		for (size_t j = 0; j < count; ++j)
		{
			// The step limit ends the climb if the nodes form a loop, which Walk has not ruled out
			// for nodes outside the scene. Nodes that are no joints are stepped over: if joint A
			// holds a plain node that holds joint B, then B's parent is A.
			size_t steps = 0;
			for (int a = parentOf[static_cast<size_t>(skin.joints[j])]; a >= 0 && steps <= nodeCount;
			     a = parentOf[static_cast<size_t>(a)], ++steps)
			{
				if (slotOf[static_cast<size_t>(a)] >= 0)
				{
					jointParent[j] = slotOf[static_cast<size_t>(a)];
					break;
				}
			}
			if (jointParent[j] >= 0)
				children[static_cast<size_t>(jointParent[j])].push_back(j);
			else if (root != count)
				return Fail("its skin has more than one root joint");
			else
				root = j;
		}
		// Each joint then has a joint above it, which can only happen if they form a loop.
		if (root == count)
			return Fail("its skin has no root joint");
		// Depth first from the root: parents before children, each bone's descendants in one run after it.
		std::vector<size_t> order;
		// Children are pushed last to first so that the first one is popped first. If joint 0 has
		// children 1 and 2, and 1 has child 3, the order is 0, 1, 3, 2.
		std::vector<size_t> stack{root};
		while (!stack.empty())
		{
			const size_t j = stack.back();
			stack.pop_back();
			order.push_back(j);
			for (auto child = children[j].rbegin(); child != children[j].rend(); ++child)
				stack.push_back(*child);
		}
		// Joints that loop among themselves, apart from the root, are never reached, and the order
		// comes out short.
		if (order.size() != count)
			return Fail("its skin's joints do not form one tree");
		std::vector<double> inverseBinds;
		if (skin.inverseBindMatrices >= 0)
		{
			if (!ReadAccessor(m_model, skin.inverseBindMatrices, 16, inverseBinds, m_error))
				return false;
			if (inverseBinds.size() != count * 16)
				return Fail("its skin's inverse bind matrices are not one per joint");
		}
		// The reverse of order: with 0, 1, 3, 2, joint 3 is bone 2 and joint 2 is bone 3. It is
		// filled completely before the bones are made, because they look up their parents in it.
		m_boneOf.assign(count, 0);
		for (size_t b = 0; b < count; ++b)
			m_boneOf[order[b]] = static_cast<uint8_t>(b);
		// This set holds joints only, so a joint may share its name with a sector.
		std::set<uint32_t> checksums;
		for (size_t b = 0; b < count; ++b)
		{
			const size_t j = order[b];
			const tinygltf::Node& node = m_model.nodes[static_cast<size_t>(skin.joints[j])];
			SBone bone;
			bone.name = node.name;
			if (bone.name.empty())
				return Fail("joint " + std::to_string(j) + " of its skin has no name");
			bone.checksum = Crc::NameChecksum(bone.name);
			if (!checksums.insert(bone.checksum).second)
				return Fail("joint \"" + bone.name + "\" has the name (or checksum) of another joint");
			// Only the translation and rotation are read into the bone below, so a joint placed
			// any other way would lose part of its transform. A scale written out as exactly 1, 1,
			// 1 is accepted.
			if (!node.matrix.empty() ||
			    (node.scale.size() == 3 && (node.scale[0] != 1.0 || node.scale[1] != 1.0 || node.scale[2] != 1.0)))
				return Fail("joint \"" + bone.name + "\" is placed by a matrix or scaled");
			// Parents come earlier in the order, so a bone's parent number is lower than its own;
			// the root gets -1.
			bone.parent = jointParent[j] < 0 ? -1 : m_boneOf[static_cast<size_t>(jointParent[j])];
			for (size_t c = 0; c < 3 && node.translation.size() == 3; ++c)
				bone.translation[c] = static_cast<float>(node.translation[c]);
			for (size_t c = 0; c < 4 && node.rotation.size() == 4; ++c)
				bone.rotation[c] = static_cast<float>(node.rotation[c]);
			// glTF stores matrices column by column for column vectors: the same floats in order are our
			// row-vector matrix row by row.
			for (size_t k = 0; k < 16 && !inverseBinds.empty(); ++k)
				bone.inverseBind[k] = static_cast<float>(inverseBinds[j * 16 + k]);
			// The range keeps the value within a byte, and the cast below drops a fraction, so 2.7
			// becomes 2.
			double lod = 0.0;
			if (!ExtraNumber(node.extras, "lod", 0, 255, 0, lod, m_error))
				return Fail("joint \"" + bone.name + "\": " + m_error);
			bone.lod = static_cast<uint8_t>(lod);
			m_out.bones.push_back(std::move(bone));
		}
		// Set last, so that the skin counts as read only after each check has passed.
		m_skin = index;
		return true;
	}

	// JOINTS_0 and WEIGHTS_0 of a skinned primitive: each vertex's three heaviest joints as bones.
	bool ReadWeights(const tinygltf::Primitive& source, size_t count, SPrimitive& out)
	{
		// Tested here because Optional treats a missing attribute as success, and the loop below
		// would then index empty vectors.
		if (source.attributes.find("JOINTS_0") == source.attributes.end() ||
		    source.attributes.find("WEIGHTS_0") == source.attributes.end())
			return Fail("a skinned primitive has no JOINTS_0 or WEIGHTS_0");
		std::vector<double> joints, weights;
		if (!Optional(source, "JOINTS_0", 4, count, joints) || !Optional(source, "WEIGHTS_0", 4, count, weights))
			return false;
		for (size_t v = 0; v < count; ++v)
		{
			std::array<std::pair<double, size_t>, 4> pairs;
			for (size_t k = 0; k < 4; ++k)
			{
				const double joint = joints[v * 4 + k];
				const double weight = weights[v * 4 + k];
				if (weight < 0.0)
					return Fail("a vertex has a negative weight");
				// A slot with no weight may hold any joint number: it is not checked and is
				// replaced by 0.
				if (weight > 0.0 && joint >= static_cast<double>(m_boneOf.size()))
					return Fail("a vertex names a joint its skin does not have");
				pairs[k] = {weight, weight > 0.0 ? static_cast<size_t>(joint) : 0};
			}
			std::stable_sort(pairs.begin(), pairs.end(),
			                 [](const auto& a, const auto& b) { return a.first > b.first; });
			// The fourth and lightest weight is dropped and the others are scaled up to sum to 1.
			// Weights 0.4, 0.3, 0.2 and 0.1 total 0.9 without the last and become about 0.444,
			// 0.333 and 0.222. As the heaviest comes first, the total is 0 only if all four are.
			const double total = pairs[0].first + pairs[1].first + pairs[2].first;
			if (!(total > 0.0))
				return Fail("a vertex has no weight");
			SVertex& vertex = out.vertices[v];
			for (size_t k = 0; k < 3; ++k)
			{
				vertex.bones[k] = pairs[k].first > 0.0 ? m_boneOf[pairs[k].second] : 0;
				vertex.weights[k] = static_cast<float>(pairs[k].first / total);
			}
		}
		return true;
	}

	// Succeeds with out untouched when the attribute is missing. ReadPrimitive has refused a count
	// of 0 by now, so an attribute that passes is not empty, and an empty vector can only mean a
	// missing one.
	bool Optional(const tinygltf::Primitive& source, const char* name, int components, size_t count,
	              std::vector<double>& out)
	{
		const auto found = source.attributes.find(name);
		if (found == source.attributes.end())
			return true;
		if (!ReadAccessor(m_model, found->second, components, out, m_error))
			return false;
		if (out.size() != count * static_cast<size_t>(components))
			return Fail(std::string("its ") + name + " count differs from its POSITION count");
		return true;
	}

	static void ToTriangleList(int mode, const std::vector<uint32_t>& order, std::vector<uint32_t>& out)
	{
		if (mode == TINYGLTF_MODE_TRIANGLES)
		{
			// Dividing and multiplying by 3 cuts off an incomplete last triangle: 7 indices give
			// 6.
			out.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(order.size() / 3 * 3));
			return;
		}
		// Each vertex from the third on adds one triangle. A fan 0, 1, 2, 3 gives (0, 1, 2) and
		// (0, 2, 3). A strip 0, 1, 2, 3 gives (0, 1, 2) and (2, 1, 3): every other strip triangle
		// swaps its first two, or it would face the other way.
		for (size_t i = 2; i < order.size(); ++i)
		{
			if (mode == TINYGLTF_MODE_TRIANGLE_FAN)
				out.insert(out.end(), {order[0], order[i - 1], order[i]});
			else if (i % 2 == 0)
				out.insert(out.end(), {order[i - 2], order[i - 1], order[i]});
			else
				out.insert(out.end(), {order[i - 1], order[i - 2], order[i]});
		}
	}

	// The scene material of a glTF material index (-1: "default"), made on first use.
	bool MaterialOf(int index, size_t& slot)
	{
		if (index >= static_cast<int>(m_model.materials.size()))
			return Fail("its material does not exist");
		if (index >= 0 && m_materialSlots[static_cast<size_t>(index)] != SIZE_MAX)
		{
			slot = m_materialSlots[static_cast<size_t>(index)];
			return true;
		}
		SMaterial material;
		material.name = "default";
		if (index >= 0)
		{
			const tinygltf::Material& source = m_model.materials[static_cast<size_t>(index)];
			if (source.name.empty())
				return Fail("its material has no name");
			material.name = source.name;
			double terrain = 0.0;
			double friction = 0.5;
			if (!ExtraNumber(source.extras, "terrain", 0, 255, 0, terrain, m_error) ||
			    !ExtraNumber(source.extras, "friction", 0, 1000, 0.5, friction, m_error) ||
			    !ExtraBool(source.extras, "collidable", true, material.collidable, m_error) ||
			    !ExtraBool(source.extras, "noBodies", false, material.noBodies, m_error) ||
			    !ExtraBool(source.extras, "lit", true, material.litSwitch, m_error) ||
			    !ExtraString(source.extras, "texture", material.texture, m_error) ||
			    !ExtraBool(source.extras, "water", false, material.water, m_error))
				return Fail("material \"" + source.name + "\": " + m_error);
			if (material.water && !material.texture.empty())
				return Fail("material \"" + source.name + "\": a water surface takes no texture");
			// The cast to a byte would silently cut a fraction and choose another terrain, so it
			// is refused; the range read above already keeps it within 0 to 255.
			if (terrain != std::floor(terrain))
				return Fail("material \"" + source.name + "\": its terrain is not a whole number");
			material.terrain = static_cast<uint8_t>(terrain);
			material.friction = static_cast<float>(friction);
		}
		material.checksum = Crc::NameChecksum(material.name);
		// Scene materials are unique by name, so primitives without a material also share a slot
		// with a glTF material named "default", if the settings agree.
		for (size_t i = 0; i < m_out.materials.size(); ++i)
		{
			if (m_out.materials[i].name == material.name)
			{
				// Two glTF materials of one name would be one scene material: they must agree.
				const SMaterial& same = m_out.materials[i];
				// The lit field is left out of the comparison on purpose: ReadPrimitive switches
				// it on later, when a primitive has normals, so an earlier material may already
				// differ in it. A new setting read from the extras belongs in this list, or the
				// second material's value would be lost.
				if (same.terrain != material.terrain || same.friction != material.friction ||
				    same.collidable != material.collidable || same.noBodies != material.noBodies ||
				    same.litSwitch != material.litSwitch || same.texture != material.texture ||
				    same.water != material.water)
					return Fail("two materials named \"" + material.name + "\" differ");
				slot = i;
				if (index >= 0)
					m_materialSlots[static_cast<size_t>(index)] = slot;
				return true;
			}
		}
		// Callers get a position rather than a pointer, because the vector may move its contents
		// as it grows.
		slot = m_out.materials.size();
		m_out.materials.push_back(material);
		if (index >= 0)
			m_materialSlots[static_cast<size_t>(index)] = slot;
		return true;
	}

	// Static so that ReadPrimitive can bind a reference to it that stays valid for the whole
	// vertex loop.
	static inline const std::vector<double> kWhite = {1.0, 1.0, 1.0, 1.0};

	const tinygltf::Model& m_model;
	SScene& m_out;
	std::string& m_error;
	// Scene material slot for each glTF material, SIZE_MAX until a primitive first uses it.
	// Materials that no primitive uses are therefore neither checked nor added.
	std::vector<size_t> m_materialSlots;
	std::set<int> m_visited;
	// Index of the skin whose joints became the scene's bones, -1 until one has been read.
	int m_skin = -1;
	std::vector<uint8_t> m_boneOf; // skin joint -> bone
};

} // namespace
} // namespace GltfDetail

namespace GltfDetail
{
namespace
{

// Whether `path` lies in `folder` (both made absolute, "..", "." and symbolic links resolved as far as they exist).
bool InsideFolder(const std::string& path, const std::filesystem::path& folder)
{
	// Errors are not reported separately: a path that cannot be resolved comes back empty and
	// counts as outside.
	std::error_code ignored;
	const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ignored);
	if (resolved.empty())
		return false;
	// The comparison goes by whole path components, not by leading characters. For folder /a/b,
	// the path /a/b/c.bin gives c.bin and is inside, while /a/bc/d.bin gives ../bc/d.bin and is
	// outside.
	const std::filesystem::path relative = resolved.lexically_relative(folder);
	return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

// A file outside the folder is reported as not existing. The void pointer is the user_data set in
// LoadGltfModel.
bool FileExistsInside(const std::string& path, void* folder)
{
	return InsideFolder(path, *static_cast<const std::filesystem::path*>(folder)) &&
	       tinygltf::FileExists(path, nullptr);
}

bool ReadWholeFileInside(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* folder)
{
	if (!InsideFolder(path, *static_cast<const std::filesystem::path*>(folder)))
	{
		// The text is appended, so messages already collected in the string are kept.
		if (error != nullptr)
			*error += "\"" + path + "\" lies outside the source's folder\n";
		return false;
	}
	return tinygltf::ReadWholeFile(out, error, path, nullptr);
}

bool NoWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*)
{
	if (error != nullptr)
		*error += "reading a source writes no file\n";
	return false;
}

} // namespace
} // namespace GltfDetail

bool LoadGltfModel(const std::string& path, tinygltf::Model& model, std::string& error)
{
	std::error_code ignored;
	// Resolved in the same way as InsideFolder resolves its paths, as the two are compared as
	// text. It must stay alive while the loader is used, because the callbacks hold its address.
	const std::filesystem::path folder =
	    std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored).parent_path();
	tinygltf::TinyGLTF loader;
	loader.SetFsCallbacks({.FileExists = &GltfDetail::FileExistsInside,
	                       .ExpandFilePath = &tinygltf::ExpandFilePath,
	                       .ReadWholeFile = &GltfDetail::ReadWholeFileInside,
	                       .WriteWholeFile = &GltfDetail::NoWrite,
	                       .user_data = const_cast<std::filesystem::path*>(&folder)});
	std::string warning;
	// Only the exact lower-case ending .glb selects the binary reader; any other name is read as
	// JSON text.
	const bool binary = path.size() >= 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
	const bool loaded = binary ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
	                           : loader.LoadASCIIFromFile(&model, &error, &warning, path);
	// Makes sure that a failed load comes with a message.
	if (!loaded && error.empty())
		error = "tinygltf could not read the file";
	return loaded;
}

bool ReadGltfScene(const std::string& path, SScene& out, std::string& error)
{
	tinygltf::Model model;
	if (!LoadGltfModel(path, model, error))
		return false;
	// Drops text left by the caller or by a load that succeeded, so error is empty after a
	// successful read. If the reader fails, out may be partly filled and should not be used.
	error.clear();
	if (!GltfDetail::CReader(model, out, error).Read())
		return false;
	return true;
}

} // namespace SceneTool
