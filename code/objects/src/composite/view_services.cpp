/*
 * Holds the installed view services without owning them; while none are installed, or after
 * installing null, callers get the null services.
 */
#include "objects/composite/view_services.h"

#include "objects/null_services.h"

namespace Obj
{

namespace
{

IViewServices* sInstalled = nullptr;

} // namespace

IViewServices& GetViewServices() { return sInstalled != nullptr ? *sInstalled : NullObjectServices().view; }

IViewServices* InstallViewServices(IViewServices* services)
{
	IViewServices* previous = sInstalled;
	sInstalled = services;
	return previous;
}

} // namespace Obj
