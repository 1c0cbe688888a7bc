// The entry's shell: the shell's owner and the services table the shell objects read, the game host, the shell's,
// the configuration's and the controllers' script functions, and what the entry installs in the services table
// (entry_steps_script.cpp installs it, ReleaseEntryObjects puts it back).
#pragma once

#include <memory>

#include "app/config_script_functions.h"
#include "app/controller_script_functions.h"
#include "app/entry.h"
#include "app/game_host.h"
#include "app/shell_script_functions.h"
#include "app/shell_scripts.h"
#include "app/shell_services.h"
#include "app/sys_config.h"
#include "core/timer.h"
#include "files/async_file_sys.h"
#include "files/debug_log.h"

namespace Inp
{
class Manager;
}

namespace Obj
{
class CObjectSystem;
}

namespace PakMan
{
class CPackages;
}

namespace SIO
{
class Manager;
}

namespace App
{

// The platform's process calls, with a last line on stderr before the exit:
// the frames run and what the per-frame script counted, so that a run can be
// checked from outside.
class CExitReport final : public IPlatform
{
public:
	// The frame-counting global of the game's per-frame script.
	static constexpr const char* kFrameCountGlobal = "boot_frame_count";

	void SetNext(IPlatform* next) { m_next = next; }
	IPlatform* GetNext() const { return m_next; }
	bool IsActive() override;
	void ExitProcess(unsigned exitCode) override;

private:
	IPlatform* m_next = nullptr;
};

// The shell (code/app): the entry's part of the context.
struct SShellContext
{
	// `environment` names the services table to use (none: the shell's own); the packages owner, the file system
	// holder, the pass's object system and the input device and pad managers belong to other parts, which outlive
	// this one's use of them.
	SShellContext(const EntryEnvironment& environment, PakMan::CPackages& packages, const File::FileSystemOwner& files,
	              const std::unique_ptr<Obj::CObjectSystem>& objects, Sys::CFrameTimer& frameTimer,
	              SIO::Manager* const& inputDevices, Inp::Manager* const& input, Tsk::Manager* const& tasks)
	    : shell{packages, files, objects},
	      services(environment.services != nullptr ? *environment.services : shell.GetServices()), gameHost{services,
	                                                                                                        objects,
	                                                                                                        frameTimer},
	      shellFunctions{services}, configFunctions{Sys::GetConfig(), File::GetDebugLog(), frameTimer},
	      controllerFunctions{services, inputDevices, input, tasks}
	{
	}

	// The shell's owner; the services table the shell objects read (the environment's, else the shell's own); the
	// game host the game task and the guitar module call through; the owners of the shell's, the configuration's
	// (over the program's configuration) and the controllers' script functions.
	CShell shell;
	Services& services;
	Game::CProcessGameHost gameHost;
	CShellScriptFunctions shellFunctions;
	CConfigScriptFunctions configFunctions;
	CControllerScriptFunctions controllerFunctions;
	// The scripts the entry installs in the services table (unless the environment names its own), and the exit
	// report it puts before the platform when the environment asks for the report.
	Script::CShellScripts shellScripts;
	CExitReport exitReport;
	// The services as they were before the entry installed its own.
	IScripts* previousScripts = nullptr;
	IFrameBuffer* previousFrameBuffer = nullptr;
	IFrameDevice* previousDevice = nullptr;
	bool servicesInstalled = false;
};

} // namespace App
