// The 2D draw list: every flat thing on screen (sprites, text, screen-element frames) is a draw item,
// `VynXenon::SDraw2D`, kept in one list sorted by a float priority. Lower priorities draw first (underneath);
// among equal priorities the item inserted last draws first, so an item shown later slides under its equals.
//
// The list's owner, `VynXenon::CDraw2DList`, is made by the program with its services (the render core and its
// values, the built-in shaders, the node-list manager's per-frame 2D buffer, and for sprites with an effect
// material the material binder and the script globals). Items are made and destroyed by their owners (sprites,
// texts) with a reference to the list, which outlives them; an item is listed exactly while it is not hidden, and
// destruction unlinks it.
//
// Once per frame the build half calls BuildFrame: the visible items are cloned, in order, into the per-frame 2D
// buffer and that copy is handed to the draw half; the draw half calls DrawFrame at the end of the frame (after
// the 3D lists), which walks the copy and draws each item in screen pixels through the built-in shaders. Drawing
// is batched: consecutive sprites with one texture and one set of states become one draw call (a full batch goes
// to the device and the next one starts). An item that draws by itself (a sprite with a material, a highway
// strip, a whammy strip, a draw callback) first sends the batch so far. A clone that does not fit in the per-frame
// buffer is refused and counted (the item is not drawn this frame); nothing is written past a buffer's end.
//
// Between the build and the draw the frame's script runs, and may destroy an item or give it another material,
// texture or window (freeing the old one). Each clone therefore stays linked to its item until it is drawn: the
// clone of an item destroyed in that gap is not drawn, and every other clone takes its item's current material,
// texture and window when it is drawn (its position, colour and the rest stay as built).
//
// Main thread only: the build and draw halves of a frame run in sequence there.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gel/scripting/loading/script_functions.h"
#include "host/graphics_device.h"
#include "render/core/frame_services.h"
#include "render/core/node_list.h"
#include "render/scene/asian_font_scale.h"
#include "render/scene/draw_2d_highway.h"
#include "render/scene/draw_2d_whammy.h"
#include "render/scene/window_2d.h"

namespace Vyn
{
class CRenderCore;
class CRenderValues;
class CWindow2D;
class CNodeListManager;
class CMaterialBinder;
} // namespace Vyn

namespace VynXenon
{

class CBuiltinShaders;
class CDraw2DList;
struct sMaterial;
struct sTexture;

// The blend modes of 2D items (the number an item stores). Modes 6-12 have no name.
enum EBlend2D : int32_t
{
	kBlend2DOpaque = 0,
	kBlend2DAdd = 1,
	kBlend2DSubtract = 2,
	kBlend2DBlend = 3,
	kBlend2DModulate = 4,
	kBlend2DBrighten = 5,
};
inline constexpr int32_t kBlend2DModeCount = 13;

// The packed code of a blend mode (the render core's packing, render_core.h); any value outside 0..12 gives
// mode 0's code.
uint32_t Blend2DCode(int32_t mode);

// The base of every 2D draw item. A viewport may show one over its passes (IListDrawItem): there its draw callback
// draws it, and an item without one draws nothing.
struct SDraw2D : Vyn::IListDrawItem
{
	using DrawCallback = void (*)(SDraw2D& item);

	// Fills the base fields (depth 0, blend "blend", no material, callback or window, not transparent) and,
	// unless hidden, inserts the item into the list.
	SDraw2D(CDraw2DList& list, float priority, bool hidden);
	// Unlinks the item from the list.
	virtual ~SDraw2D();
	SDraw2D(const SDraw2D&) = delete;
	SDraw2D& operator=(const SDraw2D&) = delete;

	// No effect when equal; otherwise stores it and, when the item is listed, re-inserts it.
	void SetPriority(float newPriority);
	// No effect when unchanged; hiding unlists the item, showing lists it.
	void SetHidden(bool hide);
	void SetDepth(float newDepth) { depth = newDepth; }

	// A copy of the item in the per-frame 2D buffer (null when the buffer is full).
	virtual SDraw2D* Clone() const = 0;
	// Called at build time on items that are not copied this frame.
	virtual void Discard() = 0;
	virtual void BeginDraw() = 0;
	virtual void Draw() = 0;
	virtual void EndDraw() = 0;
	void DrawInViewport() override
	{
		if (drawCallback != nullptr)
			drawCallback(*this);
	}

	CDraw2DList& list;
	SDraw2D* next = nullptr;
	uint8_t transparent = 0; // would draw nothing: skipped like a hidden item, but stays listed
	uint8_t hidden = 1;      // 1 = not in the list
	float priority = 0.0f;
	float depth = 0.0f; // z of every vertex; 0 = no depth test or write
	int32_t blend = kBlend2DBlend;
	sMaterial* material = nullptr;
	DrawCallback drawCallback = nullptr;    // drawn instead of BeginDraw / Draw / EndDraw when set
	const Vyn::CWindow2D* window = nullptr; // clip window; null = no clipping

protected:
	// A clone's base: the same fields, not listed (its link is set by the copy it belongs to).
	explicit SDraw2D(const SDraw2D& source, CDraw2DList& owner);
	// A clone about to be drawn takes the resources its item holds now (the material and window here); an item
	// that holds more pointers adds them.
	virtual void TakeResources(const SDraw2D& source);

private:
	friend class CDraw2DList;
	// On an item: its clone in the copy handed over or being drawn (null when none). On a clone: its item (null
	// once the item is gone). Set by BuildFrame, cleared on both sides when the clone is drawn or its copy is
	// dropped or replaced. One pointer for both sides keeps a clone's size, and so the per-frame buffer's room.
	SDraw2D* frameLink = nullptr;
};

// Sprite draw modes.
inline constexpr int32_t kSpriteQuad = 0;
inline constexpr int32_t kSpriteHighwayStrip = 1;
inline constexpr int32_t kSpriteWhammyStrip = 2;

// The sprite item: a textured (or plain) quad in 2D units.
struct sSprite : SDraw2D
{
	// Hidden, blend "blend", colour 128 in every channel, scale 1, 1, position -1, -1, no texture, mode 0.
	sSprite(CDraw2DList& list, float priority);
	// Clears the list's mask sprite when it is this one, then unlinks.
	~sSprite() override;

	// -1 clears both mask flags; 0 makes the sprite a mask source only; 1 masked only; other values change nothing.
	void SetMaskMode(int mode);

	SDraw2D* Clone() const override;
	void Discard() override {}
	void BeginDraw() override;
	void Draw() override;
	void EndDraw() override;

	const sTexture* texture = nullptr; // null draws an untextured quad
	float x = -1.0f;
	float y = -1.0f;
	uint16_t width = 0; // size in texels of the image area drawn
	uint16_t height = 0;
	float scaleX = 1.0f; // negative mirrors the image on that axis
	float scaleY = 1.0f;
	float shearX = 0.0f;
	float shearY = 0.0f;
	float hotSpotX = 0.0f; // pivot, in texels
	float hotSpotY = 0.0f;
	float rotation = 0.0f;                    // radians, about the hot spot
	uint8_t colour[4] = {128, 128, 128, 128}; // red, green, blue, alpha
	uint8_t flipV = 0;
	uint8_t flipU = 0;
	uint8_t maskSource = 0; // this sprite's quad becomes the current mask
	uint8_t masked = 0;     // a second stage samples the current mask sprite's texture
	int32_t drawMode = kSpriteQuad;

protected:
	void TakeResources(const SDraw2D& source) override;

private:
	sSprite(const sSprite& source, CDraw2DList& owner);
	// A sprite with an effect material: the batch so far is drawn, the material bound, the clip window set.
	void BeginMaterialDraw();
	// The highway draw mode: the strip over the sprite's screen rectangle (its first and third corners).
	void DrawHighwayStrip(float left, float top, float right, float bottom, uint32_t argb);
	// The whammy draw mode: the bar down the middle of the sprite's screen quad (fan order), bent by the wave.
	void DrawWhammyStrip(const float (&screen)[4][2]);
};

// What the last copy refused and the last draw used.
struct SDraw2DStats
{
	uint32_t items = 0;         // items drawn
	uint32_t drawCalls = 0;     // draw calls made
	uint32_t refusedClones = 0; // items not copied: the per-frame 2D buffer was full
};

// The states a batch of quads is drawn with: consecutive quads with equal states go to the device as one draw.
struct SDraw2DState
{
	uint32_t shader = 0; // built-in shader row
	Host::TextureHandle stage0;
	Host::TextureHandle stage1;
	uint32_t blendCode = 0; // the render core's packed blend mode
	bool alphaTest = false;
	bool depth = false; // depth write on and LESSEQUAL, else write off and ALWAYS
	bool scissor = false;
	Host::Rect scissorRect;
	uint32_t stride = 0; // bytes per vertex

	friend bool operator==(const SDraw2DState& a, const SDraw2DState& b)
	{
		return a.shader == b.shader && a.stage0 == b.stage0 && a.stage1 == b.stage1 && a.blendCode == b.blendCode &&
		       a.alphaTest == b.alphaTest && a.depth == b.depth && a.scissor == b.scissor && a.stride == b.stride &&
		       (!a.scissor ||
		        (a.scissorRect.left == b.scissorRect.left && a.scissorRect.top == b.scissorRect.top &&
		         a.scissorRect.right == b.scissorRect.right && a.scissorRect.bottom == b.scissorRect.bottom));
	}
};

// A clip window as scissor states: off without a window or for a window that is the whole screen; one pixel for a
// window that starts beyond the screen; else the window mapped to pixels, each edge held inside the integer range.
void ClipToWindow(const Vyn::CWindow2D* window, const Vyn::CRenderValues& values, SDraw2DState& state);

// A pre-transformed 2D vertex: screen pixels, z, rhw, A8R8G8B8 colour, texture coordinates (a second pair for
// masked sprites).
struct SVertex2D
{
	float x, y, z, rhw;
	uint32_t colour;
	float u, v;
};
struct SVertex2DMasked
{
	float x, y, z, rhw;
	uint32_t colour;
	float u, v;
	float u2, v2;
};
static_assert(sizeof(SVertex2D) == 28 && sizeof(SVertex2DMasked) == 36);

struct SDraw2DServices
{
	Vyn::CRenderCore& core;
	Vyn::CRenderValues& values;
	CBuiltinShaders& builtins;
	Vyn::CNodeListManager& nodeLists;
	// Sprites with an effect material bind it through the binder, with two of its parameters from the script
	// globals; without a binder such sprites are not drawn (said once).
	Vyn::CMaterialBinder* binder = nullptr;
	Vyn::IScriptGlobals* globals = nullptr;
	// The scale of glyphs above kAsianFontScaleAbove (null: kDefaultAsianFontScale).
	const IAsianFontScale* asianFontScale = nullptr;
};

// The largest batch: a full batch goes to the device and the next quad starts a new one. Its vertices stay below
// the strip-restart index, so no index of a batch is ever read as a restart.
inline constexpr uint32_t kBatchQuads = 2048;

// The vertical offset every glyph is drawn with, until a build reads the scripts' value.
inline constexpr float kDefaultTextYOffset = 1.25f;

// Told at the end of every BuildFrame, after the copy is handed over (the debug strings take their turn there).
class IDraw2DBuildEnd
{
public:
	virtual ~IDraw2DBuildEnd() = default;
	virtual void OnBuildEnd() = 0;
};

class CDraw2DList final : public Vyn::IFrame2D
{
public:
	explicit CDraw2DList(const SDraw2DServices& services);
	~CDraw2DList();
	CDraw2DList(const CDraw2DList&) = delete;
	CDraw2DList& operator=(const CDraw2DList&) = delete;

	// Sorted insertion: in front of the first item whose priority is greater than or equal to the item's.
	void Insert(SDraw2D& item);
	// Unlinks the item wherever it is; an item not in the list is left alone.
	void Remove(SDraw2D& item);
	// Removes and re-inserts the item (after its priority changed).
	void Reprioritise(SDraw2D& item);

	// The build half: the frame's copy of the visible items (hidden and transparent ones get Discard), made in
	// the per-frame 2D buffer before the node lists are submitted, and handed to the draw half with the zoom
	// and offsets (1, 0, 0 for an ordinary frame). An empty copy is not handed over.
	void BuildFrame(float zoom = 1.0f, float offsetX = 0.0f, float offsetY = 0.0f);
	// The draw half, after the 3D lists: draws the copy handed over by the last BuildFrame once (nothing when
	// there is none), then leaves the 2D states as the next frame expects them.
	void DrawFrame();
	// The copy handed over goes undrawn (a draw half that draws no lists).
	void DropFrame();

	// The frame's calls.
	void Build2D(const Vyn::SFrame2DLayout& layout) override
	{
		BuildFrame(layout.zoom, layout.offsetX, layout.offsetY);
	}
	void Draw2D() override { DrawFrame(); }
	void Drop2D() override { DropFrame(); }

	// For items while they draw: the zoom and offsets of the copy being drawn.
	float GetZoom() const { return m_drawing.zoom; }
	float GetOffsetX() const { return m_drawing.offsetX; }
	float GetOffsetY() const { return m_drawing.offsetY; }
	// A batched item's states: the batch so far goes to the device when they differ, then they are set.
	void UseState(const SDraw2DState& state);
	// A quad of four vertices (top-left, bottom-left, bottom-right, top-right) of the states last used.
	void AddQuad(const void* vertices);
	// An item that draws by itself calls this first: the batch so far goes to the device and the next batched
	// item sets its states again.
	void BeginOwnDraw();
	// The current mask sprite of the copy being drawn (null when none).
	const sSprite* GetMaskSprite() const { return m_maskSprite; }

	// The note highway's tables and buffer (the device set-up makes the buffer and a reset releases it).
	CHighway& GetHighway() { return m_highway; }
	// The whammy strip's declaration and vertices (sprites of the whammy draw mode).
	const CWhammyStrip& GetWhammyStrip() const { return m_whammy; }
	// Script function: builds the highway's row tables from the script globals (see draw_2d_highway.h); false,
	// saying why, when the globals do not describe a highway.
	bool SetRowHeightTables(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

	// Text: the listener told at the end of every build (null: none), and the vertical offset every glyph is drawn
	// with (kDefaultTextYOffset until each build reads the scripts' float, when the list has the script globals).
	void SetBuildEndListener(IDraw2DBuildEnd* listener) { m_buildEnd = listener; }
	IDraw2DBuildEnd* GetBuildEndListener() const { return m_buildEnd; }
	float GetTextYOffset() const { return m_textYOffset; }
	// The scale of glyphs above kAsianFontScaleAbove, as the source given at construction says now.
	float GetAsianFontScale() const
	{
		return m_asianFontScale != nullptr ? m_asianFontScale->GetAsianFontScale() : kDefaultAsianFontScale;
	}

	Vyn::CRenderCore& GetCore() const { return m_core; }
	Vyn::CRenderValues& GetValues() const { return m_values; }
	CBuiltinShaders& GetBuiltins() const { return m_builtins; }

	SDraw2D* GetHead() const { return m_head; }
	uint32_t GetCount() const { return m_count; }
	const SDraw2DStats& GetStats() const { return m_stats; }

private:
	friend struct SDraw2D;
	friend struct sSprite;
	friend struct SText;

	struct SFrameCopy
	{
		SDraw2D* head = nullptr;
		float zoom = 1.0f;
		float offsetX = 0.0f;
		float offsetY = 0.0f;
	};

	// A block of the per-frame 2D buffer at that alignment; null when the buffer is full.
	void* Alloc2DItem(uint32_t bytes, uint32_t alignment);
	// An item goes: its clone in the copy handed over, or in the one being drawn, is not drawn.
	static void ForgetItem(SDraw2D& item);
	// Parts a clone and its item.
	static void Unlink(SDraw2D& clone);
	// Parts every clone of a copy from its item (a copy dropped or replaced undrawn).
	static void UnlinkCopy(SDraw2D* head);
	void Flush();

	Vyn::CRenderCore& m_core;
	Vyn::CRenderValues& m_values;
	CBuiltinShaders& m_builtins;
	Vyn::CNodeListManager& m_nodeLists;
	Vyn::CMaterialBinder* m_binder = nullptr;
	Vyn::IScriptGlobals* m_globals = nullptr;
	CHighway m_highway;
	CWhammyStrip m_whammy;

	SDraw2D* m_head = nullptr;
	uint32_t m_count = 0;

	SFrameCopy m_submitted;
	SFrameCopy m_drawing;
	SDraw2DStats m_stats;

	// The batch: vertices of up to kBatchQuads quads of the largest vertex, and the indices of two triangles per
	// quad, made once.
	SDraw2DState m_state;
	bool m_stateSet = false;
	uint32_t m_batchQuads = 0;
	std::vector<uint8_t> m_batchVertices;
	std::vector<uint16_t> m_batchIndices;

	// The sprite whose quad masks the masked sprites drawn after it (cleared when it goes and after each draw),
	// with its quad: the origin corner and the two edges along which the mask's texture runs.
	// Text (see SetBuildEndListener).
	IDraw2DBuildEnd* m_buildEnd = nullptr;
	float m_textYOffset = kDefaultTextYOffset;
	const IAsianFontScale* m_asianFontScale = nullptr;

	const sSprite* m_maskSprite = nullptr;
	float m_maskOrigin[2] = {};
	float m_maskEdgeU[2] = {};
	float m_maskEdgeV[2] = {};
};

} // namespace VynXenon
