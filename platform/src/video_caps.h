// The video requirement check: a capability record shaped like the Direct3D 9
// capability record, the ordered requirement table over its fields, and the
// rules that judge the string store's "D3D9Cap." requirements against it.
// The record is filled from what the OpenGL context reports
// (CapabilitiesFromGl); fields that have no OpenGL meaning get fixed values.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "wyt/wyt.h"

namespace Wyt
{

// Field names are those the requirement keys use ("D3D9Cap.MaxTextureWidth").
struct VideoCapabilities
{
	uint32_t Caps = 0;
	uint32_t Caps2 = 0;
	uint32_t Caps3 = 0;
	uint32_t CursorCaps = 0;
	uint32_t DevCaps = 0;
	uint32_t PrimitiveMiscCaps = 0;
	uint32_t RasterCaps = 0;
	uint32_t ZCmpCaps = 0;
	uint32_t SrcBlendCaps = 0;
	uint32_t DestBlendCaps = 0;
	uint32_t AlphaCmpCaps = 0;
	uint32_t ShadeCaps = 0;
	uint32_t TextureCaps = 0;
	uint32_t TextureFilterCaps = 0;
	uint32_t CubeTextureFilterCaps = 0;
	uint32_t VolumeTextureFilterCaps = 0;
	uint32_t TextureAddressCaps = 0;
	uint32_t VolumeTextureAddressCaps = 0;
	uint32_t LineCaps = 0;
	uint32_t MaxTextureWidth = 0;
	uint32_t MaxTextureHeight = 0;
	uint32_t MaxVolumeExtent = 0;
	uint32_t MaxTextureRepeat = 0;
	uint32_t MaxTextureAspectRatio = 0;
	uint32_t MaxAnisotropy = 0;
	float MaxVertexW = 0.0f;
	uint32_t StencilCaps = 0;
	uint32_t FVFCaps = 0;
	uint32_t TextureOpCaps = 0;
	uint32_t MaxTextureBlendStages = 0;
	uint32_t MaxSimultaneousTextures = 0;
	uint32_t VertexProcessingCaps = 0;
	uint32_t MaxActiveLights = 0;
	uint32_t MaxUserClipPlanes = 0;
	uint32_t MaxVertexBlendMatrices = 0;
	uint32_t MaxVertexBlendMatrixIndex = 0;
	float MaxPointSize = 0.0f;
	uint32_t MaxPrimitiveCount = 0;
	uint32_t MaxVertexIndex = 0;
	uint32_t MaxStreams = 0;
	uint32_t MaxStreamStride = 0;
	uint32_t VertexShaderVersion = 0; // 0xFFFE0000 | major << 8 | minor
	uint32_t MaxVertexShaderConst = 0;
	uint32_t PixelShaderVersion = 0; // 0xFFFF0000 | major << 8 | minor
	float PixelShader1xMaxValue = 0.0f;
	uint32_t DevCaps2 = 0;
	float MaxNpatchTessellationLevel = 0.0f;
	uint32_t DeclTypes = 0;
	uint32_t NumSimultaneousRTs = 0;
	uint32_t StretchRectFilterCaps = 0;
	uint32_t VertexTextureFilterCaps = 0;
	uint32_t MaxVShaderInstructionsExecuted = 0;
	uint32_t MaxPShaderInstructionsExecuted = 0;
	uint32_t MaxVertexShader30InstructionSlots = 0;
	uint32_t MaxPixelShader30InstructionSlots = 0;
};

enum class RequirementKind
{
	Flag,          // the field AND the mask is non-zero exactly when the required value is
	Integer,       // the field is at least the required value
	Real,          // the field is at least the required value
	ShaderVersion, // ".Major", then ".Minor" on an equal major
};

struct RequirementRow
{
	RequirementKind kind;
	std::string name;                               // the field, and for a flag row "." and the flag
	uint32_t mask = 0;                              // flag rows
	uint32_t VideoCapabilities::*integer = nullptr; // flag, integer and shader-version rows
	float VideoCapabilities::*real = nullptr;       // real rows
};

// The 290 rows in their fixed order; the first failing row decides.
std::span<const RequirementRow> RequirementTable();

// The string-store key of a row: "D3D9Cap." followed by its name.
std::string RequirementKey(const RequirementRow& row);

// Looks a requirement key up (the root strings, without language); true
// when present, with its value.
using RequirementLookup = std::function<bool(const std::string& key, std::string& value)>;

// True when the capabilities meet every requirement present in the store;
// absent keys pass, and a value that is not a number reads as 0.
bool MeetsRequirements(const VideoCapabilities& caps, const RequirementLookup& lookup);

// The capability record of an OpenGL context (see the table in
// video_caps.cpp for which fields come from the context and which are fixed).
VideoCapabilities CapabilitiesFromGl(const Talvo::Win::VideoLimits& limits);

// The context reaches what a Direct3D 10 device offers: OpenGL 3.3 or later.
bool MeetsDirect3D10Level(const Talvo::Win::VideoLimits& limits);

} // namespace Wyt
