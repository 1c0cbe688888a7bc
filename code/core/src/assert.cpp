/*
 * Reports a failed assertion as one line on standard error, then aborts the process. The line
 * grows piece by piece in a fixed buffer: each append takes the current length and returns the new
 * one, so text that does not fit is cut. No heap or stdio is involved.
 */
#include "core/assert.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Dbg
{

namespace
{

// Appends `text` to the line, cut at the line's end; returns the new length.
size_t Append(char* line, size_t length, size_t capacity, const char* text)
{
	if (text == nullptr)
		return length;
	// Needs length <= capacity; a larger length would wrap this unsigned subtraction and defeat
	// the cut.
	const size_t room = capacity - length;
	size_t count = std::strlen(text);
	if (count > room)
		count = room;
	std::memcpy(line + length, text, count);
	return length + count;
}

size_t AppendNumber(char* line, size_t length, size_t capacity, int number)
{
	char digits[16];
	size_t count = 0;
	// Negating as unsigned keeps the lowest int defined: -2147483648 gives 2147483648.
	unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
	do
	{
		digits[count++] = static_cast<char>('0' + value % 10);
		value /= 10;
	} while (value != 0);
	if (number < 0)
		digits[count++] = '-';
	char text[sizeof digits + 1];
	for (size_t i = 0; i < count; ++i)
		text[i] = digits[count - 1 - i];
	text[count] = '\0';
	return Append(line, length, capacity, text);
}

} // namespace

void AssertFailed(const char* file, int line, const char* condition, const char* message) noexcept
{
	// Built on the stack and written at once, so lines of two failing threads do not interleave.
	char text[1024];
	// One byte stays free so the newline fits even after a cut.
	constexpr size_t kCapacity = sizeof text - 1;
	size_t length = Append(text, 0, kCapacity, file);
	length = Append(text, length, kCapacity, ":");
	length = AppendNumber(text, length, kCapacity, line);
	length = Append(text, length, kCapacity, ": assertion failed: ");
	length = Append(text, length, kCapacity, condition);
	if (message != nullptr)
	{
		length = Append(text, length, kCapacity, ": ");
		length = Append(text, length, kCapacity, message);
	}
	text[length++] = '\n';
	// A partial write continues from where it stopped; an error or zero ends the loop, and the
	// abort still follows.
	for (size_t written = 0; written < length;)
	{
		const ssize_t result = ::write(STDERR_FILENO, text + written, length - written);
		if (result <= 0)
			break;
		written += static_cast<size_t>(result);
	}
	std::abort();
}

} // namespace Dbg
