// The packages library's owner: the package loader and the zone maps over it, made by the program's entry with the
// services the library uses from elsewhere and handed by reference to the code that loads packages or asks about
// zones. The maps start over the null visibility (packages/null_services.h); the program gives them its own while its
// scenes exist. The loader works with no asset manager until the program gives it one (CPakLoader::SetAssetManager).
//
// Teardown: the maps go first (unloading their zones through the loader), then the loader, which frees the buffers
// of every package still loaded. Whoever bound the script-function families to the loader or the maps unbinds them
// before the owner goes. Main thread only.
#pragma once

#include "packages/pak_man.h"
#include "packages/zones/zone_man.h"

namespace PakMan
{

struct SPackageServices
{
	// Where `localized` package names take their language suffix from; null: no suffix.
	LanguageSuffixSource languageSuffix = nullptr;
};

class CPackages
{
public:
	explicit CPackages(const SPackageServices& services);
	~CPackages() = default;
	CPackages(const CPackages&) = delete;
	CPackages& operator=(const CPackages&) = delete;

	CPakLoader& Loader() { return m_loader; }
	const CPakLoader& Loader() const { return m_loader; }
	CZoneMaps& ZoneMaps() { return m_zoneMaps; }
	const CZoneMaps& ZoneMaps() const { return m_zoneMaps; }

	// Once per frame: the zone maps' unload and load queues.
	void Update() { m_zoneMaps.Update(); }

private:
	// Declared before the maps, which load through it: it goes after them.
	CPakLoader m_loader;
	CZoneMaps m_zoneMaps;
};

} // namespace PakMan
