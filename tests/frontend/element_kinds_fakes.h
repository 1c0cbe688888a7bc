// What the element-kind tests share: an owner with a still clock and a screen of a fixed size, priorities a test
// sets, and textures of a size served by name as image assets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "assets/asset.h"
#include "frontend/element_kinds.h"
#include "frontend/screen_element.h"
#include "render/platform/material.h"
#include "render/platform/texture.h"
#include "render/platform/texture_record.h"
#include "texture_fakes.h"

namespace ElementKindsFakes
{

// Supplies the services that element kinds ask for, with answers that stay the same unless a test
// changes them. COwner reports a fixed screen and hands out the draw list it was given, its clock
// stands still at 0, and its projection calls fail. CPriorities answers from public fields, while
// CSources answers from textures and materials the test registers first, so a test's setup decides
// what an element can find.
class CStillClock final : public Front::IElementClock
{
public:
	uint32_t RealTimeMs() override { return 0; }
	uint32_t GameTimeMs() override { return 0; }
};

class COwner final : public Front::IElementOwner
{
public:
	COwner(float width, float height, VynXenon::CDraw2DList* list) : m_width(width), m_height(height), m_list(list) {}
	Front::IElementClock& Clock() override { return m_clock; }
	Front::CScreenElement* ResolveElement(const Script::CStruct*, uint32_t) override { return nullptr; }
	// Links the two elements directly, with no lookup or bookkeeping, so a test can build a tree
	// without a manager.
	void SetParent(Front::CScreenElement& child, Front::CScreenElement* parent) override { child.SetParent(parent); }
	void DestroyElement(Front::CScreenElement&, bool, bool, Script::CScript*) override {}
	bool ProjectPoint(const Mth::Vector&, Front::SProjectedPoint*) override { return false; }
	bool DepthInFront(float, float*) override { return false; }
	float ScreenWidth() override { return m_width; }
	float ScreenHeight() override { return m_height; }
	VynXenon::CDraw2DList* Draw2DList() override { return m_list; }

private:
	CStillClock m_clock;
	float m_width;
	float m_height;
	VynXenon::CDraw2DList* m_list;
};

class CPriorities final : public Front::IElementPriorities
{
public:
	bool HasPriorityElements() override { return hasPriorityElements; }
	bool IsPadEventType(uint32_t type) override { return type == padEventType; }
	bool IsTopPriority(uint32_t id) override { return id == topId; }

	bool hasPriorityElements = false;
	uint32_t padEventType = 0;
	// No id compares as top priority by default except 0 itself.
	uint32_t topId = 0;
};

using TestSupport::CSizedTexture;
using CImageAsset = TestSupport::CTextureAsset;

// Image assets by name; no materials.
class CSources final : public Front::ISpriteSources
{
public:
	CSizedTexture& Add(uint32_t name, uint32_t width, uint32_t height)
	{
		// The texture is made first because the asset is built on a reference to it.
		SEntry& entry = m_entries[name];
		entry.texture = std::make_unique<CSizedTexture>(width, height);
		entry.asset = std::make_unique<CImageAsset>(*entry.texture);
		return *entry.texture;
	}
	Ass::CAssetHandle FindTexture(uint32_t name) override
	{
		// Searching with find rather than operator[] keeps a missed name from adding an empty
		// entry; the miss comes back as an empty handle.
		const auto found = m_entries.find(name);
		return found == m_entries.end() ? Ass::CAssetHandle() : Ass::CAssetHandle(found->second.asset.get());
	}
	VynXenon::sMaterial* FindMaterial(uint32_t name) override
	{
		const auto found = materials.find(name);
		return found == materials.end() ? nullptr : found->second;
	}

	// Materials by name (the test owns them).
	std::map<uint32_t, VynXenon::sMaterial*> materials;

private:
	struct SEntry
	{
		// Declared before the asset, so it is destroyed after the asset that refers to it.
		std::unique_ptr<CSizedTexture> texture;
		std::unique_ptr<CImageAsset> asset;
	};
	std::map<uint32_t, SEntry> m_entries;
};

} // namespace ElementKindsFakes
