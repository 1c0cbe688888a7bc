// What the save system uses from elsewhere: the storage its folders live on
// and the game's global tags that the progression save carries. The entry
// fills it (with the null tags of saves/null_services.h while the game keeps
// no global tags); tests give a device over a temporary folder and tags of
// their own. Both must outlive the save system.
#pragma once

namespace File
{
class CFileDevice;
}

namespace Mc
{

class IProgressionData;

struct SSaveServices
{
	File::CFileDevice& device;
	IProgressionData& progression;
};

} // namespace Mc
