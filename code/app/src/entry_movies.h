// The entry's side of the movie player (audio/movie_player.h): the services the player runs on (the process timer
// as its clock, movie files under the install folder read through the game's file layer, the scripts a played
// movie spawns through the game host), the movie elements' view of it and the shell's (the focus handling pauses
// and resumes slot 0). The player itself, its script functions and these objects live in the entry's context
// (entry_steps_movies.cpp). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/shell_services.h"
#include "audio/movie_display.h"
#include "audio/movie_loading_screen.h"
#include "audio/movie_player.h"
#include "audio/movie_script_functions.h"
#include "audio/movie_services.h"
#include "audio/movie_sound.h"
#include "entry_step.h"
#include "frontend/movie_element.h"
#include "render/core/loading_script_functions.h"
#include "render/core/viewport_manager.h"
#include "render/platform/loading_screen.h"

namespace Game
{
class IGameHost;
}

namespace App
{

// Movies run by the process's frame timer (real milliseconds).
class CEntryMovieClock final : public Movie::IMovieClock
{
public:
	uint64_t GetTimeMs() override;
};

// Movie files as the player and its script functions build their paths: system paths under the install folder,
// read whole (movie buffers) and measured (buffers made to fit a movie).
class CEntryMovieFiles final : public Movie::IMovieFiles, public Movie::IMovieFileSizes
{
public:
	bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) override;
	std::optional<uint32_t> GetFileSize(const std::string& path) override;
	void SetFileCachePaused(bool paused) override;
	std::string GetInstallPath() override;
};

class CEntryMovieScripts final : public Movie::IMovieScripts
{
public:
	explicit CEntryMovieScripts(Game::IGameHost& host) : m_host(host) {}
	void KillSpawnedScripts(uint32_t name) override;
	void SpawnScript(uint32_t name, const Script::CStruct& params) override;

private:
	Game::IGameHost& m_host;
};

// The viewports movies show in: the program's viewports by id.
class CEntryMovieViewports final : public Movie::IMovieViewports
{
public:
	explicit CEntryMovieViewports(const Vyn::CViewportManager& viewports) : m_viewports(viewports) {}
	Vyn::CViewport* FindViewport(uint32_t id) override { return m_viewports.FindViewport(id); }

private:
	const Vyn::CViewportManager& m_viewports;
};

// The player's display: the movie screen over the pass's 2D draw list while there is one (the render core's
// lifetime), else the null display, whose movies decode unseen.
class CEntryMovieDisplay final : public Movie::IMovieDisplay
{
public:
	explicit CEntryMovieDisplay(const std::unique_ptr<Movie::CMovieScreen>& screen) : m_screen(screen) {}
	void PrepareDisplay(int slot, const Movie::SStartParams& params) override { Target().PrepareDisplay(slot, params); }
	void ReleaseDisplay(int slot) override { Target().ReleaseDisplay(slot); }
	bool CreateFrameTextures(int slot, const Host::SMovieInfo& info) override
	{
		return Target().CreateFrameTextures(slot, info);
	}
	void ReleaseFrameTextures(int slot) override { Target().ReleaseFrameTextures(slot); }
	void UploadFrame(int slot, const Host::SMovieInfo& info, const Host::SMoviePlanes& planes) override
	{
		Target().UploadFrame(slot, info, planes);
	}
	void SetRect(int slot, float x, float y, float width, float height, float priority) override
	{
		Target().SetRect(slot, x, y, width, height, priority);
	}
	const void* GetDrawItem(int slot) const override
	{
		return m_screen != nullptr ? m_screen->GetDrawItem(slot) : Movie::NoMovieDisplay().GetDrawItem(slot);
	}

private:
	Movie::IMovieDisplay& Target()
	{
		return m_screen != nullptr ? static_cast<Movie::IMovieDisplay&>(*m_screen) : Movie::NoMovieDisplay();
	}

	const std::unique_ptr<Movie::CMovieScreen>& m_screen;
};

// The player as movie elements reach it; nothing while there is none.
class CEntryElementMovies final : public Front::IElementMovies
{
public:
	explicit CEntryElementMovies(const std::unique_ptr<Movie::CMoviePlayer>& player) : m_player(player) {}
	bool PlayMovie(const Script::CStruct& params) override;
	void SetMovieRect(int slot, float x, float y, float width, float height, float priority) override;
	void KillMovie(int slot) override;

private:
	const std::unique_ptr<Movie::CMoviePlayer>& m_player;
};

// The loading screen's movie in slot 3 (the last, clear of the slots scripts take first), looping until the screen
// goes: the movie file of that name, or from memory the image of the movie file that the loading screen's script
// functions read before they showed the screen (Movie::CLoadingScreenMovie plays a copy of it). While the screen
// is up neither the frame's draw half nor the guitar module runs, so each of the screen's draws pumps and services
// the player before it draws the slot's frame. Release drops the movie (and its copy) before the player goes.
class CEntryLoadingScreenMovie final : public Vyn::ILoadingScreenMovie, public Movie::ILoadingMovieImage
{
public:
	static constexpr int kSlot = 3;

	CEntryLoadingScreenMovie(const std::unique_ptr<Movie::CMoviePlayer>& player,
	                         const std::unique_ptr<Movie::CMovieScreen>& screen,
	                         const std::unique_ptr<Vyn::CLoadingScriptFunctions>& loading)
	    : m_player(player), m_screen(screen), m_loading(loading)
	{
	}
	bool Start(const std::string& name, bool fromMemory) override;
	void Stop() override;
	void DrawFrame() override;
	std::span<const uint8_t> GetLoadingMovieImage() override;
	void Release() { m_movie.reset(); }

private:
	const std::unique_ptr<Movie::CMoviePlayer>& m_player;
	const std::unique_ptr<Movie::CMovieScreen>& m_screen;
	const std::unique_ptr<Vyn::CLoadingScriptFunctions>& m_loading;
	std::unique_ptr<Movie::CLoadingScreenMovie> m_movie;
};

// The player as the shell's focus handling reaches it.
class CEntryShellMovie final : public IMovie
{
public:
	explicit CEntryShellMovie(Movie::CMoviePlayer& player) : m_player(player) {}
	bool IsMoviePlaying(int slot) override { return m_player.IsMoviePlaying(slot); }
	void PauseMovie(int slot) override { m_player.PauseMovie(slot); }
	void ResumeMovie(int slot) override { m_player.ResumeMovie(slot); }

private:
	Movie::CMoviePlayer& m_player;
};

// entry_steps_movies.cpp: the movie player and its script functions (made once, kept while the entry lives), the
// movie element kind of the screen-element manager, and the player's release.
bool AddMovieScriptFunctions(EntryContext& context);
bool RegisterMovieElements(EntryContext& context);
void ReleaseMovies(EntryContext& context);
bool MakeMovieScreen(EntryContext& context, Host::IGraphicsDevice& device);
void ReleaseMovieScreen(EntryContext& context);

// Movies (code/audio, code/frontend): the entry's part of the context.
struct SMovieContext
{
	SMovieContext(Game::IGameHost& host, const Vyn::CViewportManager& viewports,
	              const std::unique_ptr<Vyn::CLoadingScriptFunctions>& loadingFunctions)
	    : movieScripts(host), movieViewports(viewports), loadingScreenMovie(moviePlayer, movieScreen, loadingFunctions)
	{
	}

	// Movies (code/audio, code/frontend; entry_steps_movies.cpp): the movie player over the process timer, the FFmpeg
	// opener, the mixer's movie buss, the game's files and the game host's scripts, made by the first pass and kept
	// while the entry lives; its script functions bound to their family; the movie elements' and the shell's view of
	// it (the shell's service is installed while the player exists). The draw half pumps it and the guitar module
	// services it; its frames show through the movie screen, made over each pass's 2D draw list and the viewports and
	// dropped before it (the movies playing then are stopped).
	CEntryMovieClock movieClock;
	CEntryMovieFiles movieFiles;
	CEntryMovieScripts movieScripts;
	std::unique_ptr<Movie::CMixerMovieSound> movieSound;
	CEntryMovieViewports movieViewports;
	std::unique_ptr<Movie::CMovieScreen> movieScreen;
	CEntryMovieDisplay movieDisplay{movieScreen};
	std::unique_ptr<Movie::CMoviePlayer> moviePlayer;
	std::unique_ptr<Movie::CMovieScriptFunctions> movieFunctions;
	std::unique_ptr<CEntryShellMovie> shellMovie;
	IMovie* previousMovie = nullptr;
	CEntryElementMovies elementMovies{moviePlayer};
	CEntryLoadingScreenMovie loadingScreenMovie;
};

} // namespace App
