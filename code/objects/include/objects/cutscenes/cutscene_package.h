// Cutscene packages: the main file of a cutscene ("cutscenes/<name>.cut"), made by tools/cutscene from a glTF scene.
// A package holds the cutscene's length, its camera's field of view, the music stream it plays to, its objects (each
// either bound to a live game object of its id or created for the cutscene from a model, with its keyed track), its
// camera cuts (each a keyed camera path; a cut jumps, keys within a cut interpolate), its events (a script run at a
// time), its subtitles, the camera packages its cuts stream from and its objects' reference animations (the skeletal
// animation an object with a skeleton plays through one cut, an SKA image as the animation tool writes it).
//
// A cutscene's camera keys are either in the main file, or, when it lists camera packages, in those: then each cut of
// the main file has only its start, and camera package k ("cutscenes/<name>.cam") holds the keys of the next run of
// cuts, in order. The game keeps two camera packages in memory while the cutscene plays and loads the next as it
// leaves one (cutscene_data.h).
//
// The bytes, little-endian, in order:
//   "ZCUT", version u32 (3), duration f32 (seconds), field of view f32 (degrees), music stream checksum u32 (0: none)
//   object count u32 (at most 256), then per object: id u32, model checksum u32 (0: none), flags u8 (bit 0: bound),
//     key count u32, keys {time f32, position 3 x f32, rotation quaternion x, y, z, w f32}
//   cut count u32 (1 to 128), then per cut: start time f32, key count u32 (at least 1),
//     keys {time f32, position 3 x f32, rotation 4 x f32, field of view f32 (degrees)}
//   event count u32, events {time f32, script checksum u32}
//   subtitle count u32, subtitles {time f32, duration f32, text byte count u16, UTF-8 text}
//   camera package count u32 (at most 128), then per package: cut count u32 (at least 1), name byte count u16 (1 to
//     64), name (lower-case letters, digits and underscores)
//   reference animation count u32 (at most 512), then per animation: object id u32 (one of the objects), cut u32 (one
//     of the cuts), byte count u32 (1 to 4 MiB), the SKA image (checked by the animation reader when the cutscene is
//     checked against the game)
// Times are seconds from the cutscene's start, finite, within [0, duration], ascending within each list; the first
// cut starts at 0 and cuts start in strictly ascending order. Without camera packages every cut has at least one key;
// with them no cut of the main file has keys and the packages' cut counts add up to the cuts. Nothing may follow the
// last reference animation.
//
// A camera package, little-endian: "ZCAM", version u32 (1), first cut u32, cut count u32, then per cut: key count u32
// (at least 1), keys as in the main file. ParseCameraPackage checks it against the main package: it must hold the
// cuts that package's place in the list says, with keys that keep the main file's rules.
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

inline constexpr uint32_t kCutscenePackageVersion = 3;
inline constexpr uint32_t kCameraPackageVersion = 1;
inline constexpr size_t kMaxCutsceneObjects = 256;
inline constexpr size_t kMaxCutsceneCuts = 128;
inline constexpr size_t kMaxCameraPackages = 128;
inline constexpr size_t kMaxCameraPackageName = 64;
inline constexpr size_t kMaxCutsceneRefAnims = 512;
inline constexpr size_t kMaxRefAnimBytes = 4u << 20;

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

// A camera package of the main file's list: its name and how many cuts it holds.
struct SCameraPackageRef
{
	std::string name;
	uint32_t cuts = 0;
	bool operator==(const SCameraPackageRef&) const = default;
};

// The skeletal animation object `object` plays while the clock is in cut `cut` (from the cut's start).
struct SCutsceneRefAnim
{
	uint32_t object = 0;
	uint32_t cut = 0;
	std::vector<uint8_t> image;
	bool operator==(const SCutsceneRefAnim&) const = default;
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
	// Empty: the cuts' keys are in this file.
	std::vector<SCameraPackageRef> cameraPackages;
	std::vector<SCutsceneRefAnim> refAnims;
	bool operator==(const SCutscenePackage&) const = default;
};

// Fills `out` from `bytes`; false, with `error` set and `out` emptied, when the bytes are not a whole package.
bool ParseCutscenePackage(std::span<const uint8_t> bytes, SCutscenePackage& out, std::string& error);
std::vector<uint8_t> WriteCutscenePackage(const SCutscenePackage& package);

// Fills the keys of the cuts that camera package `index` of `main` holds from `bytes` (into `cuts`, one per cut of the
// package, in order); false, with `error` set and `cuts` emptied, when the bytes are not that package.
bool ParseCameraPackage(std::span<const uint8_t> bytes, const SCutscenePackage& main, size_t index,
                        std::vector<SCutsceneCut>& cuts, std::string& error);
// Camera package `index` of `main`'s list, its keys taken from `keyed` (the same cutscene with every cut's keys).
std::vector<uint8_t> WriteCameraPackage(const SCutscenePackage& main, size_t index, const SCutscenePackage& keyed);
// The first cut that camera package `index` of `package` holds.
size_t FirstCutOfCameraPackage(const SCutscenePackage& package, size_t index);
// "cutscenes/<name>.cam".
std::string CameraPackagePath(std::string_view name);

// The package path of a cutscene name: the name without folder and extension (the text after the last slash or
// backslash, up to the first dot), lower-cased, as "cutscenes/<base>.cut". Empty when the base name is empty or not
// shorter than 256 characters.
std::string CutscenePackagePath(std::string_view name);

} // namespace Obj
