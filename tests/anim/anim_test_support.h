// Helpers of the animation suite: bone data, SKA images made by the converter, and frame data over them.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "anim/converter.h"
#include "anim/frame_data.h"

namespace AnimTestSupport
{

inline Mth::Quat AxisAngle(float x, float y, float z, float radians)
{
	const float s = std::sin(radians / 2.0f);
	return {x * s, y * s, z * s, std::cos(radians / 2.0f)};
}

// Two bones: bone 0 turns about z from 0 to 90 degrees and back over frames 0, 30, 60 and moves on x; bone 1 turns
// about x and has one translation key.
inline std::vector<Anm::Converter::CBoneData> TwoBones()
{
	std::vector<Anm::Converter::CBoneData> bones(2);
	bones[0].name = 0x100;
	bones[0].rotations = {
	    {0.0f, Mth::Quat()}, {0.5f, AxisAngle(0, 0, 1, 1.5707964f)}, {1.0f, AxisAngle(0, 0, 1, 0.3f)}};
	bones[0].translations = {{0.0f, 0.0f, 1.0f, 0.0f}, {0.5f, 2.0f, 1.0f, 0.0f}, {1.0f, 4.0f, 1.0f, -1.0f}};
	bones[1].name = 0x200;
	bones[1].rotations = {{0.0f, AxisAngle(1, 0, 0, 0.5f)}, {1.0f, AxisAngle(1, 0, 0, -0.5f)}};
	bones[1].translations = {{0.0f, 0.0f, 3.0f, 0.0f}};
	return bones;
}

// An image of the bones, written big-endian with the given input and converter flags; empty when the writer
// refuses.
inline std::vector<uint8_t> MakeImage(std::vector<Anm::Converter::CBoneData> bones, uint32_t inputFlags,
                                      uint32_t converterFlags, float duration, bool compressed, bool single = false)
{
	Anm::Converter::CAnimConverter converter;
	converter.SetConverterFlags(converterFlags);
	converter.ConvertBones({4, inputFlags, duration}, std::move(bones), nullptr);
	Anm::Converter::CompressTable rotation;
	Anm::Converter::CompressTable translation;
	if (compressed)
	{
		rotation.Fill(Anm::Converter::MakeRotationTable());
		translation.Fill(Anm::Converter::MakeTranslationTable());
	}
	std::vector<uint8_t> out;
	const bool written =
	    single ? converter.WriteSingleFrame(out, true) : converter.Write(out, rotation, translation, true);
	return written ? out : std::vector<uint8_t>();
}

struct SShared
{
	Gfx::SAnimShared shared;
	SShared()
	{
		shared.rotationTable = Anm::Converter::MakeRotationTable();
		shared.translationTable = Anm::Converter::MakeTranslationTable();
	}
};

} // namespace AnimTestSupport
