// zub-rec: makes a recording that replays a song's chart, played perfectly or sloppily (recording_maker.h), or
// perfectly with star power deployed by Select as soon as the chart's star phrases allow it ("deploy", which reads
// the star phrase array too), or perfectly from a song time on with no note before it played ("late": a newcomer who
// misses the song's opening).
//
//   zub-rec <perfect|sloppy> <chart .q> <gem array> <end ms> <recording file>
//   zub-rec deploy <chart .q> <gem array> <end ms> <recording file> <star phrase array>
//   zub-rec late <chart .q> <gem array> <end ms> <recording file> <first played ms>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "recording_maker.h"
#include "tool_files.h"

int main(int argc, char** argv)
{
	const std::string style = argc > 1 ? argv[1] : "";
	const bool fromTime = style == "late" || style == "every-other";
	if (argc != (style == "deploy" || fromTime ? 7 : 6))
	{
		std::fputs("usage: zub-rec <perfect|sloppy> <chart .q> <gem array> <end ms> <recording file>\n"
		           "       zub-rec deploy <chart .q> <gem array> <end ms> <recording file> <star phrase array>\n"
		           "       zub-rec late <chart .q> <gem array> <end ms> <recording file> <first played ms>\n"
		           "       zub-rec every-other <chart .q> <gem array> <end ms> <recording file> <first played ms>\n",
		           stderr);
		return 2;
	}
	if (style != "perfect" && style != "sloppy" && style != "deploy" && !fromTime)
	{
		std::fprintf(stderr, "zub-rec: \"%s\" is no way of playing (perfect, sloppy, deploy, late or every-other)\n",
		             argv[1]);
		return 2;
	}
	char* end = nullptr;
	const long endMs = std::strtol(argv[4], &end, 10);
	if (*end != '\0' || endMs <= 0 || endMs > 3600000)
	{
		std::fprintf(stderr, "zub-rec: \"%s\" is no end time in ms\n", argv[4]);
		return 2;
	}
	long firstPlayedMs = 0;
	if (fromTime)
	{
		firstPlayedMs = std::strtol(argv[6], &end, 10);
		if (*end != '\0' || argv[6][0] == '\0' || firstPlayedMs < 0 || firstPlayedMs > endMs)
		{
			std::fprintf(stderr, "zub-rec: \"%s\" is no song time in ms before the end\n", argv[6]);
			return 2;
		}
	}
	std::vector<uint8_t> source;
	if (!Tools::ReadWholeFile(argv[2], source))
	{
		std::fprintf(stderr, "zub-rec: %s cannot be read\n", argv[2]);
		return 1;
	}
	std::vector<Tools::ChartNote> notes;
	std::string error;
	if (!Tools::ReadChart(std::string(source.begin(), source.end()), argv[3], notes, error))
	{
		std::fprintf(stderr, "zub-rec: %s: %s\n", argv[2], error.c_str());
		return 1;
	}
	// The notes before the first played time are left for the song to count as misses.
	std::erase_if(notes, [&](const Tools::ChartNote& note) { return note.timeMs < firstPlayedMs; });
	// From there one note in two, the first of them missed.
	if (style == "every-other")
	{
		size_t index = 0;
		std::erase_if(notes, [&](const Tools::ChartNote&) { return index++ % 2 == 0; });
	}
	std::optional<int32_t> selectMs;
	if (style == "deploy")
	{
		std::vector<Tools::StarPhrase> phrases;
		if (!Tools::ReadStarPhrases(std::string(source.begin(), source.end()), argv[6], phrases, error))
		{
			std::fprintf(stderr, "zub-rec: %s: %s\n", argv[2], error.c_str());
			return 1;
		}
		selectMs = Tools::HalfBarDeployMs(notes, phrases);
		if (!selectMs)
		{
			std::fprintf(stderr, "zub-rec: %s: %s has no second star phrase with notes to fill half the bar\n", argv[2],
			             argv[6]);
			return 1;
		}
	}
	const std::vector<uint8_t> recording =
	    Tools::MakeRecording(notes, style == "sloppy" ? Tools::PlayStyle::Sloppy : Tools::PlayStyle::Perfect,
	                         static_cast<int32_t>(endMs), selectMs);
	if (!Tools::WriteWholeFile(argv[5], recording))
	{
		std::fprintf(stderr, "zub-rec: %s cannot be written\n", argv[5]);
		return 1;
	}
	return 0;
}
