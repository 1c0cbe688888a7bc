// The sound buss script functions: our boot scripts' buss set-up run through the interpreter, parameters read and
// written in the scripts' units, the undo stack, effects by name, the master buss, and refusals of bad data.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/movie_player.h"
#include "audio/movie_sound.h"
#include "audio/sound_script_functions.h"
#include "buss_rig.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "log_capture.h"
#include "test_script_cache.h"

namespace BussScriptFunctionsTests
{

using BussTest::Id;
using Script::CStruct;

// A sound system of the test's own, and a script world of the test's own with the sound functions bound to it.
class BussScripts : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(Script::AddLibraryScriptFunctions(m_registry));
		ASSERT_TRUE(m_registry.AddScriptFunctions(Sfx::SoundScriptFunctionRows(), rig.sound));
		m_registry.RegisterScriptFunctions(m_table);
	}
	// Compiles script text and defines its symbols.
	static void Define(const std::string& text, const char* file)
	{
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(compiler.Compile(text, tokens, file))
		    << (compiler.GetErrors().empty() ? "" : Script::FormatCompileError(compiler.GetErrors()[0]));
		ASSERT_TRUE(Script::LoadScriptTextFromMemory(file, tokens)) << Script::GetLastScriptTextError();
	}
	static void DefineBootSound()
	{
		std::ifstream in(std::filesystem::path(ZUB_SOURCE_DATA_DIR) / "scripts/game/sound.q", std::ios::binary);
		ASSERT_TRUE(in);
		std::stringstream text;
		text << in.rdbuf();
		Define(text.str(), "scripts\\game\\sound.qb");
	}
	bool Call(const char* name, CStruct* params, Script::CScript* script = nullptr)
	{
		return SoundTest::CallSoundFunction(rig.sound, name, params, script);
	}
	// Runs a one-line script: true when the call on it answered true; what the call added to the script's
	// parameters is appended to `answers`.
	bool RunLine(const std::string& line, CStruct& answers)
	{
		static int count = 0;
		const std::string name = "buss_test_line_" + std::to_string(++count);
		Define("buss_test_result = 0\nscript " + name + "\n\tif " + line +
		           "\n\t\tChange buss_test_result = 1\n\tendif\nendscript\n",
		       "buss_test.qb");
		Script::RunScriptGetResult(Id(name.c_str()), nullptr, nullptr, &answers);
		return Script::GetInteger(Id("buss_test_result")) == 1;
	}
	Sfx::CBuss* Buss(const char* name) { return rig.Busses().FindBuss(Id(name)); }

	BussTest::Rig rig;
	Script::CSymbolTable m_table;
	Script::CFunctionRegistry m_registry;
	// Scripts call the functions of m_registry and run from m_cache.
	ScriptTest::CTestScriptCache m_cache;
	Script::CScriptSystem m_system{{.functions = m_registry, .scriptCache = m_cache.Pointer()}};
	// Declared last: the table is current from SetUp on and stops being so before the other members go.
	Script::CSymbolTable::CScope m_tableScope{m_table};
};

TEST_F(BussScripts, TheBootSetUpBuildsOurBusses)
{
	DefineBootSound();
	CStruct none;
	Script::RunScript(Id("SetUpSoundBusses"), &none);
	std::vector<uint32_t> walk;
	for (Sfx::CBuss* b = rig.Busses().GetFirstBuss(); b != nullptr; b = Sfx::CBussSystem::FindBussChild(b, nullptr))
		walk.push_back(b->name);
	const std::vector<uint32_t> expected = {Id("master"),  Id("music"),       Id("music_frontend"),
	                                        Id("song"),    Movie::kMovieBuss, Id("sfx"),
	                                        Id("default"), Id("ui"),          Id("crowd")};
	EXPECT_EQ(walk, expected) << "structures are busses with children, array names busses without";
	EXPECT_EQ(Buss("leaves"), nullptr) << "the array's own name is no buss";
	EXPECT_EQ(Buss("music_frontend")->params.ownsGroup, 1);

	Sfx::CBuss* crowd = Buss("crowd");
	EXPECT_NEAR(crowd->ownVolume, 0.7071f, 1e-3f) << "-3 dB";
	EXPECT_EQ(crowd->params.stealMode, Sfx::BussStealMode::kOldest);
	EXPECT_EQ(crowd->params.maxInstances, 8);
	EXPECT_EQ(Buss("ui")->params.priority, 80);
	ASSERT_NE(crowd->params.effects, nullptr);
	EXPECT_EQ(crowd->params.effects->desc.name, Id("crowd_room"));
	EXPECT_EQ(crowd->params.effects->desc.type, Sfx::FindEffectType(Id("Reverb")));
	EXPECT_EQ(crowd->params.ownsGroup, 1);
	EXPECT_EQ(crowd->params.effects->next, nullptr);

	// The song plays on its buss.
	const uint32_t handle = rig.Play("song_demo", "song");
	ASSERT_NE(handle, 0u);
	EXPECT_EQ(rig.Voice(handle)->buss, Buss("song"));
}

// Movies play their sound on the movie buss, which our boot set-up puts under the music buss: the movie's sound
// reaches that buss's group and its level follows the music's.
TEST_F(BussScripts, TheBootSetUpCarriesMovieSoundOnTheMovieBuss)
{
	DefineBootSound();
	CStruct none;
	Script::RunScript(Id("SetUpSoundBusses"), &none);
	const Sfx::CBuss* movie = rig.Busses().FindBuss(Movie::kMovieBuss);
	ASSERT_NE(movie, nullptr);
	EXPECT_EQ(movie->parent, Buss("music"));

	// A group of the music buss's own (its effects) and a lower music level show where the movie's sound goes.
	CStruct answers;
	ASSERT_TRUE(RunLine("CreateSoundBussEffects music = {effect = {effect = Echo name = music_room}}", answers));
	ASSERT_TRUE(RunLine("SetSoundBussParams {music = {vol_percent = 50.0}}", answers));
	rig.Frame();
	const Mix::GroupHandle group = rig.Busses().GroupFor(movie);
	ASSERT_EQ(group, Buss("music")->group);
	ASSERT_NE(group, rig.mixer.GetMasterGroup());

	Movie::CMixerMovieSound movieSound(rig.sound);
	EXPECT_NEAR(movieSound.GetBussVolume(), 0.5f, 1e-3f);
	const std::vector<float> frames(800, 0.5f);
	movieSound.Play(0, frames, 1, 8000, 1.0f, 0.0, false, false);
	ASSERT_NE(movieSound.GetChannel(0), 0u);
	EXPECT_NE(rig.Last("PlaySound(").find(BussTest::Rig::Hex(group)), std::string::npos) << rig.Last("PlaySound(");
}

TEST_F(BussScripts, ParametersInTheScriptsUnits)
{
	CStruct tree;
	{
		CStruct master;
		CStruct music;
		master.AddStructure(Id("music"), &music);
		tree.AddStructure(Id("master"), &master);
	}
	CStruct params;
	params.AddStructure(0, &tree);
	ASSERT_TRUE(Call("CreateBussSystem", &params));

	struct Case
	{
		const char* what;
		const char* line;
		float volume;
		float pitch;
		int32_t mode;
	};
	const Case cases[] = {
	    {"percent", "SetSoundBussParams music = {vol_percent = 50 pitch_percent = 200}", 0.5f, 2.0f, 2},
	    {"decibels win over percent", "SetSoundBussParams music = {vol_percent = 50 vol = 0}", 1.0f, 2.0f, 2},
	    {"semitones", "SetSoundBussParams music = {pitch = -12}", 1.0f, 0.5f, 2},
	    {"the _BussParams structure first",
	     "SetSoundBussParams music = {vol_percent = 10} music_BussParams = {vol_percent = 30}", 0.3f, 0.5f, 2},
	    {"an instance rule", "SetSoundBussParams music = {instance_rule = furthest}", 0.3f, 0.5f, 1},
	    {"an unknown rule leaves it", "SetSoundBussParams music = {instance_rule = loudest}", 0.3f, 0.5f, 1},
	    {"other busses are left", "SetSoundBussParams nobody = {vol_percent = 10}", 0.3f, 0.5f, 1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		CStruct answers;
		ASSERT_TRUE(RunLine(c.line, answers));
		EXPECT_NEAR(Buss("music")->ownVolume, c.volume, 1e-5f);
		EXPECT_NEAR(Buss("music")->ownPitch, c.pitch, 1e-5f);
		EXPECT_EQ(Buss("music")->params.stealMode, c.mode);
	}

	// Reading back: decibels of 1.0, 0.0 and 4.0; the rule by name.
	struct Read
	{
		float volume;
		float decibels;
	};
	for (const Read& r : {Read{1.0f, 0.0f}, Read{0.0f, -100.0f}, Read{4.0f, 12.0f}})
	{
		CStruct answers;
		ASSERT_TRUE(
		    RunLine("SetSoundBussParams music = {vol_percent = " + std::to_string(r.volume * 100.0f) + "}", answers));
		ASSERT_TRUE(RunLine("GetSoundBussParams music = {vol vol_percent pitch instance_rule priority}", answers));
		float value = -1.0f;
		ASSERT_TRUE(answers.GetFloat(Id("vol"), &value));
		EXPECT_NEAR(value, r.decibels, 1e-3f) << r.volume;
		ASSERT_TRUE(answers.GetFloat(Id("vol_percent"), &value));
		EXPECT_NEAR(value, r.volume * 100.0f, 1e-3f);
		ASSERT_TRUE(answers.GetFloat(Id("pitch"), &value));
		EXPECT_NEAR(value, -12.0f, 1e-3f);
		uint32_t rule = 0;
		ASSERT_TRUE(answers.GetChecksum(Id("instance_rule"), &rule));
		EXPECT_EQ(rule, Id("furthest"));
		int32_t priority = 0;
		ASSERT_TRUE(answers.GetInteger(Id("priority"), &priority));
		EXPECT_EQ(priority, 50);
		EXPECT_FALSE(answers.GetInteger(Id("max_instances"), &priority)) << "only what was asked for";
	}

	// A timed change fades.
	CStruct answers;
	ASSERT_TRUE(RunLine("SetSoundBussParams time = 2.0 music = {vol_percent = 20}", answers));
	EXPECT_FLOAT_EQ(Buss("music")->volumeTarget, 0.2f);
	EXPECT_EQ(Buss("music")->volumeFadeTime, 2000u);
}

TEST_F(BussScripts, PushPopMasterAndLocks)
{
	CStruct tree;
	CStruct master;
	tree.AddStructure(Id("master"), &master);
	CStruct params;
	params.AddStructure(0, &tree);
	ASSERT_TRUE(Call("CreateBussSystem", &params));
	CStruct answers;

	// Nine pushes keep eight entries; the pop restores the eighth.
	for (int i = 1; i <= 9; ++i)
	{
		ASSERT_TRUE(RunLine("SetSoundBussParams master = {vol_percent = " + std::to_string(i * 10) + "}", answers));
		ASSERT_TRUE(RunLine("PushSoundBussParams", answers));
	}
	EXPECT_EQ(Buss("master")->depth, 8);
	ASSERT_TRUE(RunLine("PopSoundBussParams time = 0.5", answers));
	EXPECT_FLOAT_EQ(Buss("master")->volumeTarget, 0.8f);
	EXPECT_EQ(Buss("master")->volumeFadeEnd - Buss("master")->volumeFadeStart, 500u);
	ASSERT_TRUE(RunLine("PushSoundBussParams time = 0.25", answers));
	EXPECT_EQ(Buss("master")->stackVolumeTime[7], 250u);

	// SetSfxVolume answers the old volume and sets master; without a value it is 100 %.
	const float before = Buss("master")->ownVolume;
	ASSERT_TRUE(RunLine("SetSfxVolume 40", answers));
	float old = -1.0f;
	ASSERT_TRUE(answers.GetFloat(Id("oldvolume"), &old));
	EXPECT_FLOAT_EQ(old, before);
	EXPECT_FLOAT_EQ(Buss("master")->ownVolume, 0.4f);
	ASSERT_TRUE(RunLine("SetSfxVolume", answers));
	ASSERT_TRUE(answers.GetFloat(Id("oldvolume"), &old));
	EXPECT_FLOAT_EQ(old, 0.4f);
	EXPECT_FLOAT_EQ(Buss("master")->ownVolume, 1.0f);
	ASSERT_TRUE(RunLine("SetGlobalPitchModulation 1.5", answers));
	ASSERT_TRUE(answers.GetFloat(Id("oldpitchmodulation"), &old));
	EXPECT_FLOAT_EQ(old, 1.0f);
	EXPECT_FLOAT_EQ(Buss("master")->ownPitch, 1.5f);

	// A locked buss ignores the script's changes until unlocked.
	ASSERT_TRUE(RunLine("SoundBussLock master", answers));
	ASSERT_TRUE(RunLine("SetSfxVolume 10", answers));
	EXPECT_FLOAT_EQ(Buss("master")->ownVolume, 1.0f);
	ASSERT_TRUE(RunLine("SoundBussUnLock master", answers));
	ASSERT_TRUE(RunLine("SetSfxVolume 10", answers));
	EXPECT_FLOAT_EQ(Buss("master")->ownVolume, 0.1f);

	// The settings this platform does not have report false, with their answers.
	CStruct reverb;
	EXPECT_FALSE(RunLine("SetSfxReverb", reverb));
	float level = -1.0f;
	int32_t mode = -1;
	EXPECT_TRUE(reverb.GetFloat(Id("oldreverblevel"), &level));
	EXPECT_TRUE(reverb.GetInteger(Id("oldreverbmode"), &mode));
	EXPECT_FLOAT_EQ(level, 0.0f);
	EXPECT_EQ(mode, 0);
	CStruct none;
	EXPECT_FALSE(Call("SetSfxReverb", &none));
	EXPECT_FALSE(Call("SetSfxDropoff", &none));
}

TEST_F(BussScripts, EffectsByBussAndByName)
{
	CStruct answers;
	Define("echo_settings = {effect = Echo name = hall delay = 40.0}\n"
	       "louder = {effect = Parameq name = lift gain = 2.0}\n",
	       "buss_effects.qb");
	ASSERT_TRUE(RunLine("CreateBussSystem {master = {sfx = {}}}", answers));
	ASSERT_TRUE(RunLine("CreateSoundBussEffects sfx = {effect = {effect = Echo name = hall delay = 100.0} "
	                    "effect2 = {effect = Parameq name = lift} effect3 = {effect = Echo name = hall}}",
	                    answers));
	Sfx::CBuss* sfx = Buss("sfx");
	ASSERT_NE(sfx->params.effects, nullptr);
	int count = 0;
	for (Sfx::CSoundEffect* e = sfx->params.effects; e != nullptr; e = e->next)
		++count;
	EXPECT_EQ(count, 3);
	EXPECT_EQ(sfx->params.ownsGroup, 1);

	// Ramps by name: a structure or the name of a global one.
	ASSERT_TRUE(RunLine("SetSoundBussEffects effect = echo_settings effect2 = louder", answers));
	float value = 0.0f;
	sfx->params.effects->dsp->GetParameter(0, value);
	EXPECT_FLOAT_EQ(value, 40.0f) << "every live effect with that name";
	sfx->params.effects->next->next->dsp->GetParameter(0, value);
	EXPECT_FLOAT_EQ(value, 40.0f);
	sfx->params.effects->next->dsp->GetParameter(2, value);
	EXPECT_FLOAT_EQ(value, 2.0f);

	// Destroy by name: the first of that name only.
	ASSERT_TRUE(RunLine("DestroySoundBussEffects sfx = {effect = hall}", answers));
	EXPECT_EQ(sfx->params.effects->desc.name, Id("lift"));
	ASSERT_TRUE(RunLine("DestroySoundBussEffects sfx = {effect = nothing_named_so}", answers));
	ASSERT_TRUE(RunLine("DestroySoundBussEffects sfx = {all}", answers));
	EXPECT_EQ(sfx->params.effects, nullptr);
	EXPECT_EQ(sfx->params.ownsGroup, 0);
	ASSERT_TRUE(RunLine("DestroySoundBussEffects sfx = {all}", answers)) << "a buss without effects is left as is";
	EXPECT_EQ(sfx->params.ownsGroup, 0);
	EXPECT_TRUE(Call("GetSoundBussEffects", &answers));
}

TEST_F(BussScripts, BadDataIsRefusedCleanly)
{
	LogTest::CLogCapture log;
	CStruct answers;
	struct Case
	{
		const char* what;
		const char* line;
		bool result;
		const char* message;
	};
	const Case cases[] = {
	    {"no structure of busses", "CreateBussSystem", false, "no structure of busses"},
	    {"an array of numbers", "CreateBussSystem {master = {numbers = [1 2 3]}}", true, "holds no names"},
	    {"the same tree again", "CreateBussSystem {master = {}}", true, ""},
	    {"an effect type nobody knows", "CreateSoundBussEffects master = {effect = {effect = Wobble}}", true, ""},
	    {"a ramp of an unknown type", "SetSoundBussEffects effect = {effect = Wobble}", true, "names no effect type"},
	    {"parameters of an unknown buss", "SetSoundBussParams nobody = {vol = 3}", true, ""},
	    {"stopping without a name", "StopSoundsByBuss", true, ""},
	    {"pausing an unknown buss", "PauseSoundsByBuss nobody", true, ""},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		EXPECT_EQ(RunLine(c.line, answers), c.result);
		if (*c.message != '\0')
		{
			EXPECT_TRUE(log.Contains(c.message));
		}
	}
	EXPECT_EQ(rig.Busses().GetCount(), 1) << "only master was made";
	EXPECT_FALSE(log.Contains("is made already")) << "the same tree again is no fault";
	EXPECT_EQ(Buss("master")->params.effects, nullptr);

	// Times beyond reason are held to a day; a volume that is no number is ignored.
	ASSERT_TRUE(RunLine("SetSoundBussParams time = 1000000000000.0 master = {vol_percent = 50}", answers));
	EXPECT_EQ(Buss("master")->volumeFadeTime, 86400000u);
	ASSERT_TRUE(RunLine("PushSoundBussParams time = 1000000000000.0", answers));
	EXPECT_EQ(Buss("master")->stackVolumeTime[0], 86400000u);
	rig.Busses().SetBussVolume(Id("master"), std::nanf(""), 0.0f);
	EXPECT_FLOAT_EQ(Buss("master")->ownVolume, 1.0f);

	// Before a sound system is started the functions answer false; the first says so, once.
	Sfx::CSoundSystem stopped({.mixer = rig.mixer, .config = rig.config, .scripts = rig.scripts});
	for (const char* function : {"CreateBussSystem", "SetSoundBussParams", "PushSoundBussParams", "SetSfxVolume",
	                             "CreateSoundBussEffects", "StopSoundsByBuss"})
	{
		CStruct none;
		EXPECT_FALSE(SoundTest::CallSoundFunction(stopped, function, &none)) << function;
	}
	EXPECT_TRUE(log.Contains("sound system: not started (CreateBussSystem)"));
	EXPECT_FALSE(log.Contains("sound system: not started (SetSoundBussParams)")) << "said once";
}

} // namespace BussScriptFunctionsTests
