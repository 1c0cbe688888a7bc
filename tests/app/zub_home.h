// Running the built program as a player starts it, in a home of its own: its
// configuration, data, cache and runtime folders below one temporary folder
// that the fixture makes and removes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/video_limits.h"
#include "host/video_sdl.h"
#include "wyt/wyt.h"

namespace ZubHome
{

struct ChildRun
{
	int status = -1;
	std::string out; // stdout, and stderr too when the run merges them
	std::string err; // stderr when it is kept apart
};

// Whether SDL's offscreen driver gives an OpenGL context here.
inline bool CanMakeGlContext()
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	Host::UseOffscreenVideoDriver();
	Talvo::Win::VideoLimits limits;
	return App::ReadPlatformVideoLimits(limits);
}

class CZubHome : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char folder[] = "/tmp/zub-home-XXXXXX";
		ASSERT_NE(mkdtemp(folder), nullptr);
		m_home = folder;
	}

	void TearDown() override
	{
		std::error_code ignored;
		std::filesystem::remove_all(m_home, ignored);
	}

	// Runs Zub (or the program at `program`) in the home without the
	// variables `unset`; stderr goes with stdout into `out`, or into `err`
	// when `stderrApart` is set.
	ChildRun RunZub(const std::string& arguments, const std::vector<std::string>& unset = {}, bool stderrApart = false,
	                const std::string& program = ZUB_PROGRAM) const
	{
		const std::string err = m_home + "/stderr.txt";
		std::string command = "cd '" + m_home + "' && env";
		for (const std::string& variable : unset)
			command += " -u " + variable;
		command += " HOME='" + m_home + "' XDG_CONFIG_HOME='" + m_home + "/config' XDG_DATA_HOME='" + m_home +
		           "/data' XDG_CACHE_HOME='" + m_home + "/cache' XDG_RUNTIME_DIR='" + m_home +
		           "' SDL_AUDIODRIVER=dummy '" + program + "' " + arguments +
		           (stderrApart ? " 2>'" + err + "'" : " 2>&1");
		ChildRun run;
		FILE* child = popen(command.c_str(), "r");
		if (child == nullptr)
			return run;
		char buffer[4096];
		for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
			run.out.append(buffer, read);
		run.status = pclose(child);
		if (stderrApart)
		{
			std::ifstream in(err, std::ios::binary);
			run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		}
		return run;
	}

	std::string m_home;
};

} // namespace ZubHome
