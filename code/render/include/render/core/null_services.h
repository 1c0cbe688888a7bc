// The render core's stand-ins for what this version does not build, all in
// src/core/null_services.cpp. Each says once through Core::LogUnavailable what
// it cannot do and answers the failure value. Main thread only.
#pragma once

#include <string_view>

#include "render/core/effect_library.h"

namespace Vyn
{

// No material library: no effect is found, said once ("material library: not
// built in this version").
class CNullEffectLibrary final : public IEffectLibrary
{
public:
	CEffect* FindEffect(std::string_view name) override;
	int FindTechnique(CEffect& effect, std::string_view name) override;
};

} // namespace Vyn
