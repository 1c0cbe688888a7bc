// zub-sbank: writes one of our sound banks and its index from sub-sound descriptions on the command line.
//
//   zub-sbank <bank file> <index file> <name>:<pcm|ima>:<rate>:<channels>:<seconds>:<tone Hz> ...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound_bank_writer.h"
#include "tool_files.h"

namespace
{

bool ParseSpec(const std::string& text, Tools::SubSoundSpec& spec)
{
	std::vector<std::string> fields;
	size_t start = 0;
	for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', start))
	{
		fields.push_back(text.substr(start, colon - start));
		start = colon + 1;
	}
	fields.push_back(text.substr(start));
	if (fields.size() != 6 || (fields[1] != "pcm" && fields[1] != "ima"))
		return false;
	char* end = nullptr;
	spec.name = fields[0];
	spec.coding = fields[1] == "pcm" ? Tools::SubSoundCoding::Pcm16 : Tools::SubSoundCoding::ImaAdpcm;
	spec.sampleRate = static_cast<int>(std::strtol(fields[2].c_str(), &end, 10));
	if (*end != '\0')
		return false;
	spec.channels = static_cast<int>(std::strtol(fields[3].c_str(), &end, 10));
	if (*end != '\0')
		return false;
	spec.seconds = std::strtof(fields[4].c_str(), &end);
	if (*end != '\0' || !(spec.seconds > 0.0f && spec.seconds <= 600.0f))
		return false;
	spec.frequency = std::strtof(fields[5].c_str(), &end);
	return *end == '\0' && spec.frequency > 0.0f;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 4)
	{
		std::fprintf(stderr, "usage: zub-sbank <bank file> <index file> <name>:<pcm|ima>:<rate>:<channels>:"
		                     "<seconds>:<tone Hz> ...\n");
		return 2;
	}
	std::vector<Tools::SubSoundSpec> sounds;
	for (int i = 3; i < argc; ++i)
	{
		Tools::SubSoundSpec spec;
		if (!ParseSpec(argv[i], spec))
		{
			std::fprintf(stderr, "zub-sbank: \"%s\" is no sub-sound description\n", argv[i]);
			return 2;
		}
		sounds.push_back(spec);
	}
	Tools::SoundBank bank;
	std::string error;
	if (!Tools::BuildSoundBank(sounds, bank, error))
	{
		std::fprintf(stderr, "zub-sbank: %s\n", error.c_str());
		return 1;
	}
	if (!Tools::WriteWholeFile(argv[1], bank.bank) || !Tools::WriteWholeFile(argv[2], bank.index))
	{
		std::fprintf(stderr, "zub-sbank: the bank could not be written\n");
		return 1;
	}
	return 0;
}
