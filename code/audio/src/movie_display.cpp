// The movie display over the render library: the slots' sprites, frame textures and the draw callback.
#include "audio/movie_display.h"

#include <algorithm>

#include "core/log_once.h"
#include "render/core/render_core.h"
#include "render/core/viewport.h"

namespace Movie
{

// Shows each movie slot either through a full-screen sprite in the 2D list or through an item hung
// on a viewport. PrepareDisplay picks the way and ReleaseDisplay undoes it, while the frame
// textures are created, filled and released separately. Both kinds of item carry the slot's record
// in their texture pointer; DrawSlot gets the record back from it, and Draw asks the player which
// slot's frame to show. The records point back to this object, so it must stay at its address
// while items can be drawn. Without a player nothing is drawn.
CMovieScreen::CMovieScreen(VynXenon::CDraw2DList& list, Host::IGraphicsDevice& device, IMovieViewports* viewports)
    : m_list(list), m_device(device), m_viewports(viewports)
{
	for (int slot = 0; slot < kSlotCount; ++slot)
	{
		SSlot& entry = m_slots[static_cast<size_t>(slot)];
		entry.sprite = std::make_unique<VynXenon::sSprite>(list, 0.0f);
		entry.viewportItem = std::make_unique<VynXenon::sSprite>(list, 0.0f);
		entry.frame = std::make_unique<VynXenon::CMovieFrameTextures>(device);
		entry.record.Init();
		entry.record.screen = this;
		entry.record.slot = slot;
	}
}

CMovieScreen::~CMovieScreen()
{
	// No viewport keeps an item that goes with the screen.
	for (int slot = 0; slot < kSlotCount; ++slot)
		ReleaseDisplay(slot);
}

void CMovieScreen::PrepareDisplay(int slot, const SStartParams& params)
{
	SSlot& entry = m_slots[static_cast<size_t>(slot)];
	// A slot moves between its sprite and a viewport (or between viewports) only after leaving the one it had.
	if (entry.attached && (entry.viewport != 0 || params.useViewport))
		ReleaseDisplay(slot);
	const Host::PresentParameters& screen = m_device.GetPresentParameters();
	if (params.useViewport)
	{
		Vyn::CViewport* viewport = m_viewports != nullptr ? m_viewports->FindViewport(params.viewport) : nullptr;
		if (viewport == nullptr)
		{
			Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
			          "movie slot %d: there is no viewport %08X to show it in; its frames are not shown", slot,
			          params.viewport);
			// The slot is left unattached, so GetDrawItem gives nullptr and SetRect does nothing
			// for it.
			return;
		}
		// The item's size is the viewport's; the frame covers the viewport whatever it says.
		VynXenon::sSprite& item = *entry.viewportItem;
		const Vyn::SViewportRect& rect = viewport->GetRect();
		item.x = 0.0f;
		item.y = 0.0f;
		// The viewport's rectangle is scaled by the back buffer: a width of 0.5 on 1280 pixels
		// gives 640. The clamp keeps the result within the 16-bit field.
		item.width =
		    static_cast<uint16_t>(std::clamp(rect.w * static_cast<float>(screen.backBufferWidth), 0.0f, 65535.0f));
		item.height =
		    static_cast<uint16_t>(std::clamp(rect.h * static_cast<float>(screen.backBufferHeight), 0.0f, 65535.0f));
		item.drawCallback = &CMovieScreen::DrawSlot;
		// The texture field carries the slot record, not a picture; DrawSlot casts it back.
		item.texture = &entry.record;
		viewport->SetDrawItem(&item);
		// A nonzero name here marks the slot as shown by a viewport, and 0 as shown by its sprite.
		// ReleaseDisplay, SetRect and the check at the top of this method rely on that.
		entry.viewport = params.viewport;
		entry.attached = true;
		return;
	}
	VynXenon::sSprite& sprite = *entry.sprite;
	sprite.SetPriority(params.drawPriority);
	sprite.x = 0.0f;
	sprite.y = 0.0f;
	sprite.width = static_cast<uint16_t>(std::min<uint32_t>(screen.backBufferWidth, 0xFFFF));
	sprite.height = static_cast<uint16_t>(std::min<uint32_t>(screen.backBufferHeight, 0xFFFF));
	sprite.drawCallback = &CMovieScreen::DrawSlot;
	sprite.texture = &entry.record;
	sprite.SetHidden(false);
	entry.attached = true;
}

// Can be called for a slot that is not shown: nothing is hidden or detached, and the fields are
// just cleared. The destructor relies on this.
void CMovieScreen::ReleaseDisplay(int slot)
{
	SSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (entry.attached && entry.viewport == 0)
		entry.sprite->SetHidden(true);
	if (entry.attached && entry.viewport != 0 && m_viewports != nullptr)
	{
		// A viewport that went meanwhile is skipped; one showing another item now keeps it.
		Vyn::CViewport* viewport = m_viewports->FindViewport(entry.viewport);
		if (viewport != nullptr && viewport->GetDrawItem() == entry.viewportItem.get())
			viewport->SetDrawItem(nullptr);
	}
	// DrawSlot returns on a null texture, so an item that is still called after this draws
	// nothing.
	entry.sprite->texture = nullptr;
	entry.viewportItem->texture = nullptr;
	entry.viewport = 0;
	entry.attached = false;
}

// The chroma planes have their own size, so it is passed on separately from the luma size.
bool CMovieScreen::CreateFrameTextures(int slot, const Host::SMovieInfo& info)
{
	VynXenon::SMoviePlaneSizes sizes;
	sizes.width = static_cast<uint32_t>(info.width);
	sizes.height = static_cast<uint32_t>(info.height);
	sizes.chromaWidth = static_cast<uint32_t>(info.chromaWidth);
	sizes.chromaHeight = static_cast<uint32_t>(info.chromaHeight);
	return m_slots[static_cast<size_t>(slot)].frame->Create(sizes);
}

void CMovieScreen::ReleaseFrameTextures(int slot) { m_slots[static_cast<size_t>(slot)].frame->Release(); }

// Both chroma planes share one pitch; the luma plane has its own.
void CMovieScreen::UploadFrame(int slot, const Host::SMovieInfo&, const Host::SMoviePlanes& planes)
{
	VynXenon::CMovieFrameTextures& frame = *m_slots[static_cast<size_t>(slot)].frame;
	frame.Upload(VynXenon::EMoviePlane::Y, planes.y, static_cast<uint32_t>(planes.yPitch));
	frame.Upload(VynXenon::EMoviePlane::Cr, planes.cr, static_cast<uint32_t>(planes.cPitch));
	frame.Upload(VynXenon::EMoviePlane::Cb, planes.cb, static_cast<uint32_t>(planes.cPitch));
}

// Ignored for a slot that is not shown. For a viewport item the values are stored, but the frame
// still fills the viewport.
void CMovieScreen::SetRect(int slot, float x, float y, float width, float height, float priority)
{
	SSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (!entry.attached)
		return;
	VynXenon::sSprite& sprite = entry.viewport != 0 ? *entry.viewportItem : *entry.sprite;
	sprite.x = x;
	sprite.y = y;
	// Converting by way of int32_t drops the fraction, so 640.9 becomes 640.
	sprite.width = static_cast<uint16_t>(static_cast<int32_t>(width));
	sprite.height = static_cast<uint16_t>(static_cast<int32_t>(height));
	sprite.SetPriority(priority);
}

// Gives the address of the slot's record, the same one Draw hands to SlotToDraw, so the player can
// match the two.
const void* CMovieScreen::GetDrawItem(int slot) const
{
	const SSlot& entry = m_slots[static_cast<size_t>(slot)];
	return entry.attached ? &entry.record : nullptr;
}

void CMovieScreen::DrawSlot(VynXenon::SDraw2D& item)
{
	// Installed only on the slots' own sprites and viewport items, whose texture record is a slot record.
	const auto& sprite = static_cast<const VynXenon::sSprite&>(item);
	if (sprite.texture == nullptr)
		return;
	const auto& record = static_cast<const SSlotRecord&>(*sprite.texture);
	record.screen->Draw(record, sprite);
}

void CMovieScreen::Draw(const SSlotRecord& record, const VynXenon::sSprite& item)
{
	if (m_player == nullptr)
		return;
	// A negative answer means that there is nothing to draw for this record. Otherwise the
	// textures of the slot it names are used.
	const int slot = m_player->SlotToDraw(&record);
	if (slot < 0)
		return;
	Vyn::CRenderCore& core = m_list.GetCore();
	const SSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (&item == entry.viewportItem.get())
	{
		// Drawn by the viewport's node lists: the frame covers the viewport as its begin set it.
		VynXenon::DrawMovieFrame(core, m_list.GetBuiltins(), *entry.frame, 1.0f);
		return;
	}
	// The frame covers the sprite's rectangle: the viewport is narrowed to it for the draw.
	const Host::Viewport previous = m_device.GetViewport();
	const Host::PresentParameters& screen = m_device.GetPresentParameters();
	// The list's zoom and offset turn sprite units into back buffer pixels. With zoom 2, offset
	// 10, x 100 and width 200, left is 210 and right is 210 + 400 = 610, if the back buffer is
	// that wide.
	const float zoom = m_list.GetZoom();
	const float left =
	    std::clamp(item.x * zoom + m_list.GetOffsetX(), 0.0f, static_cast<float>(screen.backBufferWidth));
	const float top =
	    std::clamp(item.y * zoom + m_list.GetOffsetY(), 0.0f, static_cast<float>(screen.backBufferHeight));
	// Using left as the lower bound keeps right - left from going negative, which the unsigned
	// width below could not hold.
	const float right = std::clamp(left + item.width * zoom, left, static_cast<float>(screen.backBufferWidth));
	const float bottom = std::clamp(top + item.height * zoom, top, static_cast<float>(screen.backBufferHeight));
	// Starting from a copy keeps the fields that are not set here as they were.
	Host::Viewport area = previous;
	area.x = static_cast<uint32_t>(left);
	area.y = static_cast<uint32_t>(top);
	area.width = static_cast<uint32_t>(right - left);
	area.height = static_cast<uint32_t>(bottom - top);
	if (area.width == 0 || area.height == 0)
		return;
	m_device.SetViewport(area);
	VynXenon::DrawMovieFrame(core, m_list.GetBuiltins(), *m_slots[static_cast<size_t>(slot)].frame, 1.0f);
	// Put back so that whatever the list draws next is not confined to the movie's rectangle.
	m_device.SetViewport(previous);
}

// Draws straight into the current viewport, without the slot's sprite, item or record, so the slot
// need not be attached. False means that nothing was drawn.
bool CMovieScreen::DrawSlotFrame(int slot)
{
	if (m_player == nullptr || slot < 0 || slot >= kSlotCount)
		return false;
	const CMovieSlot& entry = m_player->GetSlot(slot);
	if ((entry.state != SlotState::Playing && entry.state != SlotState::SeekRequested) || entry.hidden ||
	    !entry.frameReady)
		return false;
	VynXenon::DrawMovieFrame(m_list.GetCore(), m_list.GetBuiltins(), *m_slots[static_cast<size_t>(slot)].frame, 1.0f);
	return true;
}

} // namespace Movie
