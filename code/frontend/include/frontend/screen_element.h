// The screen element: the base of every node of the screen-element tree (menus, heads-up displays, on-screen text).
//
// An element is an object (Obj::CObject: identifier, tags, event handlers) placed in a parent/child tree, with a
// 2D transform (position of its justification point, justification, dimensions, scale, rotation, skew), an alpha
// and a colour. Scripts set properties at once (SetProps) or move them over time (SetMorph: a timed morph with an
// easing curve, on the real or the game clock of the owner). Once per frame the owner updates the root: each
// element advances its morph, composes its absolute (screen-space) transform and alpha from its parent's, hands its
// draw items to the 2D draw list through Draw (which the element kinds fill) and then updates its children.
//
// Tree links are weak references (Obj::CObjectPtr): an element that dies leaves null links behind, never dangling
// ones. Destroying an element detaches it from its parent and leaves its children without parent (they stay alive
// and registered); the owner destroys subtrees explicitly.
//
// What an element needs from outside (the clock, resolving the identifier forms scripts use, the owner-level
// re-parenting and destruction, the 3D projection of viewport 0) comes through IElementOwner, which the
// screen-element manager fills and tests fake. Lock and unlock events go through the tracker of the manager the
// element is registered with (none when it is not registered).
//
// Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/crc.h"
#include "core/math.h"
#include "frontend/screen_element_morph.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/model/object.h"

namespace VynXenon
{
class CDraw2DList;
}

namespace Front
{

class CScreenElement;

// The times the morphs run on, in milliseconds.
class IElementClock
{
public:
	virtual ~IElementClock() = default;
	virtual uint32_t RealTimeMs() = 0;
	virtual uint32_t GameTimeMs() = 0;
};

// Where a world point lands on viewport 0's screen.
struct SProjectedPoint
{
	float x = 0.0f;
	float y = 0.0f;
	float depth = 0.0f;
	float scale = -1.0f; // below 0: behind the camera
};

// What an element asks of its owner (the screen-element manager).
class IElementOwner
{
public:
	virtual ~IElementOwner() = default;
	virtual IElementClock& Clock() = 0;
	// The element that `key` of `params` names, in any of the identifier forms scripts use; null when it does not
	// resolve (or is not a screen element).
	virtual CScreenElement* ResolveElement(const Script::CStruct* params, uint32_t key) = 0;
	// Moves `child` under `parent` (null: detaches it), with the owner's root and focus bookkeeping first.
	virtual void SetParent(CScreenElement& child, CScreenElement* parent) = 0;
	// Destroys `element` (and with `recurse` its descendants; with `preserveParent` all but `element` itself).
	virtual void DestroyElement(CScreenElement& element, bool recurse, bool preserveParent,
	                            Script::CScript* callingScript) = 0;
	// Projects a world point through viewport 0; false when there is no viewport to project through.
	virtual bool ProjectPoint(const Mth::Vector& world, SProjectedPoint* out) = 0;
	// The depth of a point `distance` in front of viewport 0's camera; false when there is no viewport.
	virtual bool DepthInFront(float distance, float* depth) = 0;
	virtual float ScreenWidth() = 0;
	virtual float ScreenHeight() = 0;
	// The 2D draw list the element kinds hand their items to; null when the program draws nothing.
	virtual VynXenon::CDraw2DList* Draw2DList() = 0;
	// Text: makes and registers an element of `type` (no identifier, no properties) as a child of `parent`, for the
	// lines of a text block; null when the owner makes no such element (an owner that makes none answers null).
	virtual CScreenElement* CreateChildElement(uint32_t, CScreenElement&) { return nullptr; }
};

struct SPair
{
	float x = 0.0f;
	float y = 0.0f;
	bool operator==(const SPair&) const = default;
};

struct SRGBA
{
	uint8_t r = 255;
	uint8_t g = 255;
	uint8_t b = 255;
	uint8_t a = 255;
	bool operator==(const SRGBA&) const = default;
};

// A colour array of 3 or 4 integers under `key`, each held to 0-255; with 3 the alpha byte is `alphaOfThree`. False
// (and `out` unchanged) for anything else.
bool ReadRGBA(const Script::CStruct& props, uint32_t key, SRGBA* out, uint8_t alphaOfThree);

// A size or position from a script as an integer of type T: cut toward zero and held inside T's range, NaN giving 0
// (a plain conversion of a value outside the range is undefined).
template <typename T> T SaturatedInteger(float value)
{
	static_assert(std::is_integral_v<T>);
	if (std::isnan(value))
		return T{0};
	if (value <= static_cast<float>(std::numeric_limits<T>::min()))
		return std::numeric_limits<T>::min();
	// The largest value of a 32-bit type rounds up to 2^31 or 2^32 as a float: `>=` keeps the cast below in range.
	if (value >= static_cast<float>(std::numeric_limits<T>::max()))
		return std::numeric_limits<T>::max();
	return static_cast<T>(value);
}

// `key` of `props` as a justification or anchor: a pair, or an array of two side names (left/top -1, right/bottom 1,
// any other name 0) or of two numbers. False (nothing written) when the key is absent or of another type.
bool GetJustification(const Script::CStruct& props, uint32_t key, SPair* out);

// One set of an element's animated properties (current, target, morph start, absolute).
struct sElementProps
{
	float alpha = 1.0f;
	Mth::Vector pos3D{0.0f, 0.0f, 0.0f, 1.0f};
	SPair pos;
	SPair upperLeft;          // derived from pos, scale, rot, the element's just and dims
	int16_t skew[2] = {0, 0}; // thousandths
	SPair scale{1.0f, 1.0f};
	SPair baseScale{1.0f, 1.0f}; // what a relative scale multiplies
	float rot = 0.0f;            // radians
	SRGBA rgba;
};

// A property structure already taken apart: what SetProperties applies, in this order.
struct SElementPropsRecord
{
	Obj::SPropsRecord object; // event handlers and tags

	bool hasPos = false;
	SPair pos;
	bool hasPos3D = false;
	Mth::Vector pos3D;
	bool hasZ3d = false;
	float z3d = 0.0f;
	bool anchorNoScale = false;
	bool hasDims = false;
	SPair dims;
	bool hasParent = false;
	CScreenElement* parent = nullptr; // resolved; null with hasParent when it did not resolve
	bool hasExclusiveDevice = false;
	uint32_t exclusiveDevices = 0;
	bool hasJust = false;
	SPair just;
	SPair childAnchor{-1.0f, -1.0f}; // (-1, -1) when the key is absent
	bool hasAlpha = false;
	float alpha = 1.0f;
	bool hasRGBA = false;
	SRGBA rgba;
	bool hasRotAngle = false;
	float rotAngle = 0.0f; // degrees
	bool relativeRotAngle = false;
	bool hasSkew = false;
	SPair skew;
	bool hasScale = false;
	SPair scale;
	bool relativeScale = false;
	bool absoluteRotation = false;
	bool flipH = false;
	bool flipV = false;
	bool preserveFlip = false;
	bool hasZPriority = false;
	float zPriority = 0.0f;
	bool notFocusable = false;
	bool focusable = false;
	bool hasLocalId = false;
	uint32_t localId = 0;
	bool pause = false;
	bool unpause = false;
	bool blockEvents = false;
	bool unblockEvents = false;
	bool hide = false;
	bool unhide = false;
	bool hasPriority = false;
	int32_t priority = 0;
	bool passThrough = false;
	bool gameClock = false;
	bool realClock = false;
};

class CScreenElement : public Obj::CObject
{
public:
	// Flag bits in the object's flag word (the low bits are the object's own).
	enum : uint32_t
	{
		kFlagPropsChanged = 0x400,    // the morph step runs at the next update
		kFlagAbsoluteChanged = 0x800, // the absolute set was recomputed in this update
		kFlagDrawDirty = 0x1000,      // the draw hook pushes everything to its draw items
		kFlagExplicitDims = 0x2000,   // a new texture rescales instead of resizing
		kFlagLocked = 0x4000,
		kFlagExplicitZ = 0x8000,     // z priority set explicitly, not inherited
		kFlagPaused = 0x20000,       // the morph clock is frozen
		kFlagAnchored3D = 0x80000,   // placed at pos3D projected through viewport 0
		kFlagOffScreen3D = 0x100000, // the 3D anchor is off screen or behind the camera
		kFlagBlockEvents = 0x200000,
		kFlagHidden = 0x400000,
		kFlagAnchorNoScale = 0x800000, // the 3D anchor does not scale the element
		kFlagAbsoluteRot = 0x1000000,  // the parent's rotation is not added
		kFlagFlipH = 0x2000000,
		kFlagFlipV = 0x4000000,
		kFlagPriorityGroup = 0x10000000, // member of a priority group
		kFlagPersistent = 0x20000000,    // destroying it only detaches it
	};

	static constexpr uint32_t kLockEvent = 0x3056434f;
	static constexpr uint32_t kUnlockEvent = 0x4a57316b;
	// The events that move the focus between elements.
	static constexpr uint32_t kFocusEvent = Crc::NameChecksum("focus");
	static constexpr uint32_t kUnfocusEvent = Crc::NameChecksum("unfocus");

	explicit CScreenElement(IElementOwner& owner);
	// Detaches from the parent (launching no event), releases the scripts waiting for the morph and leaves the
	// children without parent. The weak references to the element read null afterwards.
	~CScreenElement() override;

	// ---- Overridable operations
	// The structure form: parses `props` and calls SetProperties. True.
	bool SetProps(Script::CStruct* props) override;
	// SetProps, GetProps, GetParentID, Die, DoMorph; every other name goes to the object.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;
	// Applies a parsed record in the order of its fields, then the object's part.
	virtual void SetProperties(const SElementPropsRecord& record);
	// Adds alpha, rgba, scale, pos, rot_angle, events_blocked, z_priority and just to `out`.
	virtual void GetProperties(Script::CStruct* out);
	// Starts a morph toward what `params` names.
	virtual void SetMorph(const Script::CStruct* params);
	// Hands the element's draw items to the 2D draw list; the base element draws nothing.
	virtual void Draw() {}

	// Takes a property structure apart (keys of the wrong type are skipped).
	SElementPropsRecord ParseProps(const Script::CStruct* props);

	// ---- Setters: without `instant` only the target changes and the morph moves the current value.
	void SetPos(float x, float y, bool instant);
	void SetPos3D(const Mth::Vector& pos, bool instant);
	void SetDims(float w, float h, bool explicitDims);
	void SetJust(float x, float y);
	void SetScale(float x, float y, bool relative, bool instant);
	void SetRotation(float degrees, bool relative, bool instant);
	void SetAlpha(float alpha, bool instant);
	void SetRGBA(SRGBA rgba, bool instant);
	void SetSkew(float x, float y, bool instant);
	void SetZPriority(float z);
	void SetChildAnchor(float x, float y) { m_childAnchor = {x, y}; }
	void SetLock(bool locked);
	void SetPaused(bool paused) { SetFlag(kFlagPaused, paused); }
	void SetPersistent(bool persistent) { SetFlag(kFlagPersistent, persistent); }

	// ---- Queries
	SPair GetPos() const { return m_target.pos; }
	SPair GetUpperLeft() const { return m_target.upperLeft; }
	SPair GetJust() const { return m_just; }
	SPair GetChildAnchor() const { return m_childAnchor; }
	float GetAbsoluteX() const { return m_absolute.upperLeft.x; }
	float GetAbsoluteY() const { return m_absolute.upperLeft.y; }
	float GetWidth() const { return m_dims.x; }
	float GetHeight() const { return m_dims.y; }
	float GetZPriority() const { return m_zPriority; }
	float GetDepth() const { return m_depth; }
	uint32_t GetPriority() const { return m_priority; }
	uint32_t GetExclusiveDevices() const { return m_exclusiveDevices; }
	bool IsPassThrough() const { return m_passThrough != 0; }
	// True when the element takes pad events of device `n`.
	bool AcceptsDevice(int n) const;
	bool IsLocked() const { return (GetFlags() & kFlagLocked) != 0; }
	bool IsPaused() const { return (GetFlags() & kFlagPaused) != 0; }
	bool IsPersistent() const { return (GetFlags() & kFlagPersistent) != 0; }
	// The element or an ancestor blocks events / is hidden / is in a priority group.
	bool IsEventsBlocked() const;
	bool IsHidden() const;
	bool InPriorityGroup() const;
	// The colour the element kinds draw with: the current colour, its alpha byte scaled by the absolute alpha.
	SRGBA GetDrawColour() const;

	const sElementProps& Current() const { return m_current; }
	const sElementProps& Target() const { return m_target; }
	const sElementProps& Absolute() const { return m_absolute; }
	CStandardMorphTimer& Morph() { return m_morph; }
	// A morph is running: properties changed and the timer not done.
	bool IsMorphing();

	// ---- Tree
	CScreenElement* GetParent() const { return m_parent.GetAs<CScreenElement>(); }
	CScreenElement* GetFirstChild() const { return m_firstChild.GetAs<CScreenElement>(); }
	CScreenElement* GetNextSibling() const { return m_nextSibling.GetAs<CScreenElement>(); }
	CScreenElement* GetPrevSibling() const { return m_prevSibling.GetAs<CScreenElement>(); }
	int GetChildCount() const;
	// The child at `index` (0-based, in child order), or null.
	CScreenElement* GetChild(int index) const;
	// The index of the child with identifier `id`, or -1.
	int GetChildIndex(uint32_t id) const;
	// The child whose tag_local_id equals `localId`, or null.
	CScreenElement* GetChildByLocalId(uint32_t localId) const;
	// The nearest ancestor (not the element itself) whose type is "WindowElement", or null.
	CScreenElement* GetWindow() const;
	// The element-level attach: unlinks from the old parent's chain, appends to `parent`'s (null: detached) and
	// passes z priority and priority group down. Owners call their own SetParent, which ends here.
	void SetParent(CScreenElement* parent);
	// True when `ancestor` is this element or one of its ancestors.
	bool IsDescendantOf(const CScreenElement* ancestor) const;

	// ---- Frame
	// Advances the morph, recomposes the absolute set, draws, then updates the children in order. An element that
	// is destroyed while it updates (by an event handler) stops the walk below it.
	void Update();

	IElementOwner& Owner() const { return m_owner; }

	static constexpr uint32_t kTagLocalId = Crc::NameChecksum("tag_local_id");
	static constexpr uint32_t kTagNotFocusable = Crc::NameChecksum("tag_not_focusable");

protected:
	// Recomputes the upper-left corner of `set` from its pos, scale and rot and the element's just and dims.
	void ComputeUpperLeft(sElementProps& set) const;
	void MarkChanged() { SetFlag(kFlagPropsChanged, true); }

private:
	// Moves one morphed property to `value`: a changed target starts its morph from the current value (with `placed`
	// the target's upper-left corner follows), and with `instant` the current value jumps there too. Marks the element
	// changed when either moved.
	template <typename T> void MorphTo(T sElementProps::*field, const T& value, bool instant, bool placed);
	void MorphStep();
	// Takes the element out of its parent's child chain (no events, no inheritance).
	void UnlinkFromParent();
	void ComputeAbsolute();
	void InheritZ(float z, bool inPriorityGroup, uint32_t priority);
	void LaunchLockEvent(bool locked);
	void Anchor3D();

	IElementOwner& m_owner;
	Obj::CObjectPtr m_parent;
	Obj::CObjectPtr m_firstChild;
	Obj::CObjectPtr m_nextSibling;
	Obj::CObjectPtr m_prevSibling;
	sElementProps m_current;
	sElementProps m_target;
	sElementProps m_start;
	sElementProps m_absolute;
	SPair m_just{0.0f, 0.0f};
	SPair m_childAnchor{-1.0f, -1.0f};
	SPair m_dims{0.0f, 0.0f};
	float m_zPriority = 0.0f;
	float m_depth = 0.0f;
	uint32_t m_priority = 0;
	uint32_t m_exclusiveDevices = 0;
	uint8_t m_passThrough = 0;
	CStandardMorphTimer m_morph;
};

} // namespace Front
