#include "frontend/screen_element.h"

namespace Front
{

CScreenElement::CScreenElement(IElementOwner& owner) : m_owner(owner), m_morph(owner.Clock())
{
	SetFlag(kFlagPropsChanged, true);
}

CScreenElement::~CScreenElement() { SetParent(nullptr); }

bool CScreenElement::SetProps(Script::CStruct* props) { return CObject::SetProps(props); }

bool CScreenElement::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	return CObject::CallMemberFunction(name, params, script);
}

void CScreenElement::SetProperties(const SElementPropsRecord& record) { SetPropsFromRecord(record.object); }

void CScreenElement::GetProperties(Script::CStruct*) {}

void CScreenElement::SetMorph(const Script::CStruct*) {}

void CScreenElement::SetParent(CScreenElement* parent)
{
	CScreenElement* old = GetParent();
	if (old != nullptr)
	{
		CScreenElement* prev = GetPrevSibling();
		CScreenElement* next = GetNextSibling();
		if (prev != nullptr)
			prev->m_nextSibling.Assign(next);
		else
			old->m_firstChild.Assign(next);
		if (next != nullptr)
			next->m_prevSibling.Assign(prev);
	}
	m_parent.Assign(parent);
	m_prevSibling.Release();
	m_nextSibling.Release();
	if (parent != nullptr)
	{
		CScreenElement* last = parent->GetFirstChild();
		while (last != nullptr && last->GetNextSibling() != nullptr)
			last = last->GetNextSibling();
		if (last != nullptr)
		{
			last->m_nextSibling.Assign(this);
			m_prevSibling.Assign(last);
		}
		else
			parent->m_firstChild.Assign(this);
	}
}

int CScreenElement::GetChildCount() const
{
	int count = 0;
	for (CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
		++count;
	return count;
}

} // namespace Front
