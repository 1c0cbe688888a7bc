// The script system's part of the memory reports (core/mem_report.h): the
// usage of its current pools, of the string area (the permanent strings) and
// of the checksum-name table. Main thread only.
#pragma once

namespace Script
{

// Installs the script system's report source (once; later calls do nothing).
void InstallMemReportSource();

} // namespace Script
