// zub-rec: makes a recording that replays a song's chart, played perfectly or sloppily (recording_maker.h).
//
//   zub-rec <perfect|sloppy> <chart .q> <gem array> <end ms> <recording file>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recording_maker.h"
#include "tool_files.h"

int main(int argc, char** argv)
{
	if (argc != 6)
	{
		std::fputs("usage: zub-rec <perfect|sloppy> <chart .q> <gem array> <end ms> <recording file>\n", stderr);
		return 2;
	}
	const std::string style = argv[1];
	if (style != "perfect" && style != "sloppy")
	{
		std::fprintf(stderr, "zub-rec: \"%s\" is no way of playing (perfect or sloppy)\n", argv[1]);
		return 2;
	}
	char* end = nullptr;
	const long endMs = std::strtol(argv[4], &end, 10);
	if (*end != '\0' || endMs <= 0 || endMs > 3600000)
	{
		std::fprintf(stderr, "zub-rec: \"%s\" is no end time in ms\n", argv[4]);
		return 2;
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
	const std::vector<uint8_t> recording = Tools::MakeRecording(
	    notes, style == "perfect" ? Tools::PlayStyle::Perfect : Tools::PlayStyle::Sloppy, static_cast<int32_t>(endMs));
	if (!Tools::WriteWholeFile(argv[5], recording))
	{
		std::fprintf(stderr, "zub-rec: %s cannot be written\n", argv[5]);
		return 1;
	}
	return 0;
}
