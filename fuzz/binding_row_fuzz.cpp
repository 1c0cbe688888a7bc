// Saved binding rows from the configuration store: any text is read integer by
// integer into a row (the entries after the last one read keep their values),
// the row formats back to a text that reads to the same row, and every entry is
// read against the keyboard and mouse states without leaving them: a key or
// mouse button code is down when its state is, any other code never is.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_target.h"
#include "input/sio_manager.h"

namespace FuzzTarget_binding_row
{

ZUB_FUZZ_TARGET(binding_row)
{
	const std::string text(reinterpret_cast<const char*>(data), size);
	SIO::BindingRow row{};
	row.fill(-7);
	const int read = SIO::ReadBindingRow(text, row);
	if (read < 0 || read > static_cast<int>(row.size()))
		std::abort();
	for (size_t i = static_cast<size_t>(read); i < row.size(); ++i)
	{
		if (row[i] != -7)
			std::abort();
	}
	std::array<uint8_t, 256> keys{};
	std::array<uint8_t, 8> buttons{};
	keys.fill(0x80);
	buttons.fill(0x80);
	for (int32_t code : row)
	{
		const bool down = SIO::IsControlDown(code, keys, buttons);
		const bool pressable = (code >= SIO::kFirstKeyCode && code <= SIO::kLastKeyCode) ||
		                       (code >= SIO::kFirstMouseButtonCode && code <= SIO::kLastMouseButtonCode);
		if (down != pressable)
			std::abort();
	}
	SIO::BindingRow again{};
	if (SIO::ReadBindingRow(SIO::FormatBindingRow(row), again) != static_cast<int>(row.size()) || again != row)
		std::abort();
	return 0;
}

} // namespace FuzzTarget_binding_row
