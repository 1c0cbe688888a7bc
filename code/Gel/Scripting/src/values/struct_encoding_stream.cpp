// The structure byte encoding written a slice at a time.
#include "core/mem_manager.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "values/struct_encoding_internal.h"

namespace Script
{

CStructStreamWriter::~CStructStreamWriter() { Reset(); }

// Releasing m_child destroys the whole chain of nested writers. The writer is left in Done with no
// source and no buffer, so it has nothing to produce until it is initialised again.
void CStructStreamWriter::Reset()
{
	m_child.reset();
	m_state = EState::Done;
	m_structure = nullptr;
	m_component = nullptr;
	m_array = nullptr;
	m_element = 0;
	m_buffer = nullptr;
	m_cursor = nullptr;
	m_size = 0;
	m_written = 0;
	m_depth = 0;
	m_forArray = false;
}

// Sets only the window to write into and the depth. The source and the first state are left to the
// caller, as they differ between a structure and an array.
void CStructStreamWriter::Start(uint8_t* buffer, uint32_t size, int depth)
{
	m_buffer = buffer;
	m_cursor = buffer;
	m_size = size;
	m_written = 0;
	m_depth = depth;
}

// A null buffer fails at once. A null structure counts as an empty one: NextComponent finds no
// component, End writes its single 0 byte, and the encoding is one byte long.
void CStructStreamWriter::InitForStructure(const CStruct* structure, uint8_t* buffer, uint32_t size)
{
	Reset();
	if (buffer == nullptr)
	{
		m_state = EState::Failed;
		return;
	}
	Start(buffer, size, 1);
	m_structure = structure;
	m_component = structure != nullptr ? structure->GetHead() : nullptr;
	m_state = EState::NextComponent;
}

// The child writes straight into this writer's buffer, from the current cursor and with the room
// still left, so nothing is copied afterwards. The outermost structure has depth 1, and a child
// that would pass kMaxEncodedDepth is refused, which the callers turn into Failed.
bool CStructStreamWriter::OpenChild(const CStruct* structure, const CArray* array, bool forArray)
{
	if (m_depth + 1 > kMaxEncodedDepth)
		return false;
	{
		const Mem::ScopedContext bottomUp;
		m_child = std::make_unique<CStructStreamWriter>();
	}
	m_child->Start(m_cursor, RoomLeft(), m_depth + 1);
	m_child->m_forArray = forArray;
	if (forArray)
	{
		m_child->m_array = array;
		m_child->m_state = EState::ArrayHeader;
	}
	else
	{
		m_child->m_structure = structure;
		m_child->m_component = structure != nullptr ? structure->GetHead() : nullptr;
		m_child->m_state = EState::NextComponent;
	}
	return true;
}

// Performs one state's work and returns the bytes it added, often 0, since several states only
// choose the next one. Containers are split into tag, opening and child so that a slice can end
// between them.
uint32_t CStructStreamWriter::Step(uint32_t maxBytes)
{
	encoding::SOutput output{m_cursor, RoomLeft(), 0};
	switch (m_state)
	{
	case EState::NextComponent:
		if (m_component == nullptr)
		{
			m_state = EState::End;
			break;
		}
		if (m_component->GetType() == ESymbolType::Structure)
		{
			m_state = EState::StructureTag;
			break;
		}
		if (m_component->GetType() == ESymbolType::Array)
		{
			m_state = EState::ArrayTag;
			break;
		}
		if (!encoding::WriteLeafComponent(m_component, output))
		{
			m_state = EState::Failed;
			break;
		}
		m_component = m_component->next;
		break;
	case EState::StructureTag:
		m_state = encoding::WriteContainerTag(m_component, EEncodingTag::Structure, output) ? EState::OpenStructure
		                                                                                    : EState::Failed;
		break;
	case EState::OpenStructure:
		m_state = OpenChild(m_component->value.structure, nullptr, false) ? EState::RunChild : EState::Failed;
		break;
	case EState::OpenArray:
		m_state = OpenChild(nullptr, m_component->value.array, true) ? EState::RunChild : EState::Failed;
		break;
	case EState::RunChild:
	{
		const uint32_t produced = m_child->Write(maxBytes);
		// The child's bytes are already in the shared buffer, so the parent only moves its cursor
		// past them.
		m_cursor += produced;
		m_written += produced;
		// Failure is tested first so that a failed child is never taken for a completed one.
		if (m_child->IsFailed())
		{
			m_state = EState::Failed;
		}
		else if (m_child->IsFinished())
		{
			m_child.reset();
			// m_forArray tells what this writer walks, not what the child was: an array goes on to
			// its next element, a structure to its next component.
			if (m_forArray)
			{
				++m_element;
				m_state = EState::NextElement;
			}
			else
			{
				m_component = m_component->next;
				m_state = EState::NextComponent;
			}
		}
		return produced;
	}
	case EState::ArrayTag:
		m_state =
		    encoding::WriteContainerTag(m_component, EEncodingTag::Array, output) ? EState::OpenArray : EState::Failed;
		break;
	case EState::ArrayHeader:
		m_element = 0;
		m_state = encoding::WriteArrayHeader(m_array, output) ? EState::NextElement : EState::Failed;
		break;
	case EState::NextElement:
	{
		const uint32_t count = m_array != nullptr ? m_array->GetSize() : 0;
		const ESymbolType type = m_array != nullptr ? m_array->GetType() : ESymbolType::None;
		// Element types without encoded bytes: the header was the whole array.
		if (m_element >= count || !encoding::HasElementBytes(type))
		{
			// An array goes straight to Done without the end byte a structure gets, as its header
			// comes before the elements.
			m_state = EState::Done;
			break;
		}
		const UValue slot = m_array->GetData()[m_element];
		if (type == ESymbolType::Structure)
		{
			m_state = OpenChild(slot.structure, nullptr, false) ? EState::RunChild : EState::Failed;
		}
		else if (type == ESymbolType::Array)
		{
			m_state = OpenChild(nullptr, slot.array, true) ? EState::RunChild : EState::Failed;
		}
		else if (encoding::WriteLeafElement(type, slot, output))
		{
			++m_element;
		}
		else
		{
			m_state = EState::Failed;
		}
		break;
	}
	case EState::End:
		if (output.Left() < 1)
		{
			m_state = EState::Failed;
			break;
		}
		output.Byte(0);
		m_state = EState::Done;
		break;
	case EState::Failed:
	case EState::Done:
		break;
	}
	m_cursor += output.position;
	m_written += output.position;
	return output.position;
}

// The limit is checked after each step, so a slice may exceed it: with maxBytes 4, a step that
// writes 9 bytes returns 9. The buffer's size, not maxBytes, bounds what is written.
uint32_t CStructStreamWriter::Write(uint32_t maxBytes)
{
	uint32_t produced = 0;
	while (!IsFinished())
	{
		produced += Step(maxBytes);
		if (produced >= maxBytes)
			break;
	}
	return produced;
}

} // namespace Script
