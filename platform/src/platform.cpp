#include "platform.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <unistd.h>

#include "config_store.h"
#include "crash.h"
#include "files.h"
#include "system_checks.h"

namespace Wyt
{

const char* ErrorStringId(int error)
{
	// Indexed by the Error value; 11 has no text.
	static constexpr const char* kIds[] = {
	    "ErrorOneInstance", "ErrorWinVersion",    "ErrorFileSystem",      "ErrorDriveFreeSpace",
	    "ErrorRegistry",    "ErrorVirtualMemory", "ErrorRemoteDesktop",   "ErrorGameExplorerAccess",
	    "ErrorInstall",     "ErrorVideoHardware", "ErrorVideoResolution", nullptr,
	    "ErrorNone",
	};
	if (error < 0 || error >= static_cast<int>(std::size(kIds)))
		return nullptr;
	return kIds[error];
}

CPlatform::CPlatform(PlatformServices services)
    : m_services(std::move(services)), m_log([this] { return GetLogPath(); }, *m_services.clock)
{
}

CPlatform::~CPlatform() { UnInit(); }

Talvo::Win::Error CPlatform::Init(Talvo::Win::Mode mode)
{
	using namespace Talvo::Win;
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	if (m_initialised)
		return ErrorNone;

	m_initialised = true;
	m_active = false;
	m_mode = mode;
	// The configuration file is read anew by the first config call.
	m_configFile.reset();

	// Every return below releases the store document.
	struct StoreRelease
	{
		std::unique_ptr<CStringStore>& store;
		~StoreRelease() { store.reset(); }
	} release{m_store};

	m_store = CStringStore::Open(m_services.strings);
	if (!m_store)
		return ErrorWinVersion;

	// No language is selected while the title is read: the root value.
	m_language.clear();
	GetString("Title", m_title, true);
	SelectLanguage();
	GetString("LocalTitle", m_localTitle, true);
	if (mode == ModeInstaller)
		return ErrorNone;

	if (!CheckOneInstance())
		return ErrorOneInstance;

	m_fullVersion = m_services.version;

	if (m_services.installCrashHandler)
		InstallCrashHandler(GetLogPath(), m_fullVersion);

	if (!FindInstallPath())
		return ErrorInstall;

	// Game Explorer access and the Windows version have no counterpart here:
	// both checks pass.

	m_visibleFolder = {MakerFolder(UserDataBase()), GetPathUserVisible()};
	m_nonVisibleFolder = {MakerFolder(UserConfigBase()), GetPathUserNonVisible()};
	if (!FolderExists(m_visibleFolder.folder) || !FolderExists(m_nonVisibleFolder.folder))
		return ErrorFileSystem;

	if (!CheckDriveFreeSpace())
		return ErrorDriveFreeSpace;

	// There is no registry, and no paging-file setting to require: both
	// checks pass.

	if (GetPathTemp().empty())
		return ErrorFileSystem;

	m_inputNames.clear();
	m_keyboardMatchesLanguage = false;
	{
		std::string langId;
		const std::optional<uint16_t> keyboard = m_services.keyboardLanguage();
		if (keyboard && GetString("LangId", langId, true))
			m_keyboardMatchesLanguage = Wyt::KeyboardMatchesLanguage(langId, *keyboard);
	}

	if (mode == ModeLauncher)
		return ErrorNone;

	// A remote session cannot be told from a local one here: the check passes.

	if (CheckVideoRequirements() == VideoCheck::Failed)
		return ErrorVideoHardware;

	// No media-centre launch leaves a marker on this platform, and there are
	// no accessibility shortcut settings to save.
	return ErrorNone;
}

void CPlatform::SelectLanguage()
{
	auto variable = [](std::string_view name) -> std::optional<std::string>
	{
		const char* value = std::getenv(std::string(name).c_str());
		if (!value || !value[0])
			return std::nullopt;
		return std::string(value);
	};
	std::optional<std::string> installChoice;
	if (const std::string install = InstallPathCandidate(); !install.empty())
	{
		// The install's choice is the first word of its language file.
		std::string text;
		if (ReadWholeFile(install + "/" + std::string(kInstallLanguageFile), text, 256) == ReadResult::Read)
		{
			const std::size_t start = text.find_first_not_of(" \t\r\n");
			if (start != std::string::npos)
				installChoice = text.substr(start, text.find_first_of(" \t\r\n", start) - start);
		}
	}
	std::string listed;
	GetString("Languages", listed, true);
	m_language = Wyt::SelectLanguage(variable(kLanguageVariable), installChoice, MessagesLocale(), listed);
}

std::string CPlatform::InstanceLockPath() const
{
	// Per user even where the runtime folder is shared (/tmp): the user id is
	// part of the name.
	return TempBase() + "/" + std::string(kMakerFolder) + "-" + std::to_string(geteuid()) + " " + m_title + ".lock";
}

bool CPlatform::CheckOneInstance()
{
	std::string oneInstance;
	GetString("OneInstance", oneInstance, true);
	if (oneInstance != "True")
		return true;
	const std::string path = InstanceLockPath();
	if (m_mode != Talvo::Win::ModeGame)
		return !CInstanceLock::IsBusy(path);
	// A lock file that cannot be used at all does not stop the game: only a
	// running game does.
	return m_instanceLock.Acquire(path) != InstanceLockResult::Busy;
}

bool CPlatform::CheckDriveFreeSpace()
{
	std::string megabytes;
	if (!GetString("DriveFreeSpaceMB", megabytes, false))
		return true;
	const uint64_t required = RequiredFreeBytes(megabytes);
	if (const std::optional<uint64_t> visible = m_services.availableBytes(m_visibleFolder.folder))
	{
		if (*visible < required)
			return false;
	}
	const std::optional<uint64_t> nonVisible = m_services.availableBytes(m_nonVisibleFolder.folder);
	return !nonVisible || *nonVisible >= required;
}

void CPlatform::UnInit()
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	if (!m_initialised)
		return;
	CleanUp();
	m_initialised = false;
}

void CPlatform::CleanUp()
{
	m_configFile.reset();
	// A game in front kept the screen saver off; it may start again.
	if (m_active.exchange(false) && m_services.windowHost)
		m_services.windowHost->InhibitScreenSaver(false);
	if (m_mode == Talvo::Win::ModeGame)
		m_instanceLock.Release();
	if (m_mode == Talvo::Win::ModeInstaller)
		return;
	for (const std::string& folder : m_createdTempFolders)
		DeleteFolderTree(folder);
	m_createdTempFolders.clear();
	// Empty game folders go, and the maker folder above them when that is
	// empty too; the climb stops there, so a user's own folders stay.
	for (const GameFolder& game : {m_visibleFolder, m_nonVisibleFolder})
		DeleteEmptyFolderChain(game.folder, game.maker);
}

bool CPlatform::IsInitialised() const
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	return m_initialised;
}

Talvo::Win::Mode CPlatform::GetMode() const
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	return m_mode;
}

bool CPlatform::GetString(std::string_view id, std::string& out, bool languageDependent)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	const std::string_view language = languageDependent ? std::string_view(m_language) : std::string_view();
	if (m_store)
		return m_store->Lookup(id, out, language);
	const std::unique_ptr<CStringStore> store = CStringStore::Open(m_services.strings);
	if (!store)
	{
		out.clear();
		return false;
	}
	return store->Lookup(id, out, language);
}

std::string CPlatform::GetErrorMessage(int error)
{
	std::string text;
	if (const char* id = ErrorStringId(error))
		GetString(id, text, true);
	return text;
}

void CPlatform::ShowErrorMessage(int error)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	m_services.messageBox->Show(m_localTitle, GetErrorMessage(error), BoxButtons::Ok);
}

void CPlatform::SetLanguage(std::string language)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	m_language = std::move(language);
}

std::string CPlatform::GetLanguage() const
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	return m_language;
}

bool CPlatform::KeyboardMatchesLanguage() const
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	return m_keyboardMatchesLanguage;
}

std::string CPlatform::GetTitle() const
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	return m_title;
}

std::string CPlatform::GetLocalTitle() const
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	return m_localTitle;
}

std::string CPlatform::GetFullVersion() const
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	return m_fullVersion;
}

std::string CPlatform::GetDisplayVersion() const
{
	std::string version = GetFullVersion();
	const std::size_t dot = version.rfind('.');
	if (dot != std::string::npos)
		version.resize(dot);
	return version;
}

std::string CPlatform::GetPathInstall() const
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	return m_installPath;
}

std::string CPlatform::InstallPathCandidate() const
{
	const char* configured = std::getenv(std::string(kInstallPathVariable).c_str());
	if (configured && configured[0])
		return configured;
	// A game started from a build folder uses that folder; the launcher
	// needs the install to be named.
	if (m_mode == Talvo::Win::ModeGame)
		return ParentFolder(m_services.modulePath());
	return {};
}

bool CPlatform::FindInstallPath()
{
	m_installPath = InstallPathCandidate();
	if (m_installPath.empty())
		return false;
	while (m_installPath.size() > 1 && m_installPath.back() == '/')
		m_installPath.pop_back();
	return true;
}

std::string CPlatform::MakerFolder(const std::string& base)
{
	if (base.empty())
		return {};
	return base + "/" + std::string(kMakerFolder);
}

std::string CPlatform::UserFolder(const std::string& base) const
{
	std::string folder = MakerFolder(base);
	if (!folder.empty() && !m_title.empty())
		folder += "/" + m_title;
	return folder;
}

std::string CPlatform::GetPathUserVisible()
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	std::string folder = UserFolder(UserDataBase());
	MakeFolders(folder);
	return folder;
}

std::string CPlatform::GetPathUserNonVisible()
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	std::string folder = UserFolder(UserConfigBase());
	MakeFolders(folder);
	return folder;
}

std::string CPlatform::GetPathTemp()
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	// The name is predictable and may lie in a folder that other users share,
	// so the folder is made new and private; one that someone else made is
	// never used.
	const std::string folder = TempBase() + "/" + std::string(kMakerFolder) + std::to_string(getpid()) + " " + m_title;
	for (const std::string& created : m_createdTempFolders)
	{
		if (created == folder && FolderExists(folder))
			return folder;
	}
	if (!MakePrivateFolder(folder))
		return {};
	if (std::find(m_createdTempFolders.begin(), m_createdTempFolders.end(), folder) == m_createdTempFolders.end())
		m_createdTempFolders.push_back(folder);
	return folder;
}

std::string CPlatform::CreateTempFile()
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	++m_tempFileCounter;
	const std::string folder = GetPathTemp();
	if (folder.empty())
		return {};
	std::string path = folder + "/Temp" + std::to_string(m_tempFileCounter);
	CreateNewFile(path);
	return path;
}

std::string CPlatform::GetRegKeyUser() const { return GetRegKeyAllUser(); }

std::string CPlatform::GetRegKeyAllUser() const
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	return "Software\\" + std::string(kMakerFolder) + "\\" + m_title;
}

void CPlatform::ReportLine(std::string_view line)
{
	char stamp[kLogTimeLength + 1];
	const std::size_t length = FormatLogTime(m_services.clock->Now(), stamp);
	const std::string text = "Wyt: " + std::string(line) + "\n";
	m_log.Write(std::string(stamp, length) + " " + text);
	if (m_services.errorOutput)
		m_services.errorOutput(text);
}

std::string CPlatform::GetLogPath()
{
	const std::string folder = GetPathUserNonVisible();
	if (folder.empty())
		return {};
	return folder + "/" + std::string(kLogFileName);
}

void CPlatform::Assert(bool condition, std::string_view text, unsigned long line)
{
	if (condition)
		return;
	const std::string message = "Assert:\n\n" + std::string(text) + "\nLine " + std::to_string(line) + "\n\nBreak?";
	if (m_services.messageBox->Show("Assert", message, BoxButtons::YesNo) == BoxAnswer::Yes)
		std::raise(SIGTRAP);
}

} // namespace Wyt
