#include "gel/scripting/vm/script_system.h"

#include <algorithm>

#include "core/log.h"

namespace Script
{

CScriptSystem* CScriptSystem::sCurrent = nullptr;

CScriptSystem::CScriptSystem(const SScriptServices& services)
    : m_services(services), m_previous(sCurrent),
      m_statementHost(&services.host != &NullScriptHost() ? &services.host : nullptr)
{
	sCurrent = this;
}

CScriptSystem::~CScriptSystem()
{
	if (sCurrent == this)
	{
		sCurrent = m_previous;
		return;
	}
	// Ended before a system made after it: that one goes on, over the system made before this one.
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "script system ended while a newer one is current");
	for (CScriptSystem* newer = sCurrent; newer != nullptr; newer = newer->m_previous)
	{
		if (newer->m_previous == this)
		{
			newer->m_previous = m_previous;
			break;
		}
	}
}

CScriptSystem& CScriptSystem::Default()
{
	// Made on first use and current from then on, below every system made later.
	static CScriptSystem defaultSystem;
	return defaultSystem;
}

void CScriptSystem::SetNetworkCallableScripts(std::span<const uint32_t> names)
{
	m_networkCallable.assign(names.begin(), names.end());
	std::sort(m_networkCallable.begin(), m_networkCallable.end());
}

bool CScriptSystem::IsOnNetworkCallableList(uint32_t name) const
{
	return std::binary_search(m_networkCallable.begin(), m_networkCallable.end(), name);
}

} // namespace Script
