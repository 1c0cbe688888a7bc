// The object library's managers that objects, their components and the level's nodes reach through the manager they
// were made by: the node arrays and their parser, the composite-object instance manager and the proximity manager.
// Their owner, the object system (object_system.h), fills it as it makes, takes and drops them, and hands it to the
// managers it makes; a manager made without it (a test's) answers none of them.
//
// Main thread only.
#pragma once

namespace NodeAr
{
class CNodeArrayManager;
class CNodeArrayParser;
} // namespace NodeAr

namespace Obj
{

class CCompositeObjectInstanceManager;
class CProximManager;

struct SObjectManagers
{
	NodeAr::CNodeArrayManager* nodeArrays = nullptr;
	NodeAr::CNodeArrayParser* nodeParser = nullptr;
	CCompositeObjectInstanceManager* instances = nullptr;
	CProximManager* proximity = nullptr;
};

// The empty set: every manager absent.
const SObjectManagers& NoObjectManagers();

} // namespace Obj
