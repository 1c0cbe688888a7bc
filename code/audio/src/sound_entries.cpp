// Sound entries: short sounds registered from memory (sound assets), decoded once into the audio library and
// played on voices like streams.
#include <algorithm>
#include <span>

#include "audio/sfx.h"
#include "core/assert.h"
#include "core/log.h"
#include "mixer/sound_decode.h"

namespace Sfx
{

// Entries with one id hang on a chain from the table. Null data takes the first, enabled or not;
// otherwise the pointer must be the one the entry was registered with.
CSoundEntry* CSoundSystem::FindEntry(uint32_t id, const void* data) const
{
	auto found = m_entryTable.find(id);
	for (CSoundEntry* entry = found != m_entryTable.end() ? found->second : nullptr; entry != nullptr;
	     entry = entry->chain)
		if (data == nullptr || entry->data == data)
			return entry;
	return nullptr;
}

// The first enabled entry decides: if it is marked not playable the answer is null, and later
// entries aren't tried.
CSoundEntry* CSoundSystem::FindPlayableEntry(uint32_t id) const
{
	auto found = m_entryTable.find(id);
	for (CSoundEntry* entry = found != m_entryTable.end() ? found->second : nullptr; entry != nullptr;
	     entry = entry->chain)
		if (entry->enabled)
			return (entry->flags & EntryFlags::kNotPlayable) != 0 ? nullptr : entry;
	return nullptr;
}

bool CSoundSystem::AddSoundEntry(uint32_t id, const CSoundEntryDesc& desc)
{
	if (!m_started)
		return false;
	if (m_entryCount >= m_entryCapacity)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "sound %08X not added: all %d sound entries are in use", id, m_entryCapacity);
		return false;
	}
	if (desc.data == nullptr || desc.length == 0)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "sound %08X not added: it has no data", id);
		return false;
	}
	Mix::SDecodedSound decoded;
	const Mix::AudioResult result =
	    Mix::DecodeSoundFile(std::span(static_cast<const uint8_t*>(desc.data), desc.length), decoded);
	Mix::SoundHandle sound = 0;
	if (result != Mix::AudioResult::Ok ||
	    m_system.CreateSound(decoded.samples, decoded.channels, decoded.sampleRate, 0, sound) != Mix::AudioResult::Ok)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "sound %08X not added: its %u bytes are no sound we can play (%s)", id, desc.length,
		          Mix::GetAudioResultName(result));
		return false;
	}
	CSoundEntry* entry = TakeEntry();
	ZUB_ASSERT(entry != nullptr);
	*entry = CSoundEntry{};
	entry->id = id;
	entry->flags = desc.flags | (desc.looping ? EntryFlags::kLooping : 0u);
	entry->volumeFactor = desc.volumeFactor;
	entry->pitchFactor = desc.pitchFactor;
	// A frequency of 0 or less means the rate found by decoding.
	entry->frequency = desc.frequency > 0.0f ? desc.frequency : static_cast<float>(decoded.sampleRate);
	entry->channels = decoded.channels;
	entry->enabled = true;
	// Kept as the key that FindEntry compares; the samples to play belong to `sound`.
	entry->data = desc.data;
	entry->sound = sound;
	entry->next = m_loadedEntries;
	m_loadedEntries = entry;
	// A second entry with the id goes second in its chain: the first one keeps playing.
	auto [head, inserted] = m_entryTable.try_emplace(id, entry);
	if (!inserted)
	{
		// With A as head, adding B gives A, B, and then adding C gives A, C, B.
		entry->chain = head->second->chain;
		head->second->chain = entry;
	}
	return true;
}

// Stops the entry's voices, unlinks it from its id chain and from the loaded list, and only then
// releases the sound and recycles the record.
bool CSoundSystem::RemoveSoundEntry(uint32_t id, const void* data)
{
	CSoundEntry* entry = FindEntry(id, data);
	if (entry == nullptr)
		return false;
	// No voice may keep playing from a sound that is about to go.
	for (CVoice* voice : m_activeVoices)
		if (voice->entry == entry)
		{
			StopVoice(*voice);
			// The record will be reused, and a voice still pointing at it would count as playing
			// the next sound stored there.
			voice->entry = nullptr;
		}
	auto head = m_entryTable.find(id);
	if (head->second == entry)
	{
		// The next entry becomes the head. Without one the id is erased, so the table never holds
		// a null head, which AddSoundEntry would dereference.
		if (entry->chain != nullptr)
			head->second = entry->chain;
		else
			m_entryTable.erase(head);
	}
	else
	{
		CSoundEntry* before = head->second;
		// The search needs no end test: FindEntry took the entry from this very chain, and it
		// isn't the head.
		while (before->chain != entry)
			before = before->chain;
		before->chain = entry->chain;
	}
	// Walking the links instead of the entries lets the first entry be removed like any other.
	for (CSoundEntry** link = &m_loadedEntries; *link != nullptr; link = &(*link)->next)
		if (*link == entry)
		{
			*link = entry->next;
			break;
		}
	// The handle must be used before the record is cleared below.
	m_system.ReleaseSound(entry->sound);
	*entry = CSoundEntry{};
	entry->next = m_freeEntries;
	m_freeEntries = entry;
	--m_entryCount;
	return true;
}

// Returns the former state, not success: false means either that the entry was disabled or that
// there is none. Voices already playing aren't stopped.
bool CSoundSystem::EnableSoundEntry(uint32_t id, bool enabled, const void* data)
{
	CSoundEntry* entry = FindEntry(id, data);
	if (entry == nullptr)
		return false;
	const bool previous = entry->enabled;
	entry->enabled = enabled;
	return previous;
}

bool CSoundSystem::IsSoundEntryInUse(uint32_t id, const void* data)
{
	if (!m_started)
		return false;
	// Brings the voices up to date before they are searched for the entry.
	UpdateVoices();
	const CSoundEntry* entry = FindEntry(id, data);
	return entry != nullptr && std::any_of(m_activeVoices.begin(), m_activeVoices.end(),
	                                       [entry](const CVoice* voice) { return voice->entry == entry; });
}

// An enabled entry counts even when it is marked not playable. An id with only disabled entries,
// or none, is looked up among the streams.
bool CSoundSystem::IsSoundLoaded(uint32_t id)
{
	auto found = m_entryTable.find(id);
	for (CSoundEntry* entry = found != m_entryTable.end() ? found->second : nullptr; entry != nullptr;
	     entry = entry->chain)
		if (entry->enabled)
			return true;
	return StreamExists(id);
}

} // namespace Sfx
