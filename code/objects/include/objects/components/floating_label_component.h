// The floating-label component (type "FloatingLabel"): a line of text shown above its object by a text element of
// the front end, kept at the object's position every frame and emptied after an optional duration.
//
// Each update (not while the object is hidden) the label hands {"id", "text", "pos3d", "pos"} to its element: "text"
// is "\c<colour>" and the label text, "pos3d" the object's position raised by the height offset, "pos" where that
// point lands on the main viewport's screen (left out while there is no viewport with a camera). An element that
// exists takes them as its properties (its "SetProps"); otherwise the script kCreateLabelScript makes it. The
// component's death runs kRemoveLabelScript with {"id"}, which removes it. Both scripts are our script data.
//
// Labels of different objects use different elements (the object's identifier plus the type's checksum); a label
// given an element identifier (checksum 0x727f9552) shares that element.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/crc.h"
#include "core/math.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kFloatingLabelComponentType = "FloatingLabel"_crc; // 0xeada1621
inline constexpr uint32_t kCreateLabelScript = 0x6A060CF0;
inline constexpr uint32_t kRemoveLabelScript = 0x2575B406;
inline constexpr uint32_t kLabelElementIdKey = 0x727F9552;

class CFloatingLabelComponent final : public TComponent<CFloatingLabelComponent, kFloatingLabelComponentType>
{
public:
	static constexpr size_t kMaxText = 64;

	~CFloatingLabelComponent() override;

	// "String" (local text; empty: the label empties at the next update), "color", "y_offset", 0x727f9552 (element
	// identifier), "duration" (seconds).
	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;
	// FloatingLabel_Reinit: a refresh with the call's parameters.
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	// The element's properties as this frame hands them over.
	void MakeProps(Script::CStruct& props) const;

	const std::u16string& GetText() const { return m_text; }
	uint32_t GetElementId() const { return m_elementId; }
	uint32_t GetExpiry() const { return m_expiry; }

private:
	std::u16string m_text;
	int32_t m_colour = 2;
	float m_heightOffset = 120.0f;
	uint32_t m_elementId = 0;
	uint32_t m_expiry = 0;
};

} // namespace Obj
