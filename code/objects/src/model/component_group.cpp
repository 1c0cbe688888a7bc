#include "objects/model/component_group.h"

#include "core/mem_manager.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/object.h"

namespace Obj
{

Core::CNodePool& SharedListPool()
{
	// Made once and never destroyed: a process that ends from inside its main loop keeps its object system (and
	// with it the passes whose list nodes hold the update groups' handles) to the end, after the statics have gone.
	// A pool destroyed with the statics would free those nodes under the live passes and drop the handles they hold.
	static Core::CNodePool* const pool =
	    new Core::CNodePool(kSharedListNodeSize, 1024, Core::CNodePool::kMaxNodes, "schedule lists");
	return *pool;
}

static_assert(sizeof(CComponentGroup) <= Script::kComponentGroupBlock, "a group fits a block of its pool");

CComponentGroup::Handle CComponentGroup::Create(CObject* object)
{
	void* block = Alloc(sizeof(CComponentGroup));
	if (block == nullptr)
		return {};
	auto* group = ::new (block) CComponentGroup(object);
	Mem::ScopedContext context;
	return Handle(group);
}

CComponentGroup::CComponentGroup(CObject* object) : m_object(object), m_groupObject(dynamic_cast<IGroupObject*>(object))
{
	// The shared pool is made before any group, so it outlives every group, static ones included.
	SharedListPool();
}

CComponentGroup::~CComponentGroup()
{
	Core::CNodePool& pool = SharedListPool();
	while (m_components.next != &m_components)
	{
		auto* node = static_cast<SComponentNode*>(m_components.next);
		Unlink(node);
		pool.Destroy(node);
	}
}

CObject* CComponentGroup::GetObject() const { return m_object.GetAs<CObject>(); }

bool CComponentGroup::AddComponent(IGroupComponent* component)
{
	auto* node = SharedListPool().Make<SComponentNode>(component);
	if (node == nullptr)
		return false;
	LinkBefore(node, &m_components);
	++m_componentCount;
	return true;
}

void CComponentGroup::Update()
{
	CObject* object = GetObject();
	if (object == nullptr)
		return;
	Script::CAssetContextScope context(object->GetAssetContext());
	if (m_groupObject == nullptr || !m_groupObject->IsPaused())
	{
		for (SListLink* link = m_components.next; link != &m_components; link = link->next)
		{
			IGroupComponent* component = static_cast<SComponentNode*>(link)->component;
			if (component->IsSuspended())
				continue;
			component->Update();
			// A component may kill its object (the walk ends) or even destroy it (the reference reads null).
			if (!m_object || object->IsDead())
				break;
		}
		if (m_groupObject != nullptr && m_object)
			m_groupObject->EndGroupUpdate();
	}
}

} // namespace Obj
