// The component types in their fixed registry order, and their entry into the process-wide composite-object
// manager's registry (composite_object_manager.h): the registry needs every component class, so it lies above them.
#pragma once

#include <cstdint>
#include <span>

namespace Obj
{

// Enters the component types in the process-wide manager's registry, in their fixed order. False when there is
// no manager or the registry refused an entry.
bool RegisterAllComponents();
// The fixed registry order: type name and checksum of every component type.
struct SComponentTypeName
{
	const char* name;
	uint32_t type;
};
std::span<const SComponentTypeName> ComponentTypeNames();

} // namespace Obj
