/*
 * Keeps a 2D draw item in step with a sprite's texture, material, justification, window and
 * colour. CSprite holds the sources and the sizing rules, while CXboxSprite writes the results
 * into its item. Changes of texture, material or justification all end in ApplyTexture, which
 * settles what is drawn and where the hot spot lies; a material takes precedence over a held
 * texture. CSprites makes the sprites, preferably from its pool, and has to outlive them because
 * they refer back to it.
 */
#include "render/scene/sprite.h"

#include <cstring>
#include <new>

#include "assets/asset.h"
#include "render/core/effect_pass.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/platform/material.h"
#include "render/platform/texture.h"

namespace Vyn
{

namespace SpriteDetail
{
namespace
{

// Parameters read whole into a buffer of this many floats; the material refuses a larger one.
constexpr size_t kParamFloats = 64;

// The first float of a parameter of at most kParamFloats; false when the material lacks it.
bool ReadParamFloat(const VynXenon::sMaterial& material, uint32_t parameter, float& out)
{
	float value[kParamFloats] = {};
	if (!material.GetParam(parameter, value))
		return false;
	out = value[0];
	return true;
}

VynXenon::sTexture* FirstTextureRecord(const VynXenon::sMaterial& material)
{
	CTexture* first = material.textures.pixel[0];
	return first != nullptr ? first->GetRecord() : nullptr;
}

} // namespace
} // namespace SpriteDetail

CSprite::CSprite(const CWindow2D* window) : m_window(window) {}

CSprite::~CSprite() { m_texture.Release(); }

// The type is checked before the cast, so an asset that isn't an image counts as no texture.
CTexture* CSprite::GetHeldTexture() const
{
	const Ass::CAsset* asset = m_texture.GetAsset();
	if (asset == nullptr || asset->GetType() != Ass::AssetType::kImage)
		return nullptr;
	return static_cast<CTexture*>(m_texture.GetData());
}

void CSprite::ReleaseOwnedMaterial()
{
	// m_material is cleared only when the sprite owns a material; a borrowed one stays set.
	if (m_ownMaterial != nullptr)
		m_material = nullptr;
	m_ownMaterial.reset();
}

void CSprite::SetTexture(const Ass::CAssetHandle& texture)
{
	if (texture.GetAsset() != m_texture.GetAsset())
		m_texture.Set(texture.GetAsset());
	// The size is set before ApplyTexture, which works out the hot spot from the item's width and
	// height.
	if (const CTexture* held = GetHeldTexture())
		SetSize(static_cast<uint16_t>(held->GetWidth()), static_cast<uint16_t>(held->GetHeight()));
	ApplyTexture();
}

void CSprite::SetOwnMaterial(std::unique_ptr<VynXenon::sMaterial> material)
{
	VynXenon::sMaterial* given = material.get();
	// SetMaterial has to run before the new material is stored: it frees the owned one when the
	// pointer changes, and would otherwise free the one just given.
	SetMaterial(given);
	m_ownMaterial = std::move(material);
}

void CSprite::SetMaterial(VynXenon::sMaterial* material)
{
	// Setting the same pointer again must not free an owned material that is still in use.
	if (material != m_material)
		ReleaseOwnedMaterial();
	m_material = material;
	if (m_material != nullptr)
	{
		if (const CTexture* first = m_material->textures.pixel[0])
			SetSize(static_cast<uint16_t>(first->GetWidth()), static_cast<uint16_t>(first->GetHeight()));
		ResetMaterialParam();
	}
	ApplyTexture();
}

void CSprite::SetJust(float x, float y)
{
	m_justX = x;
	m_justY = y;
	ApplyTexture();
}

void CSprite::SetWindow(const CWindow2D* window)
{
	m_window = window;
	ApplyWindow();
}

// With a held texture, a positive scale is raised so that the sprite doesn't become thinner than
// 1.25 across or 1.1666 down. A texture 4 wide at scale 0.25 would be 1 wide, so x becomes 1.25 /
// 4 = 0.3125. Zero and negative scales pass unchanged. Without a texture, the material's divisors
// apply instead.
void CSprite::SetScaleClamped(float x, float y)
{
	if (const CTexture* held = GetHeldTexture())
	{
		const float width = static_cast<float>(held->GetWidth());
		const float height = static_cast<float>(held->GetHeight());
		if (x > 0.0f && width > 0.0f && width * x <= 1.25f)
			x = 1.25f / width;
		if (y > 0.0f && height > 0.0f && height * y <= 1.1666f)
			y = 1.1666f / height;
	}
	else if (m_material != nullptr)
	{
		float divisor = 0.0f;
		// A divisor that is absent or zero leaves the scale as it is.
		if (SpriteDetail::ReadParamFloat(*m_material, kSpriteScaleDivisorX, divisor) && divisor != 0.0f)
			x /= divisor;
		if (SpriteDetail::ReadParamFloat(*m_material, kSpriteScaleDivisorY, divisor) && divisor != 0.0f)
			y /= divisor;
	}
	SetScale(x, y);
}

CXboxSprite::CXboxSprite(CSprites& owner, const CWindow2D* window)
    : CSprite(window), m_owner(owner), m_item(owner.GetList(), 0.0f)
{
}

// Frees an owned material while m_item still exists; left to the base class, that would happen
// after the item is destroyed.
CXboxSprite::~CXboxSprite() { ReleaseOwnedMaterial(); }

void* CXboxSprite::operator new(std::size_t size, Mem::CPool& pool)
{
	// When the pool gives no block, one is requested without a pool, so a used-up pool alone
	// doesn't stop a sprite from being made. Both kinds are returned through DeletePrefixedBlock.
	void* room = Mem::NewPrefixedBlock(size, &pool);
	if (room == nullptr)
		room = Mem::NewPrefixedBlock(size, nullptr);
	if (room == nullptr)
		throw std::bad_alloc();
	return room;
}

void CXboxSprite::operator delete(void* object) { Mem::DeletePrefixedBlock(object); }

// The language calls this form when the constructor throws after the pool form of new.
void CXboxSprite::operator delete(void* object, Mem::CPool&) { Mem::DeletePrefixedBlock(object); }

void CXboxSprite::Reset()
{
	ApplyTexture();
	SetPriority(0.0f, 0.0f);
	SetHidden(true);
}

void CXboxSprite::ApplyTexture()
{
	if (CTexture* held = GetHeldTexture())
		m_item.texture = held->GetRecord();
	m_item.drawMode = VynXenon::kSpriteQuad;
	// Also cleared when the material goes: a copy of the sprite's own is freed then, and the item must not keep it.
	m_item.material = m_material;
	if (m_material != nullptr)
	{
		// The material's first texture replaces the held one, even when it is null.
		m_item.texture = SpriteDetail::FirstTextureRecord(*m_material);
		// The parameter holds the material's name as characters: its first four pick the draw mode.
		float name[SpriteDetail::kParamFloats] = {};
		if (m_material->GetParam(kSpriteMaterialName, name))
		{
			if (std::memcmp(name, "High", 4) == 0)
				m_item.drawMode = VynXenon::kSpriteHighwayStrip;
			else if (std::memcmp(name, "Wham", 4) == 0)
				m_item.drawMode = VynXenon::kSpriteWhammyStrip;
		}
	}
	// Maps a justification of -1 to 1 onto 0 to the full size: at a width of 64, -1 gives 0, 0
	// gives 32 and 1 gives 64.
	m_item.hotSpotX = (m_justX + 1.0f) * 0.5f * static_cast<float>(m_item.width);
	m_item.hotSpotY = (m_justY + 1.0f) * 0.5f * static_cast<float>(m_item.height);
}

void CXboxSprite::SetPriority(float priority, float depth)
{
	m_item.SetPriority(priority);
	m_item.SetDepth(depth);
}

void CXboxSprite::ApplyWindow()
{
	if (m_window != nullptr)
		m_item.window = m_window;
}

void CXboxSprite::SetPos(float x, float y)
{
	m_item.x = x;
	m_item.y = y;
}

void CXboxSprite::SetScale(float x, float y)
{
	m_item.scaleX = x;
	m_item.scaleY = y;
}

void CXboxSprite::SetShear(float x, float y)
{
	m_item.shearX = x;
	m_item.shearY = y;
}

void CXboxSprite::SetColour(uint32_t colour)
{
	// The lowest byte goes to channel 0 and the highest to channel 3, which UpdateTransparency
	// reads: 0x80402010 is stored as 0x10, 0x20, 0x40, 0x80.
	for (int channel = 0; channel < 4; ++channel)
		m_item.colour[channel] = static_cast<uint8_t>(colour >> (8 * channel));
	UpdateTransparency();
}

void CXboxSprite::GetColour(uint32_t& out) const
{
	out = SpriteColour(m_item.colour[0], m_item.colour[1], m_item.colour[2], m_item.colour[3]);
}

void CXboxSprite::SetSize(uint16_t width, uint16_t height)
{
	m_item.width = width;
	m_item.height = height;
}

void CXboxSprite::SetFlip(bool flipV, bool flipU)
{
	m_item.flipV = flipV ? 1 : 0;
	m_item.flipU = flipU ? 1 : 0;
}

void CXboxSprite::SetBlend(uint32_t checksum)
{
	m_item.blend = static_cast<int32_t>(GetBlendMode(checksum));
	UpdateTransparency();
}

void CXboxSprite::ResetMaterialParam()
{
	// The value is one register: the material refuses it for a parameter of more.
	if (m_material != nullptr)
		m_material->SetParam(kSpriteParam, m_owner.GetCurrentSpriteParam());
}

// Has to run after each change of colour or blend. Only a zero in channel 3 together with the
// plain blend mode marks the item; under other modes it stays unmarked even at zero.
void CXboxSprite::UpdateTransparency()
{
	m_item.transparent = (m_item.colour[3] == 0 && m_item.blend == VynXenon::kBlend2DBlend) ? 1 : 0;
}

CSprites::CSprites(VynXenon::CDraw2DList& list)
    : m_list(list),
      m_pool(static_cast<int>(Mem::PrefixedBlockBytes(sizeof(CXboxSprite))), kPooledSprites, "CXboxSprite", 0, nullptr)
{
}

std::unique_ptr<CSprite> CSprites::CreateSprite(const CWindow2D* window)
{
	std::unique_ptr<CXboxSprite> sprite(new (m_pool) CXboxSprite(*this, window));
	// The constructor only stores the window, so it is passed on to the item here.
	sprite->ApplyWindow();
	return sprite;
}

} // namespace Vyn
