// Vyn::CSprite: one 2D image on screen (a texture asset or a material, position, size, scale, rotation, shear,
// colour, blend mode, priority, justification, mirroring, masking and an optional clip window), and
// Vyn::CXboxSprite, which keeps all of it in a sprite draw item (VynXenon::sSprite, render/scene/draw_2d.h) of the
// 2D list. The base class only keeps the texture handle, the material, the justification and the window: its
// other operations do nothing and its getters answer 0, false or null.
//
// A sprite is made hidden at priority 0 by the sprites' owner, CSprites, which the program makes with the 2D list
// (and which holds the value sprites copy into their material's parameter kSpriteParam). Its draw item goes with
// it. The owner keeps a pool of sprites' blocks, so that the sprites a song makes and drops every few frames cost no
// heap allocation; past the pool's blocks sprites come from the heap. Every sprite goes before its owner. An image
// asset's data is the Vyn::CTexture it was made into; a texture handle that holds no asset, or an asset of another
// type, gives no texture. The asset manager empties the handle when the asset unloads; the item keeps the record it was
// last given until the next ApplyTexture.
//
// The hot spot (the pivot of scale and rotation, in texels) follows the justification: (-1, -1) the upper-left
// corner, (0, 0) the centre, (1, 1) the lower-right corner. A colour whose alpha is 0 makes the item transparent
// (it stays listed but draws nothing) while the blend mode is "blend"; with any other mode it draws.
//
// A material given with SetOwnMaterial is the sprite's own: the sprite frees it when it goes or takes another
// material (or none), and the item forgets it then. A material given with SetMaterial belongs to its owner (whatever
// its flags say) and must outlive the sprite.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "assets/asset.h"
#include "core/mem_pool.h"
#include "render/scene/draw_2d.h"

namespace VynXenon
{
struct sMaterial;
}

namespace Vyn
{

class CTexture;

// Material parameters a sprite reads or writes: its name (up to 256 bytes; "High..." draws the highway strip,
// "Wham..." the whammy strip), the value it is given from CSprites, and the two scale divisors.
inline constexpr uint32_t kSpriteMaterialName = 0x7bdb9fe1u;
inline constexpr uint32_t kSpriteParam = 0x198931b1u;
inline constexpr uint32_t kSpriteScaleDivisorX = 0xcca2ac15u;
inline constexpr uint32_t kSpriteScaleDivisorY = 0x4a36debbu;

// A colour word: red in the low byte, then green, blue and alpha.
constexpr uint32_t SpriteColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
	return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16 | uint32_t{alpha} << 24;
}

class CSprite
{
public:
	explicit CSprite(const CWindow2D* window);
	// Releases the texture handle.
	virtual ~CSprite();
	CSprite(const CSprite&) = delete;
	CSprite& operator=(const CSprite&) = delete;

	// ApplyTexture, then priority 0 and depth 0, then hidden.
	virtual void Reset() {}
	virtual void SetHidden(bool) {}
	virtual bool IsHidden() const { return false; }
	// Gives the item the texture (or the material and its first texture), the draw mode and the hot spot.
	virtual void ApplyTexture() {}
	virtual void SetPriority(float, float) {}
	virtual float GetPriority() const { return 0.0f; }
	virtual float GetDepth() const { return 0.0f; }
	// The item's clip window becomes the sprite's (no window changes nothing).
	virtual void ApplyWindow() {}
	// -1 none, 0 mask source, 1 masked.
	virtual void SetMaskMode(int) {}
	virtual void SetPos(float, float) {}
	virtual float GetX() const { return 0.0f; }
	virtual float GetY() const { return 0.0f; }
	virtual void SetScale(float, float) {}
	virtual float GetScaleX() const { return 0.0f; }
	virtual float GetScaleY() const { return 0.0f; }
	virtual void SetRotation(float) {}
	virtual float GetRotation() const { return 0.0f; }
	virtual void SetShear(float, float) {}
	virtual float GetShearX() const { return 0.0f; }
	virtual float GetShearY() const { return 0.0f; }
	// A colour word (SpriteColour).
	virtual void SetColour(uint32_t) {}
	virtual void GetColour(uint32_t& out) const { out = 0; }
	// The image area drawn, in texels.
	virtual void SetSize(uint16_t, uint16_t) {}
	virtual uint16_t GetWidth() const { return 0; }
	virtual uint16_t GetHeight() const { return 0; }
	virtual void SetFlip(bool, bool) {}
	virtual bool GetFlipV() const { return false; }
	virtual bool GetFlipU() const { return false; }
	// The blend mode of a name checksum ("add", "blend", ...; other names opaque).
	virtual void SetBlend(uint32_t) {}
	// The material's kSpriteParam becomes the value CSprites holds.
	virtual void ResetMaterialParam() {}

	// A different handle replaces the old one; a texture it holds sets the size to its image's; then ApplyTexture.
	void SetTexture(const Ass::CAssetHandle& texture);
	// A material sets the size to its first texture's and resets its parameter; then ApplyTexture. The sprite's
	// own material, if another, is freed first.
	void SetMaterial(VynXenon::sMaterial* material);
	// SetMaterial with a material that becomes the sprite's own.
	void SetOwnMaterial(std::unique_ptr<VynXenon::sMaterial> material);
	VynXenon::sMaterial* GetMaterial() const { return m_material; }
	void SetJust(float x, float y);
	float GetJustX() const { return m_justX; }
	float GetJustY() const { return m_justY; }
	void SetWindow(const CWindow2D* window);
	const CWindow2D* GetWindow() const { return m_window; }
	// Keeps a texture sprite at least a little over one pixel on screen (width x scale above 1.25, height x scale
	// above 1.1666, for positive scales); divides a material sprite's scale by the material's divisors when it
	// has them (and they are not 0). Then SetScale.
	void SetScaleClamped(float x, float y);

protected:
	// The texture of the handle's image asset, or null.
	CTexture* GetHeldTexture() const;
	// Frees the sprite's own material, if any; the sprite then has no material.
	void ReleaseOwnedMaterial();

	Ass::CAssetHandle m_texture;
	VynXenon::sMaterial* m_material = nullptr;
	std::unique_ptr<VynXenon::sMaterial> m_ownMaterial; // when set, m_material points at it
	float m_justX = -1.0f;
	float m_justY = -1.0f;
	const CWindow2D* m_window = nullptr;
};

class CSprites;

class CXboxSprite final : public CSprite
{
public:
	CXboxSprite(CSprites& owner, const CWindow2D* window);
	// Frees the sprite's own material; the draw item unlinks.
	~CXboxSprite() override;

	// A sprite in a block of `pool`, or from the heap when every block is in use; throws std::bad_alloc when the heap
	// refuses too.
	static void* operator new(std::size_t size, Mem::CPool& pool);
	// Gives the block back to the pool it came from (or the heap).
	static void operator delete(void* object);
	static void operator delete(void* object, Mem::CPool& pool);

	void Reset() override;
	void SetHidden(bool hide) override { m_item.SetHidden(hide); }
	bool IsHidden() const override { return m_item.hidden != 0; }
	void ApplyTexture() override;
	void SetPriority(float priority, float depth) override;
	float GetPriority() const override { return m_item.priority; }
	float GetDepth() const override { return m_item.depth; }
	void ApplyWindow() override;
	void SetMaskMode(int mode) override { m_item.SetMaskMode(mode); }
	void SetPos(float x, float y) override;
	float GetX() const override { return m_item.x; }
	float GetY() const override { return m_item.y; }
	void SetScale(float x, float y) override;
	float GetScaleX() const override { return m_item.scaleX; }
	float GetScaleY() const override { return m_item.scaleY; }
	void SetRotation(float radians) override { m_item.rotation = radians; }
	float GetRotation() const override { return m_item.rotation; }
	void SetShear(float x, float y) override;
	float GetShearX() const override { return m_item.shearX; }
	float GetShearY() const override { return m_item.shearY; }
	void SetColour(uint32_t colour) override;
	void GetColour(uint32_t& out) const override;
	void SetSize(uint16_t width, uint16_t height) override;
	uint16_t GetWidth() const override { return m_item.width; }
	uint16_t GetHeight() const override { return m_item.height; }
	void SetFlip(bool flipV, bool flipU) override;
	bool GetFlipV() const override { return m_item.flipV != 0; }
	bool GetFlipU() const override { return m_item.flipU != 0; }
	void SetBlend(uint32_t checksum) override;
	void ResetMaterialParam() override;

	const VynXenon::sSprite& GetItem() const { return m_item; }

private:
	// Transparent exactly while the alpha is 0 and the blend mode is "blend".
	void UpdateTransparency();

	CSprites& m_owner;
	VynXenon::sSprite m_item;
};

// The sprites' owner: makes sprites in its 2D list and holds the value sprites give their material. The list
// outlives the owner and every sprite it made.
class CSprites
{
public:
	// Sprites the pool holds: as many as the screen elements' pool holds sprite elements (the program's menus and a
	// song's highway keep about 2,100 sprites at their peak).
	static constexpr int kPooledSprites = 3000;

	explicit CSprites(VynXenon::CDraw2DList& list);
	CSprites(const CSprites&) = delete;
	CSprites& operator=(const CSprites&) = delete;

	// A hidden sprite at priority 0, clipped to `window` when given.
	std::unique_ptr<CSprite> CreateSprite(const CWindow2D* window = nullptr);

	VynXenon::CDraw2DList& GetList() { return m_list; }
	const std::array<float, 4>& GetCurrentSpriteParam() const { return m_currentParam; }
	void SetCurrentSpriteParam(const std::array<float, 4>& value) { m_currentParam = value; }

private:
	VynXenon::CDraw2DList& m_list;
	std::array<float, 4> m_currentParam{};
	Mem::CPool m_pool;
};

} // namespace Vyn
