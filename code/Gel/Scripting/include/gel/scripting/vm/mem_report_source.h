// The script system's part of the memory reports (core/mem_report.h): the usage of its current pools, of the string
// area (the permanent strings) and of the checksum-name table, read when a report asks. The entry puts it in the
// program's report setup; the library's dump functions give it to the reports they make. Main thread only.
#pragma once

namespace Mem
{
class IScriptReportSource;
}

namespace Script
{

// The one source; it lives for the whole run and keeps no state of its own.
const Mem::IScriptReportSource& ScriptReportSource();

} // namespace Script
