// The entry's frontend (entry_steps_frontend.cpp): the screen the screen elements are laid out on, the objects' view
// of them, the shell's world over them, and the screen-element manager's steps.
#pragma once

#include "app/shell_services.h"
#include "entry_step.h"
#include "frontend/frontend_services.h"
#include "frontend/screen_element_manager.h"
#include "objects/null_services.h"
#include "objects/object_services.h"

namespace App
{

// Frontend (code/frontend): the screen the elements are laid out on (the render values'
// size, the 2D draw list while it exists); the objects' view of the screen elements, which the object system is made
// with before the manager exists and which answers through the manager while it lives; the shell's world with the
// screen elements' per-frame update and pause going to the manager, the rest to the world it stands in for.
class CFrontendScreen final : public Front::IFrontendScreen
{
public:
	explicit CFrontendScreen(EntryContext& context) : m_context(context) {}
	float ScreenWidth() override;
	float ScreenHeight() override;
	VynXenon::CDraw2DList* Draw2DList() override;

private:
	EntryContext& m_context;
};

class CScreenElementsRelay final : public Obj::IScreenElements
{
public:
	bool ResolveScreenElementId(const Script::CStruct& id, uint32_t* out) override
	{
		return target != nullptr ? target->ResolveScreenElementId(id, out) : m_none.ResolveScreenElementId(id, out);
	}

	Obj::IScreenElements* target = nullptr;

private:
	Obj::CNullScreenElements m_none;
};

class CFrontendWorld final : public IWorld
{
public:
	CFrontendWorld(IWorld& next, Front::CScreenElementManager& manager) : m_next(next), m_manager(manager) {}
	void PauseObjects(bool pause) override { m_next.PauseObjects(pause); }
	void UpdateScreenElements() override { m_manager.Update(); }
	void PauseScreenElements(bool pause) override { m_manager.PauseAll(pause); }
	IWorld& Next() const { return m_next; }

private:
	IWorld& m_next;
	Front::CScreenElementManager& m_manager;
};

// The screen-element manager and its script functions.
bool CreateScreenElementManager(EntryContext& context);
bool ReleaseScreenElementManager(EntryContext& context);

} // namespace App
