// The downloaded-content script functions (rows of the memory-card family).
#pragma once

#include "gel/scripting/loading/script_functions.h"

namespace Mc
{

bool EnumContentFiles(Script::CStruct* params, Script::CScript* script);
bool EnumContentFilesFinished(Script::CStruct* params, Script::CScript* script);
bool IsEnumContentFilesDamaged(Script::CStruct* params, Script::CScript* script);
bool GetContentFolderIndexFromFile(Script::CStruct* params, Script::CScript* script);
bool GetLatestContentIndexFile(Script::CStruct* params, Script::CScript* script);
bool OpenContentFolder(Script::CStruct* params, Script::CScript* script);
bool CloseContentFolder(Script::CStruct* params, Script::CScript* script);
bool GetContentFolderState(Script::CStruct* params, Script::CScript* script);
bool LoadContentFile(Script::CStruct* params, Script::CScript* script);

} // namespace Mc
