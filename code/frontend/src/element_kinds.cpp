/*
 * Turns an element type checksum into a newly built screen element and gives it the services it
 * draws with. CreateKindElement tests the optional services before constructing anything, so a
 * kind whose service is absent is logged and comes back as null. The asset lookups supply sprites
 * and viewports with textures and materials, and RefusesPadEvent tells an element whether a
 * priority group elsewhere keeps a pad event from it. IsKindElementType and the switch in
 * CreateKindElement list the same six types and have to change together.
 */
#include <memory>

#include "assets/ass_man.h"
#include "core/log_once.h"
#include "core/mem_pool.h"
#include "frontend/element_kinds.h"
#include "frontend/screen_element_manager.h"
#include "render/scene/scene_manager.h"

namespace Front
{

// Sprite elements are built in the blocks of the manager's pool.
static_assert(kSpriteElementBlockBytes <= static_cast<std::size_t>(CScreenElementManager::kSpriteBlockBytes));

bool CManagerPriorities::HasPriorityElements() { return m_manager.HasPriorityElements(); }
bool CManagerPriorities::IsPadEventType(uint32_t type) { return m_manager.IsPadEventType(type); }
bool CManagerPriorities::IsTopPriority(uint32_t id) { return m_manager.IsTopPriority(id); }

// True while some priority element exists and the element is outside the top group. With an open
// dialog on top, a pad press is refused by a menu behind it and accepted by an item inside the
// dialog; other event types pass to both.
bool RefusesPadEvent(const CScreenElement& element, IElementPriorities& priorities, uint32_t type)
{
	return priorities.HasPriorityElements() && priorities.IsPadEventType(type) &&
	       !(element.InPriorityGroup() && priorities.IsTopPriority(element.GetId()));
}

Ass::CAssetHandle CAssetSpriteSources::FindTexture(uint32_t name)
{
	Ass::CAsset* asset = m_assets.FindAsset(name);
	// An asset of another type under the same name counts as not found, so a caller can take a
	// filled handle for an image.
	if (asset == nullptr || asset->GetType() != Ass::AssetType::kImage)
		return {};
	return Ass::CAssetHandle(asset);
}

VynXenon::sMaterial* CAssetSpriteSources::FindMaterial(uint32_t name)
{
	if (m_scenes == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotStarted, "sprite-element materials",
		                     "no scene manager");
		return nullptr;
	}
	// The loaded level scenes are skipped: a sprite's material lives in a scene that stays.
	return m_scenes->FindMaterial(name, true);
}

bool IsKindElementType(uint32_t type)
{
	return type == kContainerElementType || type == kWindowElementType || type == kSpriteElementType ||
	       type == kViewportElementType || type == kTextElementType || type == kTextBlockElementType;
}

std::unique_ptr<CScreenElement> CreateKindElement(uint32_t type, IElementOwner& owner,
                                                  const SElementKindServices& services, Mem::CPool& spritePool)
{
	switch (type)
	{
	case kContainerElementType:
		return std::make_unique<CContainerElement>(owner, services.priorities);
	case kWindowElementType:
		return std::make_unique<CWindowElement>(owner, services.priorities, services.windows);
	case kSpriteElementType:
	{
		if (services.sprites == nullptr)
		{
			Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotStarted, "sprite elements",
			                     "no 2D draw list");
			return nullptr;
		}
		CSpriteElement* element = new (&spritePool) CSpriteElement(owner, *services.sprites, services.sources);
		// A full pool shows as a null element. The message is logged once, and the null goes back
		// to the caller inside the unique_ptr.
		if (element == nullptr)
			Core::LogOnce(Core::LogChannel::Plain, "sprite-element pool full", Core::LogLevel::Error,
			              "sprite elements: all %d blocks of the pool are in use", spritePool.GetBlockCount());
		return std::unique_ptr<CScreenElement>(element);
	}
	case kViewportElementType:
	{
		if (services.sprites == nullptr || services.viewports == nullptr)
		{
			// The draw list is named first when both services are absent, as the two share one
			// message.
			Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotStarted, "viewport elements",
			                     services.sprites == nullptr ? "no 2D draw list" : "no viewports");
			return nullptr;
		}
		// Viewport elements are not pooled: they come from the heap.
		return std::unique_ptr<CScreenElement>(new (static_cast<Mem::CPool*>(nullptr)) CViewportElement(
		    owner, *services.sprites, services.sources, *services.viewports));
	}
	// Text: both kinds draw through the engine's text pool.
	case kTextElementType:
	case kTextBlockElementType:
	{
		if (services.text == nullptr)
		{
			Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotStarted, "text elements",
			                     "no text pool");
			return nullptr;
		}
		if (type == kTextElementType)
			return std::make_unique<CTextElement>(owner, *services.text);
		return std::make_unique<CTextBlockElement>(owner, *services.text);
	}
	default:
		// An unknown type gives null without a log line, unlike a known type that lacks its
		// service.
		return nullptr;
	}
}

} // namespace Front
