// The script text compiler: turns script source into the token stream that the loader and the interpreter read.
//
// Source language, beyond the one-to-one tokens of tokens.h:
//  - Text may start with a UTF-8 byte-order mark (skipped) or a UTF-16 mark (FF FE or FE FF; the text is converted
//    to UTF-8). Either mark makes wide strings decode as UTF-8; without one, each byte is one character.
//  - Comments: "/* */" (nested; line breaks inside still count), "//" and ";" to the end of the line.
//  - A carriage return is a line break; a line feed right after it belongs to the same break.
//  - Numbers: decimal integers and floats with an optional leading minus sign written against the digits
//    ("-1", "-.5"), hexadecimal integers written "0x1F" or "$1F". A minus sign followed by a space is the
//    subtraction operator; the expression reader turns "a -1" into a subtraction as well.
//  - "$" followed by a word made only of hexadecimal digits is a hexadecimal integer ("$face" is 0xFACE); "$"
//    followed by any other name, by "<name>" or by "#..." is a global reference. A global whose name is all
//    hexadecimal letters is written "$#\"face\"".
//  - Names: words of letters, digits and underscores that do not start with a digit; #"any text" names the
//    checksum of the text; #0x1234ABCD names that raw checksum (for keys known only by their checksum).
//  - 'text' is a byte string, "text" a wide string (a leading \L, then a leading \F[...] tag, are dropped).
//
// Every check is an error: Compile reports failure and lists each problem with its file and line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Script
{

struct SCompileError
{
	std::string file;
	int line = 0;
	std::string message;
};

// "file:line: message" (the file part is left out when the source had no name).
std::string FormatCompileError(const SCompileError& error);

class CQComp
{
public:
	// Limits of the compiler's stacks and fields; going past one is an error.
	static constexpr int kMaxNestedIfs = 32;
	static constexpr int kMaxElseIfs = 50; // per if
	static constexpr int kMaxNestedSwitches = 16;
	static constexpr int kMaxCaseLabels = 200; // case and default labels per switch
	static constexpr int kMaxNestedLoops = 32;
	static constexpr int kMaxNestedRandoms = 5;
	static constexpr int kMaxRandomWeight = 32767; // also the limit of the sum of one operator's weights
	static constexpr size_t kMaxWordLength = 4096; // names, numbers and quoted texts, in bytes
	static constexpr int kMaxFractionDigits = 9;

	CQComp() = default;
	virtual ~CQComp() = default;
	CQComp(const CQComp&) = delete;
	CQComp& operator=(const CQComp&) = delete;

	// Compiles a whole source file into `output`. Returns the number of bytes written; 0 when the source has
	// errors or the result does not fit (GetErrors() says which). A compiled file always ends with the end token,
	// so a successful result is never 0.
	size_t Compile(std::string_view source, std::span<uint8_t> output, std::string_view fileName = {});

	// The same into a vector sized to fit; false on errors (the vector is then empty).
	bool Compile(std::string_view source, std::vector<uint8_t>& output, std::string_view fileName = {});

	// Problems found by the last Compile, in source order within each kind of check.
	const std::vector<SCompileError>& GetErrors() const { return m_errors; }

protected:
	// Handler of "#pragma CheckObjectNames <arguments>". The compiler itself does not support it and answers false,
	// which is an error; a tool that checks object names overrides it.
	virtual bool HandleCheckObjectNames(std::string_view arguments);

private:
	std::vector<SCompileError> m_errors;
};

} // namespace Script
