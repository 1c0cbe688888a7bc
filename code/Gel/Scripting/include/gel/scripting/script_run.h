// The script seam of the application shell, answered by the interpreter: global scripts run to their end, and the
// spawned scripts get their per-frame pass and pause.
#pragma once

#include <cstdint>

#include "app/shell_services.h"

namespace Script
{

class CShellScripts final : public App::IScripts
{
public:
	bool RunScript(uint32_t name, CStruct* params) override;
	void UpdateSpawnedScripts() override;
	void PauseSpawnedScripts(bool pause) override;
	CStruct* GetCallerParams(CScript* script) override;
};

} // namespace Script
