// Text formatting for scripts: a format with placeholders that name parameters of the same call, turned into a
// text, a local string or a checksum. FormatText uses it, and so do ScriptAssert and SoftAssert for their messages.
//
// The format is the call's unnamed local string, else its unnamed string. Placeholders:
//  - '%' and one character: that character names the parameter;
//  - "%%" and a run of A-Z, a-z, 0-9 and '_': the run names the parameter (the character ending the run is copied);
//  - '\' directly followed by '%' writes a literal '%'.
// A name is checksummed from its UTF-8 form (at most 49 bytes) and the parameter is the call's component of that
// name. Values are written by type: integers with "usecommas" in groups of three with the current language's
// separator, else zero-padded to the width under key 0xADA5B338 (0: no padding); floats with "decimalplaces"
// digits (3); strings widened byte by byte; local strings as they are; pairs and vectors as "(%.3f,%.3f[,%.3f])";
// names as their text in the checksum-name table ("Unknown(0x...)" when it has none); a global reference to a
// script or function as "(Script)" and its name; anything else as "(Unsupported type)(Hey, don't use GetTypeName on
// the CD!)". Unless the flag "donotresolve" is given, a name or global reference that names a data global is
// formatted as that global's value.
//
// The output grows as needed: no length of format or value is cut. Main thread only (it reads the symbol table and
// the checksum-name table).
#pragma once

#include <cstdint>
#include <string>

namespace Script
{

class CStruct;

enum class EFormatResult : int
{
	MissingParameter = 0, // no format, or a placeholder names no parameter: nothing is added
	Text = 1,
	Checksum = 2, // a value formatted was a name (checksum)
};

struct SFormattedText
{
	EFormatResult result = EFormatResult::MissingParameter;
	std::u16string text;
	// The format was a string (so the text goes back as a string).
	bool narrowFormat = false;
};

// Formats the call's format with its parameters. On MissingParameter the text holds what was written before the
// missing parameter.
SFormattedText FormatParameters(const CStruct* params);

// FormatText's whole routine: formats, then adds to `results` (when not null) the text under "textname" (a string
// for a narrow format, else a local string) and its name checksum under "checksumname" (of its UTF-8 form, at most
// 199 bytes), which with "addtostringlookup" = true is also recorded in the checksum-name table. Nothing is added on
// MissingParameter. `results` may be `params` itself.
EFormatResult RunFormatText(const CStruct* params, CStruct* results);

} // namespace Script
