// Stream sets: loading a bank and its index, opening the records, finding streams and handing records to voices.
#include "audio/stream_sets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/byte_reader.h"
#include "core/log.h"
#include "files/file_device.h"

namespace Sfx
{

namespace
{

// Loads stream sets, each a bank of sub-sounds plus an index from stream ids to them, and opens
// single sub-sounds for playing. LoadStreamSet reads and checks both files, fills a slot of m_sets
// and ties one file record to each stream record; AreStreamSetsOpen must check the set before
// FindStream searches it. To play, AcquireStreamRecord picks or steals a record, and
// RequestSubSound points its file record at the sub-sound's bytes and has the mixer open it in the
// background. Records and index entries are handed out as pointers into the set, so voices are
// stopped before FreeStreamSet clears it.
constexpr const char* kPlatformSuffix = "xen";
constexpr uint32_t kOpenFlags = 0x11; // read, run on the calling thread
constexpr int kStreamDiscDevice = 1536;
// An index with more entries than this is refused before anything is allocated for it.
constexpr uint32_t kMaxIndexEntries = 65536;
constexpr uint32_t kMaxBankSubSounds = 65536;
constexpr int kMaxRecords = 26; // one letter per record in the file callbacks' names
constexpr auto kWaitPoll = std::chrono::milliseconds(5);

bool IsUsable(IStreamFile& file)
{
	const int state = file.GetState();
	return state == 0 || state == 1;
}

// A file of the device, closed when dropped.
class COwnedDeviceFile final : public IStreamFile
{
public:
	COwnedDeviceFile(File::CFileDevice& device, File::CFileHandle* handle)
	    : m_file(device, handle), m_device(device), m_handle(handle)
	{
	}
	// Closing here lets an early return in Open or LoadStreamSet give the handle back by dropping
	// the object. The device is held by reference and must outlive it.
	~COwnedDeviceFile() override { m_device.Close(m_handle, nullptr); }
	int GetState() override { return m_file.GetState(); }
	void Seek(uint32_t position) override { m_file.Seek(position); }
	void Read(void* buffer, uint32_t size) override { m_file.Read(buffer, size); }
	// Goes straight to the device because the caller needs the byte count, which Read does not
	// return. A negative result, or one larger than the request, counts as 0 bytes, so ReadExactly
	// sees a short read.
	uint32_t ReadCounted(void* buffer, uint32_t size) override
	{
		const int64_t got = m_device.Read(m_handle, buffer, size, nullptr);
		return got > 0 && got <= static_cast<int64_t>(size) ? static_cast<uint32_t>(got) : 0;
	}

private:
	CDeviceStreamFile m_file;
	File::CFileDevice& m_device;
	File::CFileHandle* m_handle;
};

// "Sound.StreamDecodeBufferSize" truncated to whole frames; negative or not a number gives 0, and a value beyond the
// mixer's limit is taken as the limit, said once.
uint32_t ReadDecodeBufferSize(ISoundConfig& config)
{
	const double value = config.GetNumber("Sound.StreamDecodeBufferSize", 0.0);
	// Written as a negation so that NaN, which fails every ordered comparison, also gives 0 and
	// never reaches the integer cast below.
	if (!(value >= 1.0))
		return 0;
	if (value > static_cast<double>(Mix::kMaxDecodeBufferFrames))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "Sound.StreamDecodeBufferSize %.0f is above the %u frames a stream can decode ahead: %u are", value,
		          Mix::kMaxDecodeBufferFrames, Mix::kMaxDecodeBufferFrames);
		return Mix::kMaxDecodeBufferFrames;
	}
	return static_cast<uint32_t>(value);
}

// Fails on a short read and on a file whose state is bad before or after it. A size of 0 empties
// the buffer and then depends on the state alone, so an index with no entries can still load.
bool ReadExactly(IStreamFile& file, std::vector<uint8_t>& bytes, uint32_t size)
{
	bytes.assign(size, 0);
	if (size > 0 && IsUsable(file) && file.ReadCounted(bytes.data(), size) != size)
		return false;
	return IsUsable(file);
}

} // namespace

uint32_t GetStreamDeviceFlags(int device)
{
	// The high byte of the device number selects the flag: 1536 >> 8 is 6 and gives 1024, which
	// LoadStreamSet joins with kOpenFlags to 0x411.
	switch (device >> 8)
	{
	case 3:
	case 4:
		return 512;
	case 5:
		return 768;
	case 6:
		return 1024;
	default:
		return 256;
	}
}

// Expects a big-endian head of entry count and bank length, then 20 bytes per entry. Both outputs
// are written only after everything has parsed, so a refusal leaves the caller's values as they
// were.
bool ParseStreamIndex(std::span<const uint8_t> bytes, uint32_t& bankLength, std::vector<CStreamIndexEntry>& out)
{
	Core::CByteReader reader(bytes);
	const uint32_t count = reader.ReadU32BE();
	const uint32_t length = reader.ReadU32BE();
	// The byte count is checked before the entries are allocated: a count of 3 needs 60 more bytes
	// after the 8-byte head.
	if (reader.Failed() || count > kMaxIndexEntries || !reader.Has(static_cast<size_t>(count) * 20))
		return false;
	std::vector<CStreamIndexEntry> entries(count);
	for (CStreamIndexEntry& entry : entries)
	{
		entry.id = reader.ReadU32BE();
		entry.subSound = reader.ReadU32BE();
		entry.reserved1 = reader.ReadU32BE();
		entry.frequency = reader.ReadU32BE();
		entry.reserved2 = reader.ReadU32BE();
	}
	// FindStream does a binary search by id and depends on this order. Equal ids end up side by
	// side in no particular order.
	std::sort(entries.begin(), entries.end(),
	          [](const CStreamIndexEntry& a, const CStreamIndexEntry& b) { return a.id < b.id; });
	bankLength = length;
	out = std::move(entries);
	return true;
}

// The bank length comes from the index file, not from the bank itself, so this check also ties the
// two files together. The output is replaced only when every sub-sound lies inside that length.
bool ParseBankHeader(std::span<const uint8_t> header, uint32_t bankLength, std::vector<CStreamSet::SubSound>& out)
{
	Core::CByteReader reader(header);
	const uint32_t magic = reader.ReadU32BE();
	const uint32_t count = reader.ReadU32BE();
	if (reader.Failed() || magic != kBankMagic || count > kMaxBankSubSounds ||
	    !reader.Has(static_cast<size_t>(count) * 8))
		return false;
	std::vector<CStreamSet::SubSound> subSounds(count);
	for (CStreamSet::SubSound& sub : subSounds)
	{
		sub.offset = reader.ReadU32BE();
		sub.length = reader.ReadU32BE();
		// Subtracting instead of adding avoids a 32-bit wrap: offset 16 with length 0xFFFFFFF8
		// would add up to 8 and pass. With a bank of 1000 bytes, offset 900 and length 200 fail
		// because only 100 bytes remain.
		if (sub.offset > bankLength || sub.length > bankLength - sub.offset)
			return false;
	}
	out = std::move(subSounds);
	return true;
}

bool CDeviceStreamSetFiles::Exists(const char* name, uint32_t flags)
{
	// The caller passes the same flags as for Open; the mode bits among them are masked off,
	// leaving the root selection.
	return m_device.Exists(name, flags & File::Mode::kRootMask);
}

std::unique_ptr<IStreamFile> CDeviceStreamSetFiles::Open(const char* name, uint32_t flags)
{
	File::CFileHandle* handle = m_device.Open(name, flags, nullptr);
	if (handle == nullptr)
		return nullptr;
	// From here the wrapper owns the handle, so the early return for an unusable file closes it.
	auto file = std::make_unique<COwnedDeviceFile>(m_device, handle);
	if (!IsUsable(*file))
		return nullptr;
	return file;
}

// Returns the slot number, or -1 with no slot taken. A bank that cannot be parsed still returns a
// slot; AreStreamSetsOpen marks that set as failed later, so callers have to ask IsStreamSetFailed
// as well.
int CSoundSystem::LoadStreamSet(const char* name, int recordCount, const char* /*key*/, int device)
{
	if (!m_started || name == nullptr || m_files == nullptr)
		return -1;
	if (recordCount < 1 || recordCount > kMaxRecords)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "stream set \"%s\": %d streams asked for, 1 to %d can be opened", name, recordCount, kMaxRecords);
		return -1;
	}
	char bankName[256];
	char indexName[256];
	const int bankChars = std::snprintf(bankName, sizeof bankName, "%s.fsb.%s", name, kPlatformSuffix);
	const int indexChars = std::snprintf(indexName, sizeof indexName, "%s.dat.%s", name, kPlatformSuffix);
	// Both suffixes are 8 characters long, so the length test on the index name covers the bank
	// name too. With the terminator, a name of up to 247 characters fits in the 256 bytes.
	if (bankChars < 0 || indexChars < 0 || static_cast<size_t>(indexChars) >= sizeof indexName)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "stream set \"%s\": the name is too long", name);
		return -1;
	}
	const uint32_t flags = GetStreamDeviceFlags(device) | kOpenFlags;
	if (!m_files->Exists(bankName, flags))
		return -1;

	// Everything is read and checked before a slot is taken, so a refusal has nothing to give back.
	std::unique_ptr<IStreamFile> bank = m_files->Open(bankName, flags);
	std::unique_ptr<IStreamFile> index = bank != nullptr ? m_files->Open(indexName, flags) : nullptr;
	if (index == nullptr)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "stream set \"%s\": %s cannot be opened", name,
		          bank == nullptr ? bankName : indexName);
		return -1;
	}
	std::vector<uint8_t> bytes;
	uint32_t bankLength = 0;
	std::vector<CStreamIndexEntry> entries;
	// The head is read alone first, because its count decides how many bytes follow. The count is
	// bounded before count * 20 is formed, which keeps the product within 32 bits.
	bool indexRead = ReadExactly(*index, bytes, 8);
	if (indexRead)
	{
		Core::CByteReader head(bytes);
		const uint32_t count = head.ReadU32BE();
		indexRead = count <= kMaxIndexEntries;
		std::vector<uint8_t> rest;
		if (indexRead && ReadExactly(*index, rest, count * 20))
		{
			bytes.insert(bytes.end(), rest.begin(), rest.end());
			indexRead = ParseStreamIndex(bytes, bankLength, entries);
		}
		else
			indexRead = false;
	}
	index.reset();
	if (!indexRead)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "stream set \"%s\": %s cannot be read", name,
		          indexName);
		return -1;
	}

	const int slot = m_streamSets.Take();
	if (slot < 0)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "stream set \"%s\": every stream-set slot is used",
		          name);
		return -1;
	}
	CStreamSet& set = m_sets[static_cast<size_t>(slot)];
	// Clears what the slot's last set left behind, above all the failed mark that FreeStreamSet
	// puts on an emptied slot.
	set = CStreamSet{};
	set.index = slot;
	set.entries = std::move(entries);
	set.bankLength = bankLength;
	set.bankFile = std::move(bank);
	set.bankLock = std::make_unique<Sys::CCriticalSection>();
	if (device == kStreamDiscDevice)
		m_discError.watch.store(true);
	// The setting is read at the first set loaded and then kept. A stored 0 still counts as read,
	// since the test is for a value being present.
	if (!m_streamDecodeBufferSize)
		m_streamDecodeBufferSize = ReadDecodeBufferSize(m_config);

	// The bank's header: its sub-sound table. A bank that does not read opens as failed (the records' open
	// state is an error), as a bank the decoder refuses would.
	std::vector<uint8_t> header;
	set.bankFile->Seek(0);
	if (bankLength >= 8 && ReadExactly(*set.bankFile, header, 8))
	{
		Core::CByteReader head(header);
		head.ReadU32BE();
		const uint32_t count = head.ReadU32BE();
		std::vector<uint8_t> table;
		// The table size is computed in 64 bits and must fit the bank length before anything is
		// read: 3 sub-sounds need 8 + 24 = 32 bytes.
		if (count <= kMaxBankSubSounds && 8 + static_cast<uint64_t>(count) * 8 <= bankLength &&
		    ReadExactly(*set.bankFile, table, count * 8))
		{
			header.insert(header.end(), table.begin(), table.end());
			set.bankReadable = ParseBankHeader(header, bankLength, set.subSounds);
		}
	}

	// Both lists get their final size before pointers into them are handed out. Growing them later
	// could move the records and leave voices pointing at freed memory.
	set.records.resize(static_cast<size_t>(recordCount));
	set.fileRecords.resize(static_cast<size_t>(recordCount));
	for (int i = 0; i < recordCount; ++i)
	{
		CStreamRecord& record = set.records[static_cast<size_t>(i)];
		record.set = &set;
		record.index = i;
		CStreamFileRecord& file = set.fileRecords[static_cast<size_t>(i)];
		file.file = set.bankFile.get();
		file.bankLock = set.bankLock.get();
		file.length = 0; // no sub-sound yet
	}
	m_streamSets.SetRecords(slot, set.fileRecords);
	return slot;
}

// Blocks the calling thread until the set is open, has failed or has run out of time; in the last
// two cases the set is unloaded again.
int CSoundSystem::LoadStreamSetAndWait(const char* name, int recordCount, const char* key, int device)
{
	const int index = LoadStreamSet(name, recordCount, key, device);
	if (index < 0)
		return -1;
	const uint32_t start = m_clock->GetTimeMs();
	for (;;)
	{
		if (AreStreamSetsOpen() && !IsStreamSetFailed(index))
			return index;
		// The unsigned difference stays right when the millisecond clock wraps to 0 during the
		// wait.
		if (IsStreamSetFailed(index) || m_clock->GetTimeMs() - start >= kStreamSetWaitLimitMs)
		{
			Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "stream set \"%s\" %s", name,
			          IsStreamSetFailed(index) ? "failed to open" : "did not open in time");
			UnloadStreamSet(index);
			return -1;
		}
		std::this_thread::sleep_for(kWaitPoll);
		m_system.Update();
	}
}

void CSoundSystem::FreeStreamSet(CStreamSet& set)
{
	// Sub-sounds go first: clearing the set below destroys the bank file and the lock that their
	// file records point to.
	for (CStreamRecord& record : set.records)
		if (record.subSound != 0)
			m_system.ReleaseSound(record.subSound);
	const int index = set.index;
	m_streamSets.Put(index);
	set = CStreamSet{};
	set.index = index;
	// IsStreamSetFailed does not ask whether a slot is used, so an old index reads as failed until
	// the slot is loaded again.
	set.failed = true;
}

void CSoundSystem::UnloadStreamSet(int index)
{
	if (!m_streamSets.IsUsed(index))
		return;
	CStreamSet& set = m_sets[static_cast<size_t>(index)];
	// StopVoice detaches each voice from its record before the records are destroyed. The voices
	// stay in the active list until UpdateVoices retires them.
	for (CVoice* voice : m_activeVoices)
		if (voice->streamRecord != nullptr && voice->streamRecord->set == &set)
			StopVoice(*voice);
	FreeStreamSet(set);
}

bool CSoundSystem::AreStreamSetsOpen()
{
	bool allChecked = true;
	for (int slot = m_streamSets.GetUsedHead(); slot >= 0; slot = m_streamSets.GetNext(slot))
	{
		CStreamSet& set = m_sets[static_cast<size_t>(slot)];
		// Each set is judged once. It fails when its header did not parse or when the bank and the
		// index disagree on the number of sub-sounds.
		if (set.checked)
			continue;
		// Our records open with the bank: its header read or it did not.
		if (!set.bankReadable || set.subSounds.size() != set.entries.size())
			set.failed = true;
		set.checked = true;
		allChecked = allChecked && set.checked;
	}
	return allChecked;
}

bool CSoundSystem::IsStreamSetChecked(int index) const
{
	return m_streamSets.IsUsed(index) && m_sets[static_cast<size_t>(index)].checked;
}

bool CSoundSystem::IsStreamSetFailed(int index) const
{
	return index >= 0 && index < kStreamSetSlotCount && m_sets != nullptr && m_sets[static_cast<size_t>(index)].failed;
}

// Searches only checked sets, in the order of the used list, so the first set holding the id wins.
// The returned entry belongs to the set and is gone once the set is unloaded; it is not const
// because StartStreamChannel updates its frequency.
CStreamIndexEntry* CSoundSystem::FindStream(uint32_t id, CStreamSet** found)
{
	if (m_sets == nullptr)
		return nullptr;
	for (int slot = m_streamSets.GetUsedHead(); slot >= 0; slot = m_streamSets.GetNext(slot))
	{
		CStreamSet& set = m_sets[static_cast<size_t>(slot)];
		if (!set.checked)
			continue;
		auto at = std::lower_bound(set.entries.begin(), set.entries.end(), id,
		                           [](const CStreamIndexEntry& entry, uint32_t key) { return entry.id < key; });
		if (at != set.entries.end() && at->id == id)
		{
			if (found != nullptr)
				*found = &set;
			return &*at;
		}
	}
	return nullptr;
}

// The record returned is not yet marked as used; PlayWithParams does that once it also has a
// voice.
CStreamRecord* CSoundSystem::AcquireStreamRecord(CStreamSet& set, const CStreamIndexEntry&, const CSoundParams& params)
{
	CStreamRecord* chosen = nullptr;
	for (CStreamRecord& record : set.records)
	{
		if (!record.inUse)
			return &record;
		IsStreamRecordReady(record);
		if (record.priority > params.priority || (record.flags & 1u) != 0)
			continue;
		// Picks the lowest priority, then the earliest start. For a request of priority 50 and
		// records of 40 from frame 10, 40 from frame 5 and 60, the 60 is passed over and the one
		// from frame 5 is chosen.
		if (chosen == nullptr || record.priority < chosen->priority ||
		    (record.priority == chosen->priority && record.startFrame < chosen->startFrame))
			chosen = &record;
	}
	if (chosen == nullptr)
		return nullptr;
	const uint32_t now = m_clock->GetTimeMs();
	if (now - chosen->takenAt > kStreamStealGraceMs && params.priority <= chosen->priority)
		return nullptr;
	chosen->takenAt = now;
	// Stopping the voice runs ReleaseRecord, which empties the record for its next stream.
	for (CVoice* voice : m_activeVoices)
		if (voice->streamRecord == chosen)
			StopVoice(*voice);
	return chosen;
}

// Gives false when the index names a sub-sound the bank lacks or the mixer refuses the stream;
// PlayWithParams then undoes its own steps.
bool CSoundSystem::RequestSubSound(CStreamRecord& record)
{
	CStreamSet& set = *record.set;
	if (record.subSound != 0)
	{
		m_system.ReleaseSound(record.subSound);
		record.subSound = 0;
	}
	record.subSoundReady = false;
	if (record.entry == nullptr || record.entry->subSound >= set.subSounds.size())
		return false;
	const CStreamSet::SubSound& sub = set.subSounds[record.entry->subSound];
	CStreamFileRecord& file = set.fileRecords[static_cast<size_t>(record.index)];
	// The file record is a window onto the shared bank file. It is set before CreateStream because
	// the mixer may start reading on its own thread at once.
	file.base = sub.offset;
	file.length = sub.length;
	file.position = 0;
	// The name carries the two indices as letters: set 2, record 1 gives "cb". This is what limits
	// a set to 26 records.
	const char name[3] = {static_cast<char>('a' + set.index), static_cast<char>('a' + record.index), '\0'};
	Mix::StreamSettings settings;
	settings.format = Mix::StreamFormat::Container;
	// Probing the container and filling the first buffer would stall the frame: the mixer does them on its opening
	// thread, and the frame update starts the channel once the sub-sound is ready.
	settings.openInBackground = true;
	settings.decodeBufferFrames = m_streamDecodeBufferSize.value_or(0);
	const Mix::AudioResult result = m_system.CreateStream(name, settings, record.subSound);
	if (result == Mix::AudioResult::FileDiskEjected)
		m_discError.Report();
	if (result != Mix::AudioResult::Ok)
	{
		record.subSound = 0;
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "stream 0x%08X of set %d cannot be opened: %s",
		          record.entry->id, set.index, Mix::GetAudioResultName(result));
		return false;
	}
	// Means only that the mixer accepted the request. Whether the stream has finished opening is
	// asked through GetOpenState.
	record.subSoundReady = true;
	return true;
}

// Covers only the time between the request and the start of the channel; UpdateVoices uses it to
// drop voices whose stream will never start.
bool CSoundSystem::HasSubSoundFailed(CStreamRecord& record)
{
	if (record.entry == nullptr || record.started || !record.subSoundReady || record.subSound == 0)
		return false;
	Mix::OpenState state = Mix::OpenState::Ready;
	Mix::AudioResult last = Mix::AudioResult::Ok;
	if (m_system.GetOpenState(record.subSound, state, last) != Mix::AudioResult::Ok || state != Mix::OpenState::Error)
		return false;
	if (last == Mix::AudioResult::FileDiskEjected)
		m_discError.Report();
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "stream 0x%08X of set %d cannot be opened: %s",
	          record.entry->id, record.set != nullptr ? record.set->index : -1, Mix::GetAudioResultName(last));
	return true;
}

// A started record counts as ready without asking the mixer again.
bool CSoundSystem::IsStreamRecordReady(CStreamRecord& record)
{
	if (record.entry == nullptr)
		return false;
	if (record.started)
		return true;
	if (!record.subSoundReady || record.subSound == 0)
		return false;
	Mix::OpenState state = Mix::OpenState::Error;
	Mix::AudioResult last = Mix::AudioResult::Ok;
	m_system.GetOpenState(record.subSound, state, last);
	if (state == Mix::OpenState::Error && last == Mix::AudioResult::FileDiskEjected)
		m_discError.Report();
	return state == Mix::OpenState::Ready;
}

} // namespace Sfx
