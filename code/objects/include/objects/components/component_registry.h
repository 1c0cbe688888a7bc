// The component types in their fixed registry order, and their entry into a composite-object manager's registry
// (composite_object_manager.h): the registry needs every component class, so it lies above them.
#pragma once

#include <cstdint>
#include <span>

namespace Obj
{

class CCompositeObjectManager;

// Enters the component types in the manager's registry, in their fixed order. False when the registry refused an
// entry.
bool RegisterAllComponents(CCompositeObjectManager& manager);
// The fixed registry order: type name and checksum of every component type.
struct SComponentTypeName
{
	const char* name;
	uint32_t type;
};
std::span<const SComponentTypeName> ComponentTypeNames();

} // namespace Obj
