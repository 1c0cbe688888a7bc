// Cutscene packages: one file a cutscene ("cutscenes/<name>.cut"), made by tools/cutscene_builder from a glTF scene.
// A package holds the cutscene's length, its camera's field of view, the music stream it plays to, its objects (each
// either bound to a live game object of its id or created for the cutscene from a model, with its keyed track), its
// camera cuts (each a keyed camera path; a cut jumps, keys within a cut interpolate), its events (a script run at a
// time) and its subtitles.
//
// The bytes, little-endian, in order:
//   "ZCUT", version u32 (1), duration f32 (seconds), field of view f32 (degrees), music stream checksum u32 (0: none)
//   object count u32 (at most 256), then per object: id u32, model checksum u32 (0: none), flags u8 (bit 0: bound),
//     key count u32, keys {time f32, position 3 x f32, rotation quaternion x, y, z, w f32}
//   cut count u32 (1 to 128), then per cut: start time f32, key count u32 (at least 1),
//     keys {time f32, position 3 x f32, rotation 4 x f32, field of view f32 (degrees)}
//   event count u32, events {time f32, script checksum u32}
//   subtitle count u32, subtitles {time f32, duration f32, text byte count u16, UTF-8 text}
// Times are seconds from the cutscene's start, finite, within [0, duration], ascending within each list; the first
// cut starts at 0 and cuts start in strictly ascending order. Nothing may follow the last subtitle.
//
// ParseCutscenePackage reads through the bounds-checked byte reader and refuses, with one line saying what and where,
// anything else: a cut-short file, a wrong magic or version, a count beyond its limit or the bytes left, a time out
// of order or not finite, trailing bytes. WriteCutscenePackage is its inverse, for the builder tool and tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Obj
{

inline constexpr uint32_t kCutscenePackageVersion = 1;
inline constexpr size_t kMaxCutsceneObjects = 256;
inline constexpr size_t kMaxCutsceneCuts = 128;

struct SCutsceneObjectKey
{
	float time = 0.0f;
	std::array<float, 3> position{};
	std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
	bool operator==(const SCutsceneObjectKey&) const = default;
};

struct SCutsceneObject
{
	uint32_t id = 0;
	uint32_t model = 0;
	// Bound to the live game object of `id` for the cutscene (and restored after); else made for it and killed after.
	bool bound = false;
	std::vector<SCutsceneObjectKey> keys;
	bool operator==(const SCutsceneObject&) const = default;
};

struct SCutsceneCameraKey
{
	float time = 0.0f;
	std::array<float, 3> position{};
	std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
	float fov = 60.0f;
	bool operator==(const SCutsceneCameraKey&) const = default;
};

struct SCutsceneCut
{
	float start = 0.0f;
	std::vector<SCutsceneCameraKey> keys;
	bool operator==(const SCutsceneCut&) const = default;
};

struct SCutsceneEvent
{
	float time = 0.0f;
	uint32_t script = 0;
	bool operator==(const SCutsceneEvent&) const = default;
};

struct SCutsceneSubtitle
{
	float time = 0.0f;
	float duration = 0.0f;
	std::string text;
	bool operator==(const SCutsceneSubtitle&) const = default;
};

struct SCutscenePackage
{
	float duration = 0.0f;
	float fov = 60.0f;
	uint32_t music = 0;
	std::vector<SCutsceneObject> objects;
	std::vector<SCutsceneCut> cuts;
	std::vector<SCutsceneEvent> events;
	std::vector<SCutsceneSubtitle> subtitles;
	bool operator==(const SCutscenePackage&) const = default;
};

// Fills `out` from `bytes`; false, with `error` set and `out` emptied, when the bytes are not a whole package.
bool ParseCutscenePackage(std::span<const uint8_t> bytes, SCutscenePackage& out, std::string& error);
std::vector<uint8_t> WriteCutscenePackage(const SCutscenePackage& package);

// The package path of a cutscene name: the name without folder and extension (the text after the last slash or
// backslash, up to the first dot), lower-cased, as "cutscenes/<base>.cut". Empty when the base name is empty or not
// shorter than 256 characters.
std::string CutscenePackagePath(std::string_view name);

} // namespace Obj
