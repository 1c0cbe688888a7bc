// The platform library's state and services. The library keeps one instance
// for the process (built when the library loads, cleaned up when it
// unloads); tests build their own with the services they choose.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "instance_lock.h"
#include "log.h"
#include "message_box.h"
#include "string_store.h"
#include "system_checks.h"
#include "window_host.h"
#include "wyt/wyt.h"

namespace Wyt
{

class CConfigFile;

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
	IWindowHost* windowHost = nullptr;                    // required by the window hook
	// Free bytes for the user on the volume of a folder (the free-space check).
	std::function<std::optional<uint64_t>(const std::string&)> availableBytes = AvailableBytes;
	// The language id of the user's keyboard (the keyboard test).
	std::function<std::optional<uint16_t>()> keyboardLanguage = InputLanguageId;
	// The OpenGL limits for the video check; empty: the check does not run.
	std::function<bool(Talvo::Win::VideoLimits&)> videoLimits;
	// Where the lines the library has for the user go besides the log.
	std::function<void(std::string_view)> errorOutput = WriteStandardError;
};

// The outcome of the video requirement check.
enum class VideoCheck
{
	Passed,
	Failed,
	NotRun, // no way to read the video limits was given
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
	// Init selects it; tests may set it.
	void SetLanguage(std::string language);
	std::string GetLanguage() const;
	// The keyboard test's result (set by Init): names of input objects are
	// looked up in the selected language only when it holds.
	bool KeyboardMatchesLanguage() const;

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

	// The configuration store, in the user non-visible folder; empty path
	// (nothing available) before Init has read the title. The store reads
	// its file once and keeps the document until the clean-up (or until the
	// path changes); what it has to say about the file goes to the log and
	// the error output, one line each.
	std::string GetConfigPath();
	// The stored text, or the default when the key is absent or the store
	// cannot be used.
	std::string GetConfigString(std::string_view key, std::string_view defaultText);
	// False when nothing was saved.
	bool SetConfigString(std::string_view key, std::string_view value);
	double GetConfigNumber(std::string_view key, double defaultValue);
	bool SetConfigNumber(std::string_view key, double value);

	// The window hook (no lock taken; call on the window's thread).
	std::intptr_t WindowProcedure(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
	bool IsActive() const { return m_active.load(); }

	// The display name of an input object; "???" when it has none.
	std::string GetInputObjectName(const Talvo::Win::IInputDevice* device, uint32_t offset);

	// Replaces the way the video check reads the OpenGL limits.
	void SetVideoLimitsReader(std::function<bool(Talvo::Win::VideoLimits&)> reader);
	// The video requirement check: "D3D9" accepted and the context's
	// capabilities meet every "D3D9Cap." requirement, else "D3D10" accepted
	// and the context reaches OpenGL 3.3.
	VideoCheck CheckVideoRequirements();

	// The installer's custom action bodies: 0, or 1603 when Init fails.
	unsigned InstallerRegister();
	unsigned InstallerUnregister();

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
	std::string InstallPathCandidate() const;
	bool FindInstallPath();
	void SelectLanguage();
	bool CheckOneInstance();
	std::string InstanceLockPath() const;
	bool CheckDriveFreeSpace();
	void CleanUp();
	CConfigFile* ConfigFile();
	template <typename Call> auto WithConfigFile(Call call);
	// One line for the user: to the log with its time, and to the error
	// output. Call without holding the lock (see WithConfigFile).
	void ReportLine(std::string_view line);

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
	bool m_keyboardMatchesLanguage = false;
	std::atomic<bool> m_active{false};
	CInstanceLock m_instanceLock;
	// Input-object names by class base + offset, kept from Init to Init.
	std::map<uint32_t, std::string> m_inputNames;

	// The store document while Init runs (Init makes all its lookups on one).
	std::unique_ptr<CStringStore> m_store;
	// Folders this instance made, which the clean-up may remove.
	std::vector<std::string> m_createdTempFolders;
	GameFolder m_visibleFolder;
	GameFolder m_nonVisibleFolder;

	// The configuration store's file, made by the first config call, and the
	// lines it reported that are still to be written.
	std::unique_ptr<CConfigFile> m_configFile;
	std::vector<std::string> m_configReports;
};

} // namespace Wyt
