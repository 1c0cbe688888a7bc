// The sound and stream components: positional voices that an object starts and that follow it, heard by the camera
// closest to it, through the sound service of the object's services (object_sounds.h).
//
//   Sound   up to 30 sounds (Obj_PlaySound, Obj_AdjustSound, Obj_StopSound, Obj_IsSoundPlaying, Obj_PauseSounds)
//   Stream  up to 4 streams (Obj_PlayStream, Obj_AddStream, Obj_RemoveStream, Obj_StopStream,
//           Obj_PlayStreamFromSet, Obj_IsStreamPlaying, 0x1a81fea5 (started too recently?),
//           Obj_StartPreLoadedStream), with the
//           program's no-repeat table refusing a stream started too recently; it also starts the preloaded
//           streams of the object's FAM component (fam_component.h)
//
// Each frame a component drops its voices that ended and moves the others to where the object (or its emitter, the
// nearest point of a named emitter to the camera) now is. A sound can be heard from the nearest point of the
// component's proximity node ("ProximNode" / "proximnode").
//
// When the object is killed, or the component destroyed, the voices it holds that were started to stop with it are
// stopped: a sound unless started with the keep-playing flag 0x4C5D3645, a stream only when started with a non-zero
// 0xB5A36116 (a facial-animation voice never). The others are let go: each plays on where it was last placed, held
// by the sound system alone (no voice keeps a reference to its component or object), until it ends by itself or a
// script stops it through the sound system (by name, by handle, or all sounds or streams at once); the sound system
// frees it then. A voice that loops without end plays on in the same way.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_sounds.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kSoundComponentType = "Sound"_crc;   // 0x07713c7b
inline constexpr uint32_t kStreamComponentType = "Stream"_crc; // 0x0f1641e3

// What the two components share: the object's sound service, its listener and where its voices are heard from.
class CObjectVoices
{
protected:
	// The object's sound service; once a voice started, the service that started it (the object may already be gone
	// when the component stops its voices).
	IObjectSounds& Sounds(const CBaseComponent& component) const;
	// Keeps the service that starts the component's voices.
	IObjectSounds& StartingSounds(const CBaseComponent& component)
	{
		m_started = &Sounds(component);
		return *m_started;
	}
	// The listener closest to the object, and the source: the emitter's nearest point to the listener when the
	// emitter exists, else the object's position; the proximity node's nearest point as the emitter point. False
	// when there is no listener.
	bool PlaceAt(const CCompositeObject& object, uint32_t emitter, uint32_t proximNode, SObjectSoundPlace* out) const;

	// One held voice: the name it was started by, its handle, and whether it stops with its object.
	struct SVoiceSlot
	{
		uint32_t name = 0;
		uint32_t handle = 0;
		bool stopWithObject = true;
	};

	// The slots of a component's voices (`count` of them in use, packed from 0): lets go of every voice as its object
	// goes, stopping those that stop with it, and empties them; drops the slots whose voice ended, packing the others
	// from 0; drops one slot, the last taking its place.
	void ReleaseVoices(const CBaseComponent& component, SVoiceSlot* slots, int& count) const;
	void PurgeVoices(const CBaseComponent& component, SVoiceSlot* slots, int& count) const;
	static void RemoveVoiceSlot(SVoiceSlot* slots, int& count, int slot);
	// A component's update: drops the slots whose voice ended and moves the other voices to where the object (or its
	// emitter) now is.
	void FollowVoices(const CBaseComponent& component, SVoiceSlot* slots, int& count, uint32_t emitter,
	                  uint32_t proximNode) const;

private:
	IObjectSounds* m_started = nullptr;
};

class CSoundComponent final : public TComponent<CSoundComponent, kSoundComponentType>, private CObjectVoices
{
public:
	static constexpr int kMaxSounds = 30;

	~CSoundComponent() override;
	static std::span<const Script::SMemberEntry> MemberTable();

	// "ProximNode" (checksum).
	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;
	void Teleport() override { Update(); }
	void OnObjectKilled() override { ReleaseAll(); }

	bool PlaySound(Script::CStruct* params, Script::CScript* script);
	bool AdjustSound(Script::CStruct* params);
	bool StopSound(Script::CStruct* params);
	bool IsSoundPlaying(Script::CStruct* params);
	bool PauseSounds(Script::CStruct* params);

	int GetCount() const { return m_count; }
	uint32_t GetHandle(int slot) const { return m_slots[slot].handle; }
	bool StopsWithObject(int slot) const { return m_slots[slot].stopWithObject; }

private:
	// Drops the slots whose sound ended, packing the others from 0.
	void Purge();
	void RemoveSlot(int slot);
	void ReleaseAll();
	// The slots the call names: its unnamed name, else its "uniqueid".
	template <typename TVisit> bool ForNamed(Script::CStruct* params, TVisit visit);

	SVoiceSlot m_slots[kMaxSounds] = {};
	int m_count = 0;
	uint32_t m_emitter = 0;
	uint32_t m_proximNode = 0;
};

class CStreamComponent final : public TComponent<CStreamComponent, kStreamComponentType>, private CObjectVoices
{
public:
	static constexpr int kMaxStreams = 4;

	~CStreamComponent() override;
	static std::span<const Script::SMemberEntry> MemberTable();

	// "proximnode" (checksum); without it the node is left as it was.
	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;
	void OnObjectKilled() override { ReleaseAll(); }

	bool PlayStream(Script::CStruct* params, Script::CScript* script);
	bool AddStream(Script::CStruct* params);
	bool RemoveStream(Script::CStruct* params);
	bool StopStream(Script::CStruct* params);
	bool PlayStreamFromSet(Script::CStruct* params, Script::CScript* script);
	bool IsStreamPlaying(Script::CStruct* params);
	bool IsStreamRecent(Script::CStruct* params);
	bool StartPreLoadedStream(Script::CStruct* params);
	// For the object's FAM component: starts the preloaded stream voice `handle` with the play keys of `params` (no
	// no-repeat check), placed and held as the component's other voices (name 0). False, nothing held, for handle 0,
	// four voices already held or a start the sound service refuses.
	bool StartPreloadedForFam(uint32_t handle, Script::CStruct* params);

	int GetCount() const { return m_count; }
	uint32_t GetHandle(int slot) const { return m_slots[slot].handle; }
	uint32_t GetName(int slot) const { return m_slots[slot].name; }
	bool StopsWithObject(int slot) const { return m_slots[slot].stopWithObject; }

private:
	void RemoveSlot(int slot);
	void ReleaseAll();
	bool Holds(uint32_t handle) const;
	// Holds a started voice in the next slot (the caller has checked there is one).
	void Keep(uint32_t name, uint32_t handle, bool stopWithObject)
	{
		m_slots[m_count++] = {name, handle, stopWithObject};
	}
	// The held stream the call names (unnamed checksum) and its checksum under `key`: false when either is missing.
	bool ReadStreamLink(Script::CStruct* params, uint32_t key, uint32_t* handle, uint32_t* link) const;
	// The play keys of the call; the no-repeat time in `noRepeat` (seconds) and whether the voice stops with its
	// object (0xB5A36116 non-zero) in `stopWithObject`.
	SObjectSoundPlay ReadPlayKeys(Script::CStruct* params, float* noRepeat, bool* stopWithObject);
	uint32_t Now() const;

	SVoiceSlot m_slots[kMaxStreams] = {};
	int m_count = 0;
	uint32_t m_emitter = 0;
	uint32_t m_proximNode = 0;
};

} // namespace Obj
