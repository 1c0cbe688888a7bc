/*
 * Lets scripts start and toggle advertising, and owns the provider and manager behind it.
 * OrbelanInit creates both on the first call that has an SKU and a poster folder; later calls keep
 * them and can enter another start zone. ToggleAds, Tick and Shutdown work on that manager and
 * tolerate its absence.
 */
#include "objects/components/ad_script_functions.h"

#include "core/log.h"
#include "gel/scripting/values/struct.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr Script::SFunctionRow kAdRows[] = {
    {"ToggleAds", Script::Member<&CAdvertising::ToggleAds>()},
    {"OrbelanInit", Script::Member<&CAdvertising::OrbelanInit>()},
};

} // namespace

std::span<const Script::SFunctionRow> AdScriptFunctionRows() { return kAdRows; }

bool CAdvertising::OrbelanInit(Script::CStruct* params, Script::CScript*)
{
	const char* sku = nullptr;
	if (params == nullptr || !params->GetString("SKU"_crc, &sku) || sku == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "OrbelanInit: no \"SKU\" string; no ads are started");
		return false;
	}
	if (m_manager == nullptr)
	{
		// A relative folder would be read from the working folder, which is not where our data is.
		std::string folder = m_posterFolder.PosterFolder();
		if (folder.empty())
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "OrbelanInit: the posters' folder is not known; no ads are started");
			return false;
		}
		m_provider = std::make_unique<CLocalAdProvider>(std::move(folder));
		m_manager = std::make_unique<CAdManager>(*m_provider, m_textures, m_view);
		// Publishes the manager to whoever reads the slot; the manager itself stays owned here.
		m_slot = m_manager.get();
		// The client's log level is left at none: our provider keeps no log of its own.
		m_manager->Start({.sku = sku});
	}
	const char* zone = nullptr;
	// The start zone is optional. Passing true sends it to the client even when the client did not
	// start.
	if (params->GetString("startzone"_crc, &zone) && zone != nullptr)
		m_manager->EnterZone(zone, true);
	return true;
}

bool CAdvertising::ToggleAds(Script::CStruct*, Script::CScript*)
{
	if (m_manager == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "ToggleAds: \"OrbelanInit\" has not run");
		return false;
	}
	m_manager->ToggleAds();
	return true;
}

// May be called before OrbelanInit has run; it then does nothing, as does Shutdown.
void CAdvertising::Tick()
{
	if (m_manager != nullptr)
		m_manager->Tick();
}

void CAdvertising::Shutdown()
{
	if (m_manager != nullptr)
		m_manager->Shutdown();
}

} // namespace Obj
