// Whole-sound decoding (a sound asset's bytes) on bytes from outside: nothing may crash, hang or read outside the
// input; a decoded sound has a channel count, a rate and whole frames, within the size limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_target.h"
#include "mixer/sound_decode.h"

namespace FuzzTarget_sound_decode
{

ZUB_FUZZ_TARGET(sound_decode)
{
	Mix::SDecodedSound sound;
	if (Mix::DecodeSoundFile(std::span<const uint8_t>(data, size), sound) == Mix::AudioResult::Ok)
	{
		if (sound.channels < 1 || sound.sampleRate < 1 || sound.samples.empty() ||
		    sound.samples.size() % static_cast<size_t>(sound.channels) != 0 ||
		    sound.samples.size() > Mix::kMaxDecodedSamples)
			std::abort();
	}
	return 0;
}

} // namespace FuzzTarget_sound_decode
