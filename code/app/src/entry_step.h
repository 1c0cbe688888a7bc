// What every step of the entry's tables shares: the context they work on, which entry_internal.h defines, and the
// way a step reports its failure.
#pragma once

#include <string>

namespace App
{

struct EntryContext;

// Records the reason and answers false, for a step's return.
bool FailStep(EntryContext& context, const std::string& reason);

// A service of the shell's that the entry stands in for while a pass runs: Install puts the entry's own into the
// services' slot and keeps what stood there (once), Restore puts that back.
template <typename T> class CServiceStandIn
{
public:
	void Install(T*& slot, T* ours)
	{
		if (m_installed)
			return;
		m_previous = slot;
		slot = ours;
		m_installed = true;
	}
	void Restore(T*& slot)
	{
		if (!m_installed)
			return;
		slot = m_previous;
		m_installed = false;
	}

private:
	T* m_previous = nullptr;
	bool m_installed = false;
};

} // namespace App
