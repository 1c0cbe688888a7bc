// The plain element kinds: the container (an invisible group that can pass focus on to one child), the window (a
// container whose descendants' sprites and texts are clipped to its rectangle), the sprite element (a textured quad
// drawn through a Vyn::CSprite of the 2D list) and the viewport element (a sprite whose texture shows a live 3D
// viewport).
//
// The screen-element manager makes them by type name through CreateKindElement with the services below. Sprite
// elements live in the manager's fixed-block pool (kSpriteElementBlockBytes per block): one is built in a block taken
// from the pool, and deleting it gives the block back; with every block in use no sprite element is made (null).
// Every other kind comes from the heap. All of them are deleted with a plain delete through the base class, as the
// object managers do.
//
// A window element takes its clip window from the engine's window pool when it is made and gives it back when it
// goes; with every window taken it clips nothing. Its window covers the element's rectangle (scale and rotation do
// not change it), kept within the screen's left and top edges. Sprites clip to the window of their nearest window
// ancestor, looked up again whenever their draw state changes (so a re-parented sprite follows its new window); a
// sprite taken out of every window keeps clipping to the last one, as a sprite's draw item keeps its window until
// it is given another.
//
// A sprite element shows the texture asset of the name it is given, or the asset "sprite_missing" when no such
// texture is loaded; with explicit dims a new texture rescales the element so that its on-screen size stays (an
// image of no size changes nothing). flip_h mirrors the image left to right, flip_v top to bottom. A sprite whose
// 3D anchor is off screen stays hidden every frame, not only in the frames that change it.
//
// A viewport element sets its viewport up once, at the first property call: it copies the current camera into its
// own, then either uses the viewport named by key 0x889ecdc3 or makes one with its own identifier (destroyed with
// the element), and shows that viewport's render target in place of its sprite's texture.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "assets/asset.h"
#include "core/crc.h"
#include "core/mem_pool.h"
#include "frontend/screen_element.h"
#include "frontend/text_element.h"

namespace Ass
{
class CAssMan;
}

namespace Vyn
{
class CSprite;
class CSprites;
class CWindow2D;
class CWindow2DPool;
class CViewportManager;
class IViewportTextureOverrides;
class CSceneManager;
} // namespace Vyn

namespace VynXenon
{
struct sMaterial;
}

namespace Gfx
{
class Camera;
}

namespace Front
{

inline constexpr uint32_t kContainerElementType = Crc::NameChecksum("ContainerElement");
inline constexpr uint32_t kWindowElementType = Crc::NameChecksum("WindowElement");
inline constexpr uint32_t kSpriteElementType = Crc::NameChecksum("SpriteElement");
inline constexpr uint32_t kViewportElementType = Crc::NameChecksum("ViewportElement");

// The texture a sprite element falls back to when the one it names is not loaded.
inline constexpr uint32_t kSpriteMissingTexture = Crc::NameChecksum("sprite_missing");

// Pad events and priority elements, as the screen-element manager knows them: what a container asks before it
// lets a pad event through.
class IElementPriorities
{
public:
	virtual ~IElementPriorities() = default;
	virtual bool HasPriorityElements() = 0;
	virtual bool IsPadEventType(uint32_t type) = 0;
	// The element's priority is the highest among the active priority elements.
	virtual bool IsTopPriority(uint32_t id) = 0;
};

// With priority elements present, a pad event reaches a container or a menu only when the element is in a priority
// group and of the top priority: true when `type` is refused to `element` now.
bool RefusesPadEvent(const CScreenElement& element, IElementPriorities& priorities, uint32_t type);

class CScreenElementManager;

// The priorities of the screen-element manager.
class CManagerPriorities final : public IElementPriorities
{
public:
	explicit CManagerPriorities(const CScreenElementManager& manager) : m_manager(manager) {}
	bool HasPriorityElements() override;
	bool IsPadEventType(uint32_t type) override;
	bool IsTopPriority(uint32_t id) override;

private:
	const CScreenElementManager& m_manager;
};

// Textures and materials by name for sprite elements.
class ISpriteSources
{
public:
	virtual ~ISpriteSources() = default;
	// The loaded texture asset of that name in a handle; an empty handle when there is none.
	virtual Ass::CAssetHandle FindTexture(uint32_t name) = 0;
	// The material of that name among the permanent and material-library scenes (loaded level scenes are not
	// searched); null when there is none.
	virtual VynXenon::sMaterial* FindMaterial(uint32_t name) = 0;
};

// Textures from the asset manager's loaded image assets; materials from the scene manager's permanent and
// material-library scenes. `scenes` is the owner's slot, read at every lookup: while it holds no scene manager
// (before the engine makes one, after it goes) material lookups find nothing and say so once.
class CAssetSpriteSources final : public ISpriteSources
{
public:
	CAssetSpriteSources(Ass::CAssMan& assets, const std::unique_ptr<Vyn::CSceneManager>& scenes)
	    : m_assets(assets), m_scenes(scenes)
	{
	}
	Ass::CAssetHandle FindTexture(uint32_t name) override;
	VynXenon::sMaterial* FindMaterial(uint32_t name) override;

private:
	Ass::CAssMan& m_assets;
	const std::unique_ptr<Vyn::CSceneManager>& m_scenes;
};

// The viewport and camera side of viewport elements.
struct SViewportElementServices
{
	Vyn::CViewportManager& viewports;
	Vyn::IViewportTextureOverrides& overrides;
	// The style of a viewport made without `style`.
	uint32_t defaultStyle = 0;
};

struct SElementKindServices
{
	IElementPriorities& priorities;
	// Null where the program draws no 2D list: no sprite or viewport element is made then (said once).
	Vyn::CSprites* sprites = nullptr;
	ISpriteSources& sources;
	// Null where the engine has no window pool: window elements clip nothing.
	Vyn::CWindow2DPool* windows = nullptr;
	// Null where the program has no viewports: no viewport element is made (said once).
	const SViewportElementServices* viewports = nullptr;
	// Text: the text pool and the fonts; null where the engine has no text pool: no text or text-block element is
	// made (said once).
	const STextElementServices* text = nullptr;
};

class CContainerElement : public CScreenElement
{
public:
	static constexpr uint32_t kFocusableChildKey = Crc::NameChecksum("focusable_child");

	CContainerElement(IElementOwner& owner, IElementPriorities& priorities);

	// Reads focusable_child, then the base keys.
	bool SetProps(Script::CStruct* props) override;
	// With priority elements present a pad event reaches the container only when it is of the top priority group.
	// Then its own handlers; then a focus or unfocus goes on to the focusable child (with the event's controller
	// in a copy of its data) and counts as handled. False when handling the event destroyed the container.
	bool PassEvent(const Script::SScriptEvent& event) override;

	uint32_t GetFocusableChild() const { return m_focusableChild; }

private:
	IElementPriorities& m_priorities;
	uint32_t m_focusableChild = 0;
};

class CWindowElement final : public CContainerElement
{
public:
	// Takes a window from the pool (none: no clipping) and covers the whole screen: just (-1, -1), position
	// (0, 0), dims the screen size (not explicit).
	CWindowElement(IElementOwner& owner, IElementPriorities& priorities, Vyn::CWindow2DPool* windows);
	// Gives the window back.
	~CWindowElement() override;

	// When the absolute set or the draw state changed, the clip window follows the element's rectangle.
	void Draw() override;

	// The clip window of the element's descendants; null when the pool had none.
	const Vyn::CWindow2D* GetClipWindow() const { return m_window; }

private:
	Vyn::CWindow2DPool* m_pool;
	Vyn::CWindow2D* m_window = nullptr;
};

// The property keys only sprites read, taken apart.
struct SSpritePropsRecord
{
	bool hasMaterial = false;
	uint32_t material = 0;
	bool hasCloneMaterial = false;
	uint32_t cloneMaterial = 0;
	Script::CArray* materialProps = nullptr;
	bool hasTexture = false;
	uint32_t texture = 0;
	bool hasBlend = false;
	uint32_t blend = 0;
	bool maskSource = false;
	bool masked = false;
};

class CSpriteElement : public CScreenElement
{
public:
	static constexpr uint32_t kMaskSourceFlag = 0xa7ece52bu;
	static constexpr uint32_t kMaskedFlag = Crc::NameChecksum("second_pass");

	// A sprite element in a block of `pool`; null when every block is in use. With no pool, from the heap.
	static void* operator new(std::size_t size, Mem::CPool* pool) noexcept;
	// Gives the block back to the pool it came from (or the heap).
	static void operator delete(void* object);
	static void operator delete(void* object, Mem::CPool* pool);

	CSpriteElement(IElementOwner& owner, Vyn::CSprites& sprites, ISpriteSources& sources);
	~CSpriteElement() override;

	// The base keys and the sprite keys, then SetSubProperties.
	bool SetProps(Script::CStruct* props) override;
	// The base properties plus `texture`.
	void GetProperties(Script::CStruct* out) override;
	// The hidden state every frame; position, size, flip, rotation, shear, justification, scale, priority and
	// colour when the absolute set or the draw state changed.
	void Draw() override;
	// The base record, then the sprite keys in their order; then the scale and dims follow the texture (or the
	// material's) when the dims are explicit, and the sprite clips to the nearest window ancestor's window.
	virtual void SetSubProperties(const SElementPropsRecord& record, const SSpritePropsRecord& sprite);

	SSpritePropsRecord ParseSpriteProps(const Script::CStruct* props) const;

	void SetMaterial(uint32_t name);
	// The sprite's own copy of the material (constant blocks copied, textures and effect shared).
	void SetMaterialCopy(uint32_t name);
	// The texture asset of that name, else "sprite_missing".
	void SetTexture(uint32_t name);
	// Each entry: `name` (required) and `property`, a float (first component, the others 0) or a vector.
	void SetMaterialParams(const Script::CArray* params);
	// Hides or shows the element and its sprite at once.
	void SetHidden(bool hidden);
	VynXenon::sMaterial* GetMaterial() const;

	uint32_t GetTexture() const { return m_texture; }
	Vyn::CSprite& GetSprite() const { return *m_sprite; }

protected:
	// Used by kinds that read more keys: the sprite keys and the base record, as SetProps does.
	void ApplySpriteProps(Script::CStruct* props);

private:
	// After a material or texture change: keeps the on-screen size of explicit dims, then takes the image size as
	// the dims.
	void Resize();
	// The clip window of the nearest window ancestor (or none).
	void ApplyAncestorWindow();

	ISpriteSources& m_sources;
	std::unique_ptr<Vyn::CSprite> m_sprite;
	uint32_t m_texture = 0;
};

// The size of one block of the sprite-element pool.
inline constexpr std::size_t kSpriteElementBlockBytes = Mem::PrefixedBlockBytes(sizeof(CSpriteElement));
inline constexpr int kSpriteElementBlockCount = 3000;

class CViewportElement final : public CSpriteElement
{
public:
	static constexpr uint32_t kViewportKey = 0x889ecdc3u;
	static constexpr uint32_t kViewportPriorityKey = Crc::NameChecksum("viewport_priority");
	static constexpr uint32_t kStyleKey = Crc::NameChecksum("style");
	static constexpr int32_t kDefaultViewportPriority = 5;

	CViewportElement(IElementOwner& owner, Vyn::CSprites& sprites, ISpriteSources& sources,
	                 const SViewportElementServices& viewports);
	// Removes the texture overrides it made and the viewport it owns.
	~CViewportElement() override;

	// As the sprite, then the viewport set-up at the first call.
	bool SetProps(Script::CStruct* props) override;
	// ClearCamera, else the sprite's.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	bool OwnsViewport() const { return m_ownsViewport != 0; }
	bool IsSetUp() const { return m_isSetUp != 0; }
	uint32_t GetViewportId() const { return m_viewportId; }
	Gfx::Camera* GetCamera() const { return m_camera.get(); }

private:
	void SetUpViewport(Script::CStruct* props);
	bool ClearCamera();

	const SViewportElementServices& m_viewports;
	uint8_t m_ownsViewport = 0;
	uint8_t m_isSetUp = 0;
	uint32_t m_viewportId = 0;
	// The element's camera; a viewport it makes draws through it (and takes it over).
	std::unique_ptr<Gfx::Camera> m_camera;
};

// A new element of one of these kinds, with its identifier and properties still to set; null when `type` is none
// of them, or (said once) when what the kind needs is missing, or when the sprite pool is full.
std::unique_ptr<CScreenElement> CreateKindElement(uint32_t type, IElementOwner& owner,
                                                  const SElementKindServices& services, Mem::CPool& spritePool);
// True for the four types above and the two text kinds (text_element.h).
bool IsKindElementType(uint32_t type);

} // namespace Front
