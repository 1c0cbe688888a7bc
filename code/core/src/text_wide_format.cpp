/*
 * Formats printf-style text into UTF-16 buffers with its own parser, and also prints a wide format
 * into the thread's shared narrow buffer. The parser copies plain units, reads each directive into
 * a Directive, takes the matching argument and sends the result to a WideWriter, which cuts at the
 * buffer's end. Numbers are handed to snprintf through a rebuilt narrow directive; text and single
 * units are padded here. Arguments are taken strictly in format order, so each conversion must
 * read exactly the type its length modifier names. The shared-buffer route leaves conversions to
 * vsnprintf and follows its rules instead.
 */
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/text_wide.h"
#include "text_internal.h"

namespace Text
{

namespace
{

// Limits that keep one converted number within the scratch buffer.
constexpr int kMaxWidth = 256;
constexpr int kMaxPrecision = 256;

// Collects output units, cutting at the buffer's size.
class WideWriter
{
public:
	// A null buffer counts as size 0, so the writer then drops all output and Finish() writes no
	// terminator.
	WideWriter(char16_t* buffer, size_t size) : m_buffer(buffer), m_size(buffer != nullptr ? size : 0) {}

	void Put(char16_t unit)
	{
		// One unit stays reserved for the terminator: a buffer of 4 takes three units and ignores
		// the rest.
		if (m_length + 1 < m_size)
			m_buffer[m_length++] = unit;
	}

	void PutBytes(const char* text, size_t count)
	{
		for (size_t i = 0; i < count; ++i)
			Put(static_cast<unsigned char>(text[i]));
	}

	void Pad(int count)
	{
		for (int i = 0; i < count; ++i)
			Put(u' ');
	}

	int Finish()
	{
		if (m_size > 0)
			m_buffer[m_length] = 0;
		// The number of units stored, not the length an uncut text would have had as snprintf
		// reports it.
		return static_cast<int>(m_length);
	}

private:
	char16_t* m_buffer;
	size_t m_size;
	size_t m_length = 0;
};

enum class LengthModifier
{
	None,
	Char,     // hh
	Short,    // h
	Long,     // l, w
	LongLong, // ll, I64
	LongDouble,
	Size,   // z
	Max,    // j
	PtrDiff // t
};

struct Directive
{
	std::string flags;
	// -1 means not given, which differs from 0: a precision of 0 prints no text at all for a
	// string.
	int width = -1;
	int precision = -1;
	bool leftAlign = false;
	LengthModifier length = LengthModifier::None;
};

// "%" + flags + width + precision, for handing a number to snprintf.
std::string NarrowDirective(const Directive& directive)
{
	std::string text = "%" + directive.flags;
	if (directive.width >= 0)
		text += std::to_string(directive.width);
	if (directive.precision >= 0)
	{
		text += "." + std::to_string(directive.precision);
	}
	return text;
}

// `conversion` must name the type of `value` exactly, because snprintf has only the built format
// to go by. The integer callers therefore widen to 64 bits and pass "ll".
template <typename T> void PutNumber(WideWriter& out, const Directive& directive, const char* conversion, T value)
{
	char scratch[1024];
	std::string format = NarrowDirective(directive) + conversion;
	int count = std::snprintf(scratch, sizeof scratch, format.c_str(), value);
	// A count of 1024 or more means snprintf cut the number, and only 1023 characters are there to
	// copy. A large long double can be that long.
	if (count > 0)
		out.PutBytes(scratch, static_cast<size_t>(count) < sizeof scratch ? count : sizeof scratch - 1);
}

template <typename Unit> void PutText(WideWriter& out, const Directive& directive, const Unit* text)
{
	static const Unit kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
	if (text == nullptr)
		text = kNull;
	size_t length = 0;
	// Precision caps the units taken, and also applies to the "(null)" text: with precision 3 that
	// prints "(nu".
	while (text[length] != 0 && (directive.precision < 0 || length < static_cast<size_t>(directive.precision)))
		++length;
	// Padding is based on the units kept after the precision cut: width 6 and precision 2 on "abc"
	// give four spaces and "ab".
	int padding = directive.width > static_cast<int>(length) ? directive.width - static_cast<int>(length) : 0;
	if (!directive.leftAlign)
		out.Pad(padding);
	for (size_t i = 0; i < length; ++i)
	{
		if constexpr (sizeof(Unit) == 1)
			out.Put(static_cast<unsigned char>(text[i]));
		else
			out.Put(text[i]);
	}
	if (directive.leftAlign)
		out.Pad(padding);
}

void PutUnit(WideWriter& out, const Directive& directive, char16_t unit)
{
	int padding = directive.width > 1 ? directive.width - 1 : 0;
	if (!directive.leftAlign)
		out.Pad(padding);
	out.Put(unit);
	if (directive.leftAlign)
		out.Pad(padding);
}

void PutSigned(WideWriter& out, const Directive& directive, va_list& args)
{
	long long value;
	switch (directive.length)
	{
	case LengthModifier::Char:
		// Variadic calls promote small integers to int, so an int is read and then narrowed: 200
		// with hh prints as -56.
		value = static_cast<signed char>(va_arg(args, int));
		break;
	case LengthModifier::Short:
		value = static_cast<short>(va_arg(args, int));
		break;
	case LengthModifier::Long:
		value = va_arg(args, long);
		break;
	case LengthModifier::LongLong:
		value = va_arg(args, long long);
		break;
	case LengthModifier::Size:
	case LengthModifier::PtrDiff:
		value = va_arg(args, ptrdiff_t);
		break;
	case LengthModifier::Max:
		value = va_arg(args, intmax_t);
		break;
	default:
		value = va_arg(args, int);
		break;
	}
	PutNumber(out, directive, "lld", value);
}

void PutUnsigned(WideWriter& out, const Directive& directive, char conversion, va_list& args)
{
	unsigned long long value;
	switch (directive.length)
	{
	case LengthModifier::Char:
		// Narrowing drops the high bits before printing: 300 with hh prints as 44.
		value = static_cast<unsigned char>(va_arg(args, unsigned int));
		break;
	case LengthModifier::Short:
		value = static_cast<unsigned short>(va_arg(args, unsigned int));
		break;
	case LengthModifier::Long:
		value = va_arg(args, unsigned long);
		break;
	case LengthModifier::LongLong:
		value = va_arg(args, unsigned long long);
		break;
	case LengthModifier::Size:
	case LengthModifier::PtrDiff:
		value = va_arg(args, size_t);
		break;
	case LengthModifier::Max:
		value = va_arg(args, uintmax_t);
		break;
	default:
		value = va_arg(args, unsigned int);
		break;
	}
	const char conversionText[4] = {'l', 'l', conversion, '\0'};
	PutNumber(out, directive, conversionText, value);
}

// Reads a width or precision written as digits or '*'; clamps it.
int ReadCount(const char16_t*& f, va_list& args, int limit)
{
	int value = 0;
	if (*f == u'*')
	{
		++f;
		// Takes an argument, so a '*' width must be read before a '*' precision, and both before
		// the value. A negative count is returned as it is for the caller to interpret.
		value = va_arg(args, int);
	}
	else
	{
		while (*f >= u'0' && *f <= u'9')
		{
			// Digits stop adding up once the value passes the limit, so a long run cannot
			// overflow, yet all of them are skipped. "99999" stops at 999 and returns 256.
			if (value <= limit)
				value = value * 10 + (*f - u'0');
			++f;
		}
	}
	return value > limit ? limit : value;
}

LengthModifier ReadLength(const char16_t*& f)
{
	switch (*f)
	{
	case u'h':
		++f;
		if (*f == u'h')
		{
			++f;
			return LengthModifier::Char;
		}
		return LengthModifier::Short;
	case u'l':
		++f;
		if (*f == u'l')
		{
			++f;
			return LengthModifier::LongLong;
		}
		return LengthModifier::Long;
	case u'w':
		++f;
		return LengthModifier::Long;
	case u'L':
		++f;
		return LengthModifier::LongDouble;
	case u'z':
		++f;
		return LengthModifier::Size;
	case u'j':
		++f;
		return LengthModifier::Max;
	case u't':
		++f;
		return LengthModifier::PtrDiff;
	case u'I':
		if (f[1] == u'6' && f[2] == u'4')
		{
			f += 3;
			return LengthModifier::LongLong;
		}
		if (f[1] == u'3' && f[2] == u'2')
		{
			f += 3;
			return LengthModifier::None;
		}
		return LengthModifier::None;
	default:
		return LengthModifier::None;
	}
}

int WideFormatV(char16_t* buffer, size_t size, const char16_t* format, va_list args)
{
	WideWriter out(buffer, size);
	if (format == nullptr)
		return out.Finish();
	va_list list;
	// The copy is a true va_list object. Where va_list is an array type, the parameter has decayed
	// to a pointer and could not bind to the va_list& of the helpers, which must advance one
	// shared position.
	va_copy(list, args);
	const char16_t* f = format;
	while (*f != 0)
	{
		if (*f != u'%')
		{
			out.Put(*f++);
			continue;
		}
		// Kept so that an unknown or unfinished directive can be shown as written.
		const char16_t* start = f++;
		if (*f == u'%')
		{
			out.Put(u'%');
			++f;
			continue;
		}
		Directive directive;
		while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0')
		{
			directive.leftAlign = directive.leftAlign || *f == u'-';
			directive.flags += static_cast<char>(*f++);
		}
		if (*f == u'*' || (*f >= u'0' && *f <= u'9'))
		{
			int width = ReadCount(f, list, kMaxWidth);
			if (width < 0)
			{
				// A negative '*' width means left alignment.
				directive.leftAlign = true;
				// snprintf must see the flag too, since numbers are aligned there; leftAlign
				// serves only the padding done here. A '*' argument of -8 becomes width 8,
				// left-aligned.
				directive.flags += '-';
				width = -width > kMaxWidth ? kMaxWidth : -width;
			}
			directive.width = width;
		}
		if (*f == u'.')
		{
			++f;
			int precision = ReadCount(f, list, kMaxPrecision);
			// A negative '*' precision counts as not given, as in printf.
			directive.precision = precision < 0 ? -1 : precision;
		}
		directive.length = ReadLength(f);
		char16_t conversion = *f;
		if (conversion == 0)
		{
			// A format cut inside a conversion: show what is there.
			for (const char16_t* p = start; p < f; ++p)
				out.Put(*p);
			break;
		}
		++f;
		switch (conversion)
		{
		case u'd':
		case u'i':
			PutSigned(out, directive, list);
			break;
		case u'u':
		case u'o':
		case u'x':
		case u'X':
			PutUnsigned(out, directive, static_cast<char>(conversion), list);
			break;
		case u'e':
		case u'E':
		case u'f':
		case u'F':
		case u'g':
		case u'G':
		case u'a':
		case u'A':
		{
			const char conversionText[3] = {static_cast<char>(conversion), '\0', '\0'};
			// long double and double are passed differently, so the argument must be read as the
			// type the L modifier names.
			if (directive.length == LengthModifier::LongDouble)
			{
				const char longText[3] = {'L', static_cast<char>(conversion), '\0'};
				PutNumber(out, directive, longText, va_arg(list, long double));
			}
			else
			{
				PutNumber(out, directive, conversionText, va_arg(list, double));
			}
			break;
		}
		case u'p':
			PutNumber(out, directive, "p", va_arg(list, void*));
			break;
		case u'c':
		case u'C':
		{
			// c is wide and C narrow, and h switches either one: %hc is narrow, %hC wide.
			bool narrow = (conversion == u'C') != (directive.length == LengthModifier::Short);
			int value = va_arg(list, int);
			PutUnit(out, directive, narrow ? static_cast<unsigned char>(value) : static_cast<char16_t>(value));
			break;
		}
		case u's':
		case u'S':
		{
			// s is wide unless h is given; S is narrow unless l or w is given. The choice also
			// fixes the pointer type read, so %s needs a char16_t text and %hs a char text.
			bool narrow = directive.length == LengthModifier::Short ||
			              (conversion == u'S' && directive.length != LengthModifier::Long);
			if (narrow)
				PutText(out, directive, va_arg(list, const char*));
			else
				PutText(out, directive, va_arg(list, const char16_t*));
			break;
		}
		// The pointer is still taken from the list, so that later conversions get their own
		// arguments.
		case u'n':
			// Writing through a pointer taken from the arguments is refused.
			(void)va_arg(list, void*);
			break;
		default:
			// An unknown conversion is echoed, and no value is taken for it beyond any '*' counts
			// already read.
			for (const char16_t* p = start; p < f; ++p)
				out.Put(*p);
			break;
		}
	}
	va_end(list);
	return out.Finish();
}

} // namespace

int WideFormat(char16_t* buffer, size_t size, const char16_t* format, ...)
{
	va_list args;
	va_start(args, format);
	int length = WideFormatV(buffer, size, format, args);
	va_end(args);
	return length;
}

int WideFormatNarrow(char16_t* buffer, size_t size, const char* format, ...)
{
	constexpr size_t kFormatUnits = 256;
	char16_t wideFormat[kFormatUnits];
	size_t i = 0;
	// At most 255 units of the format are used, and the rest is dropped. Bytes are widened as
	// unsigned, so 0xE9 becomes U+00E9.
	for (; format != nullptr && format[i] != '\0' && i + 1 < kFormatUnits; ++i)
		wideFormat[i] = static_cast<unsigned char>(format[i]);
	wideFormat[i] = 0;
	va_list args;
	va_start(args, format);
	// Null is passed on so that the result is an empty text and a length of 0.
	int length = WideFormatV(buffer, size, format != nullptr ? wideFormat : nullptr, args);
	va_end(args);
	return length;
}

int FormatWideFormat(const char16_t* format, ...)
{
	// The same thread buffer FormatShared writes, so the text is read through SharedPrintBuffer()
	// and replaces what was there. An argument pointing into that buffer would overlap the output.
	char* shared = detail::SharedPrintData();
	if (format == nullptr)
	{
		shared[0] = '\0';
		return 0;
	}
	char narrowFormat[256];
	// A format that does not fit (or is ill-formed) is used as far as it converted.
	WideToUtf8(format, narrowFormat, sizeof narrowFormat);
	va_list args;
	va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	// vsnprintf interprets the converted format, so %s takes char text here, unlike in WideFormat.
	int written = std::vsnprintf(shared, kSharedPrintBufferSize, narrowFormat, args);
#pragma GCC diagnostic pop
	va_end(args);
	if (written < 0)
	{
		shared[0] = '\0';
		return 0;
	}
	// A cut result reports the characters stored, not the length vsnprintf wanted.
	return written >= static_cast<int>(kSharedPrintBufferSize) ? static_cast<int>(kSharedPrintBufferSize - 1) : written;
}

} // namespace Text
