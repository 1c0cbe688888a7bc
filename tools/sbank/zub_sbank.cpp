// zub-sbank: writes one of our sound banks and its index from sub-sound descriptions on the command line, or one
// sound file of its own (a package's sound entry) with --sound.
//
//   zub-sbank <bank file> <index file> <name>:<pcm|ima|ogg>:<rate>:<channels>:<seconds>:<tone Hz> ...
//   zub-sbank --sound <sound file> <name>:<pcm|ima|ogg>:<rate>:<channels>:<seconds>:<tone Hz>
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
	if (fields.size() != 6)
		return false;
	if (fields[1] == "pcm")
		spec.coding = Tools::SubSoundCoding::Pcm16;
	else if (fields[1] == "ima")
		spec.coding = Tools::SubSoundCoding::ImaAdpcm;
	else if (fields[1] == "ogg")
		spec.coding = Tools::SubSoundCoding::OggVorbis;
	else
		return false;
	char* end = nullptr;
	spec.name = fields[0];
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
	return *end == '\0' && spec.frequency > 0.0f && spec.channels >= 1 && spec.channels <= 2 &&
	       spec.sampleRate >= 1000 && spec.sampleRate <= 192000;
}

constexpr const char* kUsage = "usage: zub-sbank <bank file> <index file> <name>:<pcm|ima|ogg>:<rate>:<channels>:"
                               "<seconds>:<tone Hz> ...\n"
                               "       zub-sbank --sound <sound file> <name>:<pcm|ima|ogg>:<rate>:<channels>:"
                               "<seconds>:<tone Hz>\n";

int WriteSound(const char* file, const char* description)
{
	Tools::SubSoundSpec spec;
	if (!ParseSpec(description, spec))
	{
		std::fprintf(stderr, "zub-sbank: \"%s\" is no sub-sound description\n", description);
		return 2;
	}
	const std::vector<uint8_t> payload = Tools::MakeSubSoundPayload(spec);
	if (payload.empty() || !Tools::WriteWholeFile(file, payload))
	{
		std::fprintf(stderr, "zub-sbank: the sound could not be written\n");
		return 1;
	}
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc >= 2 && std::string(argv[1]) == "--sound")
	{
		if (argc != 4)
		{
			std::fputs(kUsage, stderr);
			return 2;
		}
		return WriteSound(argv[2], argv[3]);
	}
	if (argc < 4)
	{
		std::fputs(kUsage, stderr);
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
