// The stream file callbacks and the stream-set slot table.
#include "audio/stream_file.h"

#include <cstring>
#include <vector>

#include "files/file_device.h"

namespace Sfx
{

int CDeviceStreamFile::GetState()
{
	return m_handle != nullptr ? static_cast<int>(m_handle->status) : static_cast<int>(File::FileStatus::Error);
}

void CDeviceStreamFile::Seek(uint32_t position)
{
	if (m_handle != nullptr)
		m_device.Seek(m_handle, 0, position, nullptr);
}

void CDeviceStreamFile::Read(void* buffer, uint32_t size)
{
	if (m_handle != nullptr)
		m_device.Read(m_handle, buffer, size, nullptr);
}

void CStreamSetSlots::Reset()
{
	for (int i = 0; i < kStreamSetSlotCount; ++i)
	{
		m_slots[i].next = i - 1;
		m_slots[i].used = false;
		m_slots[i].records = {};
	}
	m_freeHead = kStreamSetSlotCount - 1;
	m_usedHead = -1;
}

int CStreamSetSlots::Take()
{
	const int index = m_freeHead;
	if (index < 0)
		return -1;
	Slot& slot = m_slots[index];
	m_freeHead = slot.next;
	slot.next = m_usedHead;
	slot.used = true;
	slot.records = {};
	m_usedHead = index;
	return index;
}

bool CStreamSetSlots::Put(int index)
{
	if (!IsUsed(index))
		return false;
	int* link = &m_usedHead;
	while (*link != index)
		link = &m_slots[*link].next;
	*link = m_slots[index].next;
	m_slots[index].used = false;
	m_slots[index].records = {};
	m_slots[index].next = m_freeHead;
	m_freeHead = index;
	return true;
}

bool CStreamSetSlots::IsUsed(int index) const
{
	return index >= 0 && index < kStreamSetSlotCount && m_slots[index].used;
}

bool CStreamSetSlots::SetRecords(int index, std::span<CStreamFileRecord> records)
{
	if (!IsUsed(index))
		return false;
	m_slots[index].records = records;
	return true;
}

CStreamFileRecord* CStreamSetSlots::FindRecord(const char* name)
{
	if (name == nullptr || name[0] == '\0' || name[1] == '\0' || name[2] != '\0')
		return nullptr;
	const int set = name[0] - 'a';
	const int record = name[1] - 'a';
	if (!IsUsed(set) || record < 0 || static_cast<size_t>(record) >= m_slots[set].records.size())
		return nullptr;
	return &m_slots[set].records[static_cast<size_t>(record)];
}

namespace
{

bool IsFileUsable(IStreamFile& file)
{
	const int state = file.GetState();
	return state == 0 || state == 1;
}

} // namespace

Mix::AudioResult StreamFileOpen(const char* name, uint32_t& fileSize, void*& handle, void* user)
{
	auto* context = static_cast<SStreamFileContext*>(user);
	CStreamFileRecord* record =
	    context != nullptr && context->sets != nullptr ? context->sets->FindRecord(name) : nullptr;
	if (record == nullptr)
		return Mix::AudioResult::FileNotFound;
	record->position = 0;
	handle = record;
	fileSize = record->length;
	return Mix::AudioResult::Ok;
}

Mix::AudioResult StreamFileClose(void*, void*) { return Mix::AudioResult::Ok; }

Mix::AudioResult StreamFileSeek(void* handle, uint32_t position, void*)
{
	auto* record = static_cast<CStreamFileRecord*>(handle);
	record->position = position < record->length ? position : record->length;
	return Mix::AudioResult::Ok;
}

Mix::AudioResult StreamFileRead(void* handle, void* buffer, uint32_t size, uint32_t& bytesRead, void* user)
{
	auto* record = static_cast<CStreamFileRecord*>(handle);
	auto* context = static_cast<SStreamFileContext*>(user);
	uint32_t count = size;
	uint32_t request = size;
	Mix::AudioResult result = Mix::AudioResult::Ok;
	// The position never passes the length (seek clamps, reads stop at the end), so the subtraction holds.
	if (static_cast<uint64_t>(record->position) + size > record->length)
	{
		count = record->length - record->position;
		request = (count + kStreamBlockAlign - 1) / kStreamBlockAlign * kStreamBlockAlign;
		result = Mix::AudioResult::FileEof;
	}
	if (record->file == nullptr)
	{
		bytesRead = 0;
		return Mix::AudioResult::FileDiskEjected;
	}
	// The rounded request may be larger than the caller's buffer (a short read near the end): it then goes
	// through a buffer of its own, and only the bytes that are there are handed on.
	std::vector<uint8_t> bounce;
	void* target = buffer;
	if (request > size)
	{
		bounce.resize(request);
		target = bounce.data();
	}
	// The records of a set share the bank file, and the mixer reads them from its opening thread as well as from
	// the caller's: the file's state is read under the set's lock too.
	if (record->bankLock != nullptr)
		record->bankLock->Enter();
	if (request > 0)
	{
		if (IsFileUsable(*record->file))
			record->file->Seek(record->base + record->position);
		if (IsFileUsable(*record->file))
			record->file->Read(target, request);
	}
	const bool usable = IsFileUsable(*record->file);
	if (record->bankLock != nullptr)
		record->bankLock->Leave();
	if (!usable)
	{
		if (context != nullptr && context->discError != nullptr)
			context->discError->Report();
		bytesRead = 0;
		return Mix::AudioResult::FileDiskEjected;
	}
	if (target != buffer)
		std::memcpy(buffer, bounce.data(), count);
	record->position += count;
	bytesRead = count;
	return result;
}

Mix::AudioFileCallbacks MakeStreamFileCallbacks(SStreamFileContext& context)
{
	Mix::AudioFileCallbacks callbacks;
	callbacks.open = &StreamFileOpen;
	callbacks.close = &StreamFileClose;
	callbacks.read = &StreamFileRead;
	callbacks.seek = &StreamFileSeek;
	callbacks.user = &context;
	return callbacks;
}

} // namespace Sfx
