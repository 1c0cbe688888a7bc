#include "render/core/null_services.h"

#include "core/log_once.h"

namespace Vyn
{

CEffect* CNullEffectLibrary::FindEffect(std::string_view)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "material library", "no effect is found");
	return nullptr;
}

int CNullEffectLibrary::FindTechnique(CEffect&, std::string_view)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "material library", "no effect is found");
	return 0;
}

} // namespace Vyn
