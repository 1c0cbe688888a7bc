// The scripts' text dumps: lines gathered in one buffer and written as one file in the folder "dumps" of the user
// folder.
//
//   TextOutputStart
//       opens an empty dump (a dump already open is dropped); true.
//   TextOutput text = <string or wide string>
//       appends the text and "\r\n"; without an open dump it opens one and writes it at once (as TextOutputEnd
//       without a name). True; false with an error line when the line would take the dump past kDumpCapacity bytes
//       (the line is left out, the dump stays open).
//   TextOutputEnd [filename = <string or wide string>]
//       writes the dump and its terminating zero to "dumps/<filename>.txt", or without a name to the first of
//       "dumps/TextDump_000.txt" ... "TextDump_999.txt" that does not exist, making the folder when missing; closes
//       the dump. True when the file was written; false with an error line when there is no open dump, the name is
//       refused, every number is taken or the file cannot be written. The dump is closed in every case.
//   DumpOpen, DumpWrite, DumpClose
//       do nothing; true.
//
// A file is written whole or not at all (IBufferFiles::Save: a temporary file renamed over the name). The name
// comes from a script: one part of letters, digits, '_', '-' and '.', never "." or "..", no folder; anything else
// is refused. Main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "gel/scripting/loading/script_functions.h"

namespace Game
{

class IBufferFiles;

inline constexpr size_t kDumpCapacity = 0x200000;

class CTextDumps
{
public:
	explicit CTextDumps(IBufferFiles& files) : m_files(files) {}

	static std::span<const Script::SFunctionRow> Rows();

	bool IsOpen() const { return m_text.has_value(); }

	bool TextOutputStart(Script::CStruct* params, Script::CScript* script);
	bool TextOutput(Script::CStruct* params, Script::CScript* script);
	bool TextOutputEnd(Script::CStruct* params, Script::CScript* script);
	bool DumpOpen(Script::CStruct* params, Script::CScript* script);
	bool DumpWrite(Script::CStruct* params, Script::CScript* script);
	bool DumpClose(Script::CStruct* params, Script::CScript* script);

private:
	// Writes the open dump to the named file (null: the first free number) and closes it.
	bool End(const char* name);

	// Says why a file or folder could not be written, once for each until it is written again: a script that
	// dumps every frame into a full disk gets one line, not one a frame.
	void LogFailure(const std::string& file, const char* doing);

	IBufferFiles& m_files;
	std::optional<std::string> m_text;
	std::set<std::string> m_failed;
};

} // namespace Game
