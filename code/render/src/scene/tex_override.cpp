// Texture overrides: the two lists, the frame-begin update and the step of one override.
#include "render/scene/tex_override.h"

#include <algorithm>

#include "render/platform/texture.h"

namespace Vyn
{

CTextureOverrides::~CTextureOverrides()
{
	// Nothing may keep showing a render target of a viewport whose overrides are gone.
	for (std::unique_ptr<CTexOverride>& entry : m_active)
		SetSlot(*entry, {});
}

// Only queues the override; the slot is written by the next Update. The returned pointer stays
// owned by the lists and serves as the handle for Remove. Null means that the texture or the
// viewport wasn't found.
CTexOverride* CTextureOverrides::Add(const void* owner, uint32_t assetName, uint32_t textureName, uint32_t viewportId)
{
	CTexture* texture = m_sources.FindOverrideTexture(assetName, textureName);
	if (texture == nullptr || m_sources.FindViewport(viewportId) == nullptr)
		return nullptr;
	auto entry = std::make_unique<CTexOverride>();
	entry->owner = owner;
	entry->assetName = assetName;
	entry->textureName = textureName;
	// The id is kept rather than the viewport, so that each later step can look it up afresh.
	entry->viewportId = viewportId;
	entry->texture = texture;
	CTexOverride* added = entry.get();
	std::lock_guard<std::mutex> lock(m_lock);
	m_pending.push_back(std::move(entry));
	return added;
}

void CTextureOverrides::RemoveByOwner(const void* owner)
{
	std::lock_guard<std::mutex> lock(m_lock);
	constexpr uint32_t kWaiting = CTexOverride::kCreated | CTexOverride::kApplyRequested;
	// Overrides still waiting to be applied haven't touched their slot, so they are simply
	// dropped. Waiting restores don't match both bits and stay queued.
	m_pending.remove_if([&](const std::unique_ptr<CTexOverride>& entry)
	                    { return entry->owner == owner && (entry->state & kWaiting) == kWaiting; });
	for (auto entry = m_active.begin(); entry != m_active.end();)
	{
		if ((*entry)->owner != owner)
		{
			++entry;
			continue;
		}
		(*entry)->state = CTexOverride::kCreated | CTexOverride::kRestoreRequested;
		// An applied override goes back to the waiting list with a restore request, and the next
		// Update clears its slot and destroys it.
		m_pending.push_back(std::move(*entry));
		entry = m_active.erase(entry);
	}
}

// The target is only compared, so a pointer found in neither list does nothing.
void CTextureOverrides::Remove(CTexOverride* target)
{
	std::lock_guard<std::mutex> lock(m_lock);
	for (auto* list : {&m_pending, &m_active})
	{
		const auto found =
		    std::find_if(list->begin(), list->end(),
		                 [&](const std::unique_ptr<CTexOverride>& entry) { return entry.get() == target; });
		if (found == list->end())
			continue;
		// Ownership is taken out before the erase, which would otherwise destroy the entry while
		// its state is still needed.
		std::unique_ptr<CTexOverride> entry = std::move(*found);
		list->erase(found);
		// Only an applied override has a slot to restore; one still waiting to be applied ends
		// here.
		if ((entry->state & CTexOverride::kApplied) != 0)
		{
			entry->state = CTexOverride::kCreated | CTexOverride::kRestoreRequested;
			m_pending.push_back(std::move(entry));
		}
		return;
	}
}

// Slots are cleared at once instead of through the queue, because the textures may be gone by the
// next Update. The predicate runs with the lock held, so it must not call back into this object:
// the mutex is not recursive.
void CTextureOverrides::RemoveForTextures(const std::function<bool(const CTexture*)>& goes)
{
	std::lock_guard<std::mutex> lock(m_lock);
	for (auto* list : {&m_pending, &m_active})
	{
		list->remove_if(
		    [&](const std::unique_ptr<CTexOverride>& entry)
		    {
			    if (!goes(entry->texture))
				    return false;
			    SetSlot(*entry, {});
			    return true;
		    });
	}
}

void CTextureOverrides::TextureGoing(const CTexture& texture)
{
	RemoveForTextures([&](const CTexture* going) { return going == &texture; });
}

bool CTextureOverrides::IsViewportOverridden(const CViewport* viewport)
{
	std::lock_guard<std::mutex> lock(m_lock);
	return std::any_of(m_active.begin(), m_active.end(),
	                   [&](const std::unique_ptr<CTexOverride>& entry)
	                   { return m_sources.FindViewport(entry->viewportId) == viewport; });
}

void CTextureOverrides::QueueViewportChanged(CViewport* viewport)
{
	std::lock_guard<std::mutex> lock(m_lock);
	// Update only compares this pointer and doesn't follow it, so the viewport may be freed in the
	// meantime.
	m_changed.push_back(viewport);
}

void CTextureOverrides::QueueTargetsReleased(uint32_t viewportId)
{
	std::lock_guard<std::mutex> lock(m_lock);
	// Each id is queued once, so several releases in a frame lead to one reapply.
	if (std::find(m_released.begin(), m_released.end(), viewportId) == m_released.end())
		m_released.push_back(viewportId);
}

// Works in three passes whose order matters. Waiting entries go first, so an override applied now
// is already active for the other two. Changed viewports then clear their slots, and released
// targets are applied last, so an override hit by both ends up showing its viewport's present
// texture.
void CTextureOverrides::Update()
{
	std::lock_guard<std::mutex> lock(m_lock);
	for (auto entry = m_pending.begin(); entry != m_pending.end();)
	{
		// Answer 3 means applied and moves the entry to the active list, 2 means restored and
		// destroys it, and anything else leaves it waiting.
		const int answer = Step(**entry);
		if (answer == 3)
		{
			m_active.push_back(std::move(*entry));
			entry = m_pending.erase(entry);
		}
		else if (answer == 2)
			entry = m_pending.erase(entry);
		else
			++entry;
	}
	// A queued viewport may be gone by now: an override whose id finds no
	// viewport any more counts as one of them.
	if (!m_changed.empty())
	{
		for (std::unique_ptr<CTexOverride>& entry : m_active)
		{
			const CViewport* viewport = m_sources.FindViewport(entry->viewportId);
			if (viewport != nullptr && std::find(m_changed.begin(), m_changed.end(), viewport) == m_changed.end())
				continue;
			entry->state |= CTexOverride::kViewportChanged;
			// The answer isn't needed: the entry stays active with an empty slot until it is
			// applied again or removed.
			Step(*entry);
		}
	}
	m_changed.clear();
	for (const uint32_t viewportId : m_released)
	{
		for (std::unique_ptr<CTexOverride>& entry : m_active)
		{
			if (entry->viewportId != viewportId)
				continue;
			// Replacing the whole state sends Step into its apply branch, which fetches the
			// viewport's texture anew.
			entry->state = CTexOverride::kApplyRequested;
			Step(*entry);
		}
	}
	m_released.clear();
}

// Writes the slot of each active override again with the texture its viewport has now; waiting
// entries are left to Update.
void CTextureOverrides::Reapply()
{
	std::lock_guard<std::mutex> lock(m_lock);
	for (std::unique_ptr<CTexOverride>& entry : m_active)
	{
		entry->state = CTexOverride::kApplyRequested;
		Step(*entry);
	}
}

size_t CTextureOverrides::GetPendingCount()
{
	std::lock_guard<std::mutex> lock(m_lock);
	return m_pending.size();
}

size_t CTextureOverrides::GetActiveCount()
{
	std::lock_guard<std::mutex> lock(m_lock);
	return m_active.size();
}

// Carries out one request per call, and an apply request goes before a restore, which goes before
// a viewport change. Update and Reapply call it with m_lock held.
int CTextureOverrides::Step(CTexOverride& entry)
{
	if ((entry.state & CTexOverride::kApplyRequested) != 0)
	{
		// The viewport is looked up now: the one of the id when the override
		// was made may have been freed since. Without one the slot is restored.
		CViewport* viewport = m_sources.FindViewport(entry.viewportId);
		SetSlot(entry, viewport != nullptr ? m_sources.GetViewportTexture(*viewport) : Host::TextureHandle{});
		entry.state = CTexOverride::kApplied;
		return 3;
	}
	if ((entry.state & CTexOverride::kRestoreRequested) != 0)
	{
		SetSlot(entry, {});
		entry.state = 0;
		return 2;
	}
	if ((entry.state & CTexOverride::kViewportChanged) != 0)
	{
		// Only this bit is cleared. kApplied stays, so that Remove still knows there is something
		// to restore.
		entry.state &= ~CTexOverride::kViewportChanged;
		SetSlot(entry, {});
		return 4;
	}
	return 1;
}

// An empty handle takes the override away. A texture without a record has no slot, and nothing
// happens.
void CTextureOverrides::SetSlot(CTexOverride& entry, Host::TextureHandle texture)
{
	if (VynXenon::sTexture* record = entry.texture->GetRecord())
		record->overrideTexture = texture;
}

} // namespace Vyn
