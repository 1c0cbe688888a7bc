// The shell's script seam (App::IScripts) answered by the interpreter: global scripts run to their end, and the
// spawned scripts get their per-frame pass and pause. Main thread only.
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
