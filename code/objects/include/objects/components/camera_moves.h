// Timed camera moves: a rotation (pitch, yaw or roll), a translation (pan) or a zoom spread over a number of seconds
// by a morph timer, added to a camera's target state a step at a time. Each update adds the amount times the eased
// progress gained since the previous update, so the steps add up to the whole amount and a paused update adds
// nothing. A move frees its slot when its morph is done.
//
// Main thread only.
#pragma once

#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/components/morph_timer.h"

namespace Obj
{

class CCameraState;
class ICameraTargets;

class CCameraTimedMove
{
public:
	// The move's morph reads `clock`, which outlives the move.
	explicit CCameraTimedMove(const IObjectClock& clock) : m_morph(clock) {}
	// Releases the scripts that wait on the move's morph.
	virtual ~CCameraTimedMove();
	CCameraTimedMove(const CCameraTimedMove&) = delete;
	CCameraTimedMove& operator=(const CCameraTimedMove&) = delete;

	// Starts the move: active, smooth easing unless `motion` says otherwise, duration `time` seconds (default 0:
	// the whole move in the next update), local unless the flag world_space is given; then the kind's own keys.
	virtual void InitFromStructure(const Script::CStruct& params);
	// Adds this update's part of the move to the target state; nothing while inactive. `targets` tells whether the
	// object the target is locked to is a camera.
	void Update(CCameraState& target, bool paused, ICameraTargets& targets);

	bool IsActive() const { return m_active; }
	// Stops the move; its morph is left as it is.
	void Stop() { m_active = false; }
	CStandardMorphTimer& GetMorph() { return m_morph; }
	const CStandardMorphTimer& GetMorph() const { return m_morph; }

	float GetAmount() const { return m_amount; }
	const Mth::Vector& GetAxis() const { return m_axis; }
	bool IsLocal() const { return m_local; }

protected:
	// The kind's part of an update: adds amount x step of its change to the target.
	virtual void ApplyStep(CCameraState& target, float step, ICameraTargets& targets) = 0;

	bool m_active = false;
	CStandardMorphTimer m_morph;
	// Rotation: radians; translation: distance; zoom: degrees of field of view.
	float m_amount = 0.0f;
	// Rotation: 1 on the chosen axis, 0 elsewhere (w 1); translation: unit direction (w 1).
	Mth::Vector m_axis{0.0f, 0.0f, 0.0f, 1.0f};
	bool m_local = true;
};

// CCam_Pitch, CCam_Yaw, CCam_Roll: `axis` (0, 1, 2 for x, y, z; default 0) and the unnamed float in degrees.
class CCameraTimedRotation : public CCameraTimedMove
{
public:
	using CCameraTimedMove::CCameraTimedMove;
	void InitFromStructure(const Script::CStruct& params) override;

protected:
	void ApplyStep(CCameraState& target, float step, ICameraTargets& targets) override;
};

// CCam_Pan: the unnamed vector is the whole offset, along the target's own axes.
class CCameraTimedTranslation : public CCameraTimedMove
{
public:
	using CCameraTimedMove::CCameraTimedMove;
	void InitFromStructure(const Script::CStruct& params) override;

protected:
	void ApplyStep(CCameraState& target, float step, ICameraTargets& targets) override;
};

// CCam_Zoom: the unnamed float is the whole change of the field of view in degrees; the field of view stays within
// [5, 150] degrees.
class CCameraTimedZoom : public CCameraTimedMove
{
public:
	using CCameraTimedMove::CCameraTimedMove;
	void InitFromStructure(const Script::CStruct& params) override;

protected:
	void ApplyStep(CCameraState& target, float step, ICameraTargets& targets) override;
};

} // namespace Obj
