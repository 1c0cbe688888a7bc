// The engine's job queue. Jobs are described by static {function, name}
// records owned by the subsystems that submit them; the queue has no worker
// threads, so a submitted job has run to completion on the submitting thread
// (under whatever locks it holds) before SubmitJob returns.
#pragma once

#include <cstdint>

namespace Vyn
{

struct jqJob;

struct jqJobDescriptor
{
	void (*function)(jqJob* job);
	const char* name; // ends in "_module" by convention
};

// One buffer a job reads or writes: size in the low 24 bits of
// sizeAndKind, kind in the high 8 bits.
struct jqBufferEntry
{
	uint32_t sizeAndKind;
	void* address;

	uint32_t GetSize() const { return sizeAndKind & 0x00FFFFFFu; }
	uint32_t GetKind() const { return sizeAndKind >> 24; }
	void Set(uint32_t kind, uint32_t size, void* where)
	{
		sizeAndKind = (kind << 24) | (size & 0x00FFFFFFu);
		address = where;
	}
};

inline constexpr int kJobBufferCount = 7;
inline constexpr int kJobParamCount = 9;

// A job record, passed by address and copied whole into the queue.
struct jqJob
{
	uint32_t header;
	const jqJobDescriptor* descriptor;
	uint32_t dependency;
	int32_t id;
	uint32_t params[kJobParamCount];
	int32_t secondId;
	uint32_t reserved[2];
	jqBufferEntry buffers[kJobBufferCount];
	uint32_t trailer[2];

	// Writes the defaults: dependency 1, both ids -1, the two reserved words
	// 0, every buffer size 0 with kinds 1, 1, 2, 2, 2, 4, 1 (addresses are
	// kept). Every other field keeps its value.
	static void Init(jqJob& job);
};

class jqManager
{
public:
	// Copies the record and calls its descriptor's function with the copy.
	// Returns -1: there is never a handle to wait on. A record without a
	// descriptor or function runs nothing.
	static int32_t SubmitJob(const jqJob& job);
	// The records submitted so far in this process, by every thread (each
	// counted whether or not it ran anything).
	static uint64_t GetSubmittedCount();
};

} // namespace Vyn
