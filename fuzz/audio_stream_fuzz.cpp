// Stream decoding on bytes from outside: the first byte picks the layout (even: a container FFmpeg recognises,
// odd: raw 16-bit PCM with 1 + bits 1-3 channels), the rest is the file the callbacks serve. The stream is opened,
// played for a second on the no-sound output with its frame updates, sought and released; nothing may crash,
// hang or read outside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_target.h"
#include "mixer/audio_mixer.h"

namespace FuzzTarget_audio_stream
{

namespace
{

struct FuzzFile
{
	const uint8_t* data = nullptr;
	uint32_t size = 0;
	uint32_t position = 0;
};

Mix::AudioResult Open(const char*, uint32_t& size, void*& handle, void* user)
{
	auto* file = static_cast<FuzzFile*>(user);
	file->position = 0;
	size = file->size;
	handle = file;
	return Mix::AudioResult::Ok;
}

Mix::AudioResult Close(void*, void*) { return Mix::AudioResult::Ok; }

Mix::AudioResult Read(void*, void* buffer, uint32_t size, uint32_t& got, void* user)
{
	auto* file = static_cast<FuzzFile*>(user);
	const uint32_t left = file->size - file->position;
	got = size < left ? size : left;
	std::memcpy(buffer, file->data + file->position, got);
	file->position += got;
	return got < size ? Mix::AudioResult::FileEof : Mix::AudioResult::Ok;
}

Mix::AudioResult Seek(void*, uint32_t position, void* user)
{
	auto* file = static_cast<FuzzFile*>(user);
	file->position = position < file->size ? position : file->size;
	return Mix::AudioResult::Ok;
}

} // namespace

ZUB_FUZZ_TARGET(audio_stream)
{
	if (size < 1 || size > 256 * 1024)
		return 0;
	FuzzFile file;
	file.data = data + 1;
	file.size = static_cast<uint32_t>(size - 1);
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = 1;
	settings.sampleRate = 8000;
	Host::CNullAudioDevice device(settings);
	Mix::CAudioMixer mixer(device);
	if (mixer.Init(2) != Mix::AudioResult::Ok)
		return 0;
	Mix::AudioFileCallbacks callbacks;
	callbacks.open = &Open;
	callbacks.close = &Close;
	callbacks.read = &Read;
	callbacks.seek = &Seek;
	callbacks.user = &file;
	mixer.SetFileSystem(callbacks, 2048);
	Mix::StreamSettings stream;
	stream.format = (data[0] & 1) != 0 ? Mix::StreamFormat::Pcm16 : Mix::StreamFormat::Container;
	stream.channels = 1 + ((data[0] >> 1) & 7);
	stream.sampleRate = 8000;
	stream.loopCount = (data[0] >> 4) & 1;
	Mix::SoundHandle sound = 0;
	if (mixer.CreateStream("aa", stream, sound) != Mix::AudioResult::Ok)
		return 0;
	Mix::ChannelHandle channel = 0;
	if (mixer.PlaySound(sound, 0, false, channel) == Mix::AudioResult::Ok)
	{
		mixer.SetFrequency(channel, 11025.0f);
		for (int frame = 0; frame < 10; ++frame)
		{
			mixer.Update();
			device.Advance(0.1);
		}
		mixer.SetPosition(channel, 100);
		mixer.Update();
		device.Advance(0.1);
	}
	mixer.ReleaseSound(sound);
	return 0;
}

} // namespace FuzzTarget_audio_stream
