/*
 * Builds a cutscene package from a glTF file, and splits a finished package into a main one and
 * camera packages. BuildCutscene reads the scene's extras first, because the duration bounds the
 * key range, then makes cuts from camera nodes and objects from nodes with an "object" extra. Both
 * go through ReadTracks for the channels, KeyTimes for the moments to sample and Place for the
 * pose at each. The result is written and parsed back, so the format's reader has the last word.
 * StreamCuts keeps the cut list in the main package and moves the camera keys out to the others.
 */
#include "gltf_cutscene.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "core/crc.h"

namespace CutsceneTool
{
namespace GltfCutsceneDetail
{
namespace
{

// The float values of an accessor, `width` per element; false when it holds another type.
bool ReadFloats(const tinygltf::Model& model, int index, int width, std::vector<float>& out)
{
	if (index < 0 || static_cast<size_t>(index) >= model.accessors.size())
		return false;
	const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
	// tinygltf leaves bufferView at -1 when an accessor names none, so such an accessor is refused
	// here.
	if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || accessor.bufferView < 0 ||
	    static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size())
		return false;
	if (tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)) != width)
		return false;
	const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
	if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
		return false;
	const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
	// Without a byteStride the elements are packed, so the step is the element size, 12 bytes for
	// three floats.
	const size_t stride = view.byteStride != 0 ? view.byteStride : sizeof(float) * static_cast<size_t>(width);
	const size_t start = view.byteOffset + accessor.byteOffset;
	out.resize(accessor.count * static_cast<size_t>(width));
	for (size_t i = 0; i < accessor.count; ++i)
	{
		const size_t at = start + i * stride;
		// On failure `out` is already resized and partly filled, so its content counts only when
		// the function returns true.
		if (at + sizeof(float) * static_cast<size_t>(width) > data.size())
			return false;
		std::memcpy(out.data() + i * static_cast<size_t>(width), data.data() + at,
		            sizeof(float) * static_cast<size_t>(width));
	}
	return true;
}

// One LINEAR channel: its key times and values (`width` floats a key).
struct SChannel
{
	// Ascending, as ReadTracks checks; the binary search in Sample relies on it. Key k has its
	// floats in `values` from k * width on.
	std::vector<float> times;
	std::vector<float> values;
	int width = 0;

	bool Empty() const { return times.empty(); }
	// The value at `time`, clamped to the first and last keys; quaternions are blended and normalised.
	std::vector<float> Sample(float time) const
	{
		const auto w = static_cast<size_t>(width);
		// Finds the first key later than `time`. With keys at 0, 1 and 2, time 1 picks the pair 1
		// and 2 with a blend of 0, while time 2 finds no later key and takes the last one. The
		// channel must not be empty, which Place tests first.
		const auto after = std::upper_bound(times.begin(), times.end(), time);
		if (after == times.begin() || after == times.end())
		{
			const size_t key = after == times.begin() ? 0 : times.size() - 1;
			return {values.begin() + static_cast<ptrdiff_t>(key * w),
			        values.begin() + static_cast<ptrdiff_t>(key * w + w)};
		}
		const size_t b = static_cast<size_t>(after - times.begin());
		const size_t a = b - 1;
		const float span = times[b] - times[a];
		// The fraction of the way from key a to key b: keys at 1 and 3 with time 1.5 give 0.25.
		const float f = span > 0.0f ? (time - times[a]) / span : 0.0f;
		float sign = 1.0f;
		if (width == 4)
		{
			float dot = 0.0f;
			for (size_t i = 0; i < 4; ++i)
				dot += values[a * w + i] * values[b * w + i];
			// A quaternion and its negation are the same rotation, so a negative dot product flips
			// the second key and the blend takes the shorter way round.
			sign = dot < 0.0f ? -1.0f : 1.0f;
		}
		std::vector<float> out(w);
		float length = 0.0f;
		for (size_t i = 0; i < w; ++i)
		{
			out[i] = values[a * w + i] * (1.0f - f) + sign * values[b * w + i] * f;
			length += out[i] * out[i];
		}
		// A linear blend of unit quaternions comes out shorter than 1, so it is scaled back;
		// `length` holds the squared length until here. A zero result is left alone to avoid
		// dividing by it.
		if (width == 4 && length > 0.0f)
			for (float& v : out)
				v /= std::sqrt(length);
		return out;
	}
};

struct SNodeTracks
{
	SChannel translation;
	SChannel rotation;
};

// Returns false so a caller can set the message and leave in one statement.
bool Fail(std::string& error, const std::string& text)
{
	error = text;
	return false;
}

// Reads the first animation only. No animation, or no channel for the node, is a success with
// empty tracks, and Place then falls back to the node's own transform. Should two channels drive
// the same path, the later one replaces the earlier.
bool ReadTracks(const tinygltf::Model& model, int node, SNodeTracks& tracks, std::string& error)
{
	if (model.animations.empty())
		return true;
	const tinygltf::Animation& animation = model.animations[0];
	for (const tinygltf::AnimationChannel& channel : animation.channels)
	{
		if (channel.target_node != node)
			continue;
		const bool isTranslation = channel.target_path == "translation";
		if (!isTranslation && channel.target_path != "rotation")
			return Fail(error, "node " + model.nodes[static_cast<size_t>(node)].name + ": a " + channel.target_path +
			                       " channel (only translation and rotation are read)");
		if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= animation.samplers.size())
			return Fail(error, "a channel without its sampler");
		const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<size_t>(channel.sampler)];
		// An empty interpolation counts as LINEAR, which is glTF's default.
		if (!sampler.interpolation.empty() && sampler.interpolation != "LINEAR")
			return Fail(error, "node " + model.nodes[static_cast<size_t>(node)].name + ": " + sampler.interpolation +
			                       " keys (only LINEAR ones are read)");
		SChannel& out = isTranslation ? tracks.translation : tracks.rotation;
		out.width = isTranslation ? 3 : 4;
		// The size test keeps Sample's indexing in range and the order test keeps its search
		// valid. Equal neighbouring times pass.
		if (!ReadFloats(model, sampler.input, 1, out.times) ||
		    !ReadFloats(model, sampler.output, out.width, out.values) ||
		    out.values.size() != out.times.size() * static_cast<size_t>(out.width) ||
		    !std::is_sorted(out.times.begin(), out.times.end()))
			return Fail(error, "node " + model.nodes[static_cast<size_t>(node)].name +
			                       ": keys that are not ascending float times with their values");
	}
	return true;
}

// The node's place at `time`: its channels, else its own translation and rotation.
void Place(const tinygltf::Node& node, const SNodeTracks& tracks, float time, std::array<float, 3>& position,
           std::array<float, 4>& rotation)
{
	// Start from the identity, since tinygltf leaves a node's translation and rotation empty when
	// the file omits them. The two parts are chosen separately, so a node may have animated
	// rotation and a fixed position.
	position = {0.0f, 0.0f, 0.0f};
	rotation = {0.0f, 0.0f, 0.0f, 1.0f};
	if (!tracks.translation.Empty())
	{
		const std::vector<float> v = tracks.translation.Sample(time);
		// Fits the array because ReadTracks gave this channel a width of 3; the rotation below
		// relies on 4 in the same way.
		std::copy(v.begin(), v.end(), position.begin());
	}
	else if (node.translation.size() == 3)
		for (size_t i = 0; i < 3; ++i)
			position[i] = static_cast<float>(node.translation[i]);
	if (!tracks.rotation.Empty())
	{
		const std::vector<float> v = tracks.rotation.Sample(time);
		std::copy(v.begin(), v.end(), rotation.begin());
	}
	else if (node.rotation.size() == 4)
		for (size_t i = 0; i < 4; ++i)
			rotation[i] = static_cast<float>(node.rotation[i]);
}

// Key times of the tracks within [from, to), with `from` itself.
std::vector<float> KeyTimes(const SNodeTracks& tracks, float from, float to)
{
	// The set sorts the times and merges duplicates. From 2 to 5, with translation keys at 0, 3
	// and 5 and rotation keys at 3 and 4, the result is 2, 3, 4. Having `from` in it gives every
	// caller at least one key.
	std::set<float> times{from};
	for (const SChannel* channel : {&tracks.translation, &tracks.rotation})
		for (float t : channel->times)
			if (t >= from && t < to)
				times.insert(t);
	return {times.begin(), times.end()};
}

// A missing key and a value of the wrong type both give the preset, so a caller that must notice
// absence passes a value no valid file would hold, such as -1.
float Number(const tinygltf::Value& value, const char* key, float preset)
{
	if (!value.IsObject() || !value.Has(key))
		return preset;
	const tinygltf::Value& v = value.Get(key);
	return v.IsNumber() ? static_cast<float>(v.GetNumberAsDouble()) : preset;
}

std::string Text(const tinygltf::Value& value, const char* key)
{
	if (!value.IsObject() || !value.Has(key) || !value.Get(key).IsString())
		return {};
	return value.Get(key).Get<std::string>();
}

// An absent name becomes 0 without running the checksum.
uint32_t NameOf(const std::string& name) { return name.empty() ? 0 : Crc::GenerateChecksumValue(name.c_str()); }

bool ReadScene(const tinygltf::Value& extras, Obj::SCutscenePackage& out, std::string& error)
{
	out.duration = Number(extras, "duration", 0.0f);
	// Passing this also proves that the extras are an object, since Number gives the preset 0 for
	// anything else; the Has and Get calls below depend on that.
	if (!(out.duration > 0.0f))
		return Fail(error, "the scene's extras give no \"duration\" above 0");
	out.music = NameOf(Text(extras, "music"));
	if (extras.Has("events") && extras.Get("events").IsArray())
		for (size_t i = 0; i < extras.Get("events").ArrayLen(); ++i)
		{
			const tinygltf::Value& event = extras.Get("events").Get(static_cast<int>(i));
			out.events.push_back({Number(event, "time", -1.0f), NameOf(Text(event, "script"))});
		}
	if (extras.Has("subtitles") && extras.Get("subtitles").IsArray())
		for (size_t i = 0; i < extras.Get("subtitles").ArrayLen(); ++i)
		{
			const tinygltf::Value& subtitle = extras.Get("subtitles").Get(static_cast<int>(i));
			out.subtitles.push_back(
			    {Number(subtitle, "time", -1.0f), Number(subtitle, "duration", 0.0f), Text(subtitle, "text")});
		}
	return true;
}

// The object node's "ref_anims" ([{"cut", "anim"}]): each the SKA file <animFolder>/<anim>.ska.
bool ReadRefAnims(const tinygltf::Node& node, uint32_t object, const std::string& animFolder,
                  Obj::SCutscenePackage& out, std::string& error)
{
	// The caller has already read a non-empty "object" from these extras, so they are known to be
	// an object.
	if (!node.extras.Has("ref_anims"))
		return true;
	const tinygltf::Value& list = node.extras.Get("ref_anims");
	if (!list.IsArray())
		return Fail(error, "object node " + node.name + ": \"ref_anims\" is not an array");
	for (size_t i = 0; i < list.ArrayLen(); ++i)
	{
		const tinygltf::Value& entry = list.Get(static_cast<int>(i));
		const std::string anim = Text(entry, "anim");
		const float cut = Number(entry, "cut", -1.0f);
		// Comparing with the truncated value refuses fractions: 2.5 becomes 2 and differs, 2 stays
		// equal. The sign is tested first, so the preset -1 of a missing "cut" never reaches the
		// cast.
		if (anim.empty() || !(cut >= 0.0f) || cut != static_cast<float>(static_cast<uint32_t>(cut)))
			return Fail(error,
			            "object node " + node.name + ": a reference animation needs \"anim\" and a whole \"cut\"");
		if (animFolder.empty())
			return Fail(error, "object node " + node.name + ": reference animations need an animation folder");
		const std::string path = animFolder + "/" + anim + ".ska";
		std::ifstream file(path, std::ios::binary);
		std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		// A file that did not open has its fail bit set without end-of-file and is refused here;
		// one that opened but gave no bytes is caught by the next test.
		if (!file.good() && !file.eof())
			return Fail(error, "cannot read " + path);
		if (image.empty())
			return Fail(error, "cannot read " + path + " (or it is empty)");
		out.refAnims.push_back({object, static_cast<uint32_t>(cut), std::move(image)});
	}
	return true;
}

} // namespace
} // namespace GltfCutsceneDetail

bool BuildCutscene(const std::string& gltfPath, Obj::SCutscenePackage& out, std::string& error,
                   const std::string& animFolder)
{
	namespace Detail = GltfCutsceneDetail;
	// Filled step by step from here on, so the caller may use it only when the function returns
	// true.
	out = Obj::SCutscenePackage{};
	tinygltf::TinyGLTF loader;
	tinygltf::Model model;
	std::string warning;
	// The loader puts its own reason into `error`; the fixed text stands in only when it left
	// none.
	if (!loader.LoadASCIIFromFile(&model, &error, &warning, gltfPath))
		return error.empty() ? Detail::Fail(error, "not a glTF file") : false;
	if (model.scenes.empty())
		return Detail::Fail(error, "no scene");
	// tinygltf reports -1 when the file names no default scene, and the first one is used. Only
	// the extras come from the scene: cameras and objects are looked up among all nodes of the
	// model.
	const size_t sceneIndex = model.defaultScene >= 0 ? static_cast<size_t>(model.defaultScene) : 0;
	if (!Detail::ReadScene(model.scenes[sceneIndex].extras, out, error))
		return false;

	struct SCutNode
	{
		float start;
		int node;
	};
	std::vector<SCutNode> cuts;
	for (size_t n = 0; n < model.nodes.size(); ++n)
	{
		const tinygltf::Node& node = model.nodes[n];
		if (node.camera >= 0)
			cuts.push_back({Detail::Number(node.extras, "cut_start", -1.0f), static_cast<int>(n)});
	}
	// Must precede the loop below, where each cut ends at the start of the next one in this order.
	std::sort(cuts.begin(), cuts.end(), [](const SCutNode& a, const SCutNode& b) { return a.start < b.start; });
	for (size_t c = 0; c < cuts.size(); ++c)
	{
		const tinygltf::Node& node = model.nodes[static_cast<size_t>(cuts[c].node)];
		if (static_cast<size_t>(node.camera) >= model.cameras.size() ||
		    model.cameras[static_cast<size_t>(node.camera)].type != "perspective")
			return Detail::Fail(error, "camera node " + node.name + ": not a perspective camera");
		// glTF stores the vertical field of view in radians and the key takes degrees: 0.7854
		// becomes 45.
		const float fov = static_cast<float>(model.cameras[static_cast<size_t>(node.camera)].perspective.yfov * 180.0 /
		                                     3.14159265358979);
		Detail::SNodeTracks tracks;
		if (!Detail::ReadTracks(model, cuts[c].node, tracks, error))
			return false;
		// KeyTimes leaves out its end, so the last cut runs one second past the duration to keep a
		// key lying exactly on it. Cuts at 0 and 4 in a scene of 10 seconds cover 0 to 4 and 4 to
		// 11.
		const float end = c + 1 < cuts.size() ? cuts[c + 1].start : out.duration + 1.0f;
		Obj::SCutsceneCut cut;
		cut.start = cuts[c].start;
		for (float t : Detail::KeyTimes(tracks, cut.start, end))
		{
			Obj::SCutsceneCameraKey key;
			key.time = t;
			key.fov = fov;
			// Samples the whole track, so a cut that starts between two keys opens on the blended
			// pose and not on the nearest key.
			Detail::Place(node, tracks, t, key.position, key.rotation);
			cut.keys.push_back(key);
		}
		out.cuts.push_back(std::move(cut));
	}

	for (size_t n = 0; n < model.nodes.size(); ++n)
	{
		const tinygltf::Node& node = model.nodes[n];
		const std::string name = Detail::Text(node.extras, "object");
		if (name.empty())
			continue;
		Detail::SNodeTracks tracks;
		if (!Detail::ReadTracks(model, static_cast<int>(n), tracks, error))
			return false;
		Obj::SCutsceneObject object;
		object.id = Detail::NameOf(name);
		object.model = Detail::NameOf(Detail::Text(node.extras, "model"));
		// True unless the extra is the boolean false; a missing value or one of another type, such
		// as 0, counts as true.
		object.bound =
		    !node.extras.Has("bound") || !node.extras.Get("bound").IsBool() || node.extras.Get("bound").Get<bool>();
		// Objects are not split by cuts, so their keys span the whole scene, again with the extra
		// second for a key on the duration.
		for (float t : Detail::KeyTimes(tracks, 0.0f, out.duration + 1.0f))
		{
			Obj::SCutsceneObjectKey key;
			key.time = t;
			Detail::Place(node, tracks, t, key.position, key.rotation);
			object.keys.push_back(key);
		}
		if (!Detail::ReadRefAnims(node, object.id, animFolder, out, error))
			return false;
		out.objects.push_back(std::move(object));
	}

	// What the game would refuse is refused here, with the game's own words.
	Obj::SCutscenePackage check;
	if (!Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(out), check, error))
	{
		error = "the scene does not make a valid package: " + error;
		// Cleared so a refused package is not handed back.
		out = Obj::SCutscenePackage{};
		return false;
	}
	return true;
}

bool StreamCuts(const Obj::SCutscenePackage& keyed, const std::string& baseName, uint32_t cutsPerPackage,
                Obj::SCutscenePackage& main, std::vector<CameraPackageFile>& files, std::string& error)
{
	// Emptied before the first check, so a failed call leaves no files from an earlier one.
	files.clear();
	if (cutsPerPackage == 0)
	{
		error = "a camera package holds at least one cut";
		return false;
	}
	// `main` and `keyed` must be different objects: the keys are erased from this copy and read
	// from `keyed` at the end.
	main = keyed;
	main.cameraPackages.clear();
	for (size_t first = 0; first < keyed.cuts.size(); first += cutsPerPackage)
	{
		// The last package takes what is left: 7 cuts at 3 per package give counts of 3, 3 and 1,
		// with names ending in _cam0, _cam1 and _cam2.
		const auto count = static_cast<uint32_t>(std::min<size_t>(cutsPerPackage, keyed.cuts.size() - first));
		main.cameraPackages.push_back({baseName + "_cam" + std::to_string(main.cameraPackages.size()), count});
	}
	// The cuts themselves stay in the main package with their start times; only their keys go.
	for (Obj::SCutsceneCut& cut : main.cuts)
		cut.keys.clear();
	// The main package's own reader checks the names and counts.
	Obj::SCutscenePackage check;
	if (!Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(main), check, error))
		return false;
	// Runs only once the main package has passed its check, giving one file per listed package in
	// the same order.
	for (size_t i = 0; i < main.cameraPackages.size(); ++i)
		files.emplace_back(main.cameraPackages[i].name, Obj::WriteCameraPackage(main, i, keyed));
	return true;
}

} // namespace CutsceneTool
