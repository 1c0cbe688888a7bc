#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/crc.h"
#include "gltf_cutscene.h"

namespace CutsceneToolTests
{

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// A folder holding the intro's reference animation as a file of a few bytes (the tool copies images whole; the game
// reads them).
class CAnimFolder
{
public:
	CAnimFolder() : m_path(fs::temp_directory_path() / ("zub_cutscene_anims_" + std::to_string(::getpid())))
	{
		fs::create_directories(m_path);
		std::ofstream(m_path / "guitarist_walk_on.ska", std::ios::binary) << "SKA!";
	}
	~CAnimFolder() { fs::remove_all(m_path); }
	std::string Path() const { return m_path.string(); }

private:
	fs::path m_path;
};

TEST(CutsceneTool, BuildsOurIntroFromItsGltf)
{
	const CAnimFolder anims;
	Obj::SCutscenePackage package;
	std::string error;
	ASSERT_TRUE(CutsceneTool::BuildCutscene(ZUB_INTRO_GLTF, package, error, anims.Path())) << error;
	EXPECT_FLOAT_EQ(package.duration, 5.0f);
	ASSERT_EQ(package.cuts.size(), 2u);
	EXPECT_FLOAT_EQ(package.cuts[0].start, 0.0f);
	EXPECT_FLOAT_EQ(package.cuts[1].start, 2.5f);
	// The first cut keeps its own keys only: none from the second cut's camera.
	EXPECT_LT(package.cuts[0].keys.back().time, 2.5f);
	EXPECT_NEAR(package.cuts[0].keys.front().fov, 50.0f, 1e-3f);
	ASSERT_EQ(package.objects.size(), 1u);
	const Obj::SCutsceneObject& guitarist = package.objects[0];
	EXPECT_EQ(guitarist.id, Crc::NameChecksum("Z_Club_Guitarist"));
	EXPECT_TRUE(guitarist.bound);
	ASSERT_FALSE(guitarist.keys.empty());
	EXPECT_FLOAT_EQ(guitarist.keys.back().position[0], -2.0f);
	EXPECT_FLOAT_EQ(guitarist.keys.back().position[2], -1.0f);
	// His walk through the first cut, the file's bytes as they are.
	ASSERT_EQ(package.refAnims.size(), 1u);
	EXPECT_EQ(package.refAnims[0].object, guitarist.id);
	EXPECT_EQ(package.refAnims[0].cut, 0u);
	EXPECT_EQ(package.refAnims[0].image, (std::vector<uint8_t>{'S', 'K', 'A', '!'}));

	// Without the animation folder, or without the animation in it, the scene makes no package.
	EXPECT_FALSE(CutsceneTool::BuildCutscene(ZUB_INTRO_GLTF, package, error));
	EXPECT_NE(error.find("animation folder"), std::string::npos) << error;
	EXPECT_FALSE(CutsceneTool::BuildCutscene(ZUB_INTRO_GLTF, package, error, anims.Path() + "/none"));
	EXPECT_NE(error.find("guitarist_walk_on.ska"), std::string::npos) << error;
}

// Streamed, each cut of the intro goes into a camera package of its own, which the game reads back to the same keys.
TEST(CutsceneTool, StreamsCutsIntoCameraPackagesTheGameReadsBack)
{
	const CAnimFolder anims;
	Obj::SCutscenePackage keyed;
	std::string error;
	ASSERT_TRUE(CutsceneTool::BuildCutscene(ZUB_INTRO_GLTF, keyed, error, anims.Path())) << error;
	Obj::SCutscenePackage main;
	std::vector<CutsceneTool::CameraPackageFile> files;
	ASSERT_TRUE(CutsceneTool::StreamCuts(keyed, "zub_intro", 1, main, files, error)) << error;
	ASSERT_EQ(files.size(), 2u);
	EXPECT_EQ(files[1].first, "zub_intro_cam1");
	Obj::SCutscenePackage read;
	ASSERT_TRUE(Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(main), read, error)) << error;
	for (size_t i = 0; i < files.size(); ++i)
	{
		std::vector<Obj::SCutsceneCut> cuts;
		ASSERT_TRUE(Obj::ParseCameraPackage(files[i].second, read, i, cuts, error)) << error;
		ASSERT_EQ(cuts.size(), 1u);
		EXPECT_EQ(cuts[0], keyed.cuts[i]);
	}
	ASSERT_TRUE(CutsceneTool::StreamCuts(keyed, "zub_intro", 5, main, files, error)) << error;
	EXPECT_EQ(files.size(), 1u) << "the last package holds what is left";
	EXPECT_FALSE(CutsceneTool::StreamCuts(keyed, "zub_intro", 0, main, files, error));
	EXPECT_FALSE(CutsceneTool::StreamCuts(keyed, "Zub Intro", 1, main, files, error)) << "not a package name";
}

// A source the game would refuse is refused by the tool, with the reason.
TEST(CutsceneTool, RefusesScenesThatMakeNoPackage)
{
	const std::string intro = ReadText(ZUB_INTRO_GLTF);
	ASSERT_FALSE(intro.empty());
	struct SCase
	{
		const char* what;
		const char* from;
		const char* to;
		const char* reason;
	};
	const SCase cases[] = {
	    {"no duration", "\"duration\": 5.0", "\"length\": 5.0", "duration"},
	    {"no first cut at 0", "\"cut_start\": 0.0", "\"cut_start\": 1.0", "first cut starts at 0"},
	    {"keys past the end", "\"duration\": 5.0", "\"duration\": 2.0", "outside 0 to 2"},
	    {"step keys", "\"interpolation\": \"LINEAR\"", "\"interpolation\": \"STEP\"", "STEP keys"},
	};
	const fs::path file = fs::temp_directory_path() / ("zub_cutscene_tool_" + std::to_string(::getpid()) + ".gltf");
	const CAnimFolder anims;
	for (const SCase& c : cases)
	{
		std::string text = intro;
		const size_t at = text.find(c.from);
		ASSERT_NE(at, std::string::npos) << c.what;
		text.replace(at, std::string(c.from).size(), c.to);
		std::ofstream(file) << text;
		Obj::SCutscenePackage package;
		std::string error;
		EXPECT_FALSE(CutsceneTool::BuildCutscene(file.string(), package, error, anims.Path())) << c.what;
		EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
	}
	fs::remove(file);
	Obj::SCutscenePackage package;
	std::string error;
	EXPECT_FALSE(
	    CutsceneTool::BuildCutscene((fs::temp_directory_path() / "no_such_cutscene.gltf").string(), package, error));
	EXPECT_FALSE(error.empty());
}

} // namespace CutsceneToolTests
