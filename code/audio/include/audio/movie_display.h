// The movie display over the render library (Movie::CMovieScreen): each slot's frame textures (render's
// VynXenon::CMovieFrameTextures) and the draw item through which its frames appear: its own 2D sprite in the draw
// list, or a viewport of the scene.
//
// A start attaches the slot. On the screen: its sprite takes the start's draw priority, covers the screen and is
// shown; its texture record (the slot's own, which identifies the slot to the draw) is put on the sprite, with
// DrawSlot as the sprite's draw callback. When the 2D list draws the sprite, DrawSlot asks the player which slot
// shows a frame for that record (CMoviePlayer::SlotToDraw: playing, not hidden, a frame decoded) and draws that
// slot's frame over the sprite's rectangle through the movie effect; nothing is drawn when none does. In a viewport
// (the start's `viewport`): the slot's viewport item, never listed in the 2D list, carries the same record and
// callback and becomes the viewport's draw item; the node lists call it after the viewport's passes, and the frame
// covers the viewport as its begin set it. A start naming a viewport that does not exist says so and shows nothing.
// Release hides the sprite, or takes the item back from the viewport (when it still exists), and clears the record.
//
// The program makes one screen over the draw list, the device and its viewports, makes the player with it, then
// Attach(player). The viewports' owner outlives the screen's use of them. Main thread only (the draw callback runs
// in the frame's draw half).
#pragma once

#include <array>
#include <memory>

#include "audio/movie_player.h"
#include "render/platform/texture_record.h"
#include "render/scene/draw_2d.h"
#include "render/scene/movie_texture.h"

namespace Vyn
{
class CViewport;
}

namespace Movie
{

// The viewports a movie can be shown in, by id (a name checksum or a small index).
class IMovieViewports
{
public:
	virtual ~IMovieViewports() = default;
	// Null when there is none.
	virtual Vyn::CViewport* FindViewport(uint32_t id) = 0;
};

class CMovieScreen final : public IMovieDisplay
{
public:
	// Without `viewports` no movie can be shown in a viewport.
	CMovieScreen(VynXenon::CDraw2DList& list, Host::IGraphicsDevice& device, IMovieViewports* viewports = nullptr);
	~CMovieScreen() override;
	CMovieScreen(const CMovieScreen&) = delete;
	CMovieScreen& operator=(const CMovieScreen&) = delete;

	// The player whose slots this screen shows (it must outlive the screen's draws).
	void Attach(CMoviePlayer& player) { m_player = &player; }

	void PrepareDisplay(int slot, const SStartParams& params) override;
	void ReleaseDisplay(int slot) override;
	bool CreateFrameTextures(int slot, const Host::SMovieInfo& info) override;
	void ReleaseFrameTextures(int slot) override;
	void UploadFrame(int slot, const Host::SMovieInfo& info, const Host::SMoviePlanes& planes) override;
	void SetRect(int slot, float x, float y, float width, float height, float priority) override;
	const void* GetDrawItem(int slot) const override;

	// The draw callback of the slots' sprites.
	static void DrawSlot(VynXenon::SDraw2D& item);
	// Draws the slot's current frame over the current viewport (the loading screen's movie): false, drawing
	// nothing, when the slot shows no frame (not playing, hidden, or nothing decoded yet).
	bool DrawSlotFrame(int slot);
	// The slot's sprite (for the loading screen and tests).
	VynXenon::sSprite& GetSprite(int slot) { return *m_slots[static_cast<size_t>(slot)].sprite; }
	const VynXenon::CMovieFrameTextures& GetFrame(int slot) const { return *m_slots[static_cast<size_t>(slot)].frame; }

private:
	// A slot's texture record: what the sprite refers to, and through it the screen and slot it belongs to.
	struct SSlotRecord : VynXenon::sTexture
	{
		CMovieScreen* screen = nullptr;
		int slot = 0;
	};
	struct SSlot
	{
		std::unique_ptr<VynXenon::sSprite> sprite;
		// The item lent to a viewport, and the id of the viewport that shows the slot (0: its sprite does).
		std::unique_ptr<VynXenon::sSprite> viewportItem;
		uint32_t viewport = 0;
		std::unique_ptr<VynXenon::CMovieFrameTextures> frame;
		SSlotRecord record;
		bool attached = false;
	};
	void Draw(const SSlotRecord& record, const VynXenon::sSprite& item);

	VynXenon::CDraw2DList& m_list;
	Host::IGraphicsDevice& m_device;
	IMovieViewports* m_viewports;
	CMoviePlayer* m_player = nullptr;
	std::array<SSlot, kSlotCount> m_slots;
};

} // namespace Movie
