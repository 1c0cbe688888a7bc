// The platform library's state and services. The library keeps one instance
// for the process (built when the library loads, cleaned up when it
// unloads); tests build their own with the services they choose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "log.h"
#include "message_box.h"
#include "string_store.h"
#include "wyt/wyt.h"

namespace Wyt
{

inline constexpr std::string_view kMakerFolder = "Talvo";
inline constexpr std::string_view kInstallPathVariable = "TALVO_INSTALL_PATH";
inline constexpr std::string_view kLogFileName = "TalvoLog.txt";

struct PlatformServices
{
	std::span<const unsigned char> strings;               // the string store document
	IMessageBox* messageBox = nullptr;                    // required
	const IWallClock* clock = nullptr;                    // required
	std::string version;                                  // the library's version text
	std::function<std::string()> modulePath = ModulePath; // the library's own file
	bool installCrashHandler = false;                     // only the process-wide instance does
};

// The string-store id of an error value, or null for 11 and values outside
// the enumeration.
const char* ErrorStringId(int error);

// Every public member may be called from any thread: state is guarded by
// one recursive lock, so members may call each other; the log has its own.
class CPlatform
{
public:
	explicit CPlatform(PlatformServices services);
	// Runs the clean-up.
	~CPlatform();
	CPlatform(const CPlatform&) = delete;
	CPlatform& operator=(const CPlatform&) = delete;

	Talvo::Win::Error Init(Talvo::Win::Mode mode);
	// The clean-up sequence; nothing when not initialised.
	void UnInit();
	bool IsInitialised() const;
	Talvo::Win::Mode GetMode() const;

	// Looks an id up in the string store, for the selected language when
	// languageDependent is set, else at the root only.
	bool GetString(std::string_view id, std::string& out, bool languageDependent);
	std::string GetErrorMessage(int error);
	void ShowErrorMessage(int error);

	// The selected language code ("" until one is selected: root strings).
	void SetLanguage(std::string language);
	std::string GetLanguage() const;

	std::string GetTitle() const;      // "Title" of the store
	std::string GetLocalTitle() const; // "LocalTitle": the display title
	std::string GetFullVersion() const;
	std::string GetDisplayVersion() const;
	std::string GetPathInstall() const;

	// The user's folders, created (with missing parents) when absent. Empty
	// when the user's home is unknown.
	std::string GetPathUserVisible();
	std::string GetPathUserNonVisible();
	// The process's temporary folder, created private to this user; empty
	// when no safe folder could be made there.
	std::string GetPathTemp();
	// Creates "Temp<n>" (n counting from 1 per instance) in the temporary
	// folder; gives its path also when the file could not be created, and
	// empty when there is no temporary folder.
	std::string CreateTempFile();

	std::string GetRegKeyUser() const;
	std::string GetRegKeyAllUser() const;

	// The log file, in the user non-visible folder.
	CLog& Log() { return m_log; }
	std::string GetLogPath();

	// Nothing when the condition holds; otherwise asks whether to break into
	// the debugger and raises SIGTRAP on Yes.
	void Assert(bool condition, std::string_view text, unsigned long line);

private:
	// A game folder below a base folder, and the maker folder between them,
	// above which the clean-up never climbs.
	struct GameFolder
	{
		std::string maker;
		std::string folder;
	};
	static std::string MakerFolder(const std::string& base);
	std::string UserFolder(const std::string& base) const;
	bool FindInstallPath();
	void CleanUp();

	mutable std::recursive_mutex m_lock;
	PlatformServices m_services;
	CLog m_log;

	bool m_initialised = false;
	Talvo::Win::Mode m_mode = Talvo::Win::ModeGame;
	std::string m_title;
	std::string m_localTitle;
	std::string m_fullVersion = "Bad Version";
	std::string m_language;
	std::string m_installPath;
	uint32_t m_tempFileCounter = 0;

	// The store document while Init runs (Init makes all its lookups on one).
	std::unique_ptr<CStringStore> m_store;
	// Folders this instance made, which the clean-up may remove.
	std::vector<std::string> m_createdTempFolders;
	GameFolder m_visibleFolder;
	GameFolder m_nonVisibleFolder;
};

} // namespace Wyt
