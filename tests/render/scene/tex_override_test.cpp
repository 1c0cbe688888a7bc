// Texture overrides: the slot of the texture's record follows the frame-begin update, removals restore it at the
// next update, device resets re-apply, deactivated viewports stop showing, and missing sources make nothing.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "render/core/viewport.h"
#include "render/platform/tex_dict.h"
#include "render/scene/tex_override.h"
#include "render/scene/texture_system.h"

namespace TexOverrideTests
{

using namespace RenderTestSupport;

struct Sources final : Vyn::IOverrideSources
{
	Vyn::CTexture* FindOverrideTexture(uint32_t assetName, uint32_t textureName) override
	{
		return assetName == 1 && dictionary != nullptr ? dictionary->FindTexture(textureName) : nullptr;
	}
	Vyn::CViewport* FindViewport(uint32_t viewportId) override
	{
		const auto found = viewports.find(viewportId);
		return found != viewports.end() ? found->second : nullptr;
	}
	Host::TextureHandle GetViewportTexture(Vyn::CViewport& viewport) override
	{
		handed.push_back(&viewport);
		return target;
	}

	Vyn::CTexDict* dictionary = nullptr;
	std::map<uint32_t, Vyn::CViewport*> viewports;
	Host::TextureHandle target{0x1234};
	// Every viewport asked for its texture, by address only.
	std::vector<const Vyn::CViewport*> handed;
};

struct Fixture
{
	Fixture()
	{
		screen = dictionary.AddEmpty(5, 4, 4, Host::kFormatA8R8G8B8, false);
		sources.dictionary = &dictionary;
		sources.viewports[9] = viewport;
	}
	Host::TextureHandle Slot() { return screen->GetRecord()->overrideTexture; }

	RecordingDevice made;
	MemoryFiles files;
	Vyn::STextureServices services{made.device, files};
	Vyn::CXboxTexDict dictionary{1, services};
	Vyn::CTexture* screen = nullptr;
	// The viewports belong to the render core; the overrides only compare and hand back their addresses.
	Vyn::CViewport viewportObject;
	Vyn::CViewport* viewport = &viewportObject;
	Sources sources;
	Vyn::CTextureOverrides overrides{sources};
};

TEST(TexOverride, AppliedAtFrameBeginAndRestoredAtTheNext)
{
	Fixture fixture;
	const int owner = 0;
	Vyn::CTexOverride* entry = fixture.overrides.Add(&owner, 1, 5, 9);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->state, 5u);
	EXPECT_FALSE(fixture.Slot());
	fixture.overrides.Update();
	EXPECT_EQ(fixture.Slot(), fixture.sources.target);
	EXPECT_EQ(fixture.screen->GetDeviceTexture(), fixture.sources.target);
	EXPECT_TRUE(fixture.overrides.IsViewportOverridden(fixture.viewport));
	// Removal queues the restore; the slot keeps the picture until the next frame begin.
	fixture.overrides.Remove(entry);
	EXPECT_EQ(entry->state, 9u);
	EXPECT_EQ(fixture.Slot(), fixture.sources.target);
	fixture.overrides.Update();
	EXPECT_FALSE(fixture.Slot());
	EXPECT_EQ(fixture.overrides.GetPendingCount() + fixture.overrides.GetActiveCount(), 0u);
}

TEST(TexOverride, RemovedBeforeApplyingNeverTouchesTheTexture)
{
	Fixture fixture;
	const int owner = 0;
	ASSERT_NE(fixture.overrides.Add(&owner, 1, 5, 9), nullptr);
	fixture.overrides.RemoveByOwner(&owner);
	EXPECT_EQ(fixture.overrides.GetPendingCount(), 0u);
	fixture.overrides.Update();
	EXPECT_FALSE(fixture.Slot());
	// Missing texture or viewport: nothing made.
	EXPECT_EQ(fixture.overrides.Add(&owner, 1, 6, 9), nullptr);
	EXPECT_EQ(fixture.overrides.Add(&owner, 1, 5, 8), nullptr);
	EXPECT_EQ(fixture.overrides.Add(&owner, 2, 5, 9), nullptr);
}

TEST(TexOverride, ResetsReapplyAndDeactivatedViewportsStopShowing)
{
	Fixture fixture;
	const int owner = 0;
	ASSERT_NE(fixture.overrides.Add(&owner, 1, 5, 9), nullptr);
	fixture.overrides.Update();
	fixture.sources.target = Host::TextureHandle{0x5678};
	fixture.overrides.Reapply();
	EXPECT_EQ(fixture.Slot(), Host::TextureHandle{0x5678});
	fixture.overrides.QueueViewportChanged(fixture.viewport);
	EXPECT_EQ(fixture.Slot(), Host::TextureHandle{0x5678});
	fixture.overrides.Update();
	EXPECT_FALSE(fixture.Slot());
	EXPECT_EQ(fixture.overrides.GetActiveCount(), 1u);
	fixture.overrides.Reapply();
	EXPECT_EQ(fixture.Slot(), Host::TextureHandle{0x5678});
	// Removing the owner's overrides restores at the next frame begin.
	fixture.overrides.RemoveByOwner(&owner);
	EXPECT_EQ(fixture.Slot(), Host::TextureHandle{0x5678});
	fixture.overrides.Update();
	EXPECT_FALSE(fixture.Slot());
}

TEST(TexOverride, ViewportsFreedOrGivenNewTargetsAreLookedUpAgain)
{
	// The viewports' owner frees a viewport (a screen-mode switch frees a destroyed one at once) or makes its
	// targets again, and tells the overrides the id; the viewport the override was made with is never asked again.
	struct SCase
	{
		const char* what;
		bool appliedFirst; // the override showed the viewport before
		bool freed;        // else the viewport stays, with a new target
		bool noted;        // the owner said the targets were released
		bool reset;        // the device was reset
		Host::TextureHandle shown;
	};
	const Host::TextureHandle remade{0x5678};
	const SCase cases[] = {
	    {"pending, freed before its first update", false, true, false, false, {}},
	    {"pending, freed and noted", false, true, true, false, {}},
	    {"applied, freed and noted", true, true, true, false, {}},
	    {"applied, freed, then a reset", true, true, false, true, {}},
	    {"applied, targets made again and noted", true, false, true, false, remade},
	    {"applied, targets made again by a reset", true, false, false, true, remade},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.what);
		Fixture fixture;
		auto owned = std::make_unique<Vyn::CViewport>();
		fixture.sources.viewports[9] = owned.get();
		const int owner = 0;
		ASSERT_NE(fixture.overrides.Add(&owner, 1, 5, 9), nullptr);
		if (test.appliedFirst)
		{
			fixture.overrides.Update();
			ASSERT_EQ(fixture.Slot(), fixture.sources.target);
		}
		const Vyn::CViewport* freed = nullptr;
		if (test.freed)
		{
			fixture.sources.viewports.erase(9);
			freed = owned.get();
			owned.reset();
			fixture.sources.handed.clear();
		}
		else
			fixture.sources.target = remade;
		if (test.noted)
			fixture.overrides.QueueTargetsReleased(9);
		if (test.reset)
			fixture.overrides.Reapply();
		fixture.overrides.Update();
		EXPECT_EQ(fixture.Slot(), test.shown);
		EXPECT_EQ(std::count(fixture.sources.handed.begin(), fixture.sources.handed.end(), freed), 0);
		// Removing the override leaves the texture as it was.
		fixture.overrides.RemoveByOwner(&owner);
		fixture.overrides.Update();
		EXPECT_FALSE(fixture.Slot());
		EXPECT_EQ(fixture.overrides.GetPendingCount() + fixture.overrides.GetActiveCount(), 0u);
	}
}

TEST(TexOverride, TexturesAboutToGoTakeTheirOverridesWithThem)
{
	Fixture fixture;
	const int owner = 0;
	ASSERT_NE(fixture.overrides.Add(&owner, 1, 5, 9), nullptr);
	fixture.overrides.Update();
	fixture.overrides.RemoveForTextures([&](const Vyn::CTexture* texture) { return texture == fixture.screen; });
	EXPECT_FALSE(fixture.Slot());
	EXPECT_EQ(fixture.overrides.GetActiveCount(), 0u);
}

TEST(TexOverride, TexturesDeletedByTheirDictionaryTakeTheirOverridesWithThem)
{
	// Texture 5 lives in the dictionary file's image, texture 6 is one the dictionary owns.
	struct SCase
	{
		const char* what;
		uint32_t texture;
		std::function<void(Vyn::CTextureSystem&, Vyn::CTexDict&, Vyn::CTexture&)> remove;
	};
	const SCase cases[] = {
	    {"an owned texture removed", 6,
	     [](Vyn::CTextureSystem&, Vyn::CTexDict& dictionary, Vyn::CTexture& texture)
	     { dictionary.RemoveTexture(&texture); }},
	    {"owned textures flushed", 6,
	     [](Vyn::CTextureSystem&, Vyn::CTexDict& dictionary, Vyn::CTexture&) { dictionary.Flush(true); }},
	    {"an owned texture's dictionary unloaded", 6,
	     [](Vyn::CTextureSystem& system, Vyn::CTexDict&, Vyn::CTexture&)
	     { EXPECT_TRUE(system.UnloadTexDict(Crc::NameChecksum("dict"))); }},
	    {"an image texture flushed, then its dictionary unloaded", 5,
	     [](Vyn::CTextureSystem& system, Vyn::CTexDict& dictionary, Vyn::CTexture&)
	     {
		     dictionary.Flush(true);
		     EXPECT_TRUE(system.UnloadTexDict(Crc::NameChecksum("dict")));
	     }},
	};
	for (const SCase& test : cases)
	{
		SCOPED_TRACE(test.what);
		RecordingDevice made;
		MemoryFiles files;
		files.files["dict.xen"] =
		    ZubTex::WriteTexDict(std::vector{Entry(5, FlatDds(4, 4, 0xFF00FF00, Host::kFormatA8R8G8B8))});
		Vyn::CViewport viewportObject;
		Sources sources;
		sources.viewports[9] = &viewportObject;
		Vyn::CTextureSystem system(Vyn::STextureServices{made.device, files}, sources);
		Vyn::CXboxTexDict* dictionary = system.LoadTexDict("dict");
		ASSERT_NE(dictionary, nullptr);
		ASSERT_NE(dictionary->AddEmpty(6, 4, 4, Host::kFormatA8R8G8B8, false), nullptr);
		sources.dictionary = dictionary;
		Vyn::CTexture* texture = dictionary->FindTexture(test.texture);
		ASSERT_NE(texture, nullptr);
		const int owner = 0;
		Vyn::CTextureOverrides& overrides = system.GetOverrides();
		ASSERT_NE(overrides.Add(&owner, 1, test.texture, 9), nullptr);
		overrides.Update();
		ASSERT_EQ(overrides.GetActiveCount(), 1u);
		test.remove(system, *dictionary, *texture);
		EXPECT_EQ(overrides.GetPendingCount() + overrides.GetActiveCount(), 0u);
		// The next frame begin and a device reset find nothing of the deleted texture to touch.
		overrides.Update();
		overrides.Reapply();
	}
}

} // namespace TexOverrideTests
