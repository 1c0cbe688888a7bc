// SDL's real audio device, on SDL's dummy driver (a real callback thread that hears nothing), under the mixer: the
// device pulls blocks from its own thread while the game's thread plays, pauses and stops channels, and the close
// waits for the last pull, after which the mixer is never called again. The ThreadSanitizer build runs it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "host/audio_device.h"
#include "mixer/audio_mixer.h"

namespace SdlDeviceMixerTests
{

using Mix::AudioResult;
using namespace std::chrono_literals;

// Counts the blocks the device thread mixes.
class CountingTap final : public Mix::IAudioMixTap
{
public:
	void OnMixed(std::span<const float>, int) override { blocks.fetch_add(1); }
	std::atomic<uint64_t> blocks{0};
};

// Waits until `count` more blocks are mixed; false when that takes longer than `limit`.
bool WaitForBlocks(const CountingTap& tap, uint64_t count, std::chrono::milliseconds limit = 5s)
{
	const uint64_t target = tap.blocks.load() + count;
	const auto deadline = std::chrono::steady_clock::now() + limit;
	while (tap.blocks.load() < target)
	{
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(200us);
	}
	return true;
}

TEST(SdlDeviceMixer, TheDummyDriversThreadPlaysPausesAndClosesUnderTheMixer)
{
	// Set before SDL's audio starts: the dummy driver runs everywhere, a machine without sound included.
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	std::unique_ptr<Host::IAudioDevice> device = Host::CreateSdlAudioDevice();
	ASSERT_GT(device->GetDriverCount(), 0) << "SDL's dummy audio driver did not start";
	auto tap = std::make_shared<CountingTap>();
	{
		Mix::CAudioMixer mixer(*device);
		ASSERT_EQ(mixer.SetDspBufferSize(256, 2), AudioResult::Ok);
		ASSERT_EQ(mixer.Init(8), AudioResult::Ok);
		mixer.SetMixTap(tap);
		Mix::SoundHandle sound = 0;
		ASSERT_EQ(mixer.CreateSound(std::vector<float>(4800, 0.25f), 1, 48000, -1, sound), AudioResult::Ok);
		Mix::ChannelHandle channel = 0;
		ASSERT_EQ(mixer.PlaySound(sound, mixer.GetMasterGroup(), false, channel), AudioResult::Ok);
		ASSERT_TRUE(WaitForBlocks(*tap, 2)) << "the device thread never pulled";
		// Pauses and plays while the thread pulls.
		for (int round = 0; round < 4; ++round)
		{
			EXPECT_EQ(mixer.SetPaused(channel, round % 2 == 0), AudioResult::Ok);
			mixer.Update();
			ASSERT_TRUE(WaitForBlocks(*tap, 1));
		}
		Mix::ChannelHandle second = 0;
		ASSERT_EQ(mixer.PlaySound(sound, mixer.GetMasterGroup(), false, second), AudioResult::Ok);
		EXPECT_EQ(mixer.Stop(channel), AudioResult::Ok);
		ASSERT_TRUE(WaitForBlocks(*tap, 1));
		// The close returns after the device thread's last pull; then the same device opens again.
		EXPECT_EQ(mixer.Close(), AudioResult::Ok);
		ASSERT_EQ(mixer.Init(8), AudioResult::Ok);
		mixer.SetMixTap(tap);
		ASSERT_TRUE(WaitForBlocks(*tap, 1));
	}
	device.reset();
	unsetenv("SDL_AUDIODRIVER");
}

} // namespace SdlDeviceMixerTests
