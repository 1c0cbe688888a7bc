// Vertex formats: the 32-bit flag word that describes a vertex layout, the declaration elements it stands for, and
// the registry that makes one device declaration per flag word and keeps it until the program ends.
//
// The flag word, bit by bit (elements are laid out in this order, each at the running offset of its stream):
//   bits 12-13  positions minus one (1 to 4): stream 0, FLOAT4 when bit 0 is set else FLOAT3, POSITION 0, 1, ...
//   bit 3       normal: FLOAT3 NORMAL 0
//   bits 10-11  binormal count: FLOAT3 BINORMAL 0, 1, ...
//   bits 8-9    tangent count: FLOAT3 TANGENT 0, 1, ...
//   bit 1       blend weights, FLOAT3 BLENDWEIGHT 0 (only when bit 7 is clear)
//   bit 2       blend indices, UBYTE4 BLENDINDICES 0 (only when bit 7 is clear)
//   bit 7       the elements below go to stream 1, starting again at offset 0
//   bit 4       vertex colour, D3DCOLOR COLOR 0
//   bit 14      packed indices, UBYTE4 BLENDINDICES 0
//   bits 16-31  texture-coordinate sets, two bits per set n (set 0 in bits 16-17): its component count 0-3;
//               1, 2, 3 components are FLOAT1, FLOAT2, FLOAT3, or with bit 6 set FLOAT2, FLOAT2, FLOAT4; a set of
//               0 components adds no element but uses up its usage index.
// Bits 5 and 15 mean nothing. The registry takes any word and makes a layout of it; a stored mesh whose word sets
// either bit is refused by the mesh build (IsDefinedVertexFlagWord), so outside data cannot make formats of words
// that no tool writes.
//
// CVertexFormats is the registry (one per graphics device, made by the program while it sets up the render device
// state): records in creation order and a lookup by flag word, so a declaration is created once per word; the
// registry has no fixed capacity, so a word is never refused. A record and its
// declaration live until the registry goes, which must be before the device. A declaration the device refuses
// stays null in its record (the device says why once); users treat a null declaration as a format they cannot
// draw. Main thread only (the device's rule).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "host/graphics_device.h"

namespace VynXenon
{

// Bits of the flag word.
inline constexpr uint32_t kVertexPosition4 = 0x1;
inline constexpr uint32_t kVertexBlendWeights = 0x2;
inline constexpr uint32_t kVertexBlendIndices = 0x4;
inline constexpr uint32_t kVertexNormal = 0x8;
inline constexpr uint32_t kVertexColor = 0x10;
inline constexpr uint32_t kVertexWideTexCoords = 0x40;
inline constexpr uint32_t kVertexSecondStream = 0x80;
inline constexpr uint32_t kVertexPackedIndices = 0x4000;
// The bits that mean nothing.
inline constexpr uint32_t kVertexUndefinedBits = 0x20 | 0x8000;

// Whether the flag word sets no undefined bit.
constexpr bool IsDefinedVertexFlagWord(uint32_t flagWord) { return (flagWord & kVertexUndefinedBits) == 0; }

// Four positions, three binormals, three tangents, blend weights and indices, colour, packed indices, eight
// texture-coordinate sets and the end marker.
inline constexpr size_t kMaxVertexElements = 24;

// The elements of a flag word (end marker included) and the bytes per vertex of streams 0 and 1.
struct SVertexLayout
{
	std::array<Host::VertexElement, kMaxVertexElements> elements{};
	uint32_t elementCount = 0; // the end marker included
	uint32_t strides[2] = {};

	std::span<const Host::VertexElement> Elements() const { return {elements.data(), elementCount}; }
};

// The layout a flag word describes. Pure: tests and the mesh code call it without a device.
SVertexLayout BuildVertexLayout(uint32_t flagWord);

// Fills `elements` (room for kMaxVertexElements) with the flag word's elements, end marker included; answers
// how many were written.
uint32_t BuildVertexElements(uint32_t flagWord, std::span<Host::VertexElement, kMaxVertexElements> elements);

// One registered flag word: a copy of its elements (end marker included), the device declaration made from them
// (null when the device refused them) and the word.
struct VertexFormat
{
	std::vector<Host::VertexElement> elements;
	Host::DeclarationHandle declaration;
	uint32_t flagWord = 0;
	uint32_t strides[2] = {};
};

class CVertexFormats
{
public:
	explicit CVertexFormats(Host::IGraphicsDevice& device);
	// Releases every declaration the registry made.
	~CVertexFormats();
	CVertexFormats(const CVertexFormats&) = delete;
	CVertexFormats& operator=(const CVertexFormats&) = delete;

	// Start-up: registers the common flag words and makes the render core's two-stream declaration (stream 0
	// FLOAT2 POSITION 0, stream 1 FLOAT2 POSITION 1) and the declarations of 0x20011 and 0x20019 the drawing
	// keeps at hand. Later calls do nothing.
	void InitVertexFormats();
	bool IsInitialised() const { return m_initialised; }

	// The record of a flag word, made and registered when absent. Never null.
	const VertexFormat& RegisterVertexFormat(uint32_t flagWord);
	const VertexFormat& GetVertexFormat(uint32_t flagWord) { return RegisterVertexFormat(flagWord); }
	// The declaration of a flag word, made once per word; null when the device refused it.
	Host::DeclarationHandle GetVertexDeclaration(uint32_t flagWord)
	{
		return RegisterVertexFormat(flagWord).declaration;
	}

	// The records in creation order.
	size_t GetFormatCount() const { return m_formats.size(); }
	const VertexFormat* GetFormatAt(size_t index) const
	{
		return index < m_formats.size() ? m_formats[index].get() : nullptr;
	}

	// What InitVertexFormats made for the render core and the drawing (null before it ran).
	Host::DeclarationHandle GetTwoStreamDeclaration() const { return m_twoStream; }
	Host::DeclarationHandle GetColorTexDeclaration() const { return m_colorTex; }       // 0x20011
	Host::DeclarationHandle GetLitColorTexDeclaration() const { return m_litColorTex; } // 0x20019

private:
	Host::IGraphicsDevice& m_device;
	std::vector<std::unique_ptr<VertexFormat>> m_formats;
	std::unordered_map<uint32_t, VertexFormat*> m_byFlagWord;
	Host::DeclarationHandle m_twoStream;
	Host::DeclarationHandle m_colorTex;
	Host::DeclarationHandle m_litColorTex;
	bool m_initialised = false;
};

} // namespace VynXenon
