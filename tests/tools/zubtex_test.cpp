// zub-tex on a tiny manifest (a PNG of ours packed as DXT1 with its whole chain, a name written as a checksum, the
// lines it refuses), and the UI dictionary the build made: every texture its manifest names is there and is created
// through a device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "host/video_recording.h"
#include "render/platform/dds_image.h"
#include "render/platform/tex_dict.h"

namespace ZubTexTests
{

// A file that cannot be opened gives an empty vector and no failure of its own; the reader it is
// passed to then has to refuse it.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the real tool as a process and judges it by its exit status, its output file and what it
// prints.
TEST(ZubTex, PacksAManifestIntoADictionary)
{
	namespace fs = std::filesystem;
	// The process number keeps test runs at the same time out of each other's folder.
	const fs::path root = fs::temp_directory_path() / ("zub_tex_test_" + std::to_string(::getpid()));
	fs::create_directories(root);
	fs::copy_file(fs::path(ZUB_SOURCE_DATA_DIR) / "textures/zub_ui/button_red.png", root / "button.png",
	              fs::copy_options::overwrite_existing);
	// Writes the manifest, runs the tool on it and returns the status, 0 for success. The stream
	// closes at the end of its statement, so the text is on disk before the tool starts. Each run
	// replaces the manifest and the error text of the one before.
	auto run = [&](const std::string& manifest)
	{
		std::ofstream(root / "test.manifest") << manifest;
		const std::string command = std::string(ZUB_TEX) + " " + (root / "test.manifest").string() + " " +
		                            (root / "out.tex.xen").string() + " 2>" + (root / "err.txt").string();
		return std::system(command.c_str());
	};
	ASSERT_EQ(run("# a comment\nbutton button.png dxt1 all\n"), 0);
	const std::vector<uint8_t> image = ReadFile(root / "out.tex.xen");
	Vyn::STexDictImage read;
	Core::SImageError error;
	ASSERT_TRUE(Vyn::ReadTexDictImage(image, read, error)) << error.Describe();
	ASSERT_EQ(read.records.size(), 1u);
	const VynXenon::sTexture& record = read.records[0];
	EXPECT_EQ(record.name, Crc::NameChecksum("button"));
	EXPECT_EQ(record.width, 64);
	EXPECT_EQ(record.formatCode, 1);
	// "all" asks for the whole chain: 64, 32, 16, 8, 4, 2 and 1 make seven levels.
	EXPECT_EQ(record.mipLevels, 7);
	VynXenon::SDdsImage dds;
	// The record's image data is a DDS image in itself, so format and levels are checked a second
	// time from its own header.
	ASSERT_TRUE(VynXenon::ReadDds(record.imageData, dds, error)) << error.Describe();
	EXPECT_EQ(dds.layout.format, Host::kFormatDXT1);
	EXPECT_EQ(dds.layout.levels, 7u);

	// A name written as a checksum is the key as it stands, in either case of hex digits.
	for (const char* name : {"0x82add9d0", "0x82ADD9D0"})
	{
		SCOPED_TRACE(name);
		ASSERT_EQ(run(std::string(name) + " button.png dxt1 1\n"), 0);
		Vyn::STexDictImage keyed;
		ASSERT_TRUE(Vyn::ReadTexDictImage(ReadFile(root / "out.tex.xen"), keyed, error)) << error.Describe();
		ASSERT_EQ(keyed.records.size(), 1u);
		EXPECT_EQ(keyed.records[0].name, 0x82ADD9D0u);
	}

	// The checksum rows have seven digits, ten digits, a letter that is not hex, and no digits.
	// None of them may fall back to being an ordinary name.
	const struct
	{
		const char* manifest;
		const char* message;
	} refused[] = {
	    {"button button.png dxt7 1\n", "unknown format"},
	    {"button missing.png dxt1 1\n", "missing.png"},
	    {"button button.png dxt1 9\n", "mips must be"},
	    {"button button.png\n", "expected"},
	    {"0x82add9d button.png dxt1 1\n", "\"0x82add9d\": a checksum name is \"0x\" and eight hex digits"},
	    {"0x82add9d00 button.png dxt1 1\n", "eight hex digits"},
	    {"0x82adg9d0 button.png dxt1 1\n", "eight hex digits"},
	    {"0x button.png dxt1 1\n", "eight hex digits"},
	};
	for (const auto& test : refused)
	{
		SCOPED_TRACE(test.manifest);
		// Removes the last run's output, so that a file found afterwards could only come from the
		// refused run.
		fs::remove(root / "out.tex.xen");
		EXPECT_NE(run(test.manifest), 0);
		EXPECT_FALSE(fs::exists(root / "out.tex.xen"));
		const std::vector<uint8_t> printed = ReadFile(root / "err.txt");
		EXPECT_NE(std::string(printed.begin(), printed.end()).find(test.message), std::string::npos);
	}
	fs::remove_all(root);
}

// Drops the device's messages.
struct Messages final : Host::IDeviceMessages
{
	void DeviceMessage(const char*, const char*) override {}
};

// Refuses every read, so the dictionary can only be filled from the image it is given.
struct NoFiles final : Vyn::ITextureFiles
{
	bool ReadWhole(const char*, std::vector<uint8_t>&) override { return false; }
};

TEST(ZubTex, TheBuiltUiDictionaryHoldsEveryTextureOfItsManifest)
{
	const std::vector<uint8_t> image = ReadFile(std::string(ZUB_DATA_DIR) + "/textures/zub_ui.tex.xen");
	Host::VideoLog log;
	Messages messages;
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 64;
	parameters.backBufferHeight = 48;
	Host::RecordingGraphicsDevice device(log, parameters, messages);
	NoFiles files;
	std::string error;
	auto dictionary = Vyn::CXboxTexDict::CreateFromImage({device, files}, 1, image, &error);
	ASSERT_NE(dictionary, nullptr) << error;
	// Textures the device would not create are counted rather than failing the whole dictionary,
	// so success alone is not enough.
	EXPECT_EQ(dictionary->GetRefusedCount(), 0u);
	std::ifstream manifest(std::string(ZUB_SOURCE_DATA_DIR) + "/textures/zub_ui.manifest");
	std::string line;
	size_t names = 0;
	while (std::getline(manifest, line))
	{
		std::istringstream words(line);
		std::string name;
		// An empty line fails the extraction first, so name[0] is looked at only when there is a
		// word.
		if (!(words >> name) || name[0] == '#')
			continue;
		++names;
		// A name written as a checksum is its own key.
		const uint32_t key = name.starts_with("0x") ? static_cast<uint32_t>(std::stoul(name.substr(2), nullptr, 16))
		                                            : Crc::NameChecksum(name);
		EXPECT_NE(dictionary->FindTexture(key), nullptr) << name;
	}
	// Equal counts mean that the dictionary has nothing beyond the manifest, and that no two names
	// share a key.
	EXPECT_EQ(dictionary->GetTextureCount(), names);
	// Five colours in four kinds, 20 names in all; the empty kind is the plain gem, such as
	// "gem_green".
	for (const char* colour : {"green", "red", "yellow", "blue", "orange"})
	{
		for (const char* kind : {"", "_hammer", "_star", "_star_hammer"})
			EXPECT_NE(dictionary->FindTextureByName(std::string("gem_") + colour + kind), nullptr) << colour << kind;
	}
	// The beat lines' materials (thick, medium, thin) are bare checksums.
	for (uint32_t line : {0x82ADD9D0u, 0x3F7CAAE1u, 0xE0D86413u})
		EXPECT_NE(dictionary->FindTexture(line), nullptr) << std::hex << line;
}

} // namespace ZubTexTests
