// Saved binding rows from the configuration store: any text either gives a
// row of 13 keyboard or mouse codes that formats back to a text giving the
// same row, or none; a row taken is read against the keyboard and mouse
// states without leaving them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_log.h"
#include "input/sio_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string text(reinterpret_cast<const char*>(data), size);
	const std::optional<SIO::BindingRow> row = SIO::ParseBindingRow(text);
	if (!row)
		return 0;
	std::array<uint8_t, 256> keys{};
	std::array<uint8_t, 8> buttons{};
	keys.fill(0x80);
	buttons.fill(0x80);
	for (int32_t code : *row)
	{
		if (!SIO::IsKeyboardBindingCode(code))
			std::abort();
		const bool down = SIO::IsControlDown(code, keys, buttons);
		const bool pressable = (code >= SIO::kFirstKeyCode && code <= SIO::kLastKeyCode) ||
		                       (code >= SIO::kFirstMouseButtonCode && code <= SIO::kLastMouseButtonCode);
		if (down != pressable)
			std::abort();
	}
	const std::optional<SIO::BindingRow> again = SIO::ParseBindingRow(SIO::FormatBindingRow(*row));
	if (!again || *again != *row)
		std::abort();
	return 0;
}
