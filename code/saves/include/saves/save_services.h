// What the save system uses from elsewhere: the storage its folders live on,
// the game's global tags that the progression save carries and the task
// stack its per-frame task runs on while an operation is going. The entry
// fills it (with the null tags of saves/null_services.h while the game keeps
// no global tags, and the task manager's stack 1); tests give a device over a
// temporary folder, tags and a stack of their own. All must outlive the save
// system.
#pragma once

namespace File
{
class CFileDevice;
}

namespace Tsk
{
class Stack;
}

namespace Mc
{

class IProgressionData;

struct SSaveServices
{
	File::CFileDevice& device;
	IProgressionData& progression;
	Tsk::Stack& tasks;
};

} // namespace Mc
