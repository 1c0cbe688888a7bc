/*
 * Reads notes and star phrases out of a chart's script text and turns notes into the bytes of a
 * pad recording. Both readers go through ReadChartArray, which compiles and loads the text and
 * passes the wanted array to a callback. MakeRecording works in two stages: each played note
 * becomes an Action with times in milliseconds, then every frame samples all the actions to form
 * the pad. HalfBarDeployMs supplies a time that can be passed on as the Select press.
 */
#include "recording_maker.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/crc.h"
#include "game/rules/pad_record.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "input/input_manager.h"

namespace Tools
{

namespace
{

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr uint32_t kStrumBar = Game::kStrumMask;
// Pattern digits (green 0x10000 .. orange 0x1) of the fret bits.
constexpr int32_t kDigits[5] = {0x10000, 0x1000, 0x100, 0x10, 0x1};

int32_t PatternOf(uint32_t frets)
{
	// Frets 0x3 (the two lowest bits) give 0x10000 | 0x1000 = 0x11000.
	int32_t pattern = 0;
	for (int fret = 0; fret < 5; ++fret)
	{
		if ((frets & (1u << fret)) != 0)
			pattern |= kDigits[fret];
	}
	return pattern;
}

// What the player does about one note: frets down over [downMs, upMs), a strum at strumMs (none when negative).
struct Action
{
	// Equal times make an empty span, so an action left at 0 and 0 holds no fret; the extra strums
	// of the sloppy style rely on this.
	double downMs = 0.0;
	double upMs = 0.0;
	double strumMs = -1.0;
	int32_t pattern = 0;
};

void PutWord(std::vector<uint8_t>& out, uint32_t word)
{
	// Low byte first whatever the host's byte order: 0x11223344 is written as 44 33 22 11.
	for (int b = 0; b < 4; ++b)
		out.push_back(static_cast<uint8_t>(word >> (8 * b)));
}

// Compiles and loads the chart's script text and hands `read` the array `arrayName` (null when there is none) while
// the loaded symbols last. False with the reason when the text does not compile or load, or `read` refuses.
template <typename Read>
bool ReadChartArray(std::string_view source, std::string_view arrayName, std::string& error, Read read)
{
	Script::CQComp compiler;
	std::vector<uint8_t> tokens;
	if (!compiler.Compile(source, tokens, "chart"))
	{
		error = compiler.GetErrors().empty() ? "the chart does not compile"
		                                     : Script::FormatCompileError(compiler.GetErrors().front());
		return false;
	}
	Script::CSymbolTable table;
	const Script::CSymbolTable::CScope tableScope(table);
	Script::SScriptTextOptions options;
	options.strict = true;
	Script::SScriptTextResult result;
	if (!Script::LoadScriptTextFromMemory("scripts\\chart.qb", tokens, options, &result))
	{
		error = "the chart does not load: " + result.message;
		return false;
	}
	// The symbol table is destroyed on return, so `read` must copy what it wants and keep no
	// pointer to the array.
	return read(Script::GetArray(Crc::GenerateChecksumValue(std::string(arrayName).c_str())));
}

} // namespace

bool ReadChart(std::string_view source, std::string_view arrayName, std::vector<ChartNote>& notes, std::string& error)
{
	notes.clear();
	error.clear();
	return ReadChartArray(source, arrayName, error,
	                      [&](const Script::CArray* gems)
	                      {
		                      // An empty array is refused as well, so success means at least one
		                      // note. Seven integers fail because one is left over.
		                      if (gems == nullptr || gems->GetSize() == 0 || gems->GetSize() % 3 != 0 ||
		                          gems->GetType() != Script::ESymbolType::Integer)
		                      {
			                      error = "the chart has no gem array " + std::string(arrayName) +
			                              " of three integers a note";
			                      return false;
		                      }
		                      // The mask keeps the five fret bits and drops any higher ones: 0x21
		                      // becomes 0x01.
		                      for (uint32_t at = 0; at < gems->GetSize(); at += 3)
			                      notes.push_back({gems->GetInteger(at), gems->GetInteger(at + 1),
			                                       static_cast<uint32_t>(gems->GetInteger(at + 2)) & 0x1F});
		                      return true;
	                      });
}

bool ReadStarPhrases(std::string_view source, std::string_view arrayName, std::vector<StarPhrase>& phrases,
                     std::string& error)
{
	phrases.clear();
	error.clear();
	return ReadChartArray(
	    source, arrayName, error,
	    [&](const Script::CArray* list)
	    {
		    const bool listOfArrays = list != nullptr && list->GetType() == Script::ESymbolType::Array;
		    for (uint32_t at = 0; listOfArrays && at < list->GetSize(); ++at)
		    {
			    const Script::CArray* phrase = list->GetArray(at);
			    // Stopping early leaves fewer phrases than list entries, which the size comparison
			    // below turns into a refusal of the whole array.
			    if (phrase == nullptr || phrase->GetSize() != 3 || phrase->GetType() != Script::ESymbolType::Integer)
				    break;
			    phrases.push_back({phrase->GetInteger(0), phrase->GetInteger(1)});
		    }
		    if (!listOfArrays || phrases.size() != list->GetSize())
		    {
			    phrases.clear();
			    error = "the chart has no star phrase array " + std::string(arrayName) + " of three integers a phrase";
			    return false;
		    }
		    return true;
	    });
}

std::optional<int32_t> HalfBarDeployMs(const std::vector<ChartNote>& notes, const std::vector<StarPhrase>& phrases)
{
	if (phrases.size() < 2)
		return std::nullopt;
	const StarPhrase& second = phrases[1];
	std::optional<size_t> last;
	// The last match by index wins, and the next index is taken as the next note, so the notes
	// must be in time order.
	for (size_t index = 0; index < notes.size(); ++index)
	{
		if (notes[index].timeMs >= second.timeMs && notes[index].timeMs < second.timeMs + second.lengthMs)
			last = index;
	}
	if (!last)
		return std::nullopt;
	const int32_t after = notes[*last].timeMs;
	// With the last phrase note at 10000 and the next at 10600 the press falls at 10300; with none
	// after it, at 10250.
	return *last + 1 < notes.size() ? after + (notes[*last + 1].timeMs - after) / 2 : after + 250;
}

std::vector<uint8_t> MakeRecording(const std::vector<ChartNote>& notes, PlayStyle style, int32_t endMs,
                                   std::optional<int32_t> selectMs)
{
	std::vector<Action> actions;
	for (size_t index = 0; index < notes.size(); ++index)
	{
		const ChartNote& note = notes[index];
		if (style == PlayStyle::Sloppy && index % 6 == 5)
			continue;
		Action action;
		action.pattern = PatternOf(note.frets);
		action.strumMs = note.timeMs + (style == PlayStyle::Sloppy ? 60.0 : 0.0);
		action.downMs = note.timeMs - 50.0;
		// A sloppy note at 1000 is strummed at 1060. Without length it is let go at max(1160,
		// 1050) = 1160; with length 400, at max(1160, 1450) = 1450.
		action.upMs = std::max(action.strumMs + 100.0, note.timeMs + note.lengthMs + 50.0);
		actions.push_back(action);
		// Measured from start to start against the chart's next note, even when that note is one
		// the sloppy style leaves out.
		const bool gapFollows = index + 1 >= notes.size() || notes[index + 1].timeMs - note.timeMs >= 500;
		// Index 23 also matches the skip rule above (23 % 6 == 5), so it never gets here and adds
		// no extra strum.
		if (style == PlayStyle::Sloppy && index % 10 == 3 && note.lengthMs < 250 && gapFollows)
			actions.push_back({0.0, 0.0, note.timeMs + 250.0, 0});
	}

	std::vector<uint8_t> out;
	Inp::PadState pad{};
	// One flag per action makes its strum fire once; without it the strum would repeat on every
	// frame after its time.
	std::vector<bool> strummed(actions.size(), false);
	bool selected = false;
	const float frameSeconds = static_cast<float>(kFrameSeconds);
	// A frame is written only if its end time fits: an end of 60 ms gives three frames (16.7, 33.3
	// and 50 ms), since the fourth would end at 66.7.
	for (int64_t frame = 0; (static_cast<double>(frame) + 1.0) * kFrameSeconds * 1000.0 <= endMs; ++frame)
	{
		const double nowMs = (static_cast<double>(frame) + 1.0) * kFrameSeconds * 1000.0;
		int32_t held = 0;
		bool strum = false;
		for (size_t a = 0; a < actions.size(); ++a)
		{
			const Action& action = actions[a];
			// Notes that overlap in time have their frets combined. Strums that fall on the same
			// frame merge into one press.
			if (nowMs >= action.downMs && nowMs < action.upMs)
				held |= action.pattern;
			// The first frame at or after the strum's time.
			if (action.strumMs >= 0.0 && !strummed[a] && nowMs >= action.strumMs)
			{
				strummed[a] = true;
				strum = true;
			}
		}
		Game::SetPadAtRest(pad, held, 0);
		// Assigned afresh each frame, so a strum shows for one frame only. Select has to be added
		// after this line, or the assignment would wipe it.
		pad.pressed = strum ? kStrumBar : 0;
		// Select on the first frame at or after its time.
		if (selectMs && !selected && nowMs >= *selectMs)
		{
			selected = true;
			pad.pressed |= Inp::kSelect;
		}
		uint32_t timeWord = 0;
		// Copies the bits of the float unchanged into the word, without a conversion to an
		// integer.
		std::memcpy(&timeWord, &frameSeconds, sizeof(timeWord));
		PutWord(out, timeWord);
		for (uint32_t word : Game::PadWords(pad))
			PutWord(out, word);
	}
	return out;
}

} // namespace Tools
