/*
 * Turns a binary cutscene package into an SCutscenePackage and back, and does the same for the
 * camera packages that can hold its cuts' keys. Parsing goes section by section through one
 * bounds-checking reader and tests values as they come; the first refusal sets the error text,
 * ends the parse and leaves the output empty. A camera package is parsed against an already parsed
 * main package, which supplies its cut range and start times. The writers emit the same field
 * order without checking, so a layout change has to be made in reader and writer together.
 */
#include "objects/cutscenes/cutscene_package.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "core/byte_reader.h"

namespace Obj
{
namespace CutscenePackageDetail
{
namespace
{

constexpr uint32_t kMagic = 0x5455435Au;       // "ZCUT" read as a little-endian word
constexpr uint32_t kCameraMagic = 0x4D41435Au; // "ZCAM"
// Eight floats: the key's time, then its position and rotation. A camera key adds the field of
// view as a ninth.
constexpr size_t kObjectKeyBytes = 4 * 8;
constexpr size_t kCameraKeyBytes = 4 * 9;
constexpr size_t kEventBytes = 8;
// The size of a subtitle with no text: two floats and a 16-bit length, 4 + 4 + 2.
constexpr size_t kSubtitleMinBytes = 10;

// Reads the fields in order and holds the checks the sections share. The checks return false when
// they refuse, so a caller can pass that on, but Cut is the other way round and returns true for
// trouble. The error string belongs to the caller and must be empty at the start, since Refuse
// takes a filled one as an earlier refusal.
class CPackageReader
{
public:
	CPackageReader(std::span<const uint8_t> bytes, std::string& error) : m_reader(bytes), m_error(error) {}

	float Float() { return std::bit_cast<float>(m_reader.ReadU32LE()); }
	uint32_t Word() { return m_reader.ReadU32LE(); }
	uint8_t Byte() { return m_reader.ReadU8(); }
	uint16_t Half() { return m_reader.ReadU16LE(); }
	std::span<const uint8_t> Bytes(size_t count) { return m_reader.ViewBytes(count); }
	bool AtEnd() const { return m_reader.Remaining() == 0; }

	// A count of records of at least `recordBytes` each, at most `limit`, that the bytes left can hold.
	bool Count(const char* what, size_t limit, size_t recordBytes, uint32_t& count)
	{
		count = Word();
		if (Cut(what))
			return false;
		if (count > limit)
			return Refuse(what, "count %u over the limit %zu", count, limit);
		// Multiplied in 64 bits so that a huge count cannot wrap. With 90 bytes left, 3 object
		// keys need 96 and are refused. This also keeps a damaged count from making Records
		// allocate far more than the file could fill.
		if (static_cast<uint64_t>(count) * recordBytes > m_reader.Remaining())
			return Refuse(what, "count %u beyond the %zu bytes left", count, m_reader.Remaining());
		return true;
	}

	// Count's records, `records` sized to hold them.
	template <typename TRecord>
	bool Records(const char* what, size_t limit, size_t recordBytes, std::vector<TRecord>& records)
	{
		uint32_t count = 0;
		if (!Count(what, limit, recordBytes, count))
			return false;
		records.resize(count);
		return true;
	}

	// The time, position and rotation an object key and a camera key begin with.
	template <typename TKey> void KeyPose(TKey& key)
	{
		key.time = Float();
		for (float& value : key.position)
			value = Float();
		for (float& value : key.rotation)
			value = Float();
	}

	// A time read just now: finite, within [0, duration] and not before `previous`.
	bool Time(const char* what, float time, float previous, float duration)
	{
		if (!std::isfinite(time) || time < 0.0f || time > duration)
			return Refuse(what, "time %g outside 0 to %g seconds", static_cast<double>(time),
			              static_cast<double>(duration));
		// Equal times pass, so two keys or events may share one moment.
		if (time < previous)
			return Refuse(what, "time %g before the one before it (%g)", static_cast<double>(time),
			              static_cast<double>(previous));
		return true;
	}

	// True (with the error set) when the reader has run past the end.
	bool Cut(const char* what)
	{
		if (!m_reader.Failed())
			return false;
		// The false from Refuse is dropped, because Cut reports trouble with true.
		Refuse(what, "the package is cut short at byte %zu", m_reader.FailureOffset());
		return true;
	}

	// The attribute counts the hidden this pointer as argument 1, which makes the format argument
	// 3. The result is always false so that callers can return it directly.
	__attribute__((format(printf, 3, 4))) bool Refuse(const char* what, const char* format, ...)
	{
		// The first refusal is the one reported; later ones are mostly its consequences and must
		// not overwrite it.
		if (!m_error.empty())
			return false;
		// Longer messages are truncated to 255 characters by vsnprintf.
		char line[256];
		va_list args;
		va_start(args, format);
		std::vsnprintf(line, sizeof(line), format, args);
		va_end(args);
		m_error = std::string(what) + ": " + line;
		// Fails the reader as well, so that a refused value stops the parse just as running out of
		// bytes does.
		m_reader.Fail();
		return false;
	}

private:
	Core::CByteReader m_reader;
	std::string& m_error;
};

template <size_t N> bool Finite(const std::array<float, N>& values)
{
	for (float value : values)
		if (!std::isfinite(value))
			return false;
	return true;
}

// Reads the objects and their keys. Must follow the header, because key times are checked against
// out.duration.
bool ReadObjects(CPackageReader& in, SCutscenePackage& out)
{
	// 13 bytes is an object without keys: id, model, flags byte and key count, 4 + 4 + 1 + 4.
	if (!in.Records("objects", kMaxCutsceneObjects, 13, out.objects))
		return false;
	for (SCutsceneObject& object : out.objects)
	{
		object.id = in.Word();
		object.model = in.Word();
		const uint8_t flags = in.Byte();
		object.bound = (flags & 1u) != 0;
		if (in.Cut("object"))
			return false;
		// Only bit 0 has a meaning. Flags of 3 leave bit 1 set and are refused rather than
		// ignored.
		if ((flags & ~1u) != 0)
			return in.Refuse("object", "unknown flags %#x", flags);
		// SIZE_MAX switches the fixed limit off; the number of keys is bounded by the bytes left
		// alone.
		if (!in.Records("object keys", SIZE_MAX, kObjectKeyBytes, object.keys))
			return false;
		float previous = 0.0f;
		for (SCutsceneObjectKey& key : object.keys)
		{
			// Needs no Cut check: Records has already made sure that the bytes for all these keys
			// are there.
			in.KeyPose(key);
			if (!in.Time("object key", key.time, previous, out.duration))
				return false;
			if (!Finite(key.position) || !Finite(key.rotation))
				return in.Refuse("object key", "a value that is not finite");
			previous = key.time;
		}
	}
	return true;
}

// A cut's key count and keys; `allowNone` for a cut whose keys are in a camera package.
bool ReadCameraKeys(CPackageReader& in, SCutsceneCut& cut, float duration, bool allowNone)
{
	if (!in.Records("camera keys", SIZE_MAX, kCameraKeyBytes, cut.keys))
		return false;
	if (cut.keys.empty() && !allowNone)
		return in.Refuse("camera keys", "a cut needs at least one key");
	// Starts again at 0 for each cut. Key times are on the cutscene's clock and are checked
	// against its whole duration, not against the cut's own start.
	float previous = 0.0f;
	for (SCutsceneCameraKey& key : cut.keys)
	{
		in.KeyPose(key);
		key.fov = in.Float();
		if (!in.Time("camera key", key.time, previous, duration))
			return false;
		// The field of view test is written as a negated range so that NaN, which fails both
		// comparisons, is refused too.
		if (!Finite(key.position) || !Finite(key.rotation) || !(key.fov > 0.0f && key.fov < 180.0f))
			return in.Refuse("camera key", "a value that is not finite or a field of view outside 0 to 180");
		previous = key.time;
	}
	return true;
}

// The cuts; keys may be missing here, which ReadCameraPackages checks once it knows whether the cuts stream.
bool ReadCuts(CPackageReader& in, SCutscenePackage& out)
{
	// 8 bytes is a cut without keys: its start and its key count.
	if (!in.Records("cuts", kMaxCutsceneCuts, 8, out.cuts))
		return false;
	if (out.cuts.empty())
		return in.Refuse("cuts", "a cutscene needs at least one camera cut");
	float previousStart = -1.0f;
	for (SCutsceneCut& cut : out.cuts)
	{
		cut.start = in.Float();
		// Passes 0 as the previous time because the stricter order rule for cuts follows below.
		if (in.Cut("cut") || !in.Time("cut", cut.start, 0.0f, out.duration))
			return false;
		// A negative previousStart marks the first cut, which must start at exactly 0. After it
		// starts must rise strictly: 0, 2.5, 4 passes, while 0, 2.5, 2.5 is refused at the third
		// cut.
		if (previousStart < 0.0f ? cut.start != 0.0f : cut.start <= previousStart)
			return in.Refuse("cut", "start %g: the first cut starts at 0 and each later one after the one before",
			                 static_cast<double>(cut.start));
		previousStart = cut.start;
		if (!ReadCameraKeys(in, cut, out.duration, true))
			return false;
	}
	return true;
}

// The name becomes part of a file path in CameraPackagePath. As dots and slashes are not allowed,
// it cannot lead out of the cutscenes folder.
bool ValidPackageName(std::string_view name)
{
	if (name.empty() || name.size() > kMaxCameraPackageName)
		return false;
	return std::all_of(name.begin(), name.end(),
	                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Reads the list of camera packages and then settles where the cuts' keys live: with no packages
// every cut has its own keys, with packages none has. Runs after ReadCuts because it compares
// against the cuts already read.
bool ReadCameraPackages(CPackageReader& in, SCutscenePackage& out)
{
	// 7 bytes is the smallest valid entry: cut count, name length and one character, 4 + 2 + 1.
	if (!in.Records("camera packages", kMaxCameraPackages, 7, out.cameraPackages))
		return false;
	// Summed in 64 bits so that large 32-bit counts cannot wrap round to the expected total.
	uint64_t cuts = 0;
	for (SCameraPackageRef& package : out.cameraPackages)
	{
		package.cuts = in.Word();
		const uint16_t length = in.Half();
		const std::span<const uint8_t> name = in.Bytes(length);
		if (in.Cut("camera package"))
			return false;
		package.name.assign(name.begin(), name.end());
		if (!ValidPackageName(package.name))
			return in.Refuse("camera package", "name \"%.64s\": 1 to 64 lower-case letters, digits or underscores",
			                 package.name.c_str());
		if (package.cuts == 0)
			return in.Refuse("camera package", "%s holds no cut", package.name.c_str());
		cuts += package.cuts;
	}
	const bool streamed = !out.cameraPackages.empty();
	// The packages share out the cuts in order without gaps: counts of 3 and 2 need a cutscene of
	// exactly 5 cuts.
	if (streamed && cuts != out.cuts.size())
		return in.Refuse("camera packages", "they hold %llu cuts, the cutscene has %zu",
		                 static_cast<unsigned long long>(cuts), out.cuts.size());
	for (const SCutsceneCut& cut : out.cuts)
	{
		if (streamed && !cut.keys.empty())
			return in.Refuse("cut", "start %g has keys of its own, but the cuts stream from camera packages",
			                 static_cast<double>(cut.start));
		if (!streamed && cut.keys.empty())
			return in.Refuse("camera keys", "a cut needs at least one key");
	}
	return true;
}

// Reads the animation images that belong to an object and a cut. Both are looked up in out, so
// objects and cuts must have been read before.
bool ReadRefAnims(CPackageReader& in, SCutscenePackage& out)
{
	if (!in.Records("reference animations", kMaxCutsceneRefAnims, 12, out.refAnims))
		return false;
	for (SCutsceneRefAnim& anim : out.refAnims)
	{
		anim.object = in.Word();
		anim.cut = in.Word();
		const uint32_t size = in.Word();
		if (in.Cut("reference animation"))
			return false;
		const bool known = std::any_of(out.objects.begin(), out.objects.end(),
		                               [&anim](const SCutsceneObject& object) { return object.id == anim.object; });
		if (!known)
			return in.Refuse("reference animation", "object %#010x is not one of the cutscene's", anim.object);
		if (anim.cut >= out.cuts.size())
			return in.Refuse("reference animation", "cut %u of %zu", anim.cut, out.cuts.size());
		// Tested before the bytes are taken, so an oversized image is reported as such and not as
		// a package cut short.
		if (size == 0 || size > kMaxRefAnimBytes)
			return in.Refuse("reference animation", "%u bytes, not 1 to %zu", size, kMaxRefAnimBytes);
		const std::span<const uint8_t> image = in.Bytes(size);
		if (in.Cut("reference animation"))
			return false;
		// Copies the image, since the view refers to the caller's bytes and the package has to
		// outlive them.
		anim.image.assign(image.begin(), image.end());
	}
	return true;
}

// Reads two lists that must each be in time order. The order is checked within each list only, so
// previous goes back to 0 between them.
bool ReadEventsAndSubtitles(CPackageReader& in, SCutscenePackage& out)
{
	if (!in.Records("events", SIZE_MAX, kEventBytes, out.events))
		return false;
	float previous = 0.0f;
	for (SCutsceneEvent& event : out.events)
	{
		event.time = in.Float();
		event.script = in.Word();
		if (!in.Time("event", event.time, previous, out.duration))
			return false;
		previous = event.time;
	}
	if (!in.Records("subtitles", SIZE_MAX, kSubtitleMinBytes, out.subtitles))
		return false;
	previous = 0.0f;
	for (SCutsceneSubtitle& subtitle : out.subtitles)
	{
		subtitle.time = in.Float();
		subtitle.duration = in.Float();
		const uint16_t length = in.Half();
		const std::span<const uint8_t> text = in.Bytes(length);
		if (in.Cut("subtitle") || !in.Time("subtitle", subtitle.time, previous, out.duration))
			return false;
		// Only the start of a subtitle has to lie within the cutscene; start plus duration may run
		// past the end.
		if (!std::isfinite(subtitle.duration) || subtitle.duration < 0.0f)
			return in.Refuse("subtitle", "duration %g", static_cast<double>(subtitle.duration));
		subtitle.text.assign(text.begin(), text.end());
		previous = subtitle.time;
	}
	return true;
}

// Appends fields to a byte vector, least significant byte first, to match the reads of
// CPackageReader.
class CPackageWriter
{
public:
	void Word(uint32_t value)
	{
		// Lowest byte first: 0x5455435A is written as 5A 43 55 54.
		for (int shift = 0; shift < 32; shift += 8)
			m_bytes.push_back(static_cast<uint8_t>(value >> shift));
	}
	void Float(float value) { Word(std::bit_cast<uint32_t>(value)); }
	template <size_t N> void Floats(const std::array<float, N>& values)
	{
		for (float value : values)
			Float(value);
	}
	void Byte(uint8_t value) { m_bytes.push_back(value); }
	void Half(uint16_t value)
	{
		Byte(static_cast<uint8_t>(value));
		Byte(static_cast<uint8_t>(value >> 8));
	}
	void Text(std::string_view text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }
	void Bytes(std::span<const uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
	// Moves the bytes out, so it has to be the last call on a writer.
	std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
	std::vector<uint8_t> m_bytes;
};

} // namespace
} // namespace CutscenePackageDetail

// Returns true with out filled, or false with out reset and error set. The input bytes are not
// needed after the call, as names, texts and images are copied.
bool ParseCutscenePackage(std::span<const uint8_t> bytes, SCutscenePackage& out, std::string& error)
{
	using namespace CutscenePackageDetail;
	out = SCutscenePackage{};
	error.clear();
	CPackageReader in(bytes, error);
	const uint32_t magic = in.Word();
	const uint32_t version = in.Word();
	out.duration = in.Float();
	out.fov = in.Float();
	out.music = in.Word();
	// The whole header is read before this one check, so no header value is judged until all of it
	// is known to be there.
	bool ok = !in.Cut("header");
	if (ok && magic != kMagic)
		ok = in.Refuse("header", "not a cutscene package (magic %#010x)", magic);
	if (ok && version != kCutscenePackageVersion)
		ok = in.Refuse("header", "version %u, this program reads %u", version, kCutscenePackageVersion);
	if (ok && !(std::isfinite(out.duration) && out.duration > 0.0f))
		ok = in.Refuse("header", "duration %g seconds", static_cast<double>(out.duration));
	if (ok && !(out.fov > 0.0f && out.fov < 180.0f))
		ok = in.Refuse("header", "field of view %g degrees", static_cast<double>(out.fov));
	// This is the order of the sections in the file. The && chain stops at the first refusal, and
	// the last two sections rely on the cuts and objects read before them.
	ok = ok && ReadObjects(in, out) && ReadCuts(in, out) && ReadEventsAndSubtitles(in, out) &&
	     ReadCameraPackages(in, out) && ReadRefAnims(in, out);
	// Leftover bytes mean that the layout was misread or the file is damaged, so they are refused.
	if (ok && !in.AtEnd())
		ok = in.Refuse("package", "bytes after the last reference animation");
	if (!ok)
		out = SCutscenePackage{};
	return ok;
}

// Writes the package as it stands, with no checks: the parser can still refuse the result, for
// instance when there are no cuts or the times are out of order.
std::vector<uint8_t> WriteCutscenePackage(const SCutscenePackage& package)
{
	using namespace CutscenePackageDetail;
	CPackageWriter out;
	out.Word(kMagic);
	out.Word(kCutscenePackageVersion);
	out.Float(package.duration);
	out.Float(package.fov);
	out.Word(package.music);
	out.Word(static_cast<uint32_t>(package.objects.size()));
	for (const SCutsceneObject& object : package.objects)
	{
		out.Word(object.id);
		out.Word(object.model);
		out.Byte(object.bound ? 1 : 0);
		out.Word(static_cast<uint32_t>(object.keys.size()));
		for (const SCutsceneObjectKey& key : object.keys)
		{
			out.Float(key.time);
			out.Floats(key.position);
			out.Floats(key.rotation);
		}
	}
	out.Word(static_cast<uint32_t>(package.cuts.size()));
	for (const SCutsceneCut& cut : package.cuts)
	{
		out.Float(cut.start);
		out.Word(static_cast<uint32_t>(cut.keys.size()));
		for (const SCutsceneCameraKey& key : cut.keys)
		{
			out.Float(key.time);
			out.Floats(key.position);
			out.Floats(key.rotation);
			out.Float(key.fov);
		}
	}
	out.Word(static_cast<uint32_t>(package.events.size()));
	for (const SCutsceneEvent& event : package.events)
	{
		out.Float(event.time);
		out.Word(event.script);
	}
	out.Word(static_cast<uint32_t>(package.subtitles.size()));
	for (const SCutsceneSubtitle& subtitle : package.subtitles)
	{
		out.Float(subtitle.time);
		out.Float(subtitle.duration);
		// The length field has 16 bits, so longer text is cut to 65535 bytes; length and text must
		// be cut alike or the fields after them would shift.
		const size_t length = std::min<size_t>(subtitle.text.size(), UINT16_MAX);
		out.Half(static_cast<uint16_t>(length));
		out.Text(std::string_view(subtitle.text).substr(0, length));
	}
	out.Word(static_cast<uint32_t>(package.cameraPackages.size()));
	for (const SCameraPackageRef& camera : package.cameraPackages)
	{
		out.Word(camera.cuts);
		const size_t length = std::min<size_t>(camera.name.size(), UINT16_MAX);
		out.Half(static_cast<uint16_t>(length));
		out.Text(std::string_view(camera.name).substr(0, length));
	}
	out.Word(static_cast<uint32_t>(package.refAnims.size()));
	for (const SCutsceneRefAnim& anim : package.refAnims)
	{
		out.Word(anim.object);
		out.Word(anim.cut);
		out.Word(static_cast<uint32_t>(anim.image.size()));
		out.Bytes(anim.image);
	}
	return out.Take();
}

// Adds up the cuts of the packages before this one. With packages of 3, 2 and 4 cuts, index 2
// gives 3 + 2 = 5. An index past the end gives the total.
size_t FirstCutOfCameraPackage(const SCutscenePackage& package, size_t index)
{
	size_t first = 0;
	for (size_t i = 0; i < index && i < package.cameraPackages.size(); ++i)
		first += package.cameraPackages[i].cuts;
	return first;
}

// Reads the keys of one camera package into cuts. Main must have come through
// ParseCutscenePackage, which guarantees that the packages' counts add up to its cuts; the
// indexing below depends on that. On failure cuts is left empty.
bool ParseCameraPackage(std::span<const uint8_t> bytes, const SCutscenePackage& main, size_t index,
                        std::vector<SCutsceneCut>& cuts, std::string& error)
{
	using namespace CutscenePackageDetail;
	cuts.clear();
	error.clear();
	CPackageReader in(bytes, error);
	const uint32_t magic = in.Word();
	const uint32_t version = in.Word();
	const uint32_t first = in.Word();
	const uint32_t count = in.Word();
	bool ok = !in.Cut("camera package header");
	const size_t expectedFirst = FirstCutOfCameraPackage(main, index);
	// An index past the last package expects no cuts at all.
	const uint32_t expectedCount = index < main.cameraPackages.size() ? main.cameraPackages[index].cuts : 0;
	if (ok && magic != kCameraMagic)
		ok = in.Refuse("camera package header", "not a camera package (magic %#010x)", magic);
	if (ok && version != kCameraPackageVersion)
		ok = in.Refuse("camera package header", "version %u, this program reads %u", version, kCameraPackageVersion);
	// Must pass before the resize: it ties the file's numbers to the main package, so count is
	// bounded and first + i stays within main.cuts. It also catches a package loaded for the wrong
	// place.
	if (ok && (first != expectedFirst || count != expectedCount))
		ok = in.Refuse("camera package header", "cuts %u to %u, the cutscene expects %zu to %zu here", first,
		               first + count, expectedFirst, expectedFirst + expectedCount);
	if (ok)
	{
		cuts.resize(count);
		for (size_t i = 0; ok && i < count; ++i)
		{
			// The start is not stored in a camera package; it comes from the main one.
			cuts[i].start = main.cuts[first + i].start;
			// Keys are required here, as the main package holds none for a cut that streams.
			ok = ReadCameraKeys(in, cuts[i], main.duration, false);
		}
	}
	if (ok && !in.AtEnd())
		ok = in.Refuse("camera package", "bytes after its last cut");
	if (!ok)
		cuts.clear();
	return ok;
}

// Main decides which cuts belong to the package and keyed supplies their keys. Keyed must hold
// every cut of main, because the count in the header is taken from main.
std::vector<uint8_t> WriteCameraPackage(const SCutscenePackage& main, size_t index, const SCutscenePackage& keyed)
{
	using namespace CutscenePackageDetail;
	CPackageWriter out;
	const size_t first = FirstCutOfCameraPackage(main, index);
	const uint32_t count = index < main.cameraPackages.size() ? main.cameraPackages[index].cuts : 0;
	out.Word(kCameraMagic);
	out.Word(kCameraPackageVersion);
	out.Word(static_cast<uint32_t>(first));
	out.Word(count);
	for (size_t i = first; i < first + count && i < keyed.cuts.size(); ++i)
	{
		out.Word(static_cast<uint32_t>(keyed.cuts[i].keys.size()));
		for (const SCutsceneCameraKey& key : keyed.cuts[i].keys)
		{
			out.Float(key.time);
			out.Floats(key.position);
			out.Floats(key.rotation);
			out.Float(key.fov);
		}
	}
	return out.Take();
}

std::string CameraPackagePath(std::string_view name) { return "cutscenes/" + std::string(name) + ".cam"; }

// Makes the path from a name that may have folders and an extension: "Movies\Intro.bik" gives
// "cutscenes/intro.cut". Returns an empty string when no usable name is left.
std::string CutscenePackagePath(std::string_view name)
{
	const size_t slash = name.find_last_of("/\\");
	if (slash != std::string_view::npos)
		name.remove_prefix(slash + 1);
	// Cuts at the first dot, so "intro.v2.cut" becomes "intro". Without a dot, find gives npos and
	// the whole name stays.
	name = name.substr(0, name.find('.'));
	if (name.empty() || name.size() >= 256)
		return {};
	std::string path = "cutscenes/";
	// The cast to unsigned char is needed because tolower is undefined for negative values, which
	// a plain char can hold.
	for (char c : name)
		path += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return path + ".cut";
}

} // namespace Obj
