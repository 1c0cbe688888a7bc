// The null objects of the gameplay's services: each answers the failure value, never claims to have done its work,
// and says once what is missing, in the one wording of a service that is not there.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/rules/null_services.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"

namespace NullServicesTests
{

// Pairs a use of one null service with the log line it should cause. The test runs each use twice
// and expects failure both times but a single line "<what>: <kind>", so a service that claims
// success, stays silent or repeats itself fails.
struct SCase
{
	const char* what;
	const char* kind;
	// One use of the service; false when it answered the failure value.
	std::function<bool()> use;
};

TEST(NullServices, AnswerTheFailureValueAndSayOnceWhatIsMissing)
{
	// The services outlive the cases, which capture them by reference, so both uses reach the same
	// object. gems and screen serve several cases, and each feature name there still gets its own
	// line.
	Game::CNullBufferFiles files;
	Game::CNullSongConfig config;
	Game::CNullPadInput pad;
	Game::CNullControllerMonitor monitor;
	Game::CNullGemMovers gems;
	Game::CNullRaduraVolume volume;
	Game::CNullScreenElements screen;
	Game::CNullCrowdViewports viewports;
	Game::CNullGameNetwork network;
	Script::CStruct params;
	const std::vector<uint8_t> bytes = {1, 2, 3};
	const SCase cases[] = {
	    {"data-buffer files", "not started",
	     [&]
	     {
		     // Starts at 7 so that the last test shows Load reset it to 0. The calls are joined
		     // with ||, so each runs only while those before it answered failure; together they
		     // still log one line.
		     uint64_t size = 7;
		     const bool any = files.Exists("a") || files.MakeFolder("b") || files.Save("c", bytes) ||
		                      files.Load("d", 16, size).has_value() || size != 0;
		     return any;
	     }},
	    {"song settings store", "not started",
	     [&]
	     {
		     // SetNumber gives no answer to check, so the case returns false itself and only the
		     // log line is tested.
		     config.SetNumber("Sound.SongSkew", -0.2);
		     return false;
	     }},
	    {"input record, replay and pad overrides", "not built in this version",
	     [&]
	     {
		     pad.ReplayFrame();
		     pad.RecordFrame(0.25f);
		     return pad.TakeReplayedFrameSeconds().has_value() || pad.SetPadInput(1, 0x10000, 1);
	     }},
	    {"MonitorControllerStates", "not built in this version",
	     [&]
	     {
		     monitor.MonitorControllerStates(nullptr);
		     return false;
	     }},
	    {"UpdateGemMovers", "not built in this version",
	     [&]
	     {
		     gems.UpdateGemMovers(nullptr);
		     return false;
	     }},
	    {"LaunchGemEvent", "not built in this version", [&] { return gems.LaunchGemEvent(0x1234, false, 0); }},
	    {"2D gem creation", "not built in this version", [&] { return gems.CreateGem(params); }},
	    {"UpdateRaduraVolume", "not built in this version",
	     [&]
	     {
		     volume.UpdateRaduraVolume(nullptr);
		     return false;
	     }},
	    {"whammy bars", "not built in this version",
	     [&]
	     {
		     screen.LightWhammyBar(5, 1.0f);
		     screen.KillWhammyBar(5);
		     // Four calls share the name "whammy bars" and its single line, while the star power
		     // functions of the same object report under their own.
		     return screen.HasElements() || screen.ElementExists(5);
	     }},
	    {"StarPowerOn", "not built in this version", [&] { return screen.StarPowerOn(&params, nullptr); }},
	    {"KillPulsateStarPowerBulbs", "not built in this version",
	     [&] { return screen.KillPulsateStarPowerBulbs(&params, nullptr); }},
	    {"enable_crowd_models_cfunc", "not built in this version",
	     [&] { return viewports.EnableCrowdModels(true, nullptr); }},
	    {"network", "not built in this version",
	     [&]
	     {
		     network.SendEvent(Game::ENetGameEvent::HoldRelease, 0, 0);
		     return network.InInternetMode(nullptr);
	     }},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Opened once per case, around both uses, so one captured line proves that the second use
		// was silent.
		LogTest::CLogCapture log;
		EXPECT_FALSE(c.use());
		EXPECT_FALSE(c.use());
		const std::vector<LogTest::SCapturedLine> lines = log.Lines();
		// Stops here on a wrong count, because lines[0] below needs at least one line.
		ASSERT_EQ(lines.size(), 1u) << log.Text();
		EXPECT_NE(lines[0].text.find(std::string(c.what) + ": " + c.kind), std::string::npos) << lines[0].text;
	}
}

} // namespace NullServicesTests
