// The shell's services that exist already: the platform library, the file
// layer at exit, the package manager's frame, composite objects' pause and
// the script globals; and the shell's owner over them.
#include "app/platform_log.h"
#include "app/shell_services.h"
#include "core/log_once.h"
#include "files/async_file_sys.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "host/video_sdl.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/system/object_system.h"
#include "packages/packages.h"
#include "wyt/wyt.h"

namespace App
{

bool WytPlatform::IsActive() { return Talvo::Win::IsActive(); }

void WytPlatform::ExitProcess(unsigned exitCode)
{
	// The device is not released on this way out; a driver warm-up still running would have the driver torn down
	// under it.
	Host::FinishDriverWarmUps();
	StopPlatformLog();
	Talvo::Win::ExitProcess(exitCode);
}

// The file device refuses every new open and request from here on, from
// whichever thread it comes; without a file system nothing can be asked.
void FileLayerWork::StopNewRequests()
{
	if (File::CAsyncFileSys* system = m_files.get())
		system->GetDevice().StopNewRequests();
}

bool FileLayerWork::IsWorkInFlight()
{
	File::CAsyncFileSys* system = m_files.get();
	if (system == nullptr)
		return false;
	// Records taken by requests whose completion is not queued yet are the
	// requests the device is still working on.
	const int taken = File::CAsyncFileSys::kRequestCount - system->GetFreeRequestCount();
	return taken > static_cast<int>(system->GetCompletionCount());
}

void PackageManagerWork::Update() { m_packageOwner.Update(); }

void WorldWork::PauseObjects(bool pause)
{
	if (Obj::CCompositeObjectManager* objects = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr)
		objects->PauseAllObjects(pause);
	else
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "composite-object manager",
		                     "objects are not paused");
}

void WorldWork::UpdateScreenElements()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "screen-element update",
	                     "the screen-element manager is not made");
}

void WorldWork::PauseScreenElements(bool)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "screen-element pause",
	                     "the screen-element manager is not made");
}

int32_t GetScriptInteger(uint32_t name, int32_t fallback)
{
	const Script::CSymbolTableEntry* entry = Script::ResolveSymbol(name);
	if (entry == nullptr || entry->GetType() != Script::ESymbolType::Integer)
		return fallback;
	return entry->value.integer;
}

CShell::CShell(PakMan::CPackages& packages, const File::FileSystemOwner& files,
               const std::unique_ptr<Obj::CObjectSystem>& objects)
    : m_files(files), m_packages(packages), m_world(objects), m_services(MakeNullServices(m_state, m_clock))
{
	m_services.platform = &m_platform;
	m_services.files = &m_files;
	m_services.packages = &m_packages;
	m_services.world = &m_world;
}

} // namespace App
