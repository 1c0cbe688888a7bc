// Timer nodes: they own playback time, apply their loop rule (clamp, wrap, bounce, or a time set from an active
// value), fire the event keys the time passes over, and hand their first child the phase (time / duration).
// Scripts drive them with member functions and wait on them through transient wait handlers, which end at once
// when the node dies.
#include <algorithm>
#include <cmath>

#include "anim/custom_keys.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/wait_handlers.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace TimerNodesDetail
{
namespace
{

constexpr uint32_t kWait = 0x2174FB95;
constexpr uint32_t kWaitAnimComplete = 0x22787D7C;
constexpr uint32_t kJumpToEnd = 0x1E7BFE3C;
constexpr uint32_t kSetSpeed = 0x3E2E5543;
constexpr uint32_t kHold = 0x48609DFC;
constexpr uint32_t kCurrentTime = 0x69788C4C;
constexpr uint32_t kGetDuration = 0x83203DAB;
constexpr uint32_t kSeek = 0x88A286E7;
constexpr uint32_t kGetSpeed = 0xC6DF6A92;
constexpr uint32_t kGetPhase = 0xC7E92F83;
constexpr uint32_t kPhaseResult = 0x5B2749A1;
constexpr uint32_t kReset = 0xD2C6BB84;
constexpr uint32_t kIsAnimComplete = 0xE64D6567;
constexpr float kSecondsPerFrame = 0.016666668f;
// Wraps and bounces past this count in one update are folded at once (a frame time far longer than the loop).
constexpr int kMaxLoopSteps = 64;

// Holds the clock and the script interface shared by the timers. Derived classes supply
// UpdateSelf, which moves m_time by their own rule and fires the keys between m_previousTime and
// m_time. Times are in seconds; the phase is time over duration.
class CTimerAnimNode : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	// The wait handlers call member functions on this node, so they are detached before its
	// members are destroyed.
	~CTimerAnimNode() override { m_waits.DetachAll(); }

	void InitFromStruct(const CNodeDesc& desc) override
	{
		uint32_t anim = 0;
		const bool hasAnim = desc.GetChecksum("anim"_crc, &anim);
		if (hasAnim)
			m_duration = GetOwner().GetAnimDuration(anim);
		desc.GetFloat("speed"_crc, &m_speed);
		float cycleLength = 0.0f;
		if (desc.GetFloat("cycle_length"_crc, &cycleLength))
		{
			// A duration of -1 means none has been set yet, so the cycle length becomes the
			// duration and the speed works out as 1.
			if (m_duration == -1.0f)
				m_duration = cycleLength;
			// This replaces a speed read above. An animation of 2 seconds with a cycle length of 4
			// gets speed 0.5 and so takes 4 seconds to play.
			if (cycleLength != 0.0f)
				m_speed = m_duration / cycleLength;
		}
		// The phase and the wait targets divide by the duration, so zero is replaced by 1.
		if (m_duration == 0.0f)
			m_duration = 1.0f;
		float start = 0.0f;
		// The start is a fraction of the duration: 0.25 of 4 seconds starts at 1 second.
		if (desc.GetFloat("start"_crc, &start))
			m_time = start * m_duration;
		float end = 0.0f;
		if (desc.GetFloat("end"_crc, &end))
		{
			// The end is a fraction as well. With a duration of 4, an end of 0.5 gives an end time
			// of 2 and an end phase of 0.499, so a wait for the end is met just before the time
			// reaches its limit.
			m_endTime = end * m_duration;
			m_endPhase = end - 0.001f;
		}
		else
		{
			m_endTime = m_duration;
			m_endPhase = 1.0f;
		}
		uint32_t events = 0;
		// Events need a named animation, the "on" setting and an owner for the keys. If one is
		// missing, m_events is not initialised.
		if (hasAnim && desc.GetChecksum("anim_events"_crc, &events) && events == "on"_crc &&
		    GetOwner().GetEventKeyOwner() != nullptr)
			m_events.Init(anim, this, GetOwner().GetEventKeyOwner());
	}

	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		// Queries write their result here. When it is null they skip the write but still report
		// the call as handled.
		Script::CStruct* out = script != nullptr ? script->GetParams() : nullptr;
		switch (name)
		{
		case kWait:
			Wait(params, script);
			return true;
		case kWaitAnimComplete:
			if (script != nullptr)
				script->SetWaitHandler(Script::EWaitKind::Handler,
				                       new Script::CMembFuncTransientWaitHandler<CTimerAnimNode, void>(
				                           this, &m_waits, &CTimerAnimNode::CompleteOrHeld),
				                       nullptr);
			return true;
		case kJumpToEnd:
			// Only the time is set. The next UpdateSelf takes this value as its starting point, so
			// keys that were jumped over do not fire.
			m_time = m_duration;
			m_complete = true;
			return true;
		case kSetSpeed:
			if (params != nullptr)
				params->GetFloat("speed"_crc, &m_speed, true);
			return true;
		case kHold:
			// Holding makes IsComplete true and releases phase waits whatever their target.
			m_held = true;
			return true;
		case kCurrentTime:
			if (out != nullptr)
				out->AddFloat("CurrentTime"_crc, m_time);
			return true;
		case kGetDuration:
			if (out != nullptr)
				out->AddFloat("duration"_crc, m_duration);
			return true;
		case kSeek:
			// A seek without parameters goes back to the start.
			m_time = 0.0f;
			if (params != nullptr)
				params->GetFloat("time"_crc, &m_time, true);
			// Completion is worked out afresh, so seeking back from the end clears it.
			m_complete = m_time >= m_duration;
			return true;
		case kGetSpeed:
			if (out != nullptr)
				out->AddFloat("speed"_crc, m_speed);
			return true;
		case kGetPhase:
			if (out != nullptr)
				out->AddFloat(kPhaseResult, GetPhase());
			return true;
		case kReset:
			// The speed is kept, and so is the direction of a ping-pong timer.
			m_time = 0.0f;
			m_complete = false;
			m_held = false;
			return true;
		case kIsAnimComplete:
			return IsComplete();
		default:
			return CBaseAnimNode::CallMemberFunction(name, params, script);
		}
	}

	// The timer's own phase replaces the one passed in; a timer without a child queues nothing.
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float) override { QueueChild(0, pass, pose, GetPhase()); }
	bool IsComplete() const override { return m_complete || m_held; }
	float GetProgress() const override { return GetPhase(); }

protected:
	float GetPhase() const { return m_duration != 0.0f ? m_time / m_duration : 0.0f; }
	void Fire(float from, float to)
	{
		// Equal times mean that no key was passed, so a timer standing still does not fire the key
		// it rests on again.
		if (from != to)
			m_events.Process(from, to);
	}
	// Play's rule, also for a loop without length (it would wrap forever).
	void Clamp()
	{
		// Both limits count as completion, so a timer with negative speed completes on passing 0.
		if (m_time < 0.0f)
		{
			m_time = 0.0f;
			m_complete = true;
		}
		else if (m_time > m_endTime)
		{
			// The end time is negative when no duration was ever set; the time is then held at 0.
			m_time = std::max(m_endTime, 0.0f);
			m_complete = true;
		}
		// Firing after the clamp keeps keys beyond the limit from going off.
		Fire(m_previousTime, m_time);
	}

	float m_time = 0.0f;
	// The time at which the next stretch of keys starts. The looping timers move it to the far
	// side when they wrap or bounce.
	float m_previousTime = 0.0f;
	float m_speed = 1.0f;
	float m_duration = -1.0f;
	// The stopping point is kept twice: m_endTime in seconds for the update rules and m_endPhase
	// as a fraction for waits.
	float m_endTime = 0.0f;
	float m_endPhase = 1.0f;
	// Stays set while a looping timer runs on, until a seek or a reset clears it.
	bool m_complete = false;
	bool m_held = false;
	Gfx::EventKeyList m_events;
	Script::CWaitHandlerList m_waits;

private:
	bool CompleteOrHeld() { return IsComplete(); }
	bool PhaseReached(float target)
	{
		if (m_held)
			return true;
		// Playing backwards, the phase falls towards the target, so the test is reversed. The
		// speed is read at each check, whereas the target was fixed when the wait began.
		return m_speed < 0.0f ? GetPhase() <= target : GetPhase() >= target;
	}
	void Wait(Script::CStruct* params, Script::CScript* script)
	{
		float target = m_endPhase;
		float value = 0.0f;
		// The first parameter found decides: percent, then seconds, then frames. For a full
		// animation of 2 seconds, percent 75, SecondsFromEnd 0.5 and FramesFromEnd 30 each give a
		// target of 0.75.
		if (params != nullptr && params->GetFloat("percent"_crc, &value))
			target = m_endPhase * value * 0.01f;
		else if (params != nullptr && params->GetFloat("SecondsFromEnd"_crc, &value))
			target = (m_endTime - value) / m_duration;
		else if (params != nullptr && params->GetFloat("FramesFromEnd"_crc, &value))
			target = (m_endTime - value * kSecondsPerFrame) / m_duration;
		// Backwards, the target is mirrored: 0.75 becomes 0.25, the same distance from the finish
		// at phase 0.
		if (m_speed < 0.0f)
			target = 1.0f - target;
		if (script == nullptr)
			return;
		script->SetWaitHandler(Script::EWaitKind::Handler,
		                       new Script::CMembFuncTransientWaitHandler<CTimerAnimNode, float>(
		                           this, &m_waits, &CTimerAnimNode::PhaseReached, target),
		                       nullptr);
	}
};

class CPlayAnimNode final : public CTimerAnimNode
{
public:
	using CTimerAnimNode::CTimerAnimNode;
	uint32_t GetType() const override { return 0xA1762145; }
	// The step is scaled in place, so the caller sees the scaled value after the call.
	void UpdateSelf(float* dt) override
	{
		m_previousTime = m_time;
		*dt *= m_speed;
		m_time += *dt;
		Clamp();
	}
};

// Wraps at the end time and keeps running. m_complete is set at the first wrap, so it means that a
// pass has finished, not that the timer has stopped.
class CCycleAnimNode final : public CTimerAnimNode
{
public:
	using CTimerAnimNode::CTimerAnimNode;
	uint32_t GetType() const override { return 0x4F792E6C; }
	void UpdateSelf(float* dt) override
	{
		m_previousTime = m_time;
		*dt *= m_speed;
		m_time += *dt;
		if (m_endTime <= 0.0f || m_duration <= 0.0f)
		{
			Clamp();
			return;
		}
		// Each turn of the loop deals with one crossing, so a long step still fires the keys of
		// each pass it covers. With an end time of 2, a move from 1.5 to 2.5 fires 1.5 to 2, wraps
		// the time to 0.5 and then fires 0 to 0.5.
		for (int step = 0;; ++step)
		{
			if (step == kMaxLoopSteps)
			{
				// Every further pass fires the same keys; fold the rest of the time into one pass.
				m_time = std::fmod(std::fmod(m_time, m_endTime) + m_endTime, m_endTime);
				// The inner sum makes a negative remainder positive: with an end of 2, a time of
				// -7 leaves -1, then 1.
				m_previousTime = 0.0f;
			}
			if (m_time < 0.0f)
			{
				// Running backwards, the keys down to 0 fire first, then the pass starts again
				// from the full duration.
				Fire(m_previousTime, 0.0f);
				m_previousTime = m_duration;
				m_time += m_duration;
				m_complete = true;
			}
			else if (m_time > m_endTime)
			{
				Fire(m_previousTime, m_endTime);
				m_previousTime = 0.0f;
				m_time -= m_endTime;
				m_complete = true;
			}
			else
			{
				Fire(m_previousTime, m_time);
				return;
			}
		}
	}
};

// Runs to the end time and back again. A crossing mirrors the overshoot back into range and flips
// the direction for later updates.
class CPingPongAnimNode final : public CTimerAnimNode
{
public:
	using CTimerAnimNode::CTimerAnimNode;
	uint32_t GetType() const override { return 0x3153E314; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		CTimerAnimNode::InitFromStruct(desc);
		m_forward = true;
	}
	void UpdateSelf(float* dt) override
	{
		m_previousTime = m_time;
		// The direction goes into the step itself, so on the way back the caller sees the sign
		// changed too.
		if (!m_forward)
			*dt = -*dt;
		*dt *= m_speed;
		m_time += *dt;
		if (m_endTime <= 0.0f)
		{
			Clamp();
			return;
		}
		for (int step = 0;; ++step)
		{
			if (step == kMaxLoopSteps)
			{
				// Fold whole round trips away; the direction survives an even number of bounces.
				const float trip = 2.0f * m_endTime;
				// A round trip is twice the end time. With an end of 2, a time of 7 folds to 3,
				// and the next check mirrors that to 1 on the way back.
				m_time = std::fmod(std::fmod(m_time, trip) + trip, trip);
				// Starting from the folded time means that the trips folded away fire no keys.
				m_previousTime = m_time;
			}
			if (m_time < 0.0f)
			{
				Fire(m_previousTime, 0.0f);
				m_previousTime = 0.0f;
				m_time = -m_time;
				m_complete = true;
				m_forward = !m_forward;
			}
			else if (m_time > m_endTime)
			{
				// With an end of 2, a step from 1.5 to 2.5 fires 1.5 to 2, turns round at 2 and
				// fires 2 to 1.5.
				Fire(m_previousTime, m_endTime);
				m_previousTime = m_endTime;
				m_time = 2.0f * m_endTime - m_time;
				m_complete = true;
				m_forward = !m_forward;
			}
			else
			{
				Fire(m_previousTime, m_time);
				return;
			}
		}
	}

private:
	// Works together with the sign of m_speed: with a negative speed, true moves the time towards
	// 0.
	bool m_forward = false;
};

// The active-value kinds: the time is the active value times the duration.
class CActiveTimerAnimNode : public CTimerAnimNode
{
public:
	using CTimerAnimNode::CTimerAnimNode;
	void InitFromStruct(const CNodeDesc& desc) override
	{
		// Zero in place of -1 keeps cycle_length from setting the duration. Without an animation
		// the base then turns it into 1, so the time equals the active value.
		m_duration = 0.0f;
		CTimerAnimNode::InitFromStruct(desc);
		uint32_t source = 0;
		desc.GetChecksum("active_value_source"_crc, &source, true);
		float lower = 0.0f;
		float upper = 1.0f;
		desc.GetFloat("active_value_lower_bound"_crc, &lower);
		desc.GetFloat("active_value_upper_bound"_crc, &upper);
		Script::CArray* curve = nullptr;
		desc.GetArray("active_value_curve"_crc, &curve);
		m_reader.Init(GetOwner(), source, lower, upper, curve);
	}

protected:
	CActiveValueReader m_reader;
};

// Follows an active value that runs round in a cycle. The frame time and the speed play no part; a
// change against the expected direction is taken as a wrap.
class CCycleOnActiveValueAnimNode final : public CActiveTimerAnimNode
{
public:
	using CActiveTimerAnimNode::CActiveTimerAnimNode;
	uint32_t GetType() const override { return 0xA2C2E076; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		CActiveTimerAnimNode::InitFromStruct(desc);
		desc.GetBoolean("cycle_backwards"_crc, &m_backwards);
	}
	void UpdateSelf(float*) override
	{
		m_previousTime = m_time;
		m_time = m_reader.GetValue() * m_duration;
		if (!m_backwards && m_previousTime > m_time)
		{
			// With a duration and end time of 2, a value going from 0.9 to 0.1 moves the time from
			// 1.8 to 0.2. Keys from 1.8 to 2 fire here, then those from 0 to 0.2 below.
			Fire(m_previousTime, m_endTime);
			m_previousTime = 0.0f;
			m_complete = true;
		}
		else if (m_backwards && m_previousTime < m_time)
		{
			// The backwards case mirrors this: the keys down to 0 fire first, then those from the
			// end time down to the new time.
			Fire(m_previousTime, 0.0f);
			m_previousTime = m_endTime;
			m_complete = true;
		}
		Fire(m_previousTime, m_time);
	}

private:
	bool m_backwards = false;
};

// Follows the value both ways without wrapping. Its update never sets m_complete, so completion
// comes from a script's seek, jump or hold.
class CTimeOnActiveValueAnimNode final : public CActiveTimerAnimNode
{
public:
	using CActiveTimerAnimNode::CActiveTimerAnimNode;
	uint32_t GetType() const override { return 0x5E8D0962; }
	void UpdateSelf(float*) override
	{
		m_previousTime = m_time;
		m_time = m_reader.GetValue() * m_duration;
		Fire(m_previousTime, m_time);
	}
};

} // namespace
} // namespace TimerNodesDetail

// The two base timers have no factory; they exist to be derived from.
CBaseAnimNode* CreatePlay(IAnimTreeOwner& owner) { return new TimerNodesDetail::CPlayAnimNode(owner); }
CBaseAnimNode* CreateCycle(IAnimTreeOwner& owner) { return new TimerNodesDetail::CCycleAnimNode(owner); }
CBaseAnimNode* CreatePingPong(IAnimTreeOwner& owner) { return new TimerNodesDetail::CPingPongAnimNode(owner); }
CBaseAnimNode* CreateCycleOnActiveValue(IAnimTreeOwner& owner)
{
	return new TimerNodesDetail::CCycleOnActiveValueAnimNode(owner);
}
CBaseAnimNode* CreateTimeOnActiveValue(IAnimTreeOwner& owner)
{
	return new TimerNodesDetail::CTimeOnActiveValueAnimNode(owner);
}

} // namespace Anm::Nodes
