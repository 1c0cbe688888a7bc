// The advertising script functions ("OrbelanInit", "ToggleAds") and their owner, which the entry builds once: it
// makes the advertising manager over our local poster provider on the first "OrbelanInit", keeps it for the rest of
// the run (the object services read it through Slot()), ticks it each frame and shuts it down when the window quits.
//
// Main thread only.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "gel/scripting/loading/script_functions.h"
#include "objects/components/ad_component.h"
#include "objects/components/local_ad_provider.h"

namespace Obj
{

// Where our posters are: the higher layer fills it (the program's is the "ads" folder of the game's data folder).
class IAdPosterFolder
{
public:
	virtual ~IAdPosterFolder() = default;
	// The folder's system path; empty when it cannot be known (no file system yet, or the path is refused).
	virtual std::string PosterFolder() = 0;
};

class CAdvertising
{
public:
	// `posterFolder`: where the local provider finds our posters, asked for at the first "OrbelanInit";
	// `textures`: the level's textures the ads replace; `view`: what impressions are measured from.
	CAdvertising(IAdPosterFolder& posterFolder, IAdTextures& textures, IAdView& view)
	    : m_posterFolder(posterFolder), m_textures(textures), m_view(view)
	{
	}

	// "SKU" (string, needed): makes the manager when there is none and starts the client once; "startzone"
	// (string): that zone is entered. Without an SKU the call is refused and nothing is made.
	bool OrbelanInit(Script::CStruct* params, Script::CScript* script);
	// Flips the manager's ads switch (refused while there is no manager).
	bool ToggleAds(Script::CStruct* params, Script::CScript* script);

	void Tick();
	void Shutdown();

	// The slot the object services read; null until the first "OrbelanInit".
	CAdManager* const& Slot() const { return m_slot; }

private:
	IAdPosterFolder& m_posterFolder;
	IAdTextures& m_textures;
	IAdView& m_view;
	std::unique_ptr<CLocalAdProvider> m_provider;
	std::unique_ptr<CAdManager> m_manager;
	CAdManager* m_slot = nullptr;
};

std::span<const Script::SFunctionRow> AdScriptFunctionRows();

} // namespace Obj
