// The game-module base the file-poll module derives from. The application
// shell's module manager owns modules through this interface: it calls
// Start once after creating a module and Stop before releasing it. (The
// module manager itself comes with the application shell; this is the part
// of its interface a module needs.)
#pragma once

namespace Mdl
{

class Module
{
public:
	Module() = default;
	virtual ~Module() = default;
	Module(const Module&) = delete;
	Module& operator=(const Module&) = delete;

	virtual void Start() = 0;
	virtual void Stop() = 0;
};

} // namespace Mdl
