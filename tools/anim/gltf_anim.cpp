/*
 * Builds an animation image from one named glTF animation. The scene reader supplies the bones, a
 * second load of the same file supplies the channels, and each channel's keys are appended to the
 * bone whose name matches its target node. Bones left without keys get their bind pose, then the
 * converter takes the whole bone list and writes it against freshly made rotation and translation
 * tables. PutTable serializes tables from the same two Make functions, so the table files and the
 * images have to be produced from the same tables to match.
 */
#include "gltf_anim.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>

#include "anim/converter.h"
#include "gltf_scene.h"

namespace AnimTool
{

namespace GltfAnimDetail
{
namespace
{

// The float values of an accessor, `width` per element; false when it holds another type.
bool ReadFloats(const tinygltf::Model& model, int index, int width, std::vector<float>& out)
{
	if (index < 0 || static_cast<size_t>(index) >= model.accessors.size())
		return false;
	const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
	if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || accessor.bufferView < 0 ||
	    static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size())
		return false;
	const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
	if (components != width)
		return false;
	const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
	if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
		return false;
	const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
	// A byteStride of 0 means tightly packed elements, so the step becomes the element size: 12
	// bytes for a vector, 16 for a quaternion.
	const size_t stride = view.byteStride != 0 ? view.byteStride : sizeof(float) * static_cast<size_t>(width);
	const size_t start = view.byteOffset + accessor.byteOffset;
	out.resize(accessor.count * static_cast<size_t>(width));
	for (size_t i = 0; i < accessor.count; ++i)
	{
		const size_t at = start + i * stride;
		// Checked for each element, because the last one in an interleaved view may end before a
		// full stride does. On failure `out` is already resized and partly filled, so callers must
		// drop it.
		if (at + sizeof(float) * static_cast<size_t>(width) > data.size())
			return false;
		std::memcpy(out.data() + i * static_cast<size_t>(width), data.data() + at,
		            sizeof(float) * static_cast<size_t>(width));
	}
	return true;
}

void PutTable(const Gfx::CompressTable& table, std::vector<uint8_t>& out)
{
	out.clear();
	for (const Gfx::SCompressEntry& e : table)
		for (int16_t v : {e.x, e.y, e.z, e.single})
		{
			// High byte first: 0x1234 is written as 12 34. Going through uint16_t makes a negative
			// value keep its bit pattern, so -2 is written as FF FE.
			out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
			out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
		}
}

} // namespace
} // namespace GltfAnimDetail

bool BuildAnimationFile(const std::string& gltfPath, const std::string& animation, std::vector<uint8_t>& out,
                        std::string& error, bool partial)
{
	using namespace GltfAnimDetail;
	SceneTool::SScene scene;
	if (!SceneTool::ReadGltfScene(gltfPath, scene, error))
		return false;
	if (scene.bones.empty())
	{
		error = "the model has no skin";
		return false;
	}
	tinygltf::Model model;
	// Channels refer to nodes by index, so the model itself is needed beside the scene's bone
	// list.
	if (!SceneTool::LoadGltfModel(gltfPath, model, error))
		return false;
	const auto found = std::find_if(model.animations.begin(), model.animations.end(),
	                                [&](const tinygltf::Animation& a) { return a.name == animation; });
	if (found == model.animations.end())
	{
		error = "no animation named " + animation;
		return false;
	}
	std::vector<Anm::Converter::CBoneData> bones(scene.bones.size());
	// Runs parallel to `bones` and scene.bones: one index means the same bone in all three.
	std::vector<bool> moved(scene.bones.size(), false);
	float duration = 0.0f;
	for (const tinygltf::AnimationChannel& channel : found->channels)
	{
		if (channel.target_node < 0 || static_cast<size_t>(channel.target_node) >= model.nodes.size() ||
		    channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= found->samplers.size())
		{
			error = "a channel names no node or sampler";
			return false;
		}
		const std::string& joint = model.nodes[static_cast<size_t>(channel.target_node)].name;
		const auto bone = std::find_if(scene.bones.begin(), scene.bones.end(),
		                               [&](const SceneTool::SBone& b) { return b.name == joint; });
		// Tested before the interpolation and path checks, so a channel aimed at some other node
		// cannot fail the build.
		if (bone == scene.bones.end())
			continue; // not a joint of the skin
		const tinygltf::AnimationSampler& sampler = found->samplers[static_cast<size_t>(channel.sampler)];
		if (sampler.interpolation != "LINEAR")
		{
			error = joint + ": only linear keys are converted";
			return false;
		}
		const bool rotation = channel.target_path == "rotation";
		if (!rotation && channel.target_path != "translation")
		{
			error = joint + ": " + channel.target_path + " is not animated by the game";
			return false;
		}
		std::vector<float> times;
		std::vector<float> values;
		// The size test pairs each time with one whole value: 10 times need 40 rotation floats or
		// 30 translation floats, which keeps the indexing below in range.
		if (!ReadFloats(model, sampler.input, 1, times) ||
		    !ReadFloats(model, sampler.output, rotation ? 4 : 3, values) ||
		    values.size() != times.size() * (rotation ? 4u : 3u))
		{
			error = joint + ": keys that are not float " + (rotation ? "quaternions" : "vectors");
			return false;
		}
		Anm::Converter::CBoneData& data = bones[static_cast<size_t>(bone - scene.bones.begin())];
		moved[static_cast<size_t>(bone - scene.bones.begin())] = true;
		for (size_t k = 0; k < times.size(); ++k)
		{
			// Ends as the latest key time over the channels that matched a bone, and stays 0 when
			// none did.
			duration = std::max(duration, times[k]);
			if (rotation)
			{
				const float* q = &values[4 * k];
				// Negating x, y and z gives the conjugate: (0, 0.7071, 0, 0.7071) becomes (0,
				// -0.7071, 0, 0.7071).
				data.rotations.push_back({times[k], Mth::Quat(-q[0], -q[1], -q[2], q[3])});
			}
			else
			{
				const float* t = &values[3 * k];
				data.translations.push_back({times[k], t[0], t[1], t[2]});
			}
		}
	}
	for (size_t b = 0; b < bones.size(); ++b)
	{
		const SceneTool::SBone& source = scene.bones[b];
		bones[b].name = source.checksum;
		// The bind rotation takes the same sign change as the keys above; otherwise still and
		// moving bones would use opposite conventions.
		if (bones[b].rotations.empty())
			bones[b].rotations.push_back(
			    {0.0f, Mth::Quat(-source.rotation[0], -source.rotation[1], -source.rotation[2], source.rotation[3])});
		if (bones[b].translations.empty())
			bones[b].translations.push_back(
			    {0.0f, source.translation[0], source.translation[1], source.translation[2]});
	}
	Anm::Converter::CAnimConverter converter;
	// `bones` is moved away here and must not be used afterwards. The mask flag and the
	// SetBoneMask call depend on the same `partial`, so change them together.
	converter.ConvertBones({4, partial ? Anm::Converter::InputFlag::kBoneMask : 0u, duration}, std::move(bones),
	                       nullptr);
	if (partial)
		converter.SetBoneMask(moved);
	Anm::Converter::CompressTable rotationTable;
	Anm::Converter::CompressTable translationTable;
	rotationTable.Fill(Anm::Converter::MakeRotationTable());
	translationTable.Fill(Anm::Converter::MakeTranslationTable());
	if (!converter.Write(out, rotationTable, translationTable, true))
	{
		error = "a bone's keys do not fit the format";
		return false;
	}
	return true;
}

void BuildTableFiles(std::vector<uint8_t>& rotation, std::vector<uint8_t>& translation)
{
	GltfAnimDetail::PutTable(Anm::Converter::MakeRotationTable(), rotation);
	GltfAnimDetail::PutTable(Anm::Converter::MakeTranslationTable(), translation);
}

} // namespace AnimTool
