// Texture overrides: a viewport's render-target texture shown in place of a named texture. The texture's record
// gets the render target in its override slot (VynXenon::sTexture::overrideTexture), so whatever draws the texture
// shows the viewport's live picture.
//
// Overrides are created and removed at any time from any thread that runs scripts or elements, but applied,
// restored and re-applied only by Update (every frame begin) and Reapply (after a device reset), from two lists
// under one lock: the pending list (new overrides, and applied ones queued to be restored) and the active list
// (applied ones). An override's state: 0x1 created or queued, 0x2 applied, 0x4 apply requested, 0x8 restore
// requested, 0x10 viewport changed. A new one starts at 5; removing an applied one sets 9 and queues it, so its
// texture is restored at the next frame begin, not at once; removing one never applied deletes it at once.
//
// Where the texture and the viewport come from is the caller's (IOverrideSources): without either nothing is made.
// An override keeps its viewport's id, never the viewport: each step looks the viewport up, so one freed in the
// meantime (its id finds nothing, or another viewport) is never touched, and an override whose viewport is gone
// shows nothing. The viewports' owner says when a viewport's render targets are released (freed, or made again for
// a screen mode); the overrides of its id are applied again at the next Update, with the new target or none.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "host/graphics_device.h"
#include "render/platform/texture_services.h"

namespace Vyn
{

class CTexture;
class CViewport;

class IOverrideSources
{
public:
	virtual ~IOverrideSources() = default;
	// With an asset name, the texture of that checksum in the asset's texture dictionary; without one, the image
	// asset named by the texture name. Null when missing.
	virtual CTexture* FindOverrideTexture(uint32_t assetName, uint32_t textureName) = 0;
	// The viewport of an id; null when there is none.
	virtual CViewport* FindViewport(uint32_t viewportId) = 0;
	// The viewport's render-target texture now (null when it has none).
	virtual Host::TextureHandle GetViewportTexture(CViewport& viewport) = 0;
};

struct CTexOverride
{
	static constexpr uint32_t kCreated = 0x1;
	static constexpr uint32_t kApplied = 0x2;
	static constexpr uint32_t kApplyRequested = 0x4;
	static constexpr uint32_t kRestoreRequested = 0x8;
	static constexpr uint32_t kViewportChanged = 0x10;

	uint32_t state = kCreated | kApplyRequested;
	const void* owner = nullptr;
	uint32_t assetName = 0;
	uint32_t textureName = 0;
	uint32_t viewportId = 0;
	CTexture* texture = nullptr;
};

class CTextureOverrides final : public ITextureWatch
{
public:
	explicit CTextureOverrides(IOverrideSources& sources) : m_sources(sources) {}
	~CTextureOverrides() override;
	CTextureOverrides(const CTextureOverrides&) = delete;
	CTextureOverrides& operator=(const CTextureOverrides&) = delete;

	// A new pending override; null when the texture or the viewport is missing.
	CTexOverride* Add(const void* owner, uint32_t assetName, uint32_t textureName, uint32_t viewportId);
	// Removes every pending override of the owner still waiting to be applied and every active one of it.
	void RemoveByOwner(const void* owner);
	// Unlinks one override: an applied one is queued to be restored (state 9), any other deleted at once.
	void Remove(CTexOverride* entry);
	// Deletes at once every override whose texture the test names (its slot cleared): for textures about to go.
	void RemoveForTextures(const std::function<bool(const CTexture*)>& goes);
	// The same for one texture a dictionary is about to delete.
	void TextureGoing(const CTexture& texture) override;
	bool IsViewportOverridden(const CViewport* viewport);
	// Queues a viewport that was deactivated; its overrides stop showing at the next Update (the pointer is only
	// compared, and the overrides whose viewport is gone by then stop showing too).
	void QueueViewportChanged(CViewport* viewport);
	// Queues the id of a viewport whose render targets were released; its active overrides are applied again at
	// the next Update.
	void QueueTargetsReleased(uint32_t viewportId);
	// Frame begin: steps every pending override (applied ones become active, restored ones go), then marks the
	// overrides of every queued viewport changed and steps them, then applies again the active overrides of every
	// queued id, then empties the queues.
	void Update();
	// After a device reset: every active override is applied again with the viewport's new render target.
	void Reapply();

	size_t GetPendingCount();
	size_t GetActiveCount();

private:
	// One step of an override: 3 applied, 2 restored, 4 changed (stays active, not shown), 1 nothing to do.
	int Step(CTexOverride& entry);
	void SetSlot(CTexOverride& entry, Host::TextureHandle texture);

	IOverrideSources& m_sources;
	std::mutex m_lock;
	std::list<std::unique_ptr<CTexOverride>> m_pending;
	std::list<std::unique_ptr<CTexOverride>> m_active;
	std::vector<CViewport*> m_changed;
	std::vector<uint32_t> m_released;
};

} // namespace Vyn
