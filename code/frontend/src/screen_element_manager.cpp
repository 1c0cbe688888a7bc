/*
 * Owns the front end's screen elements from creation to deletion and decides which of them receive
 * pad events. Elements are made by factories registered per type checksum, found again through the
 * object tracker, and linked into a tree whose top is kept in m_root. Focus, unfocus, lock and
 * unlock events edit one focus list per controller, and a pad event aimed at the system id is then
 * relaunched along the list of its controller. Handlers and scripts may destroy elements during
 * such calls, so counted pointers are tested again after them, and some deletions wait in m_doomed
 * until Update or the destructor flushes it.
 */
#include "frontend/screen_element_manager.h"

#include <algorithm>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/object_tracker.h"

namespace Front
{

namespace ScreenElementManagerDetail
{
namespace
{

using Crc::literals::operator""_crc;

constexpr uint32_t kPadEventTypesArray = "pad_event_types"_crc;
constexpr uint32_t kFocusEvent = "focus"_crc;
constexpr uint32_t kUnfocusEvent = "unfocus"_crc;
constexpr uint32_t kKeyChild = "child"_crc;
constexpr uint32_t kKeyDeviceNum = "device_num"_crc;
constexpr uint32_t kFlagHide = "hide"_crc;
constexpr uint32_t kFlagUnhide = "unhide"_crc;
constexpr uint32_t kFrontEndHeap = "heap_frontend"_crc;
constexpr uint32_t kKeyHeap = "heap"_crc;
constexpr uint32_t kKeyPriority = "priority"_crc;
// Identifier structures nested deeper than this do not resolve.
constexpr int kMaxIdDepth = 32;

struct SKindName
{
	// Hashed in the constructor to give the type checksum that FindKind compares against.
	const char* name;
	// The kind's elements, as a kind without factory names them.
	const char* needs;
};

// The type table: the order of the manager's kind rows.
constexpr SKindName kKindNames[] = {
    {"ContainerElement", "container elements"},
    {"WindowElement", "window elements"},
    {"SpriteElement", "sprite elements"},
    {"ViewportElement", "viewport elements"},
    {"TextElement", "text elements"},
    {"TextBlockElement", "text elements"},
    {"VMenu", "menus"},
    {"HMenu", "menus"},
    {"VScrollingMenu", "menus"},
    {"HScrollingMenu", "menus"},
    {"Element3D", "3D elements"},
    {"MovieElement", "movie elements"},
};

// Returns null when there is no memory manager; CreateElement hands the result straight to
// Mem::ScopedContext.
Mem::Heap* HeapNamed(uint32_t name)
{
	Mem::Manager* memory = Mem::Manager::Instance();
	return memory != nullptr ? memory->GetHeapByName(name) : nullptr;
}

Mem::Heap* BottomUpHeap()
{
	Mem::Manager* memory = Mem::Manager::Instance();
	return memory != nullptr ? memory->GetHeap(1) : nullptr;
}

// Owned and borrowed structures keep their pointer in the same union member, so both are read
// alike. Null tells ResolveChildValue that the component is no identifier structure.
const Script::CStruct* StructureOf(const Script::CComponent& component)
{
	const Script::ESymbolType type = component.GetType();
	if (type == Script::ESymbolType::Structure || type == Script::ESymbolType::BorrowedStructure)
		return component.value.structure;
	return nullptr;
}

// The flag travels as an unnamed component, under name 0, in a temporary structure. Null is
// accepted because callers pass what a counted pointer yields, which may be empty by then.
void SendFlag(CScreenElement* element, uint32_t flag)
{
	if (element == nullptr)
		return;
	Script::CStruct props;
	props.AddChecksum(0, flag);
	element->SetProps(&props);
}

} // namespace
} // namespace ScreenElementManagerDetail

namespace Detail = ScreenElementManagerDetail;

CScreenElementManager::CScreenElementManager(const SFrontendServices& services)
    : Obj::CBaseManager(&services.tracker), Obj::CEventListener(kTargetedEvents), m_services(services)
{
	// CreateElement uses a row's index in m_kinds to pick its text from kKindNames, so the two
	// arrays must match in length and order.
	static_assert(std::size(Detail::kKindNames) == kKindCount);
	for (size_t index = 0; index < std::size(m_kinds); ++index)
		m_kinds[index] = {Crc::NameChecksum(Detail::kKindNames[index].name), Detail::kKindNames[index].name, nullptr};
	{
		// The inner braces end this heap context right after the pool is built, so the
		// registration below runs outside it.
		const Mem::ScopedContext bottomUp(Detail::BottomUpHeap());
		m_spritePool.emplace(kSpriteBlockBytes, kSpritePoolBlocks, "CSpriteElement", 0, nullptr);
	}
	Register(&services.tracker, nullptr);
}

CScreenElementManager::~CScreenElementManager()
{
	// Pointers into the elements are dropped before any element is deleted. With m_root empty,
	// UnregisterObject also skips its search for a new root in the loop at the end.
	m_root.Release();
	m_resolveScope.Release();
	for (FocusEntry& entry : m_focusPool)
	{
		entry.element.Release();
		entry.next = nullptr;
	}
	std::fill(std::begin(m_focusHead), std::end(m_focusHead), nullptr);
	m_savedFocus = nullptr;
	for (PriorityEntry& entry : m_priorityTable)
		entry.element.Release();
	FlushDoomed();
	// The first item is fetched afresh on each pass, so no stored iterator can go stale. The loop
	// ends because UnregisterObject takes the object off the list.
	while (Obj::CObject* object = m_objects.FirstItem())
	{
		UnregisterObject(*object);
		delete object;
	}
}

// ---- Object manager

void CScreenElementManager::UnregisterObject(Obj::CObject& object)
{
	// When the root itself leaves, the first other element without a parent takes its place.
	// DeleteElement has already detached the children by this point, so a former child can be
	// chosen. If none qualifies, m_root stays empty until SetParent or SetRoot fills it.
	if (m_root.Get() == static_cast<Obj::CRefCounted*>(&object))
	{
		m_root.Release();
		Lst::Search<Obj::CObject> search(m_objects);
		while (Obj::CObject* candidate = search.NextItem())
		{
			// The leaving object is still listed here, since the base class removes it only after
			// this search.
			if (candidate == &object)
				continue;
			CScreenElement* element = AsElement(candidate);
			if (element != nullptr && element->GetParent() == nullptr)
			{
				m_root.Assign(element);
				break;
			}
		}
	}
	Obj::CBaseManager::UnregisterObject(object);
}

CScreenElement* CScreenElementManager::AsElement(Obj::CObject* object) const
{
	// The cast yields null for null and for objects of other classes, so tracker lookups can be
	// passed in unchecked.
	return dynamic_cast<CScreenElement*>(object);
}

// ---- Identifiers

Obj::CObjectPtr CScreenElementManager::GetElement(uint32_t id) const
{
	return Obj::CObjectPtr(m_services.tracker.GetObject(id));
}

// Accepts either a plain checksum or an identifier structure under the key. True does not promise
// that an element exists: a checksum no object answers to is returned unchanged. On failure, out
// is not written.
bool CScreenElementManager::ResolveID(const Script::CStruct* params, uint32_t key, uint32_t* out)
{
	if (params == nullptr)
		return false;
	uint32_t id = 0;
	if (params->GetChecksum(key, &id))
	{
		// An alias stands for the identifier of the object it names.
		const Obj::CObject* object = m_services.tracker.GetObject(id);
		*out = object != nullptr ? object->GetId() : id;
		return true;
	}
	Script::CStruct* structure = nullptr;
	if (!params->GetStructure(key, &structure) || structure == nullptr)
		return false;
	return ResolveScreenElementId(*structure, out);
}

bool CScreenElementManager::ResolveID(const Script::CStruct* params, const char* key, uint32_t* out)
{
	return ResolveID(params, Crc::NameChecksum(key), out);
}

bool CScreenElementManager::ResolveScreenElementId(const Script::CStruct& id, uint32_t* out)
{
	// The scope is a member shared by the two resolvers below. It starts empty so that the
	// outermost part is looked up globally, and is emptied afterwards so that no element stays
	// referenced between calls.
	m_resolveScope.Release();
	const bool resolved = ResolveStructure(id, false, 0, out);
	m_resolveScope.Release();
	return resolved;
}

// Resolves one level and follows its child component downwards. For {menu, child = {2, child =
// title}}, the tracker finds menu, GetChild(2) is asked of menu, and title is then looked up by
// local id in that child, whose id is the result.
bool CScreenElementManager::ResolveStructure(const Script::CStruct& id, bool nested, int depth, uint32_t* out)
{
	// Depth starts at 0 and grows by one with each child link, so levels 0 to 31 are read and 32
	// fails. This bounds the recursion.
	if (depth >= Detail::kMaxIdDepth)
		return false;
	// The element part must come first and carry no name; an empty structure or one that starts
	// with a named component fails.
	const Script::CComponent* first = id.GetNextComponent(nullptr);
	if (first == nullptr || first->name != 0)
		return false;
	CScreenElement* scope = m_resolveScope.GetAs<CScreenElement>();
	CScreenElement* found = nullptr;
	if (first->GetType() == Script::ESymbolType::Name)
	{
		// The outermost name is a tracker id, while a nested name is a local id that has meaning
		// only inside the scope element.
		if (!nested)
			found = AsElement(GetElement(first->value.checksum).GetAs<Obj::CObject>());
		else if (scope != nullptr)
			found = scope->GetChildByLocalId(first->value.checksum);
	}
	else if (first->GetType() == Script::ESymbolType::Integer && scope != nullptr)
	{
		// An index needs a parent to count in, so a structure that starts with a number at the
		// outermost level fails.
		found = scope->GetChild(first->value.integer);
	}
	if (found == nullptr)
		return false;
	const Script::CComponent* child = id.FindNamedComponent(Detail::kKeyChild);
	if (child == nullptr)
	{
		*out = found->GetId();
		return true;
	}
	// The element just found becomes the scope in which the child part is looked up.
	m_resolveScope.Assign(found);
	return ResolveChildValue(*child, depth + 1, out);
}

// A name or an index ends the path here, while a structure goes back to ResolveStructure as
// nested, so its first part is searched in the current scope.
bool CScreenElementManager::ResolveChildValue(const Script::CComponent& child, int depth, uint32_t* out)
{
	CScreenElement* scope = m_resolveScope.GetAs<CScreenElement>();
	if (scope == nullptr)
		return false;
	CScreenElement* found = nullptr;
	if (child.GetType() == Script::ESymbolType::Name)
		found = scope->GetChildByLocalId(child.value.checksum);
	else if (child.GetType() == Script::ESymbolType::Integer)
		found = scope->GetChild(child.value.integer);
	else if (const Script::CStruct* nested = Detail::StructureOf(child))
		return ResolveStructure(*nested, true, depth, out);
	if (found == nullptr)
		return false;
	*out = found->GetId();
	return true;
}

Obj::CObjectPtr CScreenElementManager::GetElementFromParams(const Script::CStruct* params, uint32_t key)
{
	return Obj::CObjectPtr(ElementOf(params, key));
}

Obj::CObjectPtr CScreenElementManager::GetElementFromParams(const Script::CStruct* params, const char* key)
{
	return GetElementFromParams(params, Crc::NameChecksum(key));
}

// Looks the resolved id up once more, because ResolveID can succeed for an id without an object.
// The result is null in that case and for objects that are not screen elements.
CScreenElement* CScreenElementManager::ElementOf(const Script::CStruct* params, uint32_t key)
{
	uint32_t id = 0;
	if (!ResolveID(params, key, &id))
		return nullptr;
	return AsElement(m_services.tracker.GetObject(id));
}

CScreenElement* CScreenElementManager::ResolveElement(const Script::CStruct* params, uint32_t key)
{
	return ElementOf(params, key);
}

// ---- Creating and destroying

CScreenElementManager::SKindRow* CScreenElementManager::FindKind(uint32_t type)
{
	// The result points into m_kinds itself, which lets RegisterElementKind write through it and
	// CreateElement derive the row index by subtraction.
	for (SKindRow& row : m_kinds)
	{
		if (row.type == type)
			return &row;
	}
	return nullptr;
}

// Only fills a row that the type table already has; an unknown type is refused. Registering again
// replaces the earlier factory.
bool CScreenElementManager::RegisterElementKind(uint32_t type, ElementFactory factory)
{
	SKindRow* row = FindKind(type);
	if (row == nullptr)
		return false;
	row->factory = factory;
	return true;
}

// Runs factory, id, registration, properties, morph and priority in that order. The result is
// empty when the type is unknown, has no factory or its factory returns null, and may be empty if
// the element is destroyed while its properties are applied.
Obj::CObjectPtr CScreenElementManager::CreateElement(uint32_t type, uint32_t id, Script::CStruct* params)
{
	SKindRow* kind = FindKind(type);
	if (kind == nullptr)
		return {};
	if (kind->factory == nullptr)
	{
		// The program registers a factory for every kind; a run set up without one creates none, said once.
		const size_t index = static_cast<size_t>(kind - m_kinds);
		Core::LogOnce(Core::LogChannel::Zub, Detail::kKindNames[index].needs, Core::LogLevel::Warning,
		              "%s: no factory is registered; no element of this type is created",
		              Detail::kKindNames[index].needs);
		return {};
	}
	uint32_t heapName = Detail::kFrontEndHeap;
	if (params != nullptr)
		params->GetChecksum(Detail::kKeyHeap, &heapName);
	// This context lasts to the end of the function, so it covers the factory as well as the
	// property and morph calls.
	const Mem::ScopedContext heap(Detail::HeapNamed(heapName));

	CScreenElement* element = kind->factory(*this);
	if (element == nullptr)
		return {};
	// Setting properties can end in the element's destruction, so this pointer is tested before
	// the raw one is used again.
	Obj::CObjectPtr created(element);
	// The caller's id is set before registration; with kNoObjectId the element keeps the id it
	// already has.
	if (id != Obj::kNoObjectId)
		element->SetID(id);
	RegisterObject(*element);
	element->SetProps(params);
	if (created)
		element->SetMorph(params);
	int32_t priority = 0;
	if (created && params != nullptr && params->GetInteger(Detail::kKeyPriority, &priority))
		AddPriorityElement(element->GetId(), static_cast<uint32_t>(priority));
	return created;
}

// Without params the child is built in the default front end heap and gets no priority entry. It
// joins the tree only through SetParent, after creation has finished.
CScreenElement* CScreenElementManager::CreateChildElement(uint32_t type, CScreenElement& parent)
{
	const Obj::CObjectPtr made = CreateElement(type, Obj::kNoObjectId, nullptr);
	CScreenElement* element = made.GetAs<CScreenElement>();
	if (element != nullptr)
		SetParent(*element, &parent);
	return element;
}

bool CScreenElementManager::DestroyElementById(uint32_t id, bool recurse, bool preserveParent,
                                               Script::CScript* callingScript)
{
	CScreenElement* element = AsElement(m_services.tracker.GetObject(id));
	if (element == nullptr)
		return false;
	DestroyElement(*element, recurse, preserveParent, callingScript);
	return true;
}

void CScreenElementManager::DestroyElement(CScreenElement& element, bool recurse, bool preserveParent,
                                           Script::CScript* callingScript)
{
	const Obj::CObjectPtr alive(&element);
	// Focus goes first, for the element and everything below it, so the lists no longer offer pad
	// events to a subtree that is being taken apart.
	RemoveFocus(element, false, false);
	if (!recurse)
	{
		// Without recursion the children survive: a persistent element is detached with its
		// subtree intact, while any other is deleted after DeleteElement has cut its children
		// loose.
		if (element.IsPersistent())
			element.SetParent(nullptr);
		else
			DeleteElement(element, callingScript);
		return;
	}
	// Unlocking the parent can run handlers that destroy this element, hence the test of alive
	// before going on.
	if (CScreenElement* parent = element.GetParent())
		parent->SetLock(false);
	if (alive)
		DestroyRecursive(element, preserveParent, callingScript);
}

// Works depth first, children before their parent. keepTop applies to the outermost element alone,
// as the recursion passes false: keeping A with children B and C deletes B and C and leaves A.
void CScreenElementManager::DestroyRecursive(CScreenElement& element, bool keepTop, Script::CScript* callingScript)
{
	// Unlocking launches an event whose handlers may destroy anything: every step checks what is still there.
	const Obj::CObjectPtr alive(&element);
	element.SetLock(false);
	while (alive)
	{
		// The first child is read again on each pass because handlers may have changed the list in
		// between.
		CScreenElement* child = element.GetFirstChild();
		if (child == nullptr)
			break;
		DestroyRecursive(*child, false, callingScript);
		// A child that is still first (a handler re-attached it) is detached so that the walk ends.
		if (alive && element.GetFirstChild() == child)
			child->SetParent(nullptr);
	}
	if (!alive)
		return;
	if (element.IsPersistent())
		element.SetParent(nullptr);
	else if (!keepTop)
		DeleteElement(element, callingScript);
}

// Cuts the element out of the tree in both directions and unregisters it at once, even when its
// memory has to wait. The caller must not use the reference afterwards.
void CScreenElementManager::DeleteElement(CScreenElement& element, Script::CScript* callingScript)
{
	element.SetParent(nullptr);
	// Ends because a child given a null parent leaves this list, which brings the next one to the
	// front.
	while (CScreenElement* child = element.GetFirstChild())
		child->SetParent(nullptr);
	UnregisterObject(element);
	// The memory waits while something below may still run on the element: the frame's update, an event being
	// delivered (its handlers run in the element's own script) or a script of the element's that made this call.
	const bool scriptOfElement =
	    callingScript != nullptr && (callingScript == element.GetOwnScriptIfAny() ||
	                                 callingScript->GetObject() == static_cast<Script::IScriptObject*>(&element));
	if (m_updating || m_services.tracker.GetLaunchDepth() > 0 || scriptOfElement)
	{
		// From here m_doomed owns the memory, and FlushDoomed frees it.
		m_doomed.push_back(&element);
		return;
	}
	delete &element;
}

void CScreenElementManager::FlushDoomed()
{
	// The list is swapped into a local before deleting, because a destructor may queue further
	// elements. Those land in the emptied member and are taken by the next pass of the outer loop.
	while (!m_doomed.empty())
	{
		std::vector<CScreenElement*> doomed;
		doomed.swap(m_doomed);
		for (CScreenElement* element : doomed)
			delete element;
	}
}

void CScreenElementManager::SetParent(CScreenElement& child, CScreenElement* parent)
{
	// An element under itself or its own descendant would make the tree a loop: refused, and said, since the element
	// stays where it was (outside the drawn tree when it had no parent yet).
	if (parent != nullptr && parent->IsDescendantOf(&child))
	{
		Core::Log(Core::LogChannel::Plain, Core::LogLevel::Warning,
		          "screen element %#010x: parent %#010x is the element itself or inside it; the parent is not changed",
		          child.GetId(), parent->GetId());
		return;
	}
	if (CScreenElement* old = child.GetParent())
		old->SetLock(false);
	// Keeps the root at the top of the tree when the root is placed under something, or when there
	// is none yet. If root A goes under B and B sits under C, the walk climbs from B to C and C
	// becomes the root.
	if (parent != nullptr && (m_root.Get() == static_cast<Obj::CRefCounted*>(&child) || !m_root))
	{
		CScreenElement* top = parent;
		while (top->GetParent() != nullptr)
			top = top->GetParent();
		m_root.Assign(top);
	}
	// Moving or detaching a child costs it, and everything below it, their focus entries.
	RemoveFocus(child, false, false);
	child.SetParent(parent);
}

bool CScreenElementManager::SetRoot(uint32_t id)
{
	CScreenElement* element = AsElement(m_services.tracker.GetObject(id));
	if (element == nullptr)
		return false;
	// Any element is accepted, with or without a parent; on an unknown id the previous root stays.
	m_root.Assign(element);
	return true;
}

// ---- Frame

void CScreenElementManager::Update()
{
	// Frees what was queued since the last frame, before the tree is walked.
	FlushDoomed();
	if (CScreenElement* root = GetRoot())
	{
		// While this is set, DeleteElement queues instead of freeing, so the walk does not step
		// onto released memory. The second flush then frees what was queued.
		m_updating = true;
		root->Update();
		m_updating = false;
	}
	FlushDoomed();
	if (m_priorityCount > 0)
		RefreshPriorityElements();
}

void CScreenElementManager::PauseAll(bool pause)
{
	// Walks the registered objects rather than the tree, so elements without a parent are paused
	// too.
	Lst::Search<Obj::CObject> search(m_objects);
	while (Obj::CObject* object = search.NextItem())
	{
		if (CScreenElement* element = AsElement(object))
			element->SetPaused(pause);
	}
}

bool CScreenElementManager::ProjectPoint(const Mth::Vector& world, SProjectedPoint* out)
{
	return m_services.projection.ProjectPoint(world, out);
}

bool CScreenElementManager::DepthInFront(float distance, float* depth)
{
	return m_services.projection.DepthInFront(distance, depth);
}

// ---- Priority elements

bool CScreenElementManager::IsTopPriority(uint32_t id) const
{
	const CScreenElement* element = AsElement(m_services.tracker.GetObject(id));
	if (element == nullptr)
		return false;
	// Compares the element's own priority with the highest active table entry. Equal priorities
	// can therefore make several elements top, and with an empty table the value to match is 0.
	uint32_t highest = 0;
	for (const PriorityEntry& entry : m_priorityTable)
	{
		if (entry.active != 0 && entry.priority > highest)
			highest = entry.priority;
	}
	return element->GetPriority() == highest;
}

bool CScreenElementManager::AddPriorityElement(uint32_t id, uint32_t priority)
{
	PriorityEntry* slot = nullptr;
	PriorityEntry* lowest = nullptr;
	PriorityEntry* highest = nullptr;
	for (PriorityEntry& entry : m_priorityTable)
	{
		if (entry.active == 0)
		{
			if (slot == nullptr)
				slot = &entry;
			continue;
		}
		// On equal priorities the earlier table entry is kept, both as lowest and as highest.
		if (lowest == nullptr || entry.priority < lowest->priority)
			lowest = &entry;
		if (highest == nullptr || entry.priority > highest->priority)
			highest = &entry;
	}
	if (slot == nullptr)
	{
		// No free slot means every entry is active, so lowest is set here. A newcomer below it is
		// refused, while an equal one takes its slot.
		if (priority < lowest->priority)
			return false;
		slot = lowest;
	}
	// The previous highest, read before its slot may be reused.
	CScreenElement* previousTop = highest != nullptr ? highest->element.GetAs<CScreenElement>() : nullptr;
	const uint32_t previousPriority = highest != nullptr ? highest->priority : 0;
	const bool hadEntries = highest != nullptr;
	CScreenElement* element = AsElement(m_services.tracker.GetObject(id));
	slot->active = 1;
	slot->id = id;
	slot->element.Assign(element);
	slot->priority = priority;
	// Counted afresh because a reused slot does not add an entry.
	m_priorityCount = 0;
	for (const PriorityEntry& entry : m_priorityTable)
		m_priorityCount += entry.active != 0 ? 1 : 0;
	// Hides whichever of the two loses. With 8 on top, adding 10 hides the old top, while adding 6
	// or another 8 hides the newcomer; the first entry hides nothing.
	if (hadEntries)
		Detail::SendFlag(priority > previousPriority ? previousTop : element, Detail::kFlagHide);
	return true;
}

// Drops entries whose id no longer has an object, recounts the rest and unhides the highest. That
// element is told on each refresh, not just when the top changes.
void CScreenElementManager::RefreshPriorityElements()
{
	PriorityEntry* top = nullptr;
	m_priorityCount = 0;
	for (PriorityEntry& entry : m_priorityTable)
	{
		if (entry.active == 0)
			continue;
		if (m_services.tracker.GetObject(entry.id) == nullptr)
		{
			entry.active = 0;
			entry.element.Release();
			continue;
		}
		++m_priorityCount;
		// Entries of priority 0 count as active but are not unhidden here. Among equals the first
		// in the table wins.
		if (entry.priority > 0 && (top == nullptr || entry.priority > top->priority))
			top = &entry;
	}
	if (top != nullptr)
		Detail::SendFlag(top->element.GetAs<CScreenElement>(), Detail::kFlagUnhide);
}

// ---- Focus

void CScreenElementManager::AddFocus(CScreenElement& element, int controller)
{
	if (controller < 0 || controller >= kControllers)
		return;
	// Points at the link rather than the entry, so the head and a next field are handled the same
	// way. An element already listed keeps its place and merely stops being suspended.
	FocusEntry** link = &m_focusHead[controller];
	for (; *link != nullptr; link = &(*link)->next)
	{
		if ((*link)->element.Get() == static_cast<Obj::CRefCounted*>(&element))
		{
			(*link)->suspended = 0;
			return;
		}
	}
	// Must come before the search for a free entry. An entry whose element has died looks free but
	// is still linked, and reusing it in that state would corrupt the chain it sits in.
	PruneDeadEntries();
	FocusEntry* free = nullptr;
	for (FocusEntry& entry : m_focusPool)
	{
		if (!entry.element)
		{
			free = &entry;
			break;
		}
	}
	// A full pool leaves the lists as they are, and the element gets no focus.
	if (free == nullptr)
		return;
	free->element.Assign(&element);
	free->id = element.GetId();
	free->next = nullptr;
	free->suspended = 0;
	// New entries go to the tail, so pad events are offered in the order in which focus was
	// gained.
	link = &m_focusHead[controller];
	while (*link != nullptr)
		link = &(*link)->next;
	*link = free;
	m_focusChanged[controller] = 1;
}

void CScreenElementManager::PruneDeadEntries()
{
	auto prune = [](FocusEntry** link)
	{
		bool changed = false;
		while (*link != nullptr)
		{
			FocusEntry* entry = *link;
			if (entry->element)
			{
				// The link advances past kept entries only. In A, B, C with B dead, the next field
				// of A is rewritten to C and read again, so C is tested as well.
				link = &entry->next;
				continue;
			}
			*link = entry->next;
			entry->next = nullptr;
			changed = true;
		}
		return changed;
	};
	for (int controller = 0; controller < kControllers; ++controller)
	{
		if (prune(&m_focusHead[controller]))
			m_focusChanged[controller] = 1;
	}
	// The saved chain is not used for routing, so a change in it needs no flag.
	prune(&m_savedFocus);
}

void CScreenElementManager::FreeChain(FocusEntry* head)
{
	while (head != nullptr)
	{
		// The next pointer is read before it is cleared. Releasing the element is what makes the
		// entry free for AddFocus.
		FocusEntry* next = head->next;
		head->element.Release();
		head->next = nullptr;
		head = next;
	}
}

void CScreenElementManager::RemoveFocus(CScreenElement& element, bool fromParent, bool suspendOnly)
{
	for (int controller = 0; controller < kControllers; ++controller)
	{
		FocusEntry** link = &m_focusHead[controller];
		while (*link != nullptr)
		{
			FocusEntry* entry = *link;
			const CScreenElement* held = entry->element.GetAs<CScreenElement>();
			const CScreenElement* start = held != nullptr && fromParent ? held->GetParent() : held;
			if (start == nullptr || !start->IsDescendantOf(&element))
			{
				link = &entry->next;
				continue;
			}
			if (suspendOnly)
			{
				// A suspended entry stays linked and keeps its position; OffersTo passes over it
				// until ResumeFocus or AddFocus clears the mark.
				entry->suspended = 1;
				link = &entry->next;
				continue;
			}
			*link = entry->next;
			entry->next = nullptr;
			entry->element.Release();
			m_focusChanged[controller] = 1;
		}
	}
}

// Includes the element itself as well as its descendants. The mark is a flag and not a count, so
// one call undoes any number of suspensions.
void CScreenElementManager::ResumeFocus(CScreenElement& element)
{
	for (FocusEntry* head : m_focusHead)
	{
		for (FocusEntry* entry = head; entry != nullptr; entry = entry->next)
		{
			const CScreenElement* held = entry->element.GetAs<CScreenElement>();
			if (entry->suspended != 0 && held != nullptr && held->IsDescendantOf(&element))
				entry->suspended = 0;
		}
	}
}

// A controller of -1 searches every list. Suspended entries do not count as focused.
bool CScreenElementManager::IsInFocus(uint32_t id, int controller) const
{
	for (int list = 0; list < kControllers; ++list)
	{
		if (controller != -1 && controller != list)
			continue;
		for (const FocusEntry* entry = m_focusHead[list]; entry != nullptr; entry = entry->next)
		{
			if (entry->element && entry->suspended == 0 && entry->id == id)
				return true;
		}
	}
	return false;
}

int CScreenElementManager::GetFocusIds(int controller, std::span<uint32_t> out) const
{
	if (controller < 0 || controller >= kControllers)
		return 0;
	int count = 0;
	// Fills out in list order and stops when it is full. Suspended entries are included, unlike in
	// IsInFocus.
	for (const FocusEntry* entry = m_focusHead[controller]; entry != nullptr && count < static_cast<int>(out.size());
	     entry = entry->next)
	{
		if (entry->element)
			out[count++] = entry->id;
	}
	return count;
}

// ---- Events

void CScreenElementManager::LoadPadEventTypes()
{
	// Set before the read, so an array that yields nothing is not asked for again with each event.
	m_padEventTypesLoaded = true;
	m_padEventTypeCount = m_services.scripts.GetGlobalChecksums(Detail::kPadEventTypesArray, m_padEventTypes);
}

bool CScreenElementManager::IsPadEventType(uint32_t type) const
{
	return std::find(m_padEventTypes, m_padEventTypes + m_padEventTypeCount, type) !=
	       m_padEventTypes + m_padEventTypeCount;
}

void CScreenElementManager::OnEvent(Obj::CEvent& event)
{
	if (!m_padEventTypesLoaded)
		LoadPadEventTypes();
	// Pad events arrive aimed at the system id and are routed by focus; the events below name the
	// element they concern.
	if (event.GetTarget() == Obj::kSystemId)
	{
		RoutePadEvent(event);
		return;
	}
	const uint32_t type = event.GetType();
	if (type != CScreenElement::kLockEvent && type != CScreenElement::kUnlockEvent && type != Detail::kFocusEvent &&
	    type != Detail::kUnfocusEvent)
		return;
	CScreenElement* element = AsElement(m_services.tracker.GetObject(event.GetTarget()));
	// Locking resumes focus at and below the element, while unlocking suspends it below the
	// element only. The event is marked received even when the target no longer exists.
	if (type == CScreenElement::kLockEvent || type == CScreenElement::kUnlockEvent)
	{
		if (element != nullptr)
		{
			if (type == CScreenElement::kLockEvent)
				ResumeFocus(*element);
			else
				RemoveFocus(*element, true, true);
		}
		event.MarkReceived(true);
		return;
	}
	// An element that blocks events neither gains nor loses focus here, yet its event still counts
	// as received.
	if (element != nullptr && !element->IsEventsBlocked())
	{
		if (type == Detail::kFocusEvent)
			AddFocus(*element, event.GetController());
		else
			RemoveFocus(*element, false, false);
	}
	event.MarkReceived(true);
}

// While priority entries exist, only elements in a priority group that also hold the top priority
// are offered the event. A negative device means the event named none, which skips the device
// test.
bool CScreenElementManager::OffersTo(const FocusEntry& entry, bool priorityMode, int32_t device) const
{
	const CScreenElement* element = entry.element.GetAs<CScreenElement>();
	if (element == nullptr || entry.routed != 0 || entry.suspended != 0 || element->IsEventsBlocked())
		return false;
	if (priorityMode && !(element->InPriorityGroup() && IsTopPriority(entry.id)))
		return false;
	return device < 0 || element->AcceptsDevice(device);
}

void CScreenElementManager::RoutePadEvent(Obj::CEvent& event)
{
	if (!IsPadEventType(event.GetType()))
		return;
	// Read before the hook script runs, so priority entries the hook adds or removes do not change
	// the mode for this event.
	const bool priorityMode = m_priorityCount > 0;
	if (m_services.scripts.ScriptExists(kPadEventHook))
		m_services.scripts.RunScript(kPadEventHook);
	// The controller comes from the event's data: one outside the four lists routes nowhere.
	const int32_t controller = event.GetController();
	if (controller < 0 || controller >= kControllers)
		return;
	int32_t device = -1;
	if (event.GetData() != nullptr)
		event.GetData()->GetInteger(Detail::kKeyDeviceNum, &device);
	for (FocusEntry* entry = m_focusHead[controller]; entry != nullptr; entry = entry->next)
		entry->routed = 0;
	// Raised by hand so that the loop below makes its first pass.
	m_focusChanged[controller] = 1;
	// Each pass walks from the head; a handler that changes the list ends the pass, and the next one skips what
	// was already offered the event.
	while (m_focusChanged[controller] != 0)
	{
		m_focusChanged[controller] = 0;
		for (FocusEntry* entry = m_focusHead[controller]; entry != nullptr; entry = entry->next)
		{
			if (!OffersTo(*entry, priorityMode, device))
				continue;
			// Id and pass-through are read before the launch, since a handler may destroy the
			// element.
			const CScreenElement* element = entry->element.GetAs<CScreenElement>();
			const uint32_t target = element->GetId();
			const bool passThrough = element->IsPassThrough();
			// Marked before the launch, so a pass restarted by this very handler does not offer
			// the event to the entry again.
			entry->routed = 1;
			const bool handled = m_services.tracker.LaunchEvent(event.GetType(), target, event.GetSource(),
			                                                    event.GetData(), false, -1.0f, false);
			// A pass-through element lets the event continue even after handling it. If A passes
			// through and B does not, both may handle the event, and C behind them is not offered
			// it.
			if (handled && !passThrough)
			{
				event.MarkHandled(nullptr);
				return;
			}
			// The handler may have unlinked this entry and cleared its next field, so the walk
			// starts again from the head.
			if (m_focusChanged[controller] != 0)
				break;
		}
	}
}

} // namespace Front
