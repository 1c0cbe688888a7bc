/*
 * Lets a message through once per channel and key, using a fixed table of hashes that threads
 * share without a lock. LogOnce hashes the key, claims a slot through MarkSeen and only then
 * formats and logs; LogUnavailable builds its key from the kind and the subject. Distinct keys
 * with equal hashes count as one.
 */
#include "core/log_once.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace Core
{

namespace
{

// Open addressing over hashes; 0 marks an empty slot.
constexpr size_t kSeenSlots = 4096;
constinit std::array<std::atomic<uint64_t>, kSeenSlots> sSeen{};

uint64_t KeyHash(LogChannel channel, std::string_view key)
{
	// FNV-1a over the channel and the key.
	uint64_t hash = 1469598103934665603ull;
	auto mix = [&hash](unsigned char byte)
	{
		hash ^= byte;
		hash *= 1099511628211ull;
	};
	mix(static_cast<unsigned char>(channel));
	for (char c : key)
		mix(static_cast<unsigned char>(c));
	// Zero means an empty slot, so a hash of zero is stored as 1.
	return hash != 0 ? hash : 1;
}

// True the first time `hash` is marked; true also when the table is full.
bool MarkSeen(uint64_t hash)
{
	size_t slot = hash % kSeenSlots;
	for (size_t probe = 0; probe < kSeenSlots; ++probe, slot = (slot + 1) % kSeenSlots)
	{
		uint64_t current = sSeen[slot].load(std::memory_order_acquire);
		if (current == hash)
			return false;
		if (current == 0)
		{
			if (sSeen[slot].compare_exchange_strong(current, hash, std::memory_order_acq_rel))
				return true;
			// Another thread took the slot first and current now holds its hash: the same hash
			// means already logged, a different one means probing on.
			if (current == hash)
				return false;
		}
	}
	return true;
}

} // namespace

std::string_view UnavailableText(Unavailable kind)
{
	return kind == Unavailable::NotStarted ? "not started" : "not built in this version";
}

bool LogOnce(LogChannel channel, std::string_view key, LogLevel level, const char* format, ...)
{
	if (!MarkSeen(KeyHash(channel, key)))
		return false;
	char message[kLogLineLimit];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(message, sizeof(message), format, arguments);
	va_end(arguments);
	// The text goes through "%s" so that percent signs in it are not read as formats again.
	Log(channel, level, "%s", message);
	return true;
}

// The reason is not part of the key, so a second reason for the same kind and subject is not
// logged.
bool LogUnavailable(LogChannel channel, Unavailable kind, const char* what, const char* reason)
{
	const std::string_view subject = what != nullptr ? what : "";
	char key[kLogLineLimit];
	std::snprintf(key, sizeof(key), "%d\x1f%.*s", static_cast<int>(kind), static_cast<int>(subject.size()),
	              subject.data());
	const std::string_view words = UnavailableText(kind);
	if (reason != nullptr)
		return LogOnce(channel, key, LogLevel::Warning, "%.*s: %.*s (%s)", static_cast<int>(subject.size()),
		               subject.data(), static_cast<int>(words.size()), words.data(), reason);
	return LogOnce(channel, key, LogLevel::Warning, "%.*s: %.*s", static_cast<int>(subject.size()), subject.data(),
	               static_cast<int>(words.size()), words.data());
}

// Slots are cleared one by one, so a call running alongside may log a message again.
void ResetLogOnce()
{
	for (std::atomic<uint64_t>& slot : sSeen)
		slot.store(0, std::memory_order_release);
}

} // namespace Core
