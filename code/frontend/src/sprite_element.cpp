/*
 * Keeps one render sprite in step with a screen element. Script properties are parsed into two
 * plain records and applied in a fixed order, base ones first, because the image changes that
 * follow read the element's flags and size. A new material or texture resizes the element to its
 * image, turning explicit dimensions into a scale. Draw then copies placement, colour and clipping
 * to the sprite, and skips that work while the element's change flags are clear.
 */
#include <cstdint>
#include <memory>
#include <new>

#include "core/crc.h"
#include "core/math.h"
#include "core/mem_pool.h"
#include "frontend/element_kinds.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/material.h"
#include "render/scene/sprite.h"

namespace Front
{
namespace SpriteElementDetail
{
namespace
{

using Crc::NameChecksum;

constexpr uint32_t kMaterialKey = NameChecksum("material");
constexpr uint32_t kCloneMaterialKey = NameChecksum("clonematerial");
constexpr uint32_t kMaterialPropsKey = NameChecksum("materialprops");
constexpr uint32_t kTextureKey = NameChecksum("texture");
constexpr uint32_t kBlendKey = NameChecksum("blend");
constexpr uint32_t kNameKey = NameChecksum("name");
constexpr uint32_t kPropertyKey = NameChecksum("property");

} // namespace
} // namespace SpriteElementDetail

// A noexcept operator new may return null, and the new expression then yields null without running
// the constructor, so creators must test the result.
void* CSpriteElement::operator new(std::size_t size, Mem::CPool* pool) noexcept
{
	return Mem::NewPrefixedBlock(size, pool);
}

void CSpriteElement::operator delete(void* object) { Mem::DeletePrefixedBlock(object); }

void CSpriteElement::operator delete(void* object, Mem::CPool*) { CSpriteElement::operator delete(object); }

CSpriteElement::CSpriteElement(IElementOwner& owner, Vyn::CSprites& sprites, ISpriteSources& sources)
    : CScreenElement(owner), m_sources(sources), m_sprite(sprites.CreateSprite())
{
	SetType(kSpriteElementType);
}

CSpriteElement::~CSpriteElement() = default;

SSpritePropsRecord CSpriteElement::ParseSpriteProps(const Script::CStruct* props) const
{
	using namespace SpriteElementDetail;
	SSpritePropsRecord record;
	if (props == nullptr)
		return record;
	record.hasMaterial = props->GetChecksum(kMaterialKey, &record.material);
	record.hasCloneMaterial = props->GetChecksum(kCloneMaterialKey, &record.cloneMaterial);
	// The record has no flag for the array; SetSubProperties tests the pointer, so a missing key
	// must leave it null.
	if (!props->GetArray(kMaterialPropsKey, &record.materialProps))
		record.materialProps = nullptr;
	record.hasTexture = props->GetChecksum(kTextureKey, &record.texture);
	record.hasBlend = props->GetChecksum(kBlendKey, &record.blend);
	record.maskSource = props->ContainsFlag(kMaskSourceFlag);
	record.masked = props->ContainsFlag(kMaskedFlag);
	return record;
}

bool CSpriteElement::SetProps(Script::CStruct* props)
{
	ApplySpriteProps(props);
	return true;
}

void CSpriteElement::ApplySpriteProps(Script::CStruct* props)
{
	const SElementPropsRecord record = ParseProps(props);
	const SSpritePropsRecord sprite = ParseSpriteProps(props);
	SetSubProperties(record, sprite);
}

// The order settles conflicts. A clone replaces a plain material given in the same call,
// parameters come after both because they are written into the current material, and masked wins
// over the mask source flag since it sets the mode last.
void CSpriteElement::SetSubProperties(const SElementPropsRecord& record, const SSpritePropsRecord& sprite)
{
	SetProperties(record);
	if (sprite.hasMaterial)
		SetMaterial(sprite.material);
	if (sprite.hasCloneMaterial)
		SetMaterialCopy(sprite.cloneMaterial);
	if (sprite.materialProps != nullptr)
		SetMaterialParams(sprite.materialProps);
	if (sprite.hasTexture)
		SetTexture(sprite.texture);
	if (sprite.hasBlend)
		m_sprite->SetBlend(sprite.blend);
	if (sprite.maskSource)
		m_sprite->SetMaskMode(0);
	if (sprite.masked)
		m_sprite->SetMaskMode(1);
	// Explicit dims give way to the image's size (as a scale) once there is a texture or a material to size by.
	if ((GetFlags() & kFlagExplicitDims) != 0 && (m_texture != 0 || m_sprite->GetMaterial() != nullptr))
		Resize();
	ApplyAncestorWindow();
}

void CSpriteElement::GetProperties(Script::CStruct* out)
{
	CScreenElement::GetProperties(out);
	if (out != nullptr)
		out->AddChecksum(SpriteElementDetail::kTextureKey, m_texture);
}

void CSpriteElement::SetMaterial(uint32_t name)
{
	m_sprite->SetMaterial(m_sources.FindMaterial(name));
	Resize();
}

void CSpriteElement::SetMaterialCopy(uint32_t name)
{
	// The sprite owns the copy and frees it (and the copy it had before).
	if (const VynXenon::sMaterial* found = m_sources.FindMaterial(name))
	{
		auto copy = std::make_unique<VynXenon::sMaterial>();
		copy->CopyFrom(*found);
		m_sprite->SetOwnMaterial(std::move(copy));
	}
	else
		m_sprite->SetMaterial(nullptr);
	Resize();
}

void CSpriteElement::SetTexture(uint32_t name)
{
	// The requested name is kept even when the missing-texture sprite is shown in its place, so
	// GetProperties reports what was asked for.
	m_texture = name;
	Ass::CAssetHandle texture = m_sources.FindTexture(name);
	if (texture.IsEmpty())
		texture = m_sources.FindTexture(kSpriteMissingTexture);
	m_sprite->SetTexture(texture);
	Resize();
}

// Writes each named entry into the current material; without a material nothing is kept for later.
// A property may be a float, which fills the first component (0.5 gives 0.5, 0, 0, 0), or a
// vector, which fills all four. Entries lacking a name or a usable property are skipped.
void CSpriteElement::SetMaterialParams(const Script::CArray* params)
{
	using namespace SpriteElementDetail;
	VynXenon::sMaterial* material = m_sprite->GetMaterial();
	if (params == nullptr || material == nullptr)
		return;
	for (uint32_t i = 0; i < params->GetSize(); ++i)
	{
		const Script::CStruct* entry = params->GetStructure(i);
		uint32_t name = 0;
		if (entry == nullptr || !entry->GetChecksum(kNameKey, &name))
			continue;
		float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
		Mth::Vector vector;
		if (!entry->GetFloat(kPropertyKey, &value[0]))
		{
			if (!entry->GetVector(kPropertyKey, &vector))
				continue;
			for (int c = 0; c < 4; ++c)
				value[c] = vector[c];
		}
		material->SetParam(name, value);
	}
}

void CSpriteElement::SetHidden(bool hidden)
{
	SetFlag(kFlagHidden, hidden);
	// Draw returns early unless a change flag is set, so showing the element marks it dirty to get
	// its placement sent again.
	if (!hidden)
		SetFlag(kFlagDrawDirty, true);
	m_sprite->SetHidden(hidden);
}

VynXenon::sMaterial* CSpriteElement::GetMaterial() const { return m_sprite->GetMaterial(); }

// Explicit dimensions become a scale over the image size. A 128 by 32 element with a 64 by 32
// image gets scale 2 by 1 and then dimensions 64 by 32. The scale must be set before SetDims,
// which overwrites the width and height it is worked out from.
void CSpriteElement::Resize()
{
	const float width = m_sprite->GetWidth();
	const float height = m_sprite->GetHeight();
	// An image of no size (no texture, not even the stand-in) would make the scale infinite: nothing changes.
	if (width <= 0.0f || height <= 0.0f)
		return;
	if ((GetFlags() & kFlagExplicitDims) != 0)
		SetScale(GetWidth() / width, GetHeight() / height, false, false);
	SetDims(width, height, false);
	SetFlag(kFlagDrawDirty, true);
}

void CSpriteElement::ApplyAncestorWindow()
{
	const CScreenElement* window = GetWindow();
	const Vyn::CWindow2D* clip =
	    window != nullptr ? static_cast<const CWindowElement*>(window)->GetClipWindow() : nullptr;
	if (clip != m_sprite->GetWindow())
		m_sprite->SetWindow(clip);
}

void CSpriteElement::Draw()
{
	const uint32_t flags = GetFlags();
	const bool offScreen = (flags & kFlagAnchored3D) != 0 && (flags & kFlagOffScreen3D) != 0;
	const bool hidden = IsHidden() || offScreen;
	// Sent before the early return, so a sprite anchored to a world point hides and shows as the
	// point leaves and enters the screen, even with no change flag set.
	m_sprite->SetHidden(hidden);
	if ((flags & (kFlagAbsoluteChanged | kFlagDrawDirty)) == 0)
		return;
	const sElementProps& absolute = Absolute();
	m_sprite->SetPos(absolute.pos.x, absolute.pos.y);
	m_sprite->SetSize(SaturatedInteger<uint16_t>(GetWidth()), SaturatedInteger<uint16_t>(GetHeight()));
	// A horizontal flip exchanges the u coordinates, a vertical one the v coordinates.
	m_sprite->SetFlip((flags & kFlagFlipV) != 0, (flags & kFlagFlipH) != 0);
	m_sprite->SetRotation(absolute.rot);
	// Skew is held in thousandths: 250 becomes a shear of 0.25.
	m_sprite->SetShear(Current().skew[0] / 1000.0f, Current().skew[1] / 1000.0f);
	const SPair just = GetJust();
	m_sprite->SetJust(just.x, just.y);
	m_sprite->SetScaleClamped(absolute.scale.x, absolute.scale.y);
	m_sprite->SetPriority(GetZPriority(), GetDepth());
	const SRGBA colour = GetDrawColour();
	m_sprite->SetColour(Vyn::SpriteColour(colour.r, colour.g, colour.b, colour.a));
	// A re-parented sprite clips to its new window.
	ApplyAncestorWindow();
}

} // namespace Front
