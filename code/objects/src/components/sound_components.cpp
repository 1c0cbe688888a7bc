/*
 * Plays sounds and streams for an object and keeps them placed as it moves. Both components hold a
 * packed array of voice slots, each with a name, a handle and a flag for stopping with the object,
 * and share the slot handling in CObjectVoices. A play call reads its script keys, works out a
 * place from the listener, the object and an optional emitter or node, starts the voice and keeps
 * its handle. Update then drops ended voices and places the rest again. Scripts find a voice later
 * by name or by the handle under the uniqueid key, and destruction releases whatever is still
 * held.
 */
#include "objects/components/sound_components.h"

#include <algorithm>
#include <new>

#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/small_components.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/proximity/proxim.h"

namespace Obj
{

namespace SoundComponentsDetail
{
namespace
{

constexpr uint32_t kUniqueId = "uniqueid"_crc;
constexpr uint32_t kEmitter = "emitter"_crc;
// The two kinds default in opposite ways: a sound stops with its object unless this flag is given,
// while a stream plays on unless the key below holds a nonzero integer.
constexpr uint32_t kKeepPlaying = 0x4C5D3645;
constexpr uint32_t kStopWithComponent = 0xB5A36116;

constexpr Script::SMemberEntry kSoundMembers[] = {
    {"Obj_PlaySound"_crc, kSoundComponentType, CallMember<&CSoundComponent::PlaySound>},
    {"Obj_AdjustSound"_crc, kSoundComponentType, CallMember<&CSoundComponent::AdjustSound>},
    {"Obj_StopSound"_crc, kSoundComponentType, CallMember<&CSoundComponent::StopSound>},
    {"Obj_IsSoundPlaying"_crc, kSoundComponentType, CallMember<&CSoundComponent::IsSoundPlaying>},
    {"Obj_PauseSounds"_crc, kSoundComponentType, CallMember<&CSoundComponent::PauseSounds>},
    {0, 0, nullptr},
};

constexpr Script::SMemberEntry kStreamMembers[] = {
    {"Obj_PlayStream"_crc, kStreamComponentType, CallMember<&CStreamComponent::PlayStream>},
    {"Obj_AddStream"_crc, kStreamComponentType, CallMember<&CStreamComponent::AddStream>},
    {"Obj_RemoveStream"_crc, kStreamComponentType, CallMember<&CStreamComponent::RemoveStream>},
    {"Obj_StopStream"_crc, kStreamComponentType, CallMember<&CStreamComponent::StopStream>},
    {"Obj_PlayStreamFromSet"_crc, kStreamComponentType, CallMember<&CStreamComponent::PlayStreamFromSet>},
    {"Obj_IsStreamPlaying"_crc, kStreamComponentType, CallMember<&CStreamComponent::IsStreamPlaying>},
    {0x1A81FEA5, kStreamComponentType, CallMember<&CStreamComponent::IsStreamRecent>},
    {"Obj_StartPreLoadedStream"_crc, kStreamComponentType, CallMember<&CStreamComponent::StartPreLoadedStream>},
    {0, 0, nullptr},
};

// Null when the object has no manager, so callers test the result before looking up a node or
// emitter.
CProximManager* Proximity(const CCompositeObject& object)
{
	const CCompositeObjectManager* manager = object.GetComponentManager();
	return manager != nullptr ? manager->Managers().proximity : nullptr;
}

} // namespace
} // namespace SoundComponentsDetail

// ---- Shared

IObjectSounds& CObjectVoices::Sounds(const CBaseComponent& component) const
{
	// A sound system already recorded in m_started wins over the manager's. The null system at the
	// end lets callers use the reference without a test, even with no object or manager.
	if (m_started != nullptr)
		return *m_started;
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().sounds : NullObjectSounds();
}

// Fills the place for one voice or for a whole set. False means there is no listener for this
// position, and the caller then must not use the contents of out.
bool CObjectVoices::PlaceAt(const CCompositeObject& object, uint32_t emitter, uint32_t proximNode,
                            SObjectSoundPlace* out) const
{
	const CCompositeObjectManager* manager = object.GetComponentManager();
	IObjectSounds& sounds = manager != nullptr ? manager->Services().sounds : NullObjectSounds();
	if (!sounds.GetListener(object.GetPos(), &out->listenerMatrix, &out->listenerPosition))
		return false;
	CProximManager* proximity = SoundComponentsDetail::Proximity(object);
	// Cleared first, so a place without a node, or with a node that is not found, carries no
	// emitter point.
	out->emitterPoint.reset();
	if (proximity != nullptr && proximNode != 0)
		if (const CProximNode* node = proximity->FindProximNode(proximNode))
			out->emitterPoint = node->GetClosestPoint(object.GetId(), out->listenerPosition);
	const CEmitterObject* source =
	    proximity != nullptr && emitter != 0 ? proximity->FindEmitterObject(emitter) : nullptr;
	// An emitter supplies its point closest to the listener; an emitter id of 0 or one that is not
	// found falls back to the object's own position.
	out->sourcePosition =
	    source != nullptr ? source->GetClosestPoint(object.GetId(), out->listenerPosition) : object.GetPos();
	// The fourth component follows the homogeneous convention: 1 for a point, which translation
	// affects, and 0 below for a velocity, which it does not.
	out->sourcePosition[3] = 1.0f;
	out->sourceVelocity = object.GetVel();
	out->sourceVelocity[3] = 0.0f;
	out->orientation = object.GetMatrix();
	out->listenerVelocity = Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f);
	return true;
}

// ---- Sound

void CObjectVoices::ReleaseVoices(const CBaseComponent& component, SVoiceSlot* slots, int& count) const
{
	IObjectSounds& sounds = Sounds(component);
	for (int slot = 0; slot < count; ++slot)
	{
		// A voice let go plays on where it was last placed, held by the sound system alone: it ends by itself, or
		// when a script stops it by name or handle (or stops every sound or stream).
		if (slots[slot].stopWithObject && sounds.IsPlaying(slots[slot].handle))
			sounds.Stop(slots[slot].handle);
	}
	// Every slot is forgotten, including those whose voices play on, so a second release finds
	// nothing to do.
	count = 0;
}

void CObjectVoices::PurgeVoices(const CBaseComponent& component, SVoiceSlot* slots, int& count) const
{
	IObjectSounds& sounds = Sounds(component);
	// The index moves on only when a slot stays. With A, B and C held and A ended, C moves into
	// slot 0 and has to be tested there before B.
	for (int slot = 0; slot < count;)
		if (!sounds.IsPlaying(slots[slot].handle))
			RemoveVoiceSlot(slots, count, slot);
		else
			++slot;
}

// Fills the gap with the last slot, so removal costs one copy and the array stays packed, but slot
// order is not kept. The slot must be below count.
void CObjectVoices::RemoveVoiceSlot(SVoiceSlot* slots, int& count, int slot)
{
	--count;
	slots[slot] = slots[count];
}

void CObjectVoices::FollowVoices(const CBaseComponent& component, SVoiceSlot* slots, int& count, uint32_t emitter,
                                 uint32_t proximNode) const
{
	const CCompositeObject* object = component.GetObject();
	if (count == 0 || object == nullptr)
		return;
	// Ended voices go first, so the count is tested again afterwards and the place is worked out
	// only if something still plays.
	PurgeVoices(component, slots, count);
	SObjectSoundPlace place;
	// Without a place the voices stay where they were last put.
	if (count == 0 || !PlaceAt(*object, emitter, proximNode, &place))
		return;
	IObjectSounds& sounds = Sounds(component);
	// All voices of the component get the same place, whichever call started them.
	for (int slot = 0; slot < count; ++slot)
		sounds.Place(slots[slot].handle, place);
}

std::span<const Script::SMemberEntry> CSoundComponent::MemberTable() { return SoundComponentsDetail::kSoundMembers; }

// Releasing here keeps voices flagged to stop with the object from outliving the component that
// holds their handles.
CSoundComponent::~CSoundComponent() { ReleaseAll(); }

void CSoundComponent::InitFromStructure(Script::CStruct* params)
{
	m_proximNode = Script::Lib::ReadChecksum(params, "ProximNode"_crc, 0);
}

void CSoundComponent::ReleaseAll() { ReleaseVoices(*this, m_slots, m_count); }

void CSoundComponent::RemoveSlot(int slot) { RemoveVoiceSlot(m_slots, m_count, slot); }

void CSoundComponent::Purge() { PurgeVoices(*this, m_slots, m_count); }

void CSoundComponent::Update() { FollowVoices(*this, m_slots, m_count, m_emitter, m_proximNode); }

// Returns true only when a voice was started and kept. The name is the unnamed parameter, and
// every refusal before Play leaves the slots without a new entry.
bool CSoundComponent::PlaySound(Script::CStruct* params, Script::CScript* script)
{
	CCompositeObject* object = GetObject();
	uint32_t name = 0;
	if (object == nullptr || params == nullptr || !params->GetChecksum(0, &name))
		return false;
	SObjectSoundPlay play;
	play.volumePercent = Script::Lib::ReadFloat(params, "vol"_crc, 100.0f);
	play.pitchPercent = Script::Lib::ReadFloat(params, "PITCH"_crc, 100.0f);
	float value = 0.0f;
	// Decibels and semitones are set only when the script gives them, so a missing key stays
	// distinct from a given 0.
	if (params->GetFloat("vol_db"_crc, &value))
		play.volumeDecibels = value;
	if (params->GetFloat("pitch_semitones"_crc, &value))
		play.pitchSemitones = value;
	play.dropoff = Script::Lib::ReadFloat(params, "dropoff"_crc, 0.0f);
	play.dropoffFunction = Script::Lib::ReadChecksum(params, "dropoff_function"_crc, 0);
	play.priority = Script::Lib::ReadInteger(params, "priority"_crc, -1);
	play.loops = Script::Lib::ReadInteger(params, "num_loops"_crc, 0);
	play.startPaused = Script::Lib::ReadInteger(params, "startpaused"_crc, 0) != 0;
	play.buss = Script::Lib::ReadChecksum(params, "buss"_crc, 0);
	play.params = params;
	// There is one emitter per component, not per voice: the next Update places every held sound
	// by the value read here, or by the object's position if the key is absent.
	m_emitter = Script::Lib::ReadChecksum(params, SoundComponentsDetail::kEmitter, 0);

	// Ended sounds normally leave in Update; purging here as well lets a full array take a new
	// sound when one has ended since.
	if (m_count == kMaxSounds)
		Purge();
	if (m_count == kMaxSounds || object->IsPaused())
		return false;
	SObjectSoundPlace place;
	if (!PlaceAt(*object, m_emitter, m_proximNode, &place))
		return false;
	const uint32_t handle = StartingSounds(*this).Play(name, play, place);
	if (handle == 0)
		return false;
	// With the keep-playing flag the sound is let go, not stopped, when its object goes.
	m_slots[m_count++] = {name, handle, !params->ContainsFlag(SoundComponentsDetail::kKeepPlaying)};
	// Hands the handle back through the script's own parameters, under the key that ForNamed
	// reads, so the script can later adjust or stop exactly this voice.
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddChecksum(SoundComponentsDetail::kUniqueId, handle);
	return true;
}

// Calls visit for each matching slot and returns whether one matched. A name takes precedence over
// an id, several slots can share a name, and with neither key nothing is visited. The visitor must
// return true exactly when it removed the slot, or a voice would be skipped or the same one
// visited again.
template <typename TVisit> bool CSoundComponent::ForNamed(Script::CStruct* params, TVisit visit)
{
	uint32_t name = 0;
	uint32_t id = 0;
	const bool byName = params != nullptr && params->GetChecksum(0, &name);
	if (!byName && (params == nullptr || !params->GetChecksum(SoundComponentsDetail::kUniqueId, &id)))
		return false;
	bool any = false;
	for (int slot = 0; slot < m_count;)
	{
		if (byName ? m_slots[slot].name == name : m_slots[slot].handle == id)
		{
			any = true;
			if (visit(slot))
				continue; // the slot was removed: the last one moved into it
		}
		++slot;
	}
	return any;
}

bool CSoundComponent::AdjustSound(Script::CStruct* params)
{
	IObjectSounds& sounds = Sounds(*this);
	// -1 stands for a key that was not given, which leaves that setting alone; 0 is a real value.
	// A volume of 50 is passed on as 0.5.
	const float volume = Script::Lib::ReadFloat(params, "volumepercent"_crc, -1.0f);
	const float pitch = Script::Lib::ReadFloat(params, "pitchpercent"_crc, -1.0f);
	ForNamed(params,
	         [&](int slot)
	         {
		         if (volume >= 0.0f)
			         sounds.SetVolume(m_slots[slot].handle, volume * 0.01f);
		         if (pitch >= 0.0f)
			         sounds.SetPitch(m_slots[slot].handle, pitch * 0.01f);
		         return false;
	         });
	// True even when no slot matched, unlike StopSound, which reports whether it found one.
	return true;
}

bool CSoundComponent::StopSound(Script::CStruct* params)
{
	IObjectSounds& sounds = Sounds(*this);
	return ForNamed(params,
	                [&](int slot)
	                {
		                sounds.Stop(m_slots[slot].handle);
		                RemoveSlot(slot);
		                // Tells ForNamed to look at the same index again, since RemoveSlot has
		                // moved the last slot into it.
		                return true;
	                });
}

bool CSoundComponent::IsSoundPlaying(Script::CStruct* params)
{
	IObjectSounds& sounds = Sounds(*this);
	bool playing = false;
	ForNamed(params,
	         [&](int slot)
	         {
		         // A held slot does not prove that its sound still plays, since ended ones stay
		         // until the next purge, so the sound system is asked.
		         playing = playing || sounds.IsPlaying(m_slots[slot].handle);
		         return false;
	         });
	return playing;
}

bool CSoundComponent::PauseSounds(Script::CStruct* params)
{
	IObjectSounds& sounds = Sounds(*this);
	// Pauses by default; only the off flag resumes. This covers every held sound, with no choice
	// by name.
	const bool pause = params == nullptr || !params->ContainsFlag("off"_crc);
	for (int slot = 0; slot < m_count; ++slot)
		sounds.Pause(m_slots[slot].handle, pause);
	return true;
}

// ---- Stream

std::span<const Script::SMemberEntry> CStreamComponent::MemberTable() { return SoundComponentsDetail::kStreamMembers; }

CStreamComponent::~CStreamComponent() { ReleaseAll(); }

void CStreamComponent::InitFromStructure(Script::CStruct* params)
{
	uint32_t node = 0;
	// A missing key leaves m_proximNode as it was, whereas the sound component sets its own to 0.
	if (params != nullptr && params->GetChecksum("proximnode"_crc, &node))
		m_proximNode = node;
}

uint32_t CStreamComponent::Now() const { return ComponentGameTime(*this); }

void CStreamComponent::ReleaseAll() { ReleaseVoices(*this, m_slots, m_count); }

void CStreamComponent::RemoveSlot(int slot) { RemoveVoiceSlot(m_slots, m_count, slot); }

// Handle 0 means no voice, so it is refused before the search.
bool CStreamComponent::Holds(uint32_t handle) const
{
	return handle != 0 &&
	       std::any_of(m_slots, m_slots + m_count, [handle](const SVoiceSlot& slot) { return slot.handle == handle; });
}

void CStreamComponent::Update() { FollowVoices(*this, m_slots, m_count, m_emitter, m_proximNode); }

// Shared by the three ways to start a stream. It also sets m_emitter, so it has to run before
// PlaceAt. The result keeps a pointer to params, which must stay alive until the play call is
// done. PlayStream calls this ahead of its own null test, so params can be null here.
SObjectSoundPlay CStreamComponent::ReadPlayKeys(Script::CStruct* params, float* noRepeat, bool* stopWithObject)
{
	SObjectSoundPlay play;
	play.volumePercent = Script::Lib::ReadFloat(params, "vol"_crc, 100.0f);
	play.pitchPercent = Script::Lib::ReadFloat(params, "PITCH"_crc, 100.0f);
	play.priority = Script::Lib::ReadInteger(params, "priority"_crc, 0);
	play.buss = Script::Lib::ReadChecksum(params, "buss"_crc, 0);
	play.dropoff = Script::Lib::ReadFloat(params, "dropoff"_crc, 0.0f);
	play.dropoffFunction = Script::Lib::ReadChecksum(params, "dropoff_function"_crc, 0);
	play.params = params;
	m_emitter = Script::Lib::ReadChecksum(params, SoundComponentsDetail::kEmitter, 0);
	*noRepeat = Script::Lib::ReadFloat(params, 0x14021E42, 0.0f);
	// A stream outlives its object unless asked to stop with it.
	*stopWithObject = Script::Lib::ReadInteger(params, SoundComponentsDetail::kStopWithComponent, 0) != 0;
	return play;
}

// Returns true on every path, so the result does not tell whether a stream started;
// IsStreamPlaying does.
bool CStreamComponent::PlayStream(Script::CStruct* params, Script::CScript*)
{
	CCompositeObject* object = GetObject();
	// A full array is refused without a purge; ended streams give up their slots in Update.
	if (m_count == kMaxStreams || object == nullptr)
		return true;
	float noRepeat = 0.0f;
	bool stopWithObject = false;
	const SObjectSoundPlay play = ReadPlayKeys(params, &noRepeat, &stopWithObject);
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(0, &name) || name == 0)
		return true;
	IObjectSounds& sounds = StartingSounds(*this);
	CStreamNoRepeat& table = sounds.NoRepeat();
	const uint32_t now = Now();
	// A recent name is skipped even when this call asks for no repeat limit itself, because the
	// entry was made by an earlier one.
	if (table.IsRecent(name, now))
		return true;
	// The limit is given in seconds and entered in milliseconds: 2.5 becomes 2500. It is entered
	// before the stream is placed, so the name is held back even if no voice starts.
	if (noRepeat > 0.0f)
		table.Enter(name, now, static_cast<uint32_t>(noRepeat * 1000.0f));
	SObjectSoundPlace place;
	if (!PlaceAt(*object, m_emitter, m_proximNode, &place))
		return true;
	const uint32_t handle = sounds.Play(name, play, place);
	if (handle != 0)
		Keep(name, handle, stopWithObject);
	return true;
}

// Starts a stream that was loaded earlier, known by the handle under uniqueid. Unlike PlayStream
// it returns true only when the stream was started and kept.
bool CStreamComponent::StartPreLoadedStream(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	uint32_t handle = 0;
	if (m_count == kMaxStreams || object == nullptr || params == nullptr ||
	    !params->GetChecksum(SoundComponentsDetail::kUniqueId, &handle) || handle == 0)
		return false;
	float noRepeat = 0.0f;
	bool stopWithObject = false;
	const SObjectSoundPlay play = ReadPlayKeys(params, &noRepeat, &stopWithObject);
	IObjectSounds& sounds = StartingSounds(*this);
	uint32_t streamId = 0;
	// A handle is no stream name, so the script has to pass stream_id for the repeat table. A
	// recent entry neither blocks the start here nor is renewed.
	if (noRepeat > 0.0f && params->GetChecksum("stream_id"_crc, &streamId))
	{
		const uint32_t now = Now();
		if (!sounds.NoRepeat().IsRecent(streamId, now))
			sounds.NoRepeat().Enter(streamId, now, static_cast<uint32_t>(noRepeat * 1000.0f));
	}
	SObjectSoundPlace place;
	if (!PlaceAt(*object, m_emitter, m_proximNode, &place) || !sounds.StartPreloaded(handle, play, place))
		return false;
	// No name is known here, so the key's own checksum fills the name field and scripts reach this
	// voice by its handle.
	Keep(SoundComponentsDetail::kUniqueId, handle, stopWithObject);
	return true;
}

bool CStreamComponent::StartPreloadedForFam(uint32_t handle, Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (handle == 0 || m_count == kMaxStreams || object == nullptr)
		return false;
	float noRepeat = 0.0f;
	bool stopWithObject = false;
	// Only the play settings and the emitter count here; the repeat time and the stop flag are
	// read but not applied.
	const SObjectSoundPlay play = ReadPlayKeys(params, &noRepeat, &stopWithObject);
	SObjectSoundPlace place;
	if (!PlaceAt(*object, m_emitter, m_proximNode, &place) ||
	    !StartingSounds(*this).StartPreloaded(handle, play, place))
		return false;
	// The facial-animation voice is never stopped with the component.
	Keep(0, handle, false);
	return true;
}

// Reads the held stream from the unnamed parameter and the link from key. The order matters:
// handle must be filled before Holds tests it, which limits a script to streams of this component.
// On false, the outputs may be partly written.
bool CStreamComponent::ReadStreamLink(Script::CStruct* params, uint32_t key, uint32_t* handle, uint32_t* link) const
{
	return params != nullptr && params->GetChecksum(0, handle) && Holds(*handle) && params->GetChecksum(key, link);
}

bool CStreamComponent::AddStream(Script::CStruct* params)
{
	uint32_t handle = 0;
	uint32_t link = 0;
	return ReadStreamLink(params, "add"_crc, &handle, &link) && Sounds(*this).AddStreamLink(handle, link);
}

bool CStreamComponent::RemoveStream(Script::CStruct* params)
{
	uint32_t handle = 0;
	uint32_t link = 0;
	return ReadStreamLink(params, "remove"_crc, &handle, &link) && Sounds(*this).RemoveStreamLink(handle, link);
}

// With a name or an id only matching streams stop, and a name wins over an id. With neither, every
// held stream stops, where StopSound would stop nothing.
bool CStreamComponent::StopStream(Script::CStruct* params)
{
	uint32_t name = 0;
	uint32_t id = 0;
	const bool byName = params != nullptr && params->GetChecksum(0, &name);
	const bool byId = !byName && params != nullptr && params->GetChecksum(SoundComponentsDetail::kUniqueId, &id);
	IObjectSounds& sounds = Sounds(*this);
	bool stopped = false;
	// As in PurgeVoices, the index stays put after a removal, so the slot moved into the gap is
	// tested too.
	for (int slot = 0; slot < m_count;)
		if ((!byName && !byId) || (byName && m_slots[slot].name == name) || (byId && m_slots[slot].handle == id))
		{
			sounds.Stop(m_slots[slot].handle);
			RemoveSlot(slot);
			stopped = true;
		}
		else
			++slot;
	return stopped;
}

bool CStreamComponent::PlayStreamFromSet(Script::CStruct* params, Script::CScript* script)
{
	// The chosen keys live only for this call, and PlayStream passes a pointer to them in its play
	// settings, so that pointer must not be used after the call returns.
	Script::CStruct chosen;
	if (!Sounds(*this).ChooseStreamFromSet(params, &chosen))
		return false;
	return PlayStream(&chosen, script);
}

// Needs a name or an id; with neither the answer is false, even if streams play. One playing match
// is enough, so an ended stream of the same name does not hide it.
bool CStreamComponent::IsStreamPlaying(Script::CStruct* params)
{
	uint32_t name = 0;
	uint32_t id = 0;
	const bool byName = params != nullptr && params->GetChecksum(0, &name);
	if (!byName && (params == nullptr || !params->GetChecksum(SoundComponentsDetail::kUniqueId, &id)))
		return false;
	IObjectSounds& sounds = Sounds(*this);
	for (int slot = 0; slot < m_count; ++slot)
		if ((byName ? m_slots[slot].name == name : m_slots[slot].handle == id) &&
		    sounds.IsPlaying(m_slots[slot].handle))
			return true;
	return false;
}

// Asks the sound system's repeat table, not the slots, so a name entered through another object
// that uses the same system also counts.
bool CStreamComponent::IsStreamRecent(Script::CStruct* params)
{
	uint32_t name = 0;
	return params != nullptr && params->GetChecksum(0, &name) && Sounds(*this).NoRepeat().IsRecent(name, Now());
}

} // namespace Obj
