// The scripts' text dumps.
#include "game/general/text_dumps.h"

#include <cstdio>
#include <cstring>

#include "core/crc.h"
#include "core/log.h"
#include "game/rules/data_buffers.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

namespace TextDumpsDetail
{
namespace
{

using namespace Crc::literals;

constexpr char kDumpFolder[] = "dumps";
constexpr char kUnnamedPrefix[] = "TextDump_";
// Unnamed dumps count from TextDump_000 to TextDump_999, a thousand names in all, and End looks
// for a free one among them.
constexpr int kLastNumber = 999;
constexpr char kLineEnd[] = "\r\n";

// The dump's file name for a script's name: one safe part, no folder.
std::optional<std::string> DumpFileName(const char* name)
{
	// A slash is refused even where SafeBufferFileName lets it through, so that a dump lands
	// directly in kDumpFolder. The safe part "scores" gives "dumps/scores.txt".
	const std::optional<std::string> safe = SafeBufferFileName(name);
	if (!safe || safe->find('/') != std::string::npos || safe->size() > 200)
		return std::nullopt;
	return std::string(kDumpFolder) + "/" + *safe + ".txt";
}

constexpr Script::SFunctionRow kRows[] = {
    {"TextOutputStart", Script::Member<&CTextDumps::TextOutputStart>()},
    {"TextOutput", Script::Member<&CTextDumps::TextOutput>()},
    {"TextOutputEnd", Script::Member<&CTextDumps::TextOutputEnd>()},
    {"DumpOpen", Script::Member<&CTextDumps::DumpOpen>()},
    {"DumpWrite", Script::Member<&CTextDumps::DumpWrite>()},
    {"DumpClose", Script::Member<&CTextDumps::DumpClose>()},
};

} // namespace
} // namespace TextDumpsDetail

std::span<const Script::SFunctionRow> CTextDumps::Rows() { return TextDumpsDetail::kRows; }

bool CTextDumps::TextOutputStart(Script::CStruct*, Script::CScript*)
{
	// Starting again while a dump is open throws away the lines gathered so far; they reach no
	// file.
	m_text.emplace();
	return true;
}

bool CTextDumps::TextOutput(Script::CStruct* params, Script::CScript*)
{
	using namespace TextDumpsDetail;
	const char* text = nullptr;
	if (params == nullptr || !params->GetString("text"_crc, &text) || text == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "TextOutput: no text");
		return false;
	}
	// Without a TextOutputStart before it, a line becomes a dump of its own: opened here and
	// written at once under a free number by End(nullptr) below.
	const bool ownDump = !m_text.has_value();
	if (ownDump)
		m_text.emplace();
	// Room is kept for the terminating zero the file ends with.
	const size_t length = std::strlen(text) + sizeof(kLineEnd) - 1;
	// The length already counts the line end, so "abc" takes 5 bytes, and one more must stay free
	// for the zero.
	if (m_text->size() + length + 1 > kDumpCapacity)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "TextOutput: a line of %zu bytes does not fit the dump (%zu of %zu bytes used): left out", length,
		          m_text->size(), kDumpCapacity);
		// A dump opened just for this line must not stay open, or the next lines would gather in
		// it instead of going to files of their own.
		if (ownDump)
			m_text.reset();
		return false;
	}
	m_text->append(text);
	m_text->append(kLineEnd);
	if (ownDump)
		return End(nullptr);
	return true;
}

bool CTextDumps::TextOutputEnd(Script::CStruct* params, Script::CScript*)
{
	// The name stays null without parameters or without a filename, and a null name makes End pick
	// a number.
	const char* name = nullptr;
	if (params != nullptr && !params->GetString("filename"_crc, &name))
		name = nullptr;
	return End(name);
}

bool CTextDumps::End(const char* name)
{
	using namespace TextDumpsDetail;
	if (!m_text.has_value())
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "TextOutputEnd: no dump is open");
		return false;
	}
	// The dump is closed whatever becomes of the file.
	std::string text = std::move(*m_text);
	// An optional that was moved from still holds a value, so without the reset the dump would go
	// on counting as open.
	m_text.reset();

	std::string file;
	if (name != nullptr)
	{
		const std::optional<std::string> named = DumpFileName(name);
		if (!named)
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
			          "TextOutputEnd: dump name '%.256s' refused (one name of letters, digits, '_', '-' and '.')",
			          name);
			return false;
		}
		file = *named;
	}
	else
	{
		// The first free number wins: with 000 and 001 present, the loop stops at 002.
		for (int number = 0; number <= kLastNumber && file.empty(); ++number)
		{
			char candidate[64];
			std::snprintf(candidate, sizeof(candidate), "%s/%s%03d.txt", kDumpFolder, kUnnamedPrefix, number);
			if (!m_files.Exists(candidate))
				file = candidate;
		}
		if (file.empty())
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
			          "TextOutputEnd: every dump number up to %d is taken: nothing written", kLastNumber);
			return false;
		}
	}
	if (!m_files.Exists(kDumpFolder) && !m_files.MakeFolder(kDumpFolder))
	{
		LogFailure(kDumpFolder, "make the folder");
		return false;
	}
	m_files.RemoveLeftover(file);
	// One byte more than size() takes in the zero that c_str() ends with.
	const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
	if (!m_files.Save(file, std::span<const uint8_t>(bytes, text.size() + 1)))
	{
		LogFailure(file, "write");
		return false;
	}
	// A success forgets the earlier failures of the folder and of this file, so that a new one is
	// logged again.
	m_failed.erase(kDumpFolder);
	m_failed.erase(file);
	return true;
}

void CTextDumps::LogFailure(const std::string& file, const char* doing)
{
	// The insert reports false for a path already in the set, so a script that keeps dumping logs
	// a failing path once, until a success erases it.
	if (!m_failed.insert(file).second)
		return;
	const std::string why = m_files.LastFailure();
	Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "TextOutputEnd: cannot %s '%s' (%s)", doing, file.c_str(),
	          why.empty() ? "no reason given" : why.c_str());
}

// These three report success and do nothing else; the text gathered by TextOutput is not touched
// by them.
bool CTextDumps::DumpOpen(Script::CStruct*, Script::CScript*) { return true; }
bool CTextDumps::DumpWrite(Script::CStruct*, Script::CScript*) { return true; }
bool CTextDumps::DumpClose(Script::CStruct*, Script::CScript*) { return true; }

} // namespace Game
