// The movie display over the render library: the slots' sprites, frame textures and the draw callback.
#include "audio/movie_display.h"

#include <algorithm>

#include "core/log_once.h"
#include "render/core/render_core.h"

namespace Movie
{

CMovieScreen::CMovieScreen(VynXenon::CDraw2DList& list, Host::IGraphicsDevice& device) : m_list(list), m_device(device)
{
	for (int slot = 0; slot < kSlotCount; ++slot)
	{
		SSlot& entry = m_slots[static_cast<size_t>(slot)];
		entry.sprite = std::make_unique<VynXenon::sSprite>(list, 0.0f);
		entry.frame = std::make_unique<VynXenon::CMovieFrameTextures>(device);
		entry.record.Init();
		entry.record.screen = this;
		entry.record.slot = slot;
	}
}

CMovieScreen::~CMovieScreen() = default;

void CMovieScreen::PrepareDisplay(int slot, const SStartParams& params)
{
	SSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (params.useViewport)
	{
		Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotBuilt, "movies in viewports",
		                     "such a movie is decoded but not shown");
		ReleaseDisplay(slot);
		return;
	}
	VynXenon::sSprite& sprite = *entry.sprite;
	sprite.SetPriority(params.drawPriority);
	const Host::PresentParameters& screen = m_device.GetPresentParameters();
	sprite.x = 0.0f;
	sprite.y = 0.0f;
	sprite.width = static_cast<uint16_t>(std::min<uint32_t>(screen.backBufferWidth, 0xFFFF));
	sprite.height = static_cast<uint16_t>(std::min<uint32_t>(screen.backBufferHeight, 0xFFFF));
	sprite.drawCallback = &CMovieScreen::DrawSlot;
	sprite.texture = &entry.record;
	sprite.SetHidden(false);
	entry.attached = true;
}

void CMovieScreen::ReleaseDisplay(int slot)
{
	SSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (entry.attached)
		entry.sprite->SetHidden(true);
	entry.sprite->texture = nullptr;
	entry.attached = false;
}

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

void CMovieScreen::UploadFrame(int slot, const Host::SMovieInfo&, const Host::SMoviePlanes& planes)
{
	VynXenon::CMovieFrameTextures& frame = *m_slots[static_cast<size_t>(slot)].frame;
	frame.Upload(VynXenon::EMoviePlane::Y, planes.y, static_cast<uint32_t>(planes.yPitch));
	frame.Upload(VynXenon::EMoviePlane::Cr, planes.cr, static_cast<uint32_t>(planes.cPitch));
	frame.Upload(VynXenon::EMoviePlane::Cb, planes.cb, static_cast<uint32_t>(planes.cPitch));
}

void CMovieScreen::SetRect(int slot, float x, float y, float width, float height, float priority)
{
	SSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (!entry.attached)
		return;
	VynXenon::sSprite& sprite = *entry.sprite;
	sprite.x = x;
	sprite.y = y;
	sprite.width = static_cast<uint16_t>(static_cast<int32_t>(width));
	sprite.height = static_cast<uint16_t>(static_cast<int32_t>(height));
	sprite.SetPriority(priority);
}

const void* CMovieScreen::GetDrawItem(int slot) const
{
	const SSlot& entry = m_slots[static_cast<size_t>(slot)];
	return entry.attached ? &entry.record : nullptr;
}

void CMovieScreen::DrawSlot(VynXenon::SDraw2D& item)
{
	// Installed only on the slots' own sprites, whose texture record is a slot record.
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
	const int slot = m_player->SlotToDraw(&record);
	if (slot < 0)
		return;
	// The frame covers the sprite's rectangle: the viewport is narrowed to it for the draw.
	Vyn::CRenderCore& core = m_list.GetCore();
	const Host::Viewport previous = m_device.GetViewport();
	const Host::PresentParameters& screen = m_device.GetPresentParameters();
	const float zoom = m_list.GetZoom();
	const float left =
	    std::clamp(item.x * zoom + m_list.GetOffsetX(), 0.0f, static_cast<float>(screen.backBufferWidth));
	const float top =
	    std::clamp(item.y * zoom + m_list.GetOffsetY(), 0.0f, static_cast<float>(screen.backBufferHeight));
	const float right = std::clamp(left + item.width * zoom, left, static_cast<float>(screen.backBufferWidth));
	const float bottom = std::clamp(top + item.height * zoom, top, static_cast<float>(screen.backBufferHeight));
	Host::Viewport area = previous;
	area.x = static_cast<uint32_t>(left);
	area.y = static_cast<uint32_t>(top);
	area.width = static_cast<uint32_t>(right - left);
	area.height = static_cast<uint32_t>(bottom - top);
	if (area.width == 0 || area.height == 0)
		return;
	m_device.SetViewport(area);
	VynXenon::DrawMovieFrame(core, m_list.GetBuiltins(), *m_slots[static_cast<size_t>(slot)].frame, 1.0f);
	m_device.SetViewport(previous);
}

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
