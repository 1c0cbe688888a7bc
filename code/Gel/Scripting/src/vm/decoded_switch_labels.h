// The labels of decoded switches, compared as the walker's switch compares a value with each label in turn. Shared by
// the level's switch steps and the switch steps of slot programs.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/values/value_types.h"
#include "gel/scripting/vm/decoded_script.h"

namespace Script
{

// The type of a switch label's constant.
inline ESymbolType LabelType(EDecodedValue kind)
{
	switch (kind)
	{
	case EDecodedValue::Integer:
		return ESymbolType::Integer;
	case EDecodedValue::Float:
		return ESymbolType::Float;
	default:
		return ESymbolType::Name;
	}
}

// A number as a float, as the switch's comparison reads an integer and a float.
inline float LabelFloat(ESymbolType type, uint32_t word)
{
	return type == ESymbolType::Integer ? static_cast<float>(static_cast<int32_t>(word))
	                                    : UValue::FromChecksum(word).number;
}

// The first of a switch's labels that a value (a number or a name) matches, as the walker compares them: the same type
// bit for bit, an integer and a float as floats. Null when none does.
inline const SDecodedSwitchLabel* MatchLabel(std::span<const SDecodedSwitchLabel> labels, ESymbolType type,
                                             uint32_t word)
{
	for (const SDecodedSwitchLabel& label : labels)
	{
		const ESymbolType labelType = LabelType(label.kind);
		if (labelType == type ? label.word == word
		                      : IsNumberType(labelType) && IsNumberType(type) &&
		                            LabelFloat(type, word) == LabelFloat(labelType, label.word))
			return &label;
	}
	return nullptr;
}

} // namespace Script
