/*
 * Turns an image error record into one readable line. The head names the item, its optional field,
 * the fault and the byte position; a switch on the fault then words the expected and actual
 * values. Both parts share one fixed buffer, and text past its end is cut.
 */
#include "core/byte_reader.h"

#include <cinttypes>
#include <cstdio>

namespace Core
{

namespace
{

const char* FaultText(EImageFault fault)
{
	switch (fault)
	{
	case EImageFault::None:
		return "no fault";
	case EImageFault::Truncated:
		return "cut short";
	case EImageFault::OffsetPastEnd:
		return "offset past the image end";
	case EImageFault::DataPastEnd:
		return "data past the image end";
	case EImageFault::ArrayPastEnd:
		return "array past the image end";
	case EImageFault::Misaligned:
		return "misaligned offset";
	case EImageFault::Unterminated:
		return "string without its NUL";
	case EImageFault::MissingData:
		return "data asked of a none offset";
	case EImageFault::Refused:
		return "refused value";
	}
	// Reached only by a value outside the listed kinds, for which Describe adds no tail.
	return "unknown fault";
}

} // namespace

std::string SImageError::Describe() const
{
	char line[384];
	const int head = std::snprintf(line, sizeof(line), "%s%s%s: %s at byte %zu: ", what, field != nullptr ? "." : "",
	                               field != nullptr ? field : "", FaultText(fault), at);
	// snprintf returns the length it wanted, not what it stored, so 384 or more means the head was
	// cut and no room is left for a tail.
	if (head < 0 || static_cast<size_t>(head) >= sizeof(line))
		return line;
	char* tail = line + head;
	const size_t room = sizeof(line) - static_cast<size_t>(head);
	switch (fault)
	{
	case EImageFault::None:
		// No values to show here, so the terminator overwrites the colon of the head's closing ":
		// ", leaving for example "x: no fault at byte 0".
		tail[-2] = '\0';
		break;
	case EImageFault::Truncated:
		std::snprintf(tail, room, "expected %" PRIu64 " bytes, got %" PRIu64, expected, got);
		break;
	case EImageFault::OffsetPastEnd:
		std::snprintf(tail, room, "expected a position up to %" PRIu64 ", got %" PRIu64, expected, got);
		break;
	case EImageFault::DataPastEnd:
		std::snprintf(tail, room, "expected at most %" PRIu64 " bytes, got %" PRIu64, expected, got);
		break;
	case EImageFault::ArrayPastEnd:
		std::snprintf(tail, room, "expected at most %" PRIu64 " records, got %" PRIu64, expected, got);
		break;
	case EImageFault::Misaligned:
		std::snprintf(tail, room, "expected a multiple of %" PRIu64 ", got position %" PRIu64, expected, got);
		break;
	case EImageFault::Unterminated:
		std::snprintf(tail, room, "expected a NUL in the %" PRIu64 " bytes to the image end, got none", expected);
		break;
	case EImageFault::MissingData:
		std::snprintf(tail, room, "expected 0 asked, got %" PRIu64 " asked", got);
		break;
	case EImageFault::Refused:
		// Values print in hexadecimal here, unlike the decimal counts above: 255 shows as 0xff.
		std::snprintf(tail, room, "expected 0x%" PRIx64 ", got 0x%" PRIx64, expected, got);
		break;
	}
	return line;
}

} // namespace Core
