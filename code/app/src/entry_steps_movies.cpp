// The entry's steps of the movies: the movie player over the entry's clock, files and scripts (and FFmpeg's
// opener), made by the first pass with its script functions and kept while the entry lives; the movie element kind
// of every pass's screen-element manager; and the player's release with the entry.
#include <filesystem>
#include <new>

#include "core/log.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "files/file_cache.h"
#include "files/file_device.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/struct.h"
#include "host/files.h"
#include "wyt/wyt.h"

namespace App
{

// ---- The player's services

uint64_t CEntryMovieClock::GetTimeMs() { return Sys::GetTimeMs(); }

// Through the file layer's open: a FIFO or a device in place of the movie is refused at once instead of holding the
// game until a writer comes.
bool CEntryMovieFiles::ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
	bytes.clear();
	Host::IFileSystem& system = Host::SystemFileSystem();
	int file = Host::kInvalidFile;
	if (system.Open(path.c_str(), Host::FileOpenOptions{}, file) != Host::FileError::None)
		return false;
	uint64_t size = 0;
	uint32_t moved = 0;
	bool read = system.GetSize(file, size) == Host::FileError::None && size <= UINT32_MAX;
	if (read)
	{
		bytes.resize(static_cast<size_t>(size));
		read = system.Read(file, bytes.data(), static_cast<uint32_t>(size), moved) == Host::FileError::None &&
		       moved == size;
	}
	system.Close(file);
	if (!read)
		bytes.clear();
	return read;
}

std::optional<uint32_t> CEntryMovieFiles::GetFileSize(const std::string& path)
{
	std::error_code error;
	const std::uintmax_t size = std::filesystem::file_size(path, error);
	if (error || size > UINT32_MAX)
		return std::nullopt;
	return static_cast<uint32_t>(size);
}

void CEntryMovieFiles::SetFileCachePaused(bool paused) { File::SetFileCachePaused(paused); }

std::string CEntryMovieFiles::GetInstallPath()
{
	char buffer[File::kPathLength] = {};
	std::string install = Talvo::Win::GetPathInstall(buffer);
	if (!install.empty() && install.back() != '/')
		install += '/';
	return install;
}

void CEntryMovieScripts::KillSpawnedScripts(uint32_t name) { m_host.KillSpawnedScripts(name); }

void CEntryMovieScripts::SpawnScript(uint32_t name, const Script::CStruct& params)
{
	m_host.SpawnScript(name, &params);
}

bool CEntryElementMovies::PlayMovie(const Script::CStruct& params)
{
	return m_player != nullptr && m_player->PlayMovie(params);
}

void CEntryElementMovies::SetMovieRect(int slot, float x, float y, float width, float height, float priority)
{
	if (m_player != nullptr)
		m_player->SetMovieRect(slot, x, y, width, height, priority);
}

void CEntryElementMovies::KillMovie(int slot)
{
	if (m_player != nullptr)
		m_player->KillMovie(slot);
}

bool CEntryLoadingScreenMovie::Start(const std::string& name, bool fromMemory)
{
	if (m_player == nullptr)
		return false;
	// The movie layer's loading-screen movie picks the source and keeps the copy of an image from memory; its
	// frames are drawn by DrawFrame below, which also pumps the player.
	if (m_movie == nullptr)
		m_movie.reset(new (std::nothrow) Movie::CLoadingScreenMovie(*m_player, nullptr, kSlot, this));
	return m_movie != nullptr && m_movie->Start(name, fromMemory);
}

void CEntryLoadingScreenMovie::Stop()
{
	if (m_movie != nullptr)
		m_movie->Stop();
	else if (m_player != nullptr)
		m_player->KillMovie(kSlot);
}

std::span<const uint8_t> CEntryLoadingScreenMovie::GetLoadingMovieImage()
{
	if (m_loading == nullptr)
		return {};
	return m_loading->GetScreenFile();
}

void CEntryLoadingScreenMovie::DrawFrame()
{
	if (m_player == nullptr || m_screen == nullptr)
		return;
	m_player->Update();
	m_player->Service();
	m_screen->DrawSlotFrame(kSlot);
}

// ---- Steps

bool AddMovieScriptFunctions(EntryContext& context)
{
	if (context.movies.moviePlayer == nullptr)
	{
		// The movie's sound goes to the mixer on the movie buss once the sound system is made (it is, by the sound
		// script functions' step before this one); without it movies play silent.
		if (context.audio.sound != nullptr)
			context.movies.movieSound.reset(new (std::nothrow) Movie::CMixerMovieSound(*context.audio.sound));
		Movie::IMovieSound& sound = context.movies.movieSound != nullptr
		                                ? static_cast<Movie::IMovieSound&>(*context.movies.movieSound)
		                                : Movie::NoMovieSound();
		context.movies.moviePlayer.reset(new (std::nothrow) Movie::CMoviePlayer({.clock = context.movies.movieClock,
		                                                                         .display = context.movies.movieDisplay,
		                                                                         .sound = sound,
		                                                                         .scripts = context.movies.movieScripts,
		                                                                         .files = context.movies.movieFiles}));
		if (context.movies.moviePlayer == nullptr)
			return FailStep(context, "no memory for the movie player");
		context.movies.movieFunctions.reset(new (std::nothrow) Movie::CMovieScriptFunctions(
		    {.player = *context.movies.moviePlayer,
		     .sizes = context.movies.movieFiles,
		     .installPath = context.movies.movieFiles.GetInstallPath()}));
		if (context.movies.movieScreen != nullptr)
			context.movies.movieScreen->Attach(*context.movies.moviePlayer);
		context.movies.shellMovie.reset(new (std::nothrow) CEntryShellMovie(*context.movies.moviePlayer));
		if (context.movies.movieFunctions == nullptr || context.movies.shellMovie == nullptr)
			return FailStep(context, "no memory for the movie player's script functions");
		context.movies.previousMovie = context.shellParts.services.movie;
		context.shellParts.services.movie = context.movies.shellMovie.get();
	}
	return AddUnboundRows(context, Movie::CMovieScriptFunctions::Rows(), *context.movies.movieFunctions);
}

bool RegisterMovieElements(EntryContext& context)
{
	if (context.frontend.screenElements == nullptr)
		return FailStep(context, "there is no screen-element manager");
	return context.frontend.screenElements->RegisterElementKind(
	           Front::kMovieElementType,
	           [&context](Front::CScreenElementManager& manager) -> Front::CScreenElement*
	           { return new (std::nothrow) Front::CMovieElement(manager, context.movies.elementMovies); }) ||
	       FailStep(context, "the movie element kind was refused");
}

bool MakeMovieScreen(EntryContext& context, Host::IGraphicsDevice& device)
{
	if (context.render.draw2D == nullptr)
		return FailStep(context, "there is no 2D draw list for the movie screen");
	context.movies.movieScreen.reset(
	    new (std::nothrow) Movie::CMovieScreen(*context.render.draw2D, device, &context.movies.movieViewports));
	if (context.movies.movieScreen == nullptr)
		return FailStep(context, "no memory for the movie screen");
	if (context.movies.moviePlayer != nullptr)
		context.movies.movieScreen->Attach(*context.movies.moviePlayer);
	return true;
}

void ReleaseMovieScreen(EntryContext& context)
{
	if (context.movies.movieScreen == nullptr)
		return;
	// The frame textures belong to the device that goes with the screen: the movies stop and give them back first.
	if (context.movies.moviePlayer != nullptr)
	{
		context.movies.moviePlayer->KillAllMovies();
		context.movies.moviePlayer->Update();
		context.movies.moviePlayer->Service();
	}
	context.movies.movieScreen.reset();
}

void ReleaseMovies(EntryContext& context)
{
	ReleaseMovieScreen(context);
	if (context.movies.movieFunctions != nullptr)
		Script::FunctionRegistry().RemoveOwner(context.movies.movieFunctions.get());
	if (context.movies.shellMovie != nullptr && context.shellParts.services.movie == context.movies.shellMovie.get())
		context.shellParts.services.movie = context.movies.previousMovie;
	context.movies.movieFunctions.reset();
	context.movies.shellMovie.reset();
	context.movies.loadingScreenMovie.Release();
	context.movies.moviePlayer.reset();
	context.movies.movieSound.reset();
}

} // namespace App
