/*
 * Builds a cutscene package from one glTF source and checks its length, cuts, camera keys and
 * object, then feeds the builder altered copies of that source. Each copy has one substring
 * replaced and goes through a temporary file, so a refusal and its error text can be traced to
 * that single change. Both tests depend on ZUB_INTRO_GLTF being the path of a readable source.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "core/crc.h"
#include "gltf_cutscene.h"

namespace CutsceneToolTests
{

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string rather than an error, so the caller has to
// check for that.
std::string ReadText(const fs::path& path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

TEST(CutsceneTool, BuildsOurIntroFromItsGltf)
{
	Obj::SCutscenePackage package;
	std::string error;
	ASSERT_TRUE(CutsceneTool::BuildCutscene(ZUB_INTRO_GLTF, package, error)) << error;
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
	    {"keys past the end", "\"duration\": 5.0", "\"duration\": 3.0", "outside 0 to 3"},
	    {"step keys", "\"interpolation\": \"LINEAR\"", "\"interpolation\": \"STEP\"", "STEP keys"},
	};
	const fs::path file = fs::temp_directory_path() / ("zub_cutscene_tool_" + std::to_string(::getpid()) + ".gltf");
	for (const SCase& c : cases)
	{
		std::string text = intro;
		const size_t at = text.find(c.from);
		// With npos, replace would throw out_of_range; stopping here names the case whose text is
		// no longer in the source.
		ASSERT_NE(at, std::string::npos) << c.what;
		text.replace(at, std::string(c.from).size(), c.to);
		// The unnamed stream closes at the end of this statement, so the text is on disk before
		// BuildCutscene opens the file.
		std::ofstream(file) << text;
		Obj::SCutscenePackage package;
		std::string error;
		EXPECT_FALSE(CutsceneTool::BuildCutscene(file.string(), package, error)) << c.what;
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
