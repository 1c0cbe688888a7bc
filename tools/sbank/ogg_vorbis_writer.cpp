// Ogg Vorbis payloads for our banks, encoded with libvorbisenc.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

#include "sound_bank_writer.h"

namespace Tools
{

namespace
{

// Releases the encoder's state however the encoding ends.
struct SVorbisEncoder
{
	vorbis_info info{};
	vorbis_comment comment{};
	vorbis_dsp_state dsp{};
	vorbis_block block{};
	ogg_stream_state stream{};
	// Set only once dsp and block are both initialised, so the destructor does not clear state
	// that was never set up.
	bool dspReady = false;
	bool streamReady = false;

	SVorbisEncoder()
	{
		vorbis_info_init(&info);
		vorbis_comment_init(&comment);
	}
	~SVorbisEncoder()
	{
		if (streamReady)
			ogg_stream_clear(&stream);
		if (dspReady)
		{
			// The block refers to dsp and dsp to info, so they are cleared in that order, with
			// info last.
			vorbis_block_clear(&block);
			vorbis_dsp_clear(&dsp);
		}
		vorbis_comment_clear(&comment);
		vorbis_info_clear(&info);
	}
	// A copy would make two destructors clear the same library buffers.
	SVorbisEncoder(const SVorbisEncoder&) = delete;
	SVorbisEncoder& operator=(const SVorbisEncoder&) = delete;
};

void Append(std::vector<uint8_t>& out, const ogg_page& page)
{
	out.insert(out.end(), page.header, page.header + page.header_len);
	out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<uint8_t> MakeOggVorbis(const std::vector<int16_t>& samples, int sampleRate, int channels)
{
	std::vector<uint8_t> out;
	if (channels < 1 || sampleRate < 1)
		return out;
	SVorbisEncoder encoder;
	if (vorbis_encode_init_vbr(&encoder.info, channels, sampleRate, 0.4f) != 0)
		return out;
	vorbis_comment_add_tag(&encoder.comment, "ENCODER", "zub-sbank");
	if (vorbis_analysis_init(&encoder.dsp, &encoder.info) != 0)
		return out;
	vorbis_block_init(&encoder.dsp, &encoder.block);
	encoder.dspReady = true;
	// A fixed serial number keeps the output the same from one build to the next.
	ogg_stream_init(&encoder.stream, 0x5A554231);
	encoder.streamReady = true;

	ogg_packet header{};
	ogg_packet commentPacket{};
	ogg_packet codebooks{};
	vorbis_analysis_headerout(&encoder.dsp, &encoder.comment, &header, &commentPacket, &codebooks);
	ogg_stream_packetin(&encoder.stream, &header);
	ogg_stream_packetin(&encoder.stream, &commentPacket);
	ogg_stream_packetin(&encoder.stream, &codebooks);
	ogg_page page{};
	// Flushing forces the three headers out even when their page is not full, so the audio starts
	// on a fresh page, as Ogg Vorbis requires.
	while (ogg_stream_flush(&encoder.stream, &page) != 0)
		Append(out, page);

	// A trailing incomplete frame is dropped: 7 samples in stereo make 3 frames.
	const size_t frames = samples.size() / static_cast<size_t>(channels);
	constexpr size_t kChunkFrames = 1024;
	size_t done = 0;
	bool ended = false;
	while (!ended)
	{
		// 2500 frames are fed as 1024, 1024 and 452; the next pass takes 0, which tells the
		// encoder that the input has ended.
		const size_t take = std::min(kChunkFrames, frames - done);
		if (take == 0)
			vorbis_analysis_wrote(&encoder.dsp, 0); // the end of the stream
		else
		{
			// The library wants one float array per channel, so the interleaved samples are split
			// here and scaled to the range from -1 to just under 1.
			float** buffer = vorbis_analysis_buffer(&encoder.dsp, static_cast<int>(take));
			for (size_t f = 0; f < take; ++f)
				for (int c = 0; c < channels; ++c)
					buffer[c][f] = static_cast<float>(
					                   samples[(done + f) * static_cast<size_t>(channels) + static_cast<size_t>(c)]) /
					               32768.0f;
			vorbis_analysis_wrote(&encoder.dsp, static_cast<int>(take));
			done += take;
		}
		// A chunk may complete no block or several, so whatever is ready is drained before more
		// input goes in.
		while (vorbis_analysis_blockout(&encoder.dsp, &encoder.block) == 1)
		{
			// No packet is taken here: the block goes through the bitrate manager, which hands out
			// its packets below.
			vorbis_analysis(&encoder.block, nullptr);
			vorbis_bitrate_addblock(&encoder.block);
			ogg_packet packet{};
			while (vorbis_bitrate_flushpacket(&encoder.dsp, &packet) != 0)
			{
				ogg_stream_packetin(&encoder.stream, &packet);
				while (ogg_stream_pageout(&encoder.stream, &page) != 0)
				{
					Append(out, page);
					if (ogg_page_eos(&page) != 0)
						ended = true;
				}
			}
		}
		if (take == 0 && !ended)
		{
			// The last packets may sit in a page that was not full.
			while (ogg_stream_flush(&encoder.stream, &page) != 0)
				Append(out, page);
			ended = true;
		}
	}
	return out;
}

} // namespace Tools
