/*
 * Turns a 32-bit flag word into a vertex declaration and keeps one record per distinct word.
 * WriteElements reads the word's bits in a fixed order and lays the elements out over one or two
 * streams, summing each stream's stride on the way. RegisterVertexFormat builds a record the first
 * time a word is seen and returns the same one afterwards. InitVertexFormats fills the table with
 * the common words and makes a separate two-stream declaration. The registry owns all these
 * declarations and releases them in its destructor, so the device must outlive it.
 */
#include "render/platform/vertex_format.h"

namespace VynXenon
{
namespace VertexFormatDetail
{
namespace
{

// The common flag words, registered at start-up in this order (a repeated word finds its record).
constexpr uint32_t kSkinnedHighHalves[] = {0x20000,   0xa0000,   0x2a0000,   0xaa0000,
                                           0x2aa0000, 0xaaa0000, 0x2aaa0000, 0xaaaa0000};
// Each low half is joined with each high half, 40 words in all: 0x2aaa0000 with 0x5fe gives
// 0x2aaa05fe.
constexpr uint32_t kSkinnedLowHalves[] = {0x4fe, 0x5fe, 0x8fe, 0x478, 0x458};
constexpr uint32_t kStartupWords[] = {
    0x20050,   0xa0050,   0x2a0050,  0xaa0050,  0x20448,   0x0,       0x10,      0x8,        0x18,
    0x20018,   0x20048,   0x20448,   0x20010,   0x20000,   0x20418,   0x20518,   0xa0518,    0x2a0518,
    0x20558,   0xa0558,   0x2a0558,  0x28,      0x38,      0x30478,   0x2a0578,  0x2aaa05fe, 0x838,
    0xaaa0878, 0x20078,   0xa0078,   0x2a0078,  0xaa0078,  0x2aa0078, 0xaaa0078, 0x2aaa0078, 0x1,
    0x11,      0x20001,   0xa0001,   0x2a0001,  0xaa0001,  0x20011,   0xa0011,   0x2a0011,   0xaa0011,
    0x30001,   0xa020478, 0xa0a0478, 0xa2a0478, 0xa820478, 0xa820878, 0xa8a0478, 0xa220478,  0xa2a0478,
    0xa820878, 0xa8a0478, 0xa220478, 0x80478,   0x280478,  0x280478,  0xaa20478, 0xa280878,  0xaa80878,
    0xa020878, 0xa2a0878, 0xa820078, 0xa280078, 0xa020078, 0xaa80078, 0xa2a0078, 0xa0208fe,
};
constexpr uint32_t kColorTexWord = 0x20011;
constexpr uint32_t kLitColorTexWord = 0x20019;

// Appends elements at the running offset of the current stream.
struct SElementWriter
{
	std::span<Host::VertexElement, kMaxVertexElements> elements;
	uint32_t count = 0;
	uint16_t stream = 0;
	// While writing, each entry is the next free offset in its stream; at the end it is that
	// stream's stride.
	uint32_t strides[2] = {};

	void Add(uint8_t type, uint32_t bytes, uint8_t usage, uint8_t usageIndex)
	{
		// The index is not checked. A word can ask for at most 23 elements, and the end marker
		// takes one more, so kMaxVertexElements must be at least 24.
		Host::VertexElement& element = elements[count++];
		element.stream = stream;
		element.offset = static_cast<uint16_t>(strides[stream]);
		element.type = type;
		element.method = 0;
		element.usage = usage;
		element.usageIndex = usageIndex;
		strides[stream] += bytes;
	}
};

SElementWriter WriteElements(uint32_t flagWord, std::span<Host::VertexElement, kMaxVertexElements> elements)
{
	SElementWriter writer{elements};

	// The two bits count the positions beyond the first: 0 still gives one position, and 0x2000
	// gives three.
	const uint32_t positions = ((flagWord >> 12) & 3) + 1;
	const bool position4 = (flagWord & kVertexPosition4) != 0;
	for (uint32_t i = 0; i < positions; ++i)
	{
		writer.Add(position4 ? Host::kDeclFloat4 : Host::kDeclFloat3, position4 ? 16 : 12, Host::kUsagePosition,
		           static_cast<uint8_t>(i));
	}
	if ((flagWord & kVertexNormal) != 0)
		writer.Add(Host::kDeclFloat3, 12, Host::kUsageNormal, 0);
	const uint32_t binormals = (flagWord >> 10) & 3;
	for (uint32_t i = 0; i < binormals; ++i)
		writer.Add(Host::kDeclFloat3, 12, Host::kUsageBinormal, static_cast<uint8_t>(i));
	const uint32_t tangents = (flagWord >> 8) & 3;
	for (uint32_t i = 0; i < tangents; ++i)
		writer.Add(Host::kDeclFloat3, 12, Host::kUsageTangent, static_cast<uint8_t>(i));
	if ((flagWord & kVertexSecondStream) == 0)
	{
		if ((flagWord & kVertexBlendWeights) != 0)
			writer.Add(Host::kDeclFloat3, 12, Host::kUsageBlendWeight, 0);
		if ((flagWord & kVertexBlendIndices) != 0)
			writer.Add(Host::kDeclUByte4, 4, Host::kUsageBlendIndices, 0);
	}
	else
	{
		// Blend weights and indices are left out here, and everything that follows goes to stream
		// 1, whose offsets start again at 0.
		writer.stream = 1;
	}
	if ((flagWord & kVertexColor) != 0)
		writer.Add(Host::kDeclColor, 4, Host::kUsageColor, 0);
	if ((flagWord & kVertexPackedIndices) != 0)
		writer.Add(Host::kDeclUByte4, 4, Host::kUsageBlendIndices, 0);
	// The wide flag turns three components into four and one into two, while two stay two.
	const bool wide = (flagWord & kVertexWideTexCoords) != 0;
	for (uint32_t set = 0; set < 8; ++set)
	{
		// Two bits per set, from bit 16 up. A skipped set keeps its number: 0x80478 has nothing
		// for set 0 and two components for set 1, so its only coordinate has usage index 1.
		const uint32_t components = (flagWord >> (16 + 2 * set)) & 3;
		const auto usageIndex = static_cast<uint8_t>(set);
		if (components == 0)
			continue;
		if (components == 3)
		{
			if (wide)
				writer.Add(Host::kDeclFloat4, 16, Host::kUsageTexCoord, usageIndex);
			else
				writer.Add(Host::kDeclFloat3, 12, Host::kUsageTexCoord, usageIndex);
		}
		else if (components == 2 || wide)
		{
			writer.Add(Host::kDeclFloat2, 8, Host::kUsageTexCoord, usageIndex);
		}
		else
		{
			writer.Add(Host::kDeclFloat1, 4, Host::kUsageTexCoord, usageIndex);
		}
	}
	// The end marker is included in the count but adds nothing to a stride.
	elements[writer.count++] = Host::kDeclEnd;
	return writer;
}

} // namespace
} // namespace VertexFormatDetail

uint32_t BuildVertexElements(uint32_t flagWord, std::span<Host::VertexElement, kMaxVertexElements> elements)
{
	return VertexFormatDetail::WriteElements(flagWord, elements).count;
}

SVertexLayout BuildVertexLayout(uint32_t flagWord)
{
	SVertexLayout layout;
	const VertexFormatDetail::SElementWriter writer = VertexFormatDetail::WriteElements(flagWord, layout.elements);
	layout.elementCount = writer.count;
	layout.strides[0] = writer.strides[0];
	layout.strides[1] = writer.strides[1];
	return layout;
}

CVertexFormats::CVertexFormats(Host::IGraphicsDevice& device) : m_device(device) { m_byFlagWord.reserve(512); }

// The colour declarations picked in InitVertexFormats belong to records in m_formats, so the loop
// covers them; releasing them separately would free them twice.
CVertexFormats::~CVertexFormats()
{
	for (const std::unique_ptr<VertexFormat>& format : m_formats)
	{
		if (format->declaration)
			m_device.Release(format->declaration);
	}
	if (m_twoStream)
		m_device.Release(m_twoStream);
}

// The returned reference stays valid as more formats are added, since every record is its own
// allocation held by m_formats and the map only points to it. A record is stored even if its
// declaration is null, so a repeated word does not ask the device again.
const VertexFormat& CVertexFormats::RegisterVertexFormat(uint32_t flagWord)
{
	const auto found = m_byFlagWord.find(flagWord);
	if (found != m_byFlagWord.end())
		return *found->second;
	auto format = std::make_unique<VertexFormat>();
	const SVertexLayout layout = BuildVertexLayout(flagWord);
	format->elements.assign(layout.elements.begin(), layout.elements.begin() + layout.elementCount);
	format->declaration = m_device.CreateVertexDeclaration(format->elements);
	format->flagWord = flagWord;
	format->strides[0] = layout.strides[0];
	format->strides[1] = layout.strides[1];
	VertexFormat& record = *format;
	m_formats.push_back(std::move(format));
	m_byFlagWord.emplace(flagWord, &record);
	return record;
}

void CVertexFormats::InitVertexFormats()
{
	if (m_initialised)
		return;
	// Set before the work, so a later call returns at once.
	m_initialised = true;
	for (const uint32_t low : VertexFormatDetail::kSkinnedLowHalves)
	{
		for (const uint32_t high : VertexFormatDetail::kSkinnedHighHalves)
			RegisterVertexFormat(high | low);
	}
	for (const uint32_t word : VertexFormatDetail::kStartupWords)
		RegisterVertexFormat(word);

	// Built by hand because WriteElements puts every position in stream 0 and has none of two
	// floats.
	const Host::VertexElement twoStream[] = {
	    {0, 0, Host::kDeclFloat2, 0, Host::kUsagePosition, 0},
	    {1, 0, Host::kDeclFloat2, 0, Host::kUsagePosition, 1},
	    Host::kDeclEnd,
	};
	m_twoStream = m_device.CreateVertexDeclaration(twoStream);
	// The first word is in the start-up list and is merely looked up; the lit one is not, so its
	// record is made here.
	m_colorTex = RegisterVertexFormat(VertexFormatDetail::kColorTexWord).declaration;
	m_litColorTex = RegisterVertexFormat(VertexFormatDetail::kLitColorTexWord).declaration;
}

} // namespace VynXenon
