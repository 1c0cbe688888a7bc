#include "objects/model/pass_schedule.h"

namespace Obj
{

namespace
{

CObjectSchedule* sInstalled = nullptr;

CObjectSchedule& ProcessSchedule()
{
	// The shared list pool is made first, so it is destroyed after the schedule's passes and groups.
	SharedListPool();
	static CObjectSchedule schedule;
	return schedule;
}

} // namespace

CObjectSchedule& GetObjectSchedule() { return sInstalled != nullptr ? *sInstalled : ProcessSchedule(); }

CObjectSchedule* InstallObjectSchedule(CObjectSchedule* schedule)
{
	CObjectSchedule* previous = sInstalled;
	sInstalled = schedule;
	return previous;
}

} // namespace Obj
