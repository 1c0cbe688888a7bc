/*
 * Connects the zone maps to the loader and the null visibility service, then gives the loader its
 * language suffix source.
 */
#include "packages/packages.h"

#include "packages/null_services.h"

namespace PakMan
{

CPackages::CPackages(const SPackageServices& services) : m_zoneMaps(m_loader, NullZoneVisibility())
{
	m_loader.SetLanguageSuffixSource(services.languageSuffix);
}

} // namespace PakMan
