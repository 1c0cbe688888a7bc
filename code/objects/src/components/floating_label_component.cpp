/*
 * Keeps a text label over a composite object by driving a screen element through scripts. Update
 * builds the label's properties and sends them to the element named by m_elementId; if the tracker
 * finds no such element, it runs the create script with the same properties, so a lost element is
 * made again. The destructor runs the remove script for that identifier.
 */
#include "objects/components/floating_label_component.h"

#include <new>
#include <string>

#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/small_components.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/tracker.h"
#include "render/core/camera.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"

namespace Obj
{

CFloatingLabelComponent::~CFloatingLabelComponent()
{
	Script::CStruct params;
	params.AddChecksum("id"_crc, m_elementId);
	Script::RunScript(kRemoveLabelScript, &params);
}

void CFloatingLabelComponent::InitFromStructure(Script::CStruct* params)
{
	const CCompositeObject* object = GetObject();
	// The default identifier is derived from the object's, so labels of different objects differ.
	// It is set only while still 0, and a parameter further down can replace it.
	if (m_elementId == 0 && object != nullptr)
		m_elementId = object->GetId() + kFloatingLabelComponentType;
	if (params == nullptr)
		return;
	const uint32_t now = ComponentGameTime(*this);
	const char16_t* text = nullptr;
	if (params->GetLocalString("String"_crc, &text) && text != nullptr)
	{
		// New text stays up with no time limit, since an expiry of 0 means none. Empty text
		// instead expires at once, and the next Update clears the label.
		if (text[0] != 0)
		{
			m_text = std::u16string(text).substr(0, kMaxText);
			m_expiry = 0;
		}
		else
			m_expiry = now;
	}
	params->GetInteger("color"_crc, &m_colour);
	params->GetFloat("y_offset"_crc, &m_heightOffset);
	params->GetChecksum(kLabelElementIdKey, &m_elementId);
	float duration = 0.0f;
	// Read after the text, which would otherwise reset the expiry. A duration of 2.5 seconds at
	// time 10000 gives 12500.
	if (params->GetFloat("duration"_crc, &duration))
		m_expiry = now + static_cast<uint32_t>(duration * 1000.0f);
}

int CFloatingLabelComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	if (name != "FloatingLabel_Reinit"_crc)
		return CBaseComponent::CallMemberFunction(name, params, script);
	RefreshFromStructure(params);
	return 1;
}

void CFloatingLabelComponent::MakeProps(Script::CStruct& props) const
{
	const CCompositeObject* object = GetObject();
	props.AddChecksum("id"_crc, m_elementId);
	// The colour goes in front of the text as a code: colour 3 with the text Hi gives \c3Hi. The
	// code counts towards kMaxText, so a text of full length loses its last characters.
	std::u16string text = u"\\c";
	for (char digit : std::to_string(m_colour))
		text += static_cast<char16_t>(digit);
	text = (text + m_text).substr(0, kMaxText);
	props.AddLocalString("text"_crc, text.c_str());
	if (object == nullptr)
		return;
	const Mth::Vector at(object->GetPos()[0], object->GetPos()[1] + m_heightOffset, object->GetPos()[2], 1.0f);
	props.AddVector("pos3d"_crc, at);
	const CCompositeObjectManager* manager = object->GetComponentManager();
	Vyn::CViewportManager* viewports = manager != nullptr ? manager->Services().cameras.Viewports() : nullptr;
	Vyn::CViewport* viewport = viewports != nullptr ? viewports->GetActiveViewport(0) : nullptr;
	// The screen position is left out when there is no camera or the transform gives a negative
	// result; the world position is sent either way.
	Vyn::SScreenPoint screen;
	if (viewport != nullptr && viewport->GetCamera() != nullptr &&
	    viewport->TransformToScreen(at, screen, true) >= 0.0f)
		props.AddPair("pos"_crc, screen.x, screen.y);
}

void CFloatingLabelComponent::Update()
{
	CCompositeObject* object = GetObject();
	// While the object is hidden the element gets no properties, and an expiry that falls due is
	// handled only once the object shows again.
	if (object == nullptr || object->IsHidden())
		return;
	if (m_expiry != 0 && ComponentGameTime(*this) >= m_expiry)
	{
		m_text.clear();
		m_expiry = 0;
	}
	Script::CStruct props;
	MakeProps(props);
	const CCompositeObjectManager* manager = object->GetComponentManager();
	ITracker* tracker = manager != nullptr ? manager->Tracker() : nullptr;
	CObject* element = tracker != nullptr ? tracker->GetObject(m_elementId) : nullptr;
	if (element != nullptr)
		element->CallMemberFunction("SetProps"_crc, &props, nullptr);
	else
		Script::RunScript(kCreateLabelScript, &props);
}

} // namespace Obj
