// The script build tool against the text loader: the same sources defined through LoadScriptTextFromMemory and
// through the tool's images linked with the packed-file loader give the same symbols, value for value, and the
// same decoded and prepared script streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/lzss.h"
#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/script_binder.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/prepare.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "script_compiler.h"

namespace QbcRoundtripTests
{

using Script::CSymbolTableEntry;
using Script::ESymbolType;
using Script::UValue;

// The logical name is used for both routes, so the file checksum stored with each symbol can be
// compared too.
struct SSource
{
	const char* logical;
	const char* text;
};

// Every kind of value the language writes, structures and arrays nested in each other, constants that read
// constants of their own file and of an earlier one, and scripts with wide strings, jumps and random branches.
const SSource kSources[] = {
    {"scripts\\engine\\values.qb", "count = 7\n"
                                   "negative = -12\n"
                                   "hex = 0x7FFF0000\n"
                                   "speed = 2.5\n"
                                   "mode = fast\n"
                                   "raw = #0x12345678\n"
                                   "title = 'Zub'\n"
                                   "empty_title = ''\n"
                                   "wide = \"Gu\\Litar\"\n"
                                   "offset = (1.0, -2.0)\n"
                                   "at = (1.0, 2.0, 3.5)\n"
                                   "alias = $count\n"
                                   "sum = ($count * 3 + 1)\n"
                                   "ratio = ($speed / 2)\n"
                                   "joined = ('a' + 'b')\n"
                                   "useheap DebugHeap\n"
                                   "debug_only = 1\n"
                                   "useheap ScriptHeap\n"},
    {"scripts\\game\\tables.qb", "settings = {\n"
                                 "\tvolume = 80\n"
                                 "\tloud\n"
                                 "\tlabel = 'Guitar'\n"
                                 "\tcaption = \"Hello\"\n"
                                 "\tscale = (0.5, 0.5)\n"
                                 "\tpos = (0.0, 1.0, 0.0)\n"
                                 "\tfactor = $speed\n"
                                 "\tinner = { depth = 2 list = [1 2] }\n"
                                 "\tempty = {}\n"
                                 "}\n"
                                 "derived = { $settings volume = 90 }\n"
                                 "numbers = [1.0 2.0 3.0]\n"
                                 "ints = [1, 2, 3]\n"
                                 "one = ['solo']\n"
                                 "names = ['a' 'bc' 'def']\n"
                                 "wides = [\"q\" \"\"]\n"
                                 "pairs = [(1.0, 2.0) (3.0, 4.0)]\n"
                                 "vectors = [(1.0, 2.0, 3.0)]\n"
                                 "flags = [red green]\n"
                                 "none = []\n"
                                 "rows = [{ a = 1 } { } { b = 'x' c = [5] }]\n"
                                 "grid = [[1 2] [3] []]\n"
                                 "deep = { a = { b = { c = { d = [{ e = 1 }] } } } }\n"},
    {"scripts\\game\\flow.qb", "script small\n"
                               "endscript\n"
                               "script greet who = 'you' times = 2\n"
                               "\tPrintf \"Hi \\L\" who = <who>\n"
                               "\tif (<times> > 1)\n"
                               "\t\tPrintf 'again'\n"
                               "\telseif GotParam who\n"
                               "\t\tPrintf 'once'\n"
                               "\telse\n"
                               "\t\treturn\n"
                               "\tendif\n"
                               "\tbegin\n"
                               "\t\tswitch <times>\n"
                               "\t\tcase 1\n"
                               "\t\t\tbreak\n"
                               "\t\tdefault\n"
                               "\t\t\tPrintf 'many'\n"
                               "\t\tendswitch\n"
                               "\trepeat 3\n"
                               "\tRandom (@ Printf 'a' @*3 Printf 'b')\n"
                               "\tvalue = RandomRange (1.0, 4.0)\n"
                               "\tnested = { a = 1 list = [1 2 3] }\n"
                               "\tgreet who = 'me' times = ($count)\n"
                               "endscript\n"},
};

// Gives the token stream that the text loader takes. A failed compile is only recorded, because a
// fatal assertion cannot be used in a function that returns a value; the caller then gets whatever
// tokens were written.
std::vector<uint8_t> Compile(const SSource& source)
{
	Script::CQComp compiler;
	std::vector<uint8_t> tokens;
	EXPECT_TRUE(compiler.Compile(source.text, tokens, source.logical)) << Script::FormatCompileError(
	    compiler.GetErrors().empty() ? Script::SCompileError{} : compiler.GetErrors().front());
	return tokens;
}

// Gives the raw token stream of a script payload: a three-word header, then the stored bytes. Word
// 1 is the raw size and word 2 the stored size; the payload must be complete, as nothing here
// checks its length.
std::vector<uint8_t> DecodePayload(const uint8_t* payload)
{
	// Copied out rather than read through a cast, so the payload needs no particular alignment.
	uint32_t header[3];
	std::memcpy(header, payload, sizeof(header));
	std::vector<uint8_t> raw(header[1]);
	const uint8_t* stored = payload + Script::kScriptPayloadHeaderSize;
	// A stored size below the raw size marks compressed data. Otherwise the bytes were kept as
	// they are and exactly the raw size is copied.
	if (header[2] < header[1])
		EXPECT_TRUE(File::LzssDecodeExact(stored, header[2], raw.data(), raw.size()).Succeeded());
	else
		std::memcpy(raw.data(), stored, raw.size());
	return raw;
}

// Deep comparison with a path for the failure message.
class CCompare
{
public:
	// Compares two values of the same type; the caller must have checked that the types agree,
	// because the type picks which member is read. Structures and arrays come back here for their
	// contents, and the path grows on the way. The sizes matter only to script values, which are
	// compared as plain byte ranges.
	void Value(const std::string& path, ESymbolType type, const UValue& a, const UValue& b, uint16_t sizeA = 0,
	           uint16_t sizeB = 0)
	{
		switch (type)
		{
		case ESymbolType::Integer:
		case ESymbolType::Float:
		case ESymbolType::Name:
		case ESymbolType::GlobalReference:
			// All four types are compared through the same 32-bit word, so floats must agree bit
			// for bit, with no tolerance.
			EXPECT_EQ(a.checksum, b.checksum) << path;
			break;
		case ESymbolType::String:
			// The text is compared, not the pointers, since each table has strings of its own.
			EXPECT_STREQ(a.string, b.string) << path;
			break;
		case ESymbolType::LocalString:
			EXPECT_EQ(std::u16string(a.localString), std::u16string(b.localString)) << path;
			break;
		case ESymbolType::Pair:
			EXPECT_EQ(a.pair->x, b.pair->x) << path;
			EXPECT_EQ(a.pair->y, b.pair->y) << path;
			break;
		case ESymbolType::Vector:
			EXPECT_EQ(a.vector->x, b.vector->x) << path;
			EXPECT_EQ(a.vector->y, b.vector->y) << path;
			EXPECT_EQ(a.vector->z, b.vector->z) << path;
			break;
		case ESymbolType::Script:
			EXPECT_EQ(std::vector<uint8_t>(a.script, a.script + sizeA),
			          std::vector<uint8_t>(b.script, b.script + sizeB))
			    << path;
			break;
		case ESymbolType::Structure:
			Structure(path, a.structure, b.structure);
			break;
		case ESymbolType::Array:
			Array(path, a.array, b.array);
			break;
		default:
			// A type without a case fails here, so it cannot slip through uncompared.
			ADD_FAILURE() << path << ": unexpected type " << static_cast<int>(type);
		}
	}

private:
	// Walks both component lists in step, so the order of the components has to agree as well as
	// their contents.
	void Structure(const std::string& path, const Script::CStruct* a, const Script::CStruct* b)
	{
		const Script::CComponent* ca = a->GetNextComponent(nullptr);
		const Script::CComponent* cb = b->GetNextComponent(nullptr);
		for (int i = 0; ca != nullptr && cb != nullptr; ++i)
		{
			const std::string at = path + "." + std::to_string(i);
			EXPECT_EQ(ca->name, cb->name) << at;
			EXPECT_EQ(ca->GetMarker(), cb->GetMarker()) << at;
			// Fatal, because reading the value by the wrong type would follow a pointer that is
			// not there. It leaves only this structure; the comparison of the other symbols goes
			// on.
			ASSERT_EQ(ca->GetType(), cb->GetType()) << at;
			Value(at, ca->GetType(), ca->value, cb->value, ca->size, cb->size);
			ca = a->GetNextComponent(ca);
			cb = b->GetNextComponent(cb);
		}
		// The loop stops at the end of the shorter list, so both must have run out together;
		// otherwise one side has extra components.
		EXPECT_EQ(ca == nullptr, cb == nullptr) << path << ": component counts differ";
	}

	// The elements share one type, held by the array, so it is checked once and passed on for each
	// of them. In grid, the 2 is reached as element [0][1] under the symbol's path.
	void Array(const std::string& path, const Script::CArray* a, const Script::CArray* b)
	{
		ASSERT_EQ(a->GetSize(), b->GetSize()) << path;
		// With no elements the type is not compared, so empty arrays such as none match by size
		// alone.
		if (a->GetSize() == 0)
			return;
		ASSERT_EQ(a->GetType(), b->GetType()) << path;
		for (uint32_t i = 0; i < a->GetSize(); ++i)
			Value(path + "[" + std::to_string(i) + "]", a->GetType(), a->GetData()[i], b->GetData()[i]);
	}
};

TEST(QbcRoundTrip, ToolImagesDefineWhatTheTextLoaderDefines)
{
	// The tool's images.
	std::vector<std::vector<uint8_t>> images;
	{
		Qbc::CScriptCompiler tool;
		// The order of kSources matters: tables.qb reads $speed, which values.qb defines.
		for (const SSource& source : kSources)
			ASSERT_TRUE(tool.AddFile(std::string(source.logical) + ".q", source.logical, source.text))
			    << (tool.GetErrors().empty() ? "" : tool.GetErrors().front());
		// The images are expected in the order the files were added, since the linking loop below
		// pairs image i with source i.
		for (const Qbc::SCompiledFile& file : tool.GetFiles())
			images.push_back(Qbc::WriteImage(file));
	}

	// The text loader, with the debug sections (the tool keeps them too).
	Script::CSymbolTable text;
	{
		// LoadScriptTextFromMemory is given no table, so the scope is what directs its symbols
		// into this one. It ends with the block, before the linked table gets its own scope.
		Script::CSymbolTable::CScope textScope(text);
		Script::SScriptTextOptions options;
		options.strict = true;
		// Without the debug section debug_only would be missing from this table and the entry
		// counts below would differ.
		options.debugHeap = Script::EScriptTextDebugHeap::Present;
		for (const SSource& source : kSources)
		{
			Script::SScriptTextResult result;
			ASSERT_TRUE(Script::LoadScriptTextFromMemory(source.logical, Compile(source), options, &result))
			    << result.message;
		}
	}

	// The images, linked.
	Script::CSymbolTable linked;
	Script::CSymbolTable::CScope linkedScope(linked);
	Script::CQbLoader loader(linked);
	Script::CQbLoader::CScope loaderScope(loader);
	// Linked in source order, each under the checksum of its logical name; the symbols' source
	// fields are compared further down.
	for (size_t i = 0; i < images.size(); ++i)
	{
		Script::SQbError error;
		ASSERT_NE(loader.LoadFromBuffer(Crc::GenerateChecksumValue(kSources[i].logical), images[i], 0,
		                                kSources[i].logical, &error),
		          nullptr)
		    << Script::FormatQbError(kSources[i].logical, error);
	}

	// The loop below looks up only the text loader's symbols in the linked table. Equal counts
	// close the other direction, so an extra linked symbol is caught here.
	ASSERT_EQ(text.CountEntries(), linked.CountEntries());
	int scripts = 0;
	CCompare compare;
	for (const CSymbolTableEntry* a = text.GetNext(nullptr); a != nullptr; a = text.GetNext(a))
	{
		const CSymbolTableEntry* b = linked.Find(a->name);
		const std::string path = "symbol " + std::to_string(a->name);
		ASSERT_NE(b, nullptr) << path;
		EXPECT_EQ(a->source, b->source) << path;
		ASSERT_EQ(a->GetType(), b->GetType()) << path;
		// Scripts are kept out of CCompare: their length stands in the payload header, and the
		// stream is to be compared in several stages.
		if (a->GetType() != ESymbolType::Script)
		{
			compare.Value(path, a->GetType(), a->value, b->value);
			continue;
		}
		++scripts;
		// Payloads: header words and stored bytes, then the decoded and the prepared streams.
		uint32_t ha[3];
		uint32_t hb[3];
		std::memcpy(ha, a->value.script, sizeof(ha));
		std::memcpy(hb, b->value.script, sizeof(hb));
		// The stored form is compared through the header words, which include both sizes, before
		// the contents are decoded.
		EXPECT_EQ(std::vector<uint32_t>(ha, ha + 3), std::vector<uint32_t>(hb, hb + 3)) << path;
		std::vector<uint8_t> da = DecodePayload(a->value.script);
		std::vector<uint8_t> db = DecodePayload(b->value.script);
		// Must come before PrepareScript, which works on these same buffers; afterwards the
		// streams as decoded are gone.
		EXPECT_EQ(da, db) << path;
		Script::CScriptBinder binder;
		EXPECT_EQ(Script::PrepareScript(da, binder), Script::EPrepareResult::Prepared) << path;
		EXPECT_EQ(Script::PrepareScript(db, binder), Script::EPrepareResult::Prepared) << path;
		EXPECT_EQ(da, db) << path;
	}
	// small and greet, both in flow.qb. The count shows that the script branch above really ran.
	EXPECT_EQ(scripts, 2);
	// Equal tables would also result if both sides dropped the debug section, so its symbol is
	// looked up by name.
	EXPECT_NE(linked.Find(Crc::GenerateChecksumValue("debug_only")), nullptr);
}

// Builds the expected image by hand, byte by byte, so a wrong offset or byte order shows even if
// the writer and the loader agree with each other.
TEST(QbcRoundTrip, ImagesAreBigEndianRecordsOfTheLogicalFile)
{
	Qbc::CScriptCompiler tool;
	ASSERT_TRUE(tool.AddFile("a.q", "scripts\\a.qb", "a = 258\nb = { c = 1 d = 'x' }\n"));
	const std::vector<uint8_t> image = Qbc::WriteImage(tool.GetFiles().front());
	const uint32_t a = Crc::GenerateChecksumValue("a");
	const uint32_t b = Crc::GenerateChecksumValue("b");
	const uint32_t c = Crc::GenerateChecksumValue("c");
	const uint32_t d = Crc::GenerateChecksumValue("d");
	const uint32_t file = Crc::GenerateChecksumValue("scripts\\a.qb");
	// The 28 header bytes start as zero; the image size is filled in at the end, once it is known.
	std::vector<uint8_t> expected(28, 0);
	// Appends the highest byte first: 258 becomes 00 00 01 02.
	auto word = [&](uint32_t value)
	{
		for (int shift = 24; shift >= 0; shift -= 8)
			expected.push_back(static_cast<uint8_t>(value >> shift));
	};
	auto bytes = [&](std::initializer_list<uint8_t> list) { expected.insert(expected.end(), list); };
	// Record a: integer 258.
	bytes({0x00, 0x20, 0x01, 0x00});
	word(a);
	word(file);
	// An integer stands in the record itself. The record takes 20 bytes, from 28 to 48, which is
	// where record b starts.
	word(258);
	word(0);
	// Record b: a structure right behind its entry, its components back to back.
	bytes({0x00, 0x20, 0x0A, 0x00});
	word(b);
	word(file);
	// Offsets count from the start of the image: the entry at 48 is 20 bytes long, so the
	// structure begins at 68.
	word(68); // 48 + 20
	word(0);
	word(0);  // structure header
	// The structure header is two words, 68 to 76, and the first component follows at once.
	word(76); // first component
	bytes({0x00, 0x01, 0x00, 0x00});
	word(c);
	word(1);
	// A component is four words, so the one at 76 ends at 92.
	word(92); // next component
	bytes({0x00, 0x03, 0x00, 0x00});
	word(d);
	// A string component holds the offset of its text, unlike the integer above: 92 + 16 = 108.
	word(108); // its text
	// Zero in place of a next offset ends the component list.
	word(0);
	// The text and its terminator are filled up to a whole word, which brings the image to 112
	// bytes.
	bytes({'x', 0, 0, 0});
	expected[4] = 0;
	expected[5] = 0;
	expected[6] = 0;
	// Only the lowest byte of the size word is filled in, which holds for images below 256 bytes;
	// this one has 112. A larger example would need the other three bytes as well.
	expected[7] = static_cast<uint8_t>(expected.size());
	EXPECT_EQ(image, expected);
}

} // namespace QbcRoundtripTests
