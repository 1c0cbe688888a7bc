// The stream file callbacks: how the audio library reads streamed audio from the game's own files.
//
// The name the library opens is no path but a two-letter code: 'a' + the stream-set slot, 'a' + the stream's
// record within the set. A record carries the set's open file, the set's lock (one per set: every stream of a set
// reads the same file and its position), the file's length and the record's own read position. Reads near the end
// ask the file for whole 2048-byte sectors but report only the bytes that are there, with the end-of-file result;
// a read whose file failed reports 0 bytes and the disk-ejected result, and raises the disc-error flag when the
// set asked for that watch.
//
// Threads: the audio library may call the callbacks from any thread; the read holds the set's lock around its
// seek-and-read pair. The disc-error flags are atomic: the callbacks set them, the main thread tests and clears
// them.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "core/thread.h"
#include "mixer/audio.h"

namespace File
{
class CFileDevice;
struct CFileHandle;
} // namespace File

namespace Sfx
{

inline constexpr int kStreamSetSlotCount = 10;
// The block alignment of stream reads: the file layer's sector size.
inline constexpr uint32_t kStreamBlockAlign = 2048;

// A stream set's open file as the callbacks use it. The state is the file layer's: 0 ready, 1 busy, anything else
// failed.
class IStreamFile
{
public:
	virtual ~IStreamFile() = default;
	virtual int GetState() = 0;
	virtual void Seek(uint32_t position) = 0;
	virtual void Read(void* buffer, uint32_t size) = 0;
	// Reads and answers how many bytes came (a file that cannot tell answers `size` while it stays usable).
	virtual uint32_t ReadCounted(void* buffer, uint32_t size)
	{
		Read(buffer, size);
		const int state = GetState();
		return state == 0 || state == 1 ? size : 0;
	}
};

// A file of the file device, opened with requests run on the calling thread.
class CDeviceStreamFile final : public IStreamFile
{
public:
	CDeviceStreamFile(File::CFileDevice& device, File::CFileHandle* handle) : m_device(device), m_handle(handle) {}
	int GetState() override;
	void Seek(uint32_t position) override;
	void Read(void* buffer, uint32_t size) override;

private:
	File::CFileDevice& m_device;
	File::CFileHandle* m_handle;
};

// The four fields of a stream record that the callbacks use (the stream set fills them).
struct CStreamFileRecord
{
	IStreamFile* file = nullptr;
	Sys::CCriticalSection* bankLock = nullptr;
	uint32_t length = 0;
	uint32_t position = 0;
	uint32_t base = 0; // where the file's byte 0 lies: a sub-sound's offset in its bank
};

// Disc-error watch (armed by a set loaded from the disc device) and disc-error seen (raised by a failed read while
// watched); the frame update consumes them.
struct CDiscErrorFlags
{
	std::atomic<bool> watch{false};
	std::atomic<bool> seen{false};

	// Raises `seen` when the watch is armed.
	void Report()
	{
		if (watch.load())
			seen.store(true);
	}
};

// The table of stream-set slots, chained into a free list and a used list.
class CStreamSetSlots
{
public:
	CStreamSetSlots() { Reset(); }

	// Every slot free: slot i has index i, the free list starts at slot 9 and each slot points to the one before
	// it; the used list is empty and no slot has records.
	void Reset();
	// The head of the free list, moved to the head of the used list; -1 when every slot is in use.
	int Take();
	// Puts a used slot back at the head of the free list; false when it is not in use.
	bool Put(int index);
	bool IsUsed(int index) const;
	// The records of a used slot (kept by the caller while the slot holds them).
	bool SetRecords(int index, std::span<CStreamFileRecord> records);
	// The record named by a two-letter code; null for any other name, a free slot or a record it does not have.
	CStreamFileRecord* FindRecord(const char* name);
	int GetFreeHead() const { return m_freeHead; }
	int GetUsedHead() const { return m_usedHead; }
	int GetNext(int index) const { return m_slots[index].next; }

private:
	struct Slot
	{
		int next = -1;
		bool used = false;
		std::span<CStreamFileRecord> records;
	};
	Slot m_slots[kStreamSetSlotCount];
	int m_freeHead = -1;
	int m_usedHead = -1;
};

// What the callbacks reach through their user pointer.
struct SStreamFileContext
{
	CStreamSetSlots* sets = nullptr;
	CDiscErrorFlags* discError = nullptr;
};

Mix::AudioResult StreamFileOpen(const char* name, uint32_t& fileSize, void*& handle, void* user);
Mix::AudioResult StreamFileClose(void* handle, void* user);
Mix::AudioResult StreamFileRead(void* handle, void* buffer, uint32_t size, uint32_t& bytesRead, void* user);
Mix::AudioResult StreamFileSeek(void* handle, uint32_t position, void* user);

// The four callbacks with `context` as their user pointer.
Mix::AudioFileCallbacks MakeStreamFileCallbacks(SStreamFileContext& context);

} // namespace Sfx
