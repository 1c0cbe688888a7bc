// The video requirement check and the installer's custom actions on the
// platform state.
#include "platform.h"
#include "video_caps.h"

namespace Wyt
{

void CPlatform::SetVideoLimitsReader(std::function<bool(Talvo::Win::VideoLimits&)> reader)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	m_services.videoLimits = std::move(reader);
}

VideoCheck CPlatform::CheckVideoRequirements()
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	if (!m_services.videoLimits)
		return VideoCheck::NotRun;

	// The context is asked once, and only when a version is accepted.
	bool asked = false;
	std::optional<Talvo::Win::VideoLimits> limits;
	auto readLimits = [&]() -> const Talvo::Win::VideoLimits*
	{
		if (!asked)
		{
			asked = true;
			Talvo::Win::VideoLimits read;
			if (m_services.videoLimits(read))
				limits = read;
		}
		return limits ? &*limits : nullptr;
	};

	std::string accepted;
	if (GetString("D3D9", accepted, true) && accepted == "True")
	{
		if (const Talvo::Win::VideoLimits* read = readLimits())
		{
			const RequirementLookup lookup = [this](const std::string& key, std::string& value)
			{ return GetString(key, value, false); };
			if (MeetsRequirements(CapabilitiesFromGl(*read), lookup))
				return VideoCheck::Passed;
		}
	}
	if (GetString("D3D10", accepted, true) && accepted == "True")
	{
		if (const Talvo::Win::VideoLimits* read = readLimits(); read && MeetsDirect3D10Level(*read))
			return VideoCheck::Passed;
	}
	return VideoCheck::Failed;
}

// The installer registers the game with the Windows Game Explorer; there is
// none here, which the actions answer as a Windows without it does: after a
// successful Init, nothing to do.
unsigned CPlatform::InstallerRegister()
{
	static constexpr unsigned kInstallerFatalError = 1603;
	const Talvo::Win::Error result = Init(Talvo::Win::ModeInstaller);
	UnInit();
	return result == Talvo::Win::ErrorNone ? 0u : kInstallerFatalError;
}

unsigned CPlatform::InstallerUnregister() { return InstallerRegister(); }

} // namespace Wyt
