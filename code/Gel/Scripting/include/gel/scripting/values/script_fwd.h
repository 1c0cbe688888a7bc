// The script system's types that other libraries' headers name by pointer or reference only: declared here once, so
// a header that passes a structure, a script or an array along does not pull in their definitions.
#pragma once

namespace Script
{
class CArray;
class CComponent;
class CScript;
class CStruct;
class IScriptObject;
struct SFunctionRow;
struct SScriptEvent;
} // namespace Script
