// The screen-element manager: the frontend's owner. It registers every screen element as an object of the tracker,
// creates elements by type name, resolves the forms in which scripts name them, keeps the root of the tree, keeps one
// focus list per controller and routes the pad events that the tracker launches to "system" to the focused elements,
// keeps the small table of priority elements of which only the highest is shown, updates (and so draws) the tree
// once per frame, and provides the script functions through which scripts reach all of this (Rows, bound to the
// manager).
//
// Identifier forms scripts use: a checksum (an element's identifier, or a tracker alias, which stands for the aliased
// object's identifier), or a structure {<first> child = <next>} whose unnamed first value is a checksum naming an
// element (at the top) or the child of the current scope whose tag_local_id equals it (when nested), or an integer
// naming the scope's child by index; `child` continues the same way from the element just found.
//
// Element kinds: the type table knows every type name scripts use; a kind creates elements once its factory is
// registered (RegisterElementKind, done by the entry for every kind). A type without factory, or one not in the
// table, creates nothing: a kind without factory says so once. Sprite elements
// are placed in the manager's fixed pool of 3,000 blocks (SpriteElementPool).
//
// Elements are held by weak references (focus and priority entries, the root, the tree links): a destroyed element
// reads "not found", never a dangling pointer. Event handlers run inside the pad-event routing and may destroy
// elements and change the focus lists; the routing then starts again from the list's head and offers each entry
// the event at most once. A destroyed element leaves the tree, its focus and the tracker at once; when it is
// destroyed during an update, an event delivery or by a script running on it, its memory is freed by the next
// update instead (before and after the tree is walked), so that no caller below is left running on a deleted
// element.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/mem_pool.h"
#include "frontend/element_kinds.h"
#include "frontend/frontend_services.h"
#include "frontend/screen_element.h"
#include "gel/scripting/loading/script_functions.h"
#include "objects/model/base_manager.h"
#include "objects/model/event.h"
#include "objects/model/object_services.h"
#include "objects/model/ref_counted.h"

namespace Script
{
class CComponent;
}

namespace Front
{

class CScreenElementManager;

// Makes an element of one kind for `manager` (not registered yet); null when it cannot.
using ElementFactory = std::function<CScreenElement*(CScreenElementManager& manager)>;

class CScreenElementManager final : public Obj::CBaseManager,
                                    public Obj::CEventListener,
                                    public Obj::IScreenElements,
                                    public IElementOwner
{
public:
	static constexpr int kFocusEntries = 48;
	static constexpr int kControllers = 4;
	static constexpr int kPriorityEntries = 10;
	static constexpr int kPadEventTypes = 48;
	static constexpr int kSpritePoolBlocks = 3000;
	static constexpr int kSpriteBlockBytes = static_cast<int>(kSpriteElementBlockBytes);

	// The identifier CreateScreenElement reports when nothing was created.
	static constexpr uint32_t kNoElementId = 0xb7a78544;
	// The global script run before each pad event is routed, when it exists.
	static constexpr uint32_t kPadEventHook = 0x012ef24b;

	struct FocusEntry
	{
		Obj::CObjectPtr element; // empty: the entry is free
		uint32_t id = 0;
		FocusEntry* next = nullptr;
		uint8_t routed = 0;    // already offered the event being routed
		uint8_t suspended = 0; // inside an unlocked element
	};

	struct PriorityEntry
	{
		Obj::CObjectPtr element;
		uint32_t id = 0;
		uint32_t priority = 0;
		uint8_t active = 0;
	};

	// Registers as a listener of the services' tracker and enters its elements there.
	explicit CScreenElementManager(const SFrontendServices& services);
	// Destroys every element still registered.
	~CScreenElementManager() override;

	// ---- Object manager
	// When the element is the root, the root becomes the first registered parentless element other than it.
	void UnregisterObject(Obj::CObject& object) override;
	// Elements are destroyed by the manager at once: nothing is parked.
	void AddToDeadList(Obj::CObject&) override {}
	Lst::Head<Obj::CObject>& GetObjectList() override { return m_objects; }

	// ---- Events: pad events to "system" are routed to the focused elements; focus, unfocus, lock and unlock
	// events keep the focus lists.
	void OnEvent(Obj::CEvent& event) override;

	// ---- Elements
	// The object with that identifier or alias (not checked to be an element); empty when there is none.
	Obj::CObjectPtr GetElement(uint32_t id) const;
	// Resolves the identifier under `key` of `params` (any form); false (nothing written) when it does not.
	bool ResolveID(const Script::CStruct* params, uint32_t key, uint32_t* out);
	bool ResolveID(const Script::CStruct* params, const char* key, uint32_t* out);
	// The element the identifier under `key` names; empty when it does not resolve or names no screen element.
	Obj::CObjectPtr GetElementFromParams(const Script::CStruct* params, uint32_t key);
	Obj::CObjectPtr GetElementFromParams(const Script::CStruct* params, const char* key);
	// The structure form of an identifier, for the tracker's functions.
	bool ResolveScreenElementId(const Script::CStruct& id, uint32_t* out) override;

	// Creates, registers and configures an element of `type` (a type name checksum); `id` kNoObjectId gives it an
	// automatic identifier. Empty when the type makes nothing.
	Obj::CObjectPtr CreateElement(uint32_t type, uint32_t id, Script::CStruct* params);
	void DestroyElement(CScreenElement& element, bool recurse, bool preserveParent,
	                    Script::CScript* callingScript) override;
	// False when the identifier names no screen element.
	bool DestroyElementById(uint32_t id, bool recurse, bool preserveParent, Script::CScript* callingScript);
	// Moves `child` under `parent` (null: detaches it): unlocks the old parent, makes the new tree's top the root
	// when the child was the root or there is none, takes the focus away from the child's subtree, then attaches.
	void SetParent(CScreenElement& child, CScreenElement* parent) override;
	// False when the identifier names no screen element.
	bool SetRoot(uint32_t id);
	CScreenElement* GetRoot() const { return m_root.GetAs<CScreenElement>(); }

	// Updates the root's tree, then refreshes the priority elements.
	void Update();
	// Sets or clears the paused flag of every registered element.
	void PauseAll(bool pause);

	// ---- Kinds
	// The factory of the type named `type` (a checksum of the type table); false for a type not in the table.
	bool RegisterElementKind(uint32_t type, ElementFactory factory);
	Mem::CPool& SpriteElementPool() { return *m_spritePool; }
	IElementPriorities& KindPriorities() { return m_kindPriorities; }

	// ---- Pad events and priority elements
	bool IsPadEventType(uint32_t type) const;
	bool HasPriorityElements() const { return m_priorityCount > 0; }
	// The element's priority equals the highest active priority (0 when none is active).
	bool IsTopPriority(uint32_t id) const;
	// False when the table is full and `priority` is below every entry.
	bool AddPriorityElement(uint32_t id, uint32_t priority);
	void RefreshPriorityElements();
	int GetPriorityCount() const { return m_priorityCount; }

	// ---- Focus
	void AddFocus(CScreenElement& element, int controller);
	// Takes the focus from every entry whose element is `element` or a descendant (with `fromParent`: a strict
	// descendant); with `suspendOnly` the entries are suspended instead.
	void RemoveFocus(CScreenElement& element, bool fromParent, bool suspendOnly);
	// Resumes every suspended entry whose element is `element` or a descendant.
	void ResumeFocus(CScreenElement& element);
	// A non-suspended entry with that identifier is in list `controller` (-1: any list).
	bool IsInFocus(uint32_t id, int controller) const;
	// The identifiers of list `controller` in order, dead entries skipped (for checks and debugging).
	int GetFocusIds(int controller, std::span<uint32_t> out) const;

	// ---- Element owner
	IElementClock& Clock() override { return m_services.clock; }
	CScreenElement* ResolveElement(const Script::CStruct* params, uint32_t key) override;
	bool ProjectPoint(const Mth::Vector& world, SProjectedPoint* out) override;
	bool DepthInFront(float distance, float* depth) override;
	float ScreenWidth() override { return m_services.screen.ScreenWidth(); }
	float ScreenHeight() override { return m_services.screen.ScreenHeight(); }
	VynXenon::CDraw2DList* Draw2DList() override { return m_services.screen.Draw2DList(); }
	// Text: CreateElement with no identifier and no properties, then attached under `parent`.
	CScreenElement* CreateChildElement(uint32_t type, CScreenElement& parent) override;

	const SFrontendServices& Services() const { return m_services; }

	// ---- Script functions (Rows binds them to the manager)
	bool ScriptCreateScreenElement(Script::CStruct* params, Script::CScript* script);
	bool ScriptDestroyScreenElement(Script::CStruct* params, Script::CScript* script);
	bool ScriptRunScriptOnScreenElement(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetScreenElementProps(Script::CStruct* params, Script::CScript* script);
	bool ScriptGetScreenElementProps(Script::CStruct* params, Script::CScript* script);
	bool ScriptDoScreenElementMorph(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetScreenElementLock(Script::CStruct* params, Script::CScript* script);
	bool ScriptResolveScreenElementID(Script::CStruct* params, Script::CScript* script);
	bool ScriptScreenElementSystemInit(Script::CStruct* params, Script::CScript* script);
	bool ScriptDumpScreenElements(Script::CStruct* params, Script::CScript* script);
	bool ScriptIsScreenElementInFocus(Script::CStruct* params, Script::CScript* script);
	bool ScriptSaveAndClearFocus(Script::CStruct* params, Script::CScript* script);
	bool ScriptRestoreFocus(Script::CStruct* params, Script::CScript* script);
	bool ScriptGetScreenElementDims(Script::CStruct* params, Script::CScript* script);
	bool ScriptGetScreenElementPosition(Script::CStruct* params, Script::CScript* script);
	bool ScriptGetScreenElementChildren(Script::CStruct* params, Script::CScript* script);
	bool ScriptScreenElementExists(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetRootScreenElement(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	struct SKindRow
	{
		uint32_t type;
		const char* name;
		ElementFactory factory;
	};

	SKindRow* FindKind(uint32_t type);
	CScreenElement* AsElement(Obj::CObject* object) const;
	CScreenElement* ElementOf(const Script::CStruct* params, uint32_t key);
	// One step of the structure form, relative to m_resolveScope.
	bool ResolveStructure(const Script::CStruct& id, bool nested, int depth, uint32_t* out);
	bool ResolveChildValue(const Script::CComponent& child, int depth, uint32_t* out);
	void DestroyRecursive(CScreenElement& element, bool keepTop, Script::CScript* callingScript);
	void DeleteElement(CScreenElement& element, Script::CScript* callingScript);
	// Deletes the elements whose deletion had to wait (see DeleteElement).
	void FlushDoomed();
	void LoadPadEventTypes();
	void RoutePadEvent(Obj::CEvent& event);
	bool OffersTo(const FocusEntry& entry, bool priorityMode, int32_t device) const;
	// Unlinks the entries whose element died from every list and the saved list, so that the pool can hand them
	// out again without leaving them linked anywhere.
	void PruneDeadEntries();
	// Frees every entry of a chain.
	void FreeChain(FocusEntry* head);

	SFrontendServices m_services;
	// What the element kinds ask of the manager's priorities.
	CManagerPriorities m_kindPriorities{*this};
	Obj::CObjectPtr m_root;
	Obj::CObjectPtr m_resolveScope;
	FocusEntry m_focusPool[kFocusEntries];
	FocusEntry* m_focusHead[kControllers] = {};
	uint8_t m_focusChanged[kControllers] = {};
	int m_priorityCount = 0;
	PriorityEntry m_priorityTable[kPriorityEntries];
	uint32_t m_padEventTypes[kPadEventTypes] = {};
	int m_padEventTypeCount = 0;
	bool m_padEventTypesLoaded = false;
	// The focus list of controller 0 that SaveAndClearFocus put aside.
	FocusEntry* m_savedFocus = nullptr;
	std::optional<Mem::CPool> m_spritePool;
	static constexpr size_t kKindCount = 12;
	SKindRow m_kinds[kKindCount];
	// Elements already detached and unregistered whose deletion waits until no update, event delivery or script of
	// theirs is under way.
	std::vector<CScreenElement*> m_doomed;
	bool m_updating = false;
};

} // namespace Front
