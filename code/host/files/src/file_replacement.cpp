// Temporary files of whole-file replacements that did not finish.
#include <string>

#include "host/files.h"

namespace Host
{

bool RemoveReplacementLeftover(IFileSystem& system, const char* path)
{
	if (path == nullptr || path[0] == '\0')
		return false;
	const std::string leftover = std::string(path) + kReplacementSuffix;
	FileAttributes attributes;
	if (system.GetAttributes(leftover.c_str(), attributes) != FileError::None || attributes.isDirectory)
		return false;
	return system.DeleteFile(leftover.c_str()) == FileError::None;
}

} // namespace Host
