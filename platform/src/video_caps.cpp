/*
 * Decides whether a graphics device meets a set of named Direct3D 9 style requirements, and fills
 * such a capability record from the limits of an OpenGL context. The flag lists feed both halves:
 * BuildTable turns them into requirement rows, and CapabilitiesFromGl builds its masks from them
 * by name, so a requirement and the record it is tested against share the same bits. A check walks
 * the rows in table order, asks the caller's lookup for each row's key and stops at the first row
 * that fails. A key the lookup does not have places no demand on the device.
 */
#include "video_caps.h"

#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

#include "system_checks.h"

namespace Wyt
{
namespace
{

// One named bit mask of a capability field. The lists below are constants of namespace scope, so
// the arrays behind them last as long as the lists do, and passing a list by value copies no
// entries.
struct Flag
{
	// Serves as the last part of a requirement key and as the name by which AllBut and Only pick
	// entries, so changing its spelling changes both.
	const char* name;
	// Usually a single bit, but D3DFVFCAPS_TEXCOORDCOUNTMASK covers sixteen; the flag test
	// therefore asks for a non-zero overlap, not for equality with the mask.
	uint32_t mask;
};

using Field = uint32_t VideoCapabilities::*;
using RealField = float VideoCapabilities::*;

// The flag values are those the Direct3D 9 capability record uses, so a
// requirement written for it keeps its meaning.
const std::initializer_list<Flag> kCaps = {{"D3DCAPS_READ_SCANLINE", 0x00020000}};
const std::initializer_list<Flag> kCaps2 = {
    {"D3DCAPS2_FULLSCREENGAMMA", 0x00020000},   {"D3DCAPS2_CANCALIBRATEGAMMA", 0x00100000},
    {"D3DCAPS2_CANMANAGERESOURCE", 0x10000000}, {"D3DCAPS2_DYNAMICTEXTURES", 0x20000000},
    {"D3DCAPS2_CANAUTOGENMIPMAP", 0x40000000},
};
const std::initializer_list<Flag> kCaps3 = {
    {"D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD", 0x20},
    {"D3DCAPS3_LINEAR_TO_SRGB_PRESENTATION", 0x80},
    {"D3DCAPS3_COPY_TO_VIDMEM", 0x100},
    {"D3DCAPS3_COPY_TO_SYSTEMMEM", 0x200},
};
const std::initializer_list<Flag> kCursorCaps = {{"D3DCURSORCAPS_COLOR", 0x1}, {"D3DCURSORCAPS_LOWRES", 0x2}};
const std::initializer_list<Flag> kDevCaps = {
    {"D3DDEVCAPS_EXECUTESYSTEMMEMORY", 0x10},       {"D3DDEVCAPS_EXECUTEVIDEOMEMORY", 0x20},
    {"D3DDEVCAPS_TLVERTEXSYSTEMMEMORY", 0x40},      {"D3DDEVCAPS_TLVERTEXVIDEOMEMORY", 0x80},
    {"D3DDEVCAPS_TEXTURESYSTEMMEMORY", 0x100},      {"D3DDEVCAPS_TEXTUREVIDEOMEMORY", 0x200},
    {"D3DDEVCAPS_DRAWPRIMTLVERTEX", 0x400},         {"D3DDEVCAPS_CANRENDERAFTERFLIP", 0x800},
    {"D3DDEVCAPS_TEXTURENONLOCALVIDMEM", 0x1000},   {"D3DDEVCAPS_DRAWPRIMITIVES2", 0x2000},
    {"D3DDEVCAPS_SEPARATETEXTUREMEMORIES", 0x4000}, {"D3DDEVCAPS_DRAWPRIMITIVES2EX", 0x8000},
    {"D3DDEVCAPS_HWTRANSFORMANDLIGHT", 0x10000},    {"D3DDEVCAPS_CANBLTSYSTONONLOCAL", 0x20000},
    {"D3DDEVCAPS_HWRASTERIZATION", 0x80000},        {"D3DDEVCAPS_PUREDEVICE", 0x100000},
    {"D3DDEVCAPS_QUINTICRTPATCHES", 0x200000},      {"D3DDEVCAPS_RTPATCHES", 0x400000},
    {"D3DDEVCAPS_RTPATCHHANDLEZERO", 0x800000},     {"D3DDEVCAPS_NPATCHES", 0x1000000},
};
// D3DPMISCCAPS_NULLREFERENCE marks a reference device that does not render, so unlike its
// neighbours it is not a feature a game would want set.
const std::initializer_list<Flag> kPrimitiveMiscCaps = {
    {"D3DPMISCCAPS_MASKZ", 0x2},
    {"D3DPMISCCAPS_CULLNONE", 0x10},
    {"D3DPMISCCAPS_CULLCW", 0x20},
    {"D3DPMISCCAPS_CULLCCW", 0x40},
    {"D3DPMISCCAPS_COLORWRITEENABLE", 0x80},
    {"D3DPMISCCAPS_CLIPPLANESCALEDPOINTS", 0x100},
    {"D3DPMISCCAPS_CLIPTLVERTS", 0x200},
    {"D3DPMISCCAPS_TSSARGTEMP", 0x400},
    {"D3DPMISCCAPS_BLENDOP", 0x800},
    {"D3DPMISCCAPS_NULLREFERENCE", 0x1000},
    {"D3DPMISCCAPS_INDEPENDENTWRITEMASKS", 0x4000},
    {"D3DPMISCCAPS_PERSTAGECONSTANT", 0x8000},
    {"D3DPMISCCAPS_FOGANDSPECULARALPHA", 0x10000},
    {"D3DPMISCCAPS_SEPARATEALPHABLEND", 0x20000},
    {"D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS", 0x40000},
    {"D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING", 0x80000},
    {"D3DPMISCCAPS_FOGVERTEXCLAMPED", 0x100000},
};
const std::initializer_list<Flag> kRasterCaps = {
    {"D3DPRASTERCAPS_DITHER", 0x1},
    {"D3DPRASTERCAPS_ZTEST", 0x10},
    {"D3DPRASTERCAPS_FOGVERTEX", 0x80},
    {"D3DPRASTERCAPS_FOGTABLE", 0x100},
    {"D3DPRASTERCAPS_MIPMAPLODBIAS", 0x2000},
    {"D3DPRASTERCAPS_ZBUFFERLESSHSR", 0x8000},
    {"D3DPRASTERCAPS_FOGRANGE", 0x10000},
    {"D3DPRASTERCAPS_ANISOTROPY", 0x20000},
    {"D3DPRASTERCAPS_WBUFFER", 0x40000},
    {"D3DPRASTERCAPS_WFOG", 0x100000},
    {"D3DPRASTERCAPS_ZFOG", 0x200000},
    {"D3DPRASTERCAPS_COLORPERSPECTIVE", 0x400000},
    {"D3DPRASTERCAPS_SCISSORTEST", 0x1000000},
    {"D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS", 0x2000000},
    {"D3DPRASTERCAPS_DEPTHBIAS", 0x4000000},
    {"D3DPRASTERCAPS_MULTISAMPLE_TOGGLE", 0x8000000},
};
// Shared by the depth and alpha comparison fields; the field name put in front keeps their keys
// apart.
const std::initializer_list<Flag> kCompareCaps = {
    {"D3DPCMPCAPS_NEVER", 0x1},         {"D3DPCMPCAPS_LESS", 0x2},     {"D3DPCMPCAPS_EQUAL", 0x4},
    {"D3DPCMPCAPS_LESSEQUAL", 0x8},     {"D3DPCMPCAPS_GREATER", 0x10}, {"D3DPCMPCAPS_NOTEQUAL", 0x20},
    {"D3DPCMPCAPS_GREATEREQUAL", 0x40}, {"D3DPCMPCAPS_ALWAYS", 0x80},
};
// Shared by the source and destination blend fields.
const std::initializer_list<Flag> kBlendCaps = {
    {"D3DPBLENDCAPS_ZERO", 0x1},
    {"D3DPBLENDCAPS_ONE", 0x2},
    {"D3DPBLENDCAPS_SRCCOLOR", 0x4},
    {"D3DPBLENDCAPS_INVSRCCOLOR", 0x8},
    {"D3DPBLENDCAPS_SRCALPHA", 0x10},
    {"D3DPBLENDCAPS_INVSRCALPHA", 0x20},
    {"D3DPBLENDCAPS_DESTALPHA", 0x40},
    {"D3DPBLENDCAPS_INVDESTALPHA", 0x80},
    {"D3DPBLENDCAPS_DESTCOLOR", 0x100},
    {"D3DPBLENDCAPS_INVDESTCOLOR", 0x200},
    {"D3DPBLENDCAPS_SRCALPHASAT", 0x400},
    {"D3DPBLENDCAPS_BOTHSRCALPHA", 0x800},
    {"D3DPBLENDCAPS_BOTHINVSRCALPHA", 0x1000},
    {"D3DPBLENDCAPS_BLENDFACTOR", 0x2000},
};
const std::initializer_list<Flag> kShadeCaps = {
    {"D3DPSHADECAPS_COLORGOURAUDRGB", 0x8},
    {"D3DPSHADECAPS_SPECULARGOURAUDRGB", 0x200},
    {"D3DPSHADECAPS_ALPHAGOURAUDBLEND", 0x4000},
    {"D3DPSHADECAPS_FOGGOURAUD", 0x80000},
};
// Some of these bits are restrictions, such as D3DPTEXTURECAPS_POW2 and
// D3DPTEXTURECAPS_SQUAREONLY. A requirement of "0" for one of them asks that the device be free of
// the restriction.
const std::initializer_list<Flag> kTextureCaps = {
    {"D3DPTEXTURECAPS_PERSPECTIVE", 0x1},
    {"D3DPTEXTURECAPS_POW2", 0x2},
    {"D3DPTEXTURECAPS_ALPHA", 0x4},
    {"D3DPTEXTURECAPS_SQUAREONLY", 0x20},
    {"D3DPTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE", 0x40},
    {"D3DPTEXTURECAPS_ALPHAPALETTE", 0x80},
    {"D3DPTEXTURECAPS_NONPOW2CONDITIONAL", 0x100},
    {"D3DPTEXTURECAPS_PROJECTED", 0x400},
    {"D3DPTEXTURECAPS_CUBEMAP", 0x800},
    {"D3DPTEXTURECAPS_VOLUMEMAP", 0x2000},
    {"D3DPTEXTURECAPS_MIPMAP", 0x4000},
    {"D3DPTEXTURECAPS_MIPVOLUMEMAP", 0x8000},
    {"D3DPTEXTURECAPS_MIPCUBEMAP", 0x10000},
    {"D3DPTEXTURECAPS_CUBEMAP_POW2", 0x20000},
    {"D3DPTEXTURECAPS_VOLUMEMAP_POW2", 0x40000},
    {"D3DPTEXTURECAPS_NOPROJECTEDBUMPENV", 0x200000},
};
// Shared by the plain, cube, volume and vertex texture filter fields, so an entry added here adds
// a row for each of those four.
const std::initializer_list<Flag> kFilterCaps = {
    {"D3DPTFILTERCAPS_MINFPOINT", 0x100},
    {"D3DPTFILTERCAPS_MINFLINEAR", 0x200},
    {"D3DPTFILTERCAPS_MINFANISOTROPIC", 0x400},
    {"D3DPTFILTERCAPS_MINFPYRAMIDALQUAD", 0x800},
    {"D3DPTFILTERCAPS_MINFGAUSSIANQUAD", 0x1000},
    {"D3DPTFILTERCAPS_MIPFPOINT", 0x10000},
    {"D3DPTFILTERCAPS_MIPFLINEAR", 0x20000},
    {"D3DPTFILTERCAPS_MAGFPOINT", 0x1000000},
    {"D3DPTFILTERCAPS_MAGFLINEAR", 0x2000000},
    {"D3DPTFILTERCAPS_MAGFANISOTROPIC", 0x4000000},
    {"D3DPTFILTERCAPS_MAGFPYRAMIDALQUAD", 0x8000000},
    {"D3DPTFILTERCAPS_MAGFGAUSSIANQUAD", 0x10000000},
};
const std::initializer_list<Flag> kAddressCaps = {
    {"D3DPTADDRESSCAPS_WRAP", 0x1},   {"D3DPTADDRESSCAPS_MIRROR", 0x2},         {"D3DPTADDRESSCAPS_CLAMP", 0x4},
    {"D3DPTADDRESSCAPS_BORDER", 0x8}, {"D3DPTADDRESSCAPS_INDEPENDENTUV", 0x10}, {"D3DPTADDRESSCAPS_MIRRORONCE", 0x20},
};
const std::initializer_list<Flag> kLineCaps = {
    {"D3DLINECAPS_TEXTURE", 0x1},  {"D3DLINECAPS_ZTEST", 0x2}, {"D3DLINECAPS_BLEND", 0x4},
    {"D3DLINECAPS_ALPHACMP", 0x8}, {"D3DLINECAPS_FOG", 0x10},  {"D3DLINECAPS_ANTIALIAS", 0x20},
};
const std::initializer_list<Flag> kStencilCaps = {
    {"D3DSTENCILCAPS_KEEP", 0x1},    {"D3DSTENCILCAPS_ZERO", 0x2},     {"D3DSTENCILCAPS_REPLACE", 0x4},
    {"D3DSTENCILCAPS_INCRSAT", 0x8}, {"D3DSTENCILCAPS_DECRSAT", 0x10}, {"D3DSTENCILCAPS_INVERT", 0x20},
    {"D3DSTENCILCAPS_INCR", 0x40},   {"D3DSTENCILCAPS_DECR", 0x80},    {"D3DSTENCILCAPS_TWOSIDED", 0x100},
};
// The low 16 bits of this field hold a number, the count of texture coordinate sets, and not
// separate flags. The row for the count mask is thus met by a count other than zero when the
// requirement is non-zero.
const std::initializer_list<Flag> kFvfCaps = {
    {"D3DFVFCAPS_TEXCOORDCOUNTMASK", 0xFFFF},
    {"D3DFVFCAPS_DONOTSTRIPELEMENTS", 0x80000},
    {"D3DFVFCAPS_PSIZE", 0x100000},
};
const std::initializer_list<Flag> kTextureOpCaps = {
    {"D3DTEXOPCAPS_DISABLE", 0x1},
    {"D3DTEXOPCAPS_SELECTARG1", 0x2},
    {"D3DTEXOPCAPS_SELECTARG2", 0x4},
    {"D3DTEXOPCAPS_MODULATE", 0x8},
    {"D3DTEXOPCAPS_MODULATE2X", 0x10},
    {"D3DTEXOPCAPS_MODULATE4X", 0x20},
    {"D3DTEXOPCAPS_ADD", 0x40},
    {"D3DTEXOPCAPS_ADDSIGNED", 0x80},
    {"D3DTEXOPCAPS_ADDSIGNED2X", 0x100},
    {"D3DTEXOPCAPS_SUBTRACT", 0x200},
    {"D3DTEXOPCAPS_ADDSMOOTH", 0x400},
    {"D3DTEXOPCAPS_BLENDDIFFUSEALPHA", 0x800},
    {"D3DTEXOPCAPS_BLENDTEXTUREALPHA", 0x1000},
    {"D3DTEXOPCAPS_BLENDFACTORALPHA", 0x2000},
    {"D3DTEXOPCAPS_BLENDTEXTUREALPHAPM", 0x4000},
    {"D3DTEXOPCAPS_BLENDCURRENTALPHA", 0x8000},
    {"D3DTEXOPCAPS_PREMODULATE", 0x10000},
    {"D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR", 0x20000},
    {"D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA", 0x40000},
    {"D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR", 0x80000},
    {"D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA", 0x100000},
    {"D3DTEXOPCAPS_BUMPENVMAP", 0x200000},
    {"D3DTEXOPCAPS_BUMPENVMAPLUMINANCE", 0x400000},
    {"D3DTEXOPCAPS_DOTPRODUCT3", 0x800000},
    {"D3DTEXOPCAPS_MULTIPLYADD", 0x1000000},
    {"D3DTEXOPCAPS_LERP", 0x2000000},
};
// D3DVTXPCAPS_NO_TEXGEN_NONLOCALVIEWER states a limitation, so having it set means less ability,
// not more.
const std::initializer_list<Flag> kVertexProcessingCaps = {
    {"D3DVTXPCAPS_TEXGEN", 0x1},
    {"D3DVTXPCAPS_MATERIALSOURCE7", 0x2},
    {"D3DVTXPCAPS_DIRECTIONALLIGHTS", 0x8},
    {"D3DVTXPCAPS_POSITIONALLIGHTS", 0x10},
    {"D3DVTXPCAPS_LOCALVIEWER", 0x20},
    {"D3DVTXPCAPS_TWEENING", 0x40},
    {"D3DVTXPCAPS_TEXGEN_SPHEREMAP", 0x100},
    {"D3DVTXPCAPS_NO_TEXGEN_NONLOCALVIEWER", 0x200},
};
const std::initializer_list<Flag> kDevCaps2 = {
    {"D3DDEVCAPS2_STREAMOFFSET", 0x1},
    {"D3DDEVCAPS2_DMAPNPATCH", 0x2},
    {"D3DDEVCAPS2_ADAPTIVETESSRTPATCH", 0x4},
    {"D3DDEVCAPS2_ADAPTIVETESSNPATCH", 0x8},
    {"D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES", 0x10},
    {"D3DDEVCAPS2_PRESAMPLEDDMAPNPATCH", 0x20},
    {"D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET", 0x40},
};
const std::initializer_list<Flag> kDeclTypes = {
    {"D3DDTCAPS_UBYTE4", 0x1},      {"D3DDTCAPS_UBYTE4N", 0x2},   {"D3DDTCAPS_SHORT2N", 0x4},
    {"D3DDTCAPS_SHORT4N", 0x8},     {"D3DDTCAPS_USHORT2N", 0x10}, {"D3DDTCAPS_USHORT4N", 0x20},
    {"D3DDTCAPS_UDEC3", 0x40},      {"D3DDTCAPS_DEC3N", 0x80},    {"D3DDTCAPS_FLOAT16_2", 0x100},
    {"D3DDTCAPS_FLOAT16_4", 0x200},
};
// A subset of kFilterCaps with the same values. Keeping it separate means the table has no mipmap
// or anisotropic rows for StretchRectFilterCaps, and AllBut over it sets just these four bits
// (0x03000300).
const std::initializer_list<Flag> kStretchRectFilterCaps = {
    {"D3DPTFILTERCAPS_MINFPOINT", 0x100},
    {"D3DPTFILTERCAPS_MINFLINEAR", 0x200},
    {"D3DPTFILTERCAPS_MAGFPOINT", 0x1000000},
    {"D3DPTFILTERCAPS_MAGFLINEAR", 0x2000000},
};

// Collects requirement rows through chained calls, in call order. Each row carries a pointer to
// the record member it tests: integer, flag and shader rows fill the integer pointer, real rows
// the float one, and the other stays null. RowPasses picks the pointer by the row's kind, so kind
// and pointer must agree.
class TableBuilder
{
public:
	// Adds one row per flag, named field, dot, flag: "Caps2" with "D3DCAPS2_DYNAMICTEXTURES" gives
	// "Caps2.D3DCAPS2_DYNAMICTEXTURES". The name is a new string, so the row does not depend on
	// the argument's storage.
	TableBuilder& Flags(const char* field, Field member, std::initializer_list<Flag> flags)
	{
		for (const Flag& flag : flags)
			m_rows.push_back({RequirementKind::Flag, std::string(field) + "." + flag.name, flag.mask, member, nullptr});
		return *this;
	}
	// Adds a minimum for a whole number. The mask is 0 because the test for this kind does not
	// read it.
	TableBuilder& Integer(const char* field, Field member)
	{
		m_rows.push_back({RequirementKind::Integer, field, 0, member, nullptr});
		return *this;
	}
	TableBuilder& Real(const char* field, RealField member)
	{
		m_rows.push_back({RequirementKind::Real, field, 0, nullptr, member});
		return *this;
	}
	// Adds one row that stands for two keys, since RowPasses appends ".Major" and ".Minor" to its
	// name.
	TableBuilder& Shader(const char* field, Field member)
	{
		m_rows.push_back({RequirementKind::ShaderVersion, field, 0, member, nullptr});
		return *this;
	}
	// Moves the rows out, so this is the last call on a builder; what stays behind should not be
	// relied on.
	std::vector<RequirementRow> Take() { return std::move(m_rows); }

private:
	std::vector<RequirementRow> m_rows;
};

// Ties each field name in the requirement keys to its record member. The text and the member
// pointer are given separately and the compiler cannot check that they match, so a new line needs
// both to name the same field. Row order decides which requirement is looked up first and where a
// failing check stops.
std::vector<RequirementRow> BuildTable()
{
	using C = VideoCapabilities;
	TableBuilder table;
	table.Flags("Caps", &C::Caps, kCaps)
	    .Flags("Caps2", &C::Caps2, kCaps2)
	    .Flags("Caps3", &C::Caps3, kCaps3)
	    .Flags("CursorCaps", &C::CursorCaps, kCursorCaps)
	    .Flags("DevCaps", &C::DevCaps, kDevCaps)
	    .Flags("PrimitiveMiscCaps", &C::PrimitiveMiscCaps, kPrimitiveMiscCaps)
	    .Flags("RasterCaps", &C::RasterCaps, kRasterCaps)
	    .Flags("ZCmpCaps", &C::ZCmpCaps, kCompareCaps)
	    .Flags("SrcBlendCaps", &C::SrcBlendCaps, kBlendCaps)
	    .Flags("DestBlendCaps", &C::DestBlendCaps, kBlendCaps)
	    .Flags("AlphaCmpCaps", &C::AlphaCmpCaps, kCompareCaps)
	    .Flags("ShadeCaps", &C::ShadeCaps, kShadeCaps)
	    .Flags("TextureCaps", &C::TextureCaps, kTextureCaps)
	    .Flags("TextureFilterCaps", &C::TextureFilterCaps, kFilterCaps)
	    .Flags("CubeTextureFilterCaps", &C::CubeTextureFilterCaps, kFilterCaps)
	    .Flags("VolumeTextureFilterCaps", &C::VolumeTextureFilterCaps, kFilterCaps)
	    .Flags("TextureAddressCaps", &C::TextureAddressCaps, kAddressCaps)
	    .Flags("VolumeTextureAddressCaps", &C::VolumeTextureAddressCaps, kAddressCaps)
	    .Flags("LineCaps", &C::LineCaps, kLineCaps)
	    .Integer("MaxTextureWidth", &C::MaxTextureWidth)
	    .Integer("MaxTextureHeight", &C::MaxTextureHeight)
	    .Integer("MaxVolumeExtent", &C::MaxVolumeExtent)
	    .Integer("MaxTextureRepeat", &C::MaxTextureRepeat)
	    .Integer("MaxTextureAspectRatio", &C::MaxTextureAspectRatio)
	    .Integer("MaxAnisotropy", &C::MaxAnisotropy)
	    .Real("MaxVertexW", &C::MaxVertexW)
	    .Flags("StencilCaps", &C::StencilCaps, kStencilCaps)
	    .Flags("FVFCaps", &C::FVFCaps, kFvfCaps)
	    .Flags("TextureOpCaps", &C::TextureOpCaps, kTextureOpCaps)
	    .Integer("MaxTextureBlendStages", &C::MaxTextureBlendStages)
	    .Integer("MaxSimultaneousTextures", &C::MaxSimultaneousTextures)
	    .Flags("VertexProcessingCaps", &C::VertexProcessingCaps, kVertexProcessingCaps)
	    .Integer("MaxActiveLights", &C::MaxActiveLights)
	    .Integer("MaxUserClipPlanes", &C::MaxUserClipPlanes)
	    .Integer("MaxVertexBlendMatrices", &C::MaxVertexBlendMatrices)
	    .Integer("MaxVertexBlendMatrixIndex", &C::MaxVertexBlendMatrixIndex)
	    .Real("MaxPointSize", &C::MaxPointSize)
	    .Integer("MaxPrimitiveCount", &C::MaxPrimitiveCount)
	    .Integer("MaxVertexIndex", &C::MaxVertexIndex)
	    .Integer("MaxStreams", &C::MaxStreams)
	    .Integer("MaxStreamStride", &C::MaxStreamStride)
	    .Shader("VertexShaderVersion", &C::VertexShaderVersion)
	    .Integer("MaxVertexShaderConst", &C::MaxVertexShaderConst)
	    .Shader("PixelShaderVersion", &C::PixelShaderVersion)
	    .Real("PixelShader1xMaxValue", &C::PixelShader1xMaxValue)
	    .Flags("DevCaps2", &C::DevCaps2, kDevCaps2)
	    .Real("MaxNpatchTessellationLevel", &C::MaxNpatchTessellationLevel)
	    .Flags("DeclTypes", &C::DeclTypes, kDeclTypes)
	    .Integer("NumSimultaneousRTs", &C::NumSimultaneousRTs)
	    .Flags("StretchRectFilterCaps", &C::StretchRectFilterCaps, kStretchRectFilterCaps)
	    .Flags("VertexTextureFilterCaps", &C::VertexTextureFilterCaps, kFilterCaps)
	    .Integer("MaxVShaderInstructionsExecuted", &C::MaxVShaderInstructionsExecuted)
	    .Integer("MaxPShaderInstructionsExecuted", &C::MaxPShaderInstructionsExecuted)
	    .Integer("MaxVertexShader30InstructionSlots", &C::MaxVertexShader30InstructionSlots)
	    .Integer("MaxPixelShader30InstructionSlots", &C::MaxPixelShader30InstructionSlots);
	return table.Take();
}

// A decimal floating-point number as a stream reads it; 0 when the text
// holds none.
float ParseReal(const std::string& text)
{
	std::istringstream stream(text);
	// The classic locale fixes the decimal separator as a point. Without it a program-wide locale
	// with a decimal comma could make "1.5" read as 1.
	stream.imbue(std::locale::classic());
	float value = 0.0f;
	if (!(stream >> value))
		return 0.0f;
	return value;
}

// Tests one row against the record. The lookup returns whether the key has a value and puts that
// value in its second argument, so the text is read only after a successful call.
bool RowPasses(const RequirementRow& row, const VideoCapabilities& caps, const RequirementLookup& lookup)
{
	const std::string key = RequirementKey(row);
	std::string value;
	switch (row.kind)
	{
	case RequirementKind::Flag:
		if (!lookup(key, value))
			return true;
		// Both sides are reduced to yes or no and must agree, so a requirement can also forbid a
		// flag. With the bit set, "1" passes and "0" fails; with the bit clear it is the other way
		// round. Text without a number counts as 0 and so asks for a clear flag.
		return ((caps.*row.integer & row.mask) != 0) == (ParseSigned32(value) != 0);
	case RequirementKind::Integer:
		if (!lookup(key, value))
			return true;
		// The required value is a minimum: a device limit of 4096 passes "4096" and "2048" and
		// fails "8192". It is read as unsigned because some limits fill the whole 32-bit range.
		return caps.*row.integer >= ParseUnsigned32(value);
	case RequirementKind::Real:
		if (!lookup(key, value))
			return true;
		return caps.*row.real >= ParseReal(value);
	case RequirementKind::ShaderVersion:
	{
		const uint32_t version = caps.*row.integer;
		// The version sits in the low 16 bits, major above minor, and the upper half tells vertex
		// from pixel shaders. 0xFFFE0300 gives major 3 and minor 0; the shifts and masks drop the
		// 0xFFFE.
		const uint32_t major = (version >> 8) & 0xFF;
		const uint32_t minor = version & 0xFF;
		// Without a major requirement the row passes at once, and a minor one standing alone is
		// not looked up.
		if (!lookup(key + ".Major", value))
			return true;
		const uint32_t requiredMajor = ParseUnsigned32(value);
		// Differing major numbers settle the matter before the minor is read: a device with 3.0
		// passes a requirement of 2.1 although its minor number is lower.
		if (major != requiredMajor)
			return major > requiredMajor;
		if (!lookup(key + ".Minor", value))
			return true;
		return minor >= ParseUnsigned32(value);
	}
	}
	// Reached only when the kind is none of the four cases, and then the requirement counts as not
	// met.
	return false;
}

// Every flag of a list set, but those named.
uint32_t AllBut(std::initializer_list<Flag> flags, std::initializer_list<const char*> cleared)
{
	uint32_t mask = 0;
	for (const Flag& flag : flags)
	{
		bool keep = true;
		// The string_view makes this a comparison of characters; two plain char pointers would be
		// compared by address. A name that matches no entry clears nothing and gives no error, so
		// spelling matters here.
		for (const char* name : cleared)
			keep = keep && std::string_view(flag.name) != name;
		if (keep)
			mask |= flag.mask;
	}
	return mask;
}

// The counterpart of AllBut: combines the masks of the named flags alone. A name that is not in
// the list adds no bit and raises no error. With kCursorCaps and "D3DCURSORCAPS_COLOR" the result
// is 0x1.
uint32_t Only(std::initializer_list<Flag> flags, std::initializer_list<const char*> set)
{
	uint32_t mask = 0;
	for (const Flag& flag : flags)
	{
		for (const char* name : set)
		{
			if (std::string_view(flag.name) == name)
				mask |= flag.mask;
		}
	}
	return mask;
}

} // namespace

std::span<const RequirementRow> RequirementTable()
{
	// Built on the first call and then kept, which is what lets the function return a span: the
	// rows it views stay in place for later callers. C++ also guarantees that simultaneous first
	// calls build it once.
	static const std::vector<RequirementRow> table = BuildTable();
	return table;
}

// The full key for flag, integer and real rows, for instance "D3D9Cap.MaxTextureWidth". For shader
// rows it is only the stem, as in "D3D9Cap.PixelShaderVersion.Major".
std::string RequirementKey(const RequirementRow& row) { return "D3D9Cap." + row.name; }

// True when no row objects, which includes a lookup that knows none of the keys. Keys the table
// does not contain are never asked for, so they have no influence on the result.
bool MeetsRequirements(const VideoCapabilities& caps, const RequirementLookup& lookup)
{
	for (const RequirementRow& row : RequirementTable())
	{
		if (!RowPasses(row, caps, lookup))
			return false;
	}
	return true;
}

bool MeetsDirect3D10Level(const Talvo::Win::VideoLimits& limits)
{
	return limits.glMajor > 3 || (limits.glMajor == 3 && limits.glMinor >= 3);
}

// How an OpenGL context maps onto the record:
// - from the context: texture sizes and anisotropy, texture units, vertex
//   attributes (streams), vertex uniforms (shader constants), draw buffers
//   (render targets), clip distances (clip planes), point size, the
//   anisotropic filter and mirror-once address flags, hardware transform and
//   rasterisation (not a software renderer), and the shader versions: 3.0
//   from OpenGL 3.0 on, 2.0 for OpenGL 2.x, none before. Counts are capped
//   at the largest value the Direct3D 9 record can hold (8 textures, 16
//   streams, 4 render targets).
// - fixed, because the OpenGL core profile has the feature (directly or in
//   the shaders the engine writes): compare, blend, stencil, shade, line,
//   texture-operation and vertex-processing flags, fog, culling, scissor,
//   depth bias, separate alpha blending, vertex declaration types and
//   stretch-rectangle filters; point, linear and mipmap filtering.
// - fixed and clear, because OpenGL has no such feature: patches and
//   N-patches, W-buffer, scan-line reading, hidden-surface removal without a
//   depth buffer, pyramidal and Gaussian filters, palettes, power-of-two and
//   square-only texture restrictions, separate texture memories.
// - fixed limits that OpenGL does not bound: texture repeat, primitive count
//   and vertex index (the full 32-bit range), stream stride 2048, 8 lights,
//   4 blend matrices (index 255), vertex W 1e10, shader value range
//   FLT_MAX, 65535 executed and 32768 slot shader instructions.
VideoCapabilities CapabilitiesFromGl(const Talvo::Win::VideoLimits& limits)
{
	// A maximum of 1 means no anisotropic filtering, so the related flags need a value above it.
	const bool anisotropic = limits.maxAnisotropy > 1.0f;
	// Folds the version into one comparable number, 3.3 becoming 33 and 2.1 becoming 21, for the
	// shader model choice further down.
	const int version = limits.glMajor * 10 + limits.glMinor;
	auto capped = [](unsigned value, unsigned cap) { return value < cap ? value : cap; };

	VideoCapabilities caps;
	caps.Caps = 0;
	caps.Caps2 = Only(kCaps2, {"D3DCAPS2_FULLSCREENGAMMA", "D3DCAPS2_DYNAMICTEXTURES", "D3DCAPS2_CANAUTOGENMIPMAP"});
	// An empty exclusion list sets every flag of the list, here 0x3A0.
	caps.Caps3 = AllBut(kCaps3, {});
	caps.CursorCaps = Only(kCursorCaps, {"D3DCURSORCAPS_COLOR"});
	// The two hardware flags are left out here and added back below only for an accelerated
	// context, so a software renderer fails a requirement for them.
	caps.DevCaps =
	    AllBut(kDevCaps, {"D3DDEVCAPS_TEXTURESYSTEMMEMORY", "D3DDEVCAPS_SEPARATETEXTUREMEMORIES",
	                      "D3DDEVCAPS_HWTRANSFORMANDLIGHT", "D3DDEVCAPS_HWRASTERIZATION", "D3DDEVCAPS_QUINTICRTPATCHES",
	                      "D3DDEVCAPS_RTPATCHES", "D3DDEVCAPS_RTPATCHHANDLEZERO", "D3DDEVCAPS_NPATCHES"});
	if (limits.hardwareAccelerated)
		caps.DevCaps |= Only(kDevCaps, {"D3DDEVCAPS_HWTRANSFORMANDLIGHT", "D3DDEVCAPS_HWRASTERIZATION"});
	caps.PrimitiveMiscCaps = AllBut(kPrimitiveMiscCaps, {"D3DPMISCCAPS_NULLREFERENCE"});
	caps.RasterCaps =
	    AllBut(kRasterCaps, {"D3DPRASTERCAPS_ZBUFFERLESSHSR", "D3DPRASTERCAPS_WBUFFER", "D3DPRASTERCAPS_ANISOTROPY"});
	if (anisotropic)
		caps.RasterCaps |= Only(kRasterCaps, {"D3DPRASTERCAPS_ANISOTROPY"});
	caps.ZCmpCaps = AllBut(kCompareCaps, {});
	caps.AlphaCmpCaps = caps.ZCmpCaps;
	caps.SrcBlendCaps = AllBut(kBlendCaps, {});
	caps.DestBlendCaps = caps.SrcBlendCaps;
	caps.ShadeCaps = AllBut(kShadeCaps, {});
	caps.TextureCaps =
	    Only(kTextureCaps, {"D3DPTEXTURECAPS_PERSPECTIVE", "D3DPTEXTURECAPS_ALPHA", "D3DPTEXTURECAPS_PROJECTED",
	                        "D3DPTEXTURECAPS_CUBEMAP", "D3DPTEXTURECAPS_VOLUMEMAP", "D3DPTEXTURECAPS_MIPMAP",
	                        "D3DPTEXTURECAPS_MIPVOLUMEMAP", "D3DPTEXTURECAPS_MIPCUBEMAP"});
	uint32_t filters =
	    Only(kFilterCaps, {"D3DPTFILTERCAPS_MINFPOINT", "D3DPTFILTERCAPS_MINFLINEAR", "D3DPTFILTERCAPS_MIPFPOINT",
	                       "D3DPTFILTERCAPS_MIPFLINEAR", "D3DPTFILTERCAPS_MAGFPOINT", "D3DPTFILTERCAPS_MAGFLINEAR"});
	// Kept before the anisotropic bits are added, because vertex textures are reported with point,
	// linear and mipmap filtering only. The value is 0x03030300 here, and filters becomes
	// 0x07030700 when anisotropy is available.
	const uint32_t plainFilters = filters;
	if (anisotropic)
		filters |= Only(kFilterCaps, {"D3DPTFILTERCAPS_MINFANISOTROPIC", "D3DPTFILTERCAPS_MAGFANISOTROPIC"});
	caps.TextureFilterCaps = filters;
	caps.CubeTextureFilterCaps = filters;
	caps.VolumeTextureFilterCaps = filters;
	caps.TextureAddressCaps = AllBut(kAddressCaps, {"D3DPTADDRESSCAPS_MIRRORONCE"});
	if (limits.mirrorClampToEdge)
		caps.TextureAddressCaps |= Only(kAddressCaps, {"D3DPTADDRESSCAPS_MIRRORONCE"});
	// Copied after the mirror-once bit has been decided, so that volume textures report it too;
	// moving this line up would lose it.
	caps.VolumeTextureAddressCaps = caps.TextureAddressCaps;
	caps.LineCaps = AllBut(kLineCaps, {});
	caps.MaxTextureWidth = limits.maxTextureSize;
	caps.MaxTextureHeight = limits.maxTextureSize;
	caps.MaxVolumeExtent = limits.max3DTextureSize;
	caps.MaxTextureRepeat = std::numeric_limits<uint32_t>::max();
	// The most extreme shape is one texel by the largest size, so the ratio is bounded by that
	// size alone.
	caps.MaxTextureAspectRatio = limits.maxTextureSize;
	// The fraction is cut off, so 16.0 gives 16. Values below 1 become 1, the record's way of
	// saying no anisotropy, which also keeps a negative float out of the conversion to unsigned.
	caps.MaxAnisotropy = limits.maxAnisotropy >= 1.0f ? static_cast<uint32_t>(limits.maxAnisotropy) : 1u;
	caps.MaxVertexW = 1e10f;
	caps.StencilCaps = AllBut(kStencilCaps, {});
	// The 8 is the count of texture coordinate sets held in the low bits, giving 0x100008 in all.
	// Naming D3DFVFCAPS_TEXCOORDCOUNTMASK here instead would report a count of 65535.
	caps.FVFCaps = 8 | Only(kFvfCaps, {"D3DFVFCAPS_PSIZE"});
	caps.TextureOpCaps = AllBut(kTextureOpCaps, {});
	// A context with 32 units reports 8, and one with 4 reports 4. The number of simultaneous
	// textures takes the same capped value.
	caps.MaxTextureBlendStages = capped(limits.maxTextureImageUnits, 8);
	caps.MaxSimultaneousTextures = caps.MaxTextureBlendStages;
	caps.VertexProcessingCaps = AllBut(kVertexProcessingCaps, {"D3DVTXPCAPS_NO_TEXGEN_NONLOCALVIEWER"});
	caps.MaxActiveLights = 8;
	caps.MaxUserClipPlanes = limits.maxClipDistances;
	caps.MaxVertexBlendMatrices = 4;
	caps.MaxVertexBlendMatrixIndex = 255;
	caps.MaxPointSize = limits.maxPointSize;
	caps.MaxPrimitiveCount = std::numeric_limits<uint32_t>::max();
	caps.MaxVertexIndex = std::numeric_limits<uint32_t>::max();
	caps.MaxStreams = capped(limits.maxVertexAttribs, 16);
	caps.MaxStreamStride = 2048;
	// The result has the major number in the second byte, as RowPasses expects: 33 gives 0x0300,
	// 21 gives 0x0200, and 15 gives 0.
	const uint32_t shaderModel = version >= 30 ? 0x0300u : version >= 20 ? 0x0200u : 0u;
	// The prefix is added only when there is a shader model. Without one the whole field stays 0,
	// the record's value for no shader support, rather than a bare prefix.
	caps.VertexShaderVersion = shaderModel ? 0xFFFE0000u | shaderModel : 0u;
	caps.PixelShaderVersion = shaderModel ? 0xFFFF0000u | shaderModel : 0u;
	// OpenGL counts single components while a Direct3D constant register holds four, so 4096
	// components become 1024 constants.
	caps.MaxVertexShaderConst = limits.maxVertexUniformComponents / 4;
	caps.PixelShader1xMaxValue = std::numeric_limits<float>::max();
	caps.DevCaps2 = Only(kDevCaps2, {"D3DDEVCAPS2_STREAMOFFSET", "D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES",
	                                 "D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET"});
	caps.MaxNpatchTessellationLevel = 0.0f;
	caps.DeclTypes = AllBut(kDeclTypes, {});
	caps.NumSimultaneousRTs = capped(limits.maxDrawBuffers, 4);
	caps.StretchRectFilterCaps = AllBut(kStretchRectFilterCaps, {});
	// A context without vertex texture units reports no filters at all, so a requirement for any
	// vertex texture filter fails there.
	caps.VertexTextureFilterCaps = limits.maxVertexTextureImageUnits > 0 ? plainFilters : 0u;
	caps.MaxVShaderInstructionsExecuted = shaderModel ? 65535u : 0u;
	caps.MaxPShaderInstructionsExecuted = shaderModel ? 65535u : 0u;
	// Slot counts belong to shader model 3 and stay 0 for model 2, whereas the
	// executed-instruction limits above are given for either model.
	caps.MaxVertexShader30InstructionSlots = shaderModel >= 0x0300 ? 32768u : 0u;
	caps.MaxPixelShader30InstructionSlots = shaderModel >= 0x0300 ? 32768u : 0u;
	return caps;
}

} // namespace Wyt
