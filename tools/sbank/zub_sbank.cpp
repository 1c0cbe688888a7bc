// zub-sbank: writes one of our sound banks and its index from sub-sound descriptions on the command line, or one
// sound file of its own (a package's sound entry) with --sound.
//
//   zub-sbank <bank file> <index file> <name>:<pcm|ima|ogg>:<rate>:<channels>:<seconds>:<tone Hz> ...
//   zub-sbank --sound <sound file> <name>:<pcm|ima|ogg>:<rate>:<channels>:<seconds>:<tone Hz>
//
// In place of the tone's frequency, "@<file>" names a tune (sound_bank_writer.h: one note a line) that the
// sub-sound plays instead: a song's music.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound_bank_writer.h"
#include "tool_files.h"

namespace
{

// Fills the recipe from six fields split at every colon, so no field, a tune's path included, can
// contain one. On failure the recipe may be partly filled and must not be used.
bool ParseRecipe(const std::string& text, Tools::SubSoundRecipe& recipe)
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
		recipe.coding = Tools::SubSoundCoding::Pcm16;
	else if (fields[1] == "ima")
		recipe.coding = Tools::SubSoundCoding::ImaAdpcm;
	else if (fields[1] == "ogg")
		recipe.coding = Tools::SubSoundCoding::OggVorbis;
	else
		return false;
	char* end = nullptr;
	recipe.name = fields[0];
	// An end pointer short of the terminator means stray characters, as in "22050x". An empty
	// field passes that test as 0, which the range checks then refuse.
	recipe.sampleRate = static_cast<int>(std::strtol(fields[2].c_str(), &end, 10));
	if (*end != '\0')
		return false;
	recipe.channels = static_cast<int>(std::strtol(fields[3].c_str(), &end, 10));
	if (*end != '\0')
		return false;
	// Must be read before the tune, whose notes have to fit inside this length. The negated range
	// also refuses NaN.
	recipe.seconds = std::strtof(fields[4].c_str(), &end);
	if (*end != '\0' || !(recipe.seconds > 0.0f && recipe.seconds <= 600.0f))
		return false;
	if (fields[5].starts_with('@'))
	{
		std::vector<uint8_t> bytes;
		std::string error;
		if (!Tools::ReadWholeFile(fields[5].substr(1), bytes) ||
		    !Tools::ParseTune(std::string(bytes.begin(), bytes.end()), recipe.seconds, recipe.tune, error))
		{
			// ParseTune fills the error whenever it fails, so an empty one means the file could
			// not be read.
			std::fprintf(stderr, "zub-sbank: %s: %s\n", fields[5].substr(1).c_str(),
			             error.empty() ? "cannot be read" : error.c_str());
			return false;
		}
	}
	else
	{
		recipe.frequency = std::strtof(fields[5].c_str(), &end);
		if (*end != '\0')
			return false;
	}
	// The same limits on rate and channels as in BuildSoundBank, needed here because --sound does
	// not go through it. With a tune the frequency still has its default, so the first test
	// passes.
	return recipe.frequency > 0.0f && recipe.channels >= 1 && recipe.channels <= 2 && recipe.sampleRate >= 1000 &&
	       recipe.sampleRate <= 192000;
}

constexpr const char* kUsage = "usage: zub-sbank <bank file> <index file> <name>:<pcm|ima|ogg>:<rate>:<channels>:"
                               "<seconds>:<tone Hz | @tune file> ...\n"
                               "       zub-sbank --sound <sound file> <name>:<pcm|ima|ogg>:<rate>:<channels>:"
                               "<seconds>:<tone Hz | @tune file>\n";

// Writes the bare payload with no bank or index around it, so the description's name has no effect
// on the file. Returns 2 for a bad description and 1 for a failed encoding or write.
int WriteSound(const char* file, const char* description)
{
	Tools::SubSoundRecipe recipe;
	if (!ParseRecipe(description, recipe))
	{
		std::fprintf(stderr, "zub-sbank: \"%s\" is no sub-sound description\n", description);
		return 2;
	}
	const std::vector<uint8_t> payload = Tools::MakeSubSoundPayload(recipe);
	// The empty test comes first, so a refused format does not leave an empty file behind.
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
	// Tested before the argument count, as this form also has four arguments and would otherwise
	// be taken for a bank.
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
	std::vector<Tools::SubSoundRecipe> sounds;
	for (int i = 3; i < argc; ++i)
	{
		Tools::SubSoundRecipe recipe;
		// One bad description ends the run before any file is written.
		if (!ParseRecipe(argv[i], recipe))
		{
			std::fprintf(stderr, "zub-sbank: \"%s\" is no sub-sound description\n", argv[i]);
			return 2;
		}
		sounds.push_back(recipe);
	}
	Tools::SoundBank bank;
	std::string error;
	if (!Tools::BuildSoundBank(sounds, bank, error))
	{
		std::fprintf(stderr, "zub-sbank: %s\n", error.c_str());
		return 1;
	}
	// The index is written only after the bank has succeeded.
	if (!Tools::WriteWholeFile(argv[1], bank.bank) || !Tools::WriteWholeFile(argv[2], bank.index))
	{
		std::fprintf(stderr, "zub-sbank: the bank could not be written\n");
		return 1;
	}
	return 0;
}
