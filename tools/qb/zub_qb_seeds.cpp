// zub-qb-seeds DIR: writes small packed script files covering every value type to DIR (the fuzz seeds of the
// script-file loader).
#include <cstdio>
#include <string>
#include <vector>

#include "core/crc.h"
#include "qb_writer.h"

namespace
{

using Qb::EType;
using Qb::SComponent;
using Qb::SRecord;
using Qb::SValue;

uint32_t Name(const char* text) { return Crc::GenerateChecksumValue(text); }

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	if (file == nullptr)
		return false;
	// The file is closed even after a short write, and a failed close counts as failure because
	// buffered bytes may be written out only then.
	const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
	return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: zub-qb-seeds DIR\n");
		return 2;
	}
	const uint32_t source = Name("scripts\\seeds.qb");
	// The eight bytes serve both script forms: as a record's stored payload and as a component's
	// token stream. Their length is a multiple of 4, so neither form gets padding.
	const std::vector<uint8_t> tokens = {0x01, 0x16, 0xAA, 0xBB, 0xCC, 0xDD, 0x24, 0x01};

	std::vector<std::pair<const char*, std::vector<SRecord>>> seeds;
	seeds.push_back({"empty", {}});
	// These four types keep their value in the record itself, so a record takes 20 bytes and the
	// image 28 + 4 * 20 = 108.
	seeds.push_back({"words",
	                 {{Name("count"), source, SValue::Integer(-7)},
	                  {Name("speed"), source, SValue::Float(2.5f)},
	                  {Name("alias"), source, SValue::Name(Name("count"))},
	                  {Name("include"), source, SValue::GlobalReference(Name("speed"))}}});
	// The texts hit different paddings: "Zub" fills 4 bytes with its terminator, the empty text
	// pads 1 byte to 4, and the wide text pads 6 bytes to 8.
	seeds.push_back({"texts",
	                 {{Name("title"), source, SValue::String("Zub")},
	                  {Name("empty_title"), source, SValue::String("")},
	                  {Name("wide"), source, SValue::LocalString(u"AB")}}});
	seeds.push_back({"points",
	                 {{Name("offset"), source, SValue::Pair(1.0f, -2.0f)},
	                  {Name("position"), source, SValue::Vector(1.0f, 2.0f, 3.0f)}}});
	seeds.push_back({"script", {{Name("intro"), source, SValue::ScriptPayload(0x1234ABCD, 8, tokens)}}});
	// One structure mixes inline words with values that need data, so the links between components
	// span different lengths. Two components have name 0, and "inner" sets the marker, which makes
	// its type byte 10 | 0x80 = 0x8A.
	seeds.push_back(
	    {"structure",
	     {{Name("settings"), source,
	       SValue::Structure(
	           {{Name("volume"), SValue::Integer(80)},
	            {0, SValue::Name(Name("loud"))},
	            {Name("label"), SValue::String("Guitar")},
	            {Name("wide"), SValue::LocalString(u"xyz")},
	            {Name("scale"), SValue::Pair(0.5f, 0.5f)},
	            {Name("at"), SValue::Vector(0.0f, 1.0f, 0.0f)},
	            {Name("on_hit"), SValue::ScriptTokens(tokens)},
	            {0, SValue::GlobalReference(Name("defaults"))},
	            {Name("inner"), SValue::Structure({{Name("depth"), SValue::Integer(2)}}), true},
	            {Name("list"), SValue::Array(EType::Integer, {SValue::Integer(1), SValue::Integer(2)})}})}}});
	// Arrays of none, one and several elements take different paths in the writer. "rows" also
	// ends with an empty structure, whose first-component offset is 0, and "grid" holds inner
	// arrays of different element types.
	seeds.push_back(
	    {"arrays",
	     {{Name("numbers"), source,
	       SValue::Array(EType::Float, {SValue::Float(1.0f), SValue::Float(2.0f), SValue::Float(3.0f)})},
	      {Name("one"), source, SValue::Array(EType::String, {SValue::String("solo")})},
	      {Name("names"), source, SValue::Array(EType::String, {SValue::String("a"), SValue::String("bc")})},
	      {Name("wides"), source,
	       SValue::Array(EType::LocalString, {SValue::LocalString(u"q"), SValue::LocalString(u"")})},
	      {Name("pairs"), source, SValue::Array(EType::Pair, {SValue::Pair(1, 2), SValue::Pair(3, 4)})},
	      {Name("vectors"), source, SValue::Array(EType::Vector, {SValue::Vector(1, 2, 3)})},
	      {Name("none"), source, SValue::Array(EType::Integer, {})},
	      {Name("rows"), source,
	       SValue::Array(EType::Structure,
	                     {SValue::Structure({{Name("a"), SValue::Integer(1)}}), SValue::Structure({})})},
	      {Name("grid"), source,
	       SValue::Array(EType::Array, {SValue::Array(EType::Name, {SValue::Name(1), SValue::Name(2)}),
	                                    SValue::Array(EType::Integer, {SValue::Integer(3)})})}}});

	// Writing stops at the first failure and leaves the earlier files in place. The folder has to
	// exist already, since fopen creates only the file.
	for (const auto& [name, records] : seeds)
	{
		const std::string path = std::string(argv[1]) + "/" + name + ".qb.xen";
		if (!WriteFile(path, Qb::WriteImage(records)))
		{
			std::fprintf(stderr, "zub-qb-seeds: cannot write %s\n", path.c_str());
			return 1;
		}
	}
	return 0;
}
