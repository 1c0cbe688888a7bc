// Vertex formats: the elements and strides a flag word stands for, and the registry that makes one declaration per
// flag word.
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "render/platform/vertex_format.h"

namespace VertexFormatTests
{

using namespace RenderTestSupport;
using namespace VynXenon;

// Checks vertex layouts in two stages. A table of flag words is first run through
// BuildVertexLayout and compared element by element, with SElement holding the expected values.
// The registry is then tested with that same function as its reference: a declaration made for a
// new word must match the layout built from it. The recording device supplies the evidence,
// through its log of creation calls, the elements it was given and its count of live resources.
struct SElement
{
	uint16_t stream;
	uint16_t offset;
	uint8_t type;
	uint8_t usage;
	uint8_t usageIndex;
};

// Compares the method as well, which SElement leaves out because the layout test expects it to be
// 0 throughout.
bool SameElement(const Host::VertexElement& a, const Host::VertexElement& b)
{
	return a.stream == b.stream && a.offset == b.offset && a.type == b.type && a.method == b.method &&
	       a.usage == b.usage && a.usageIndex == b.usageIndex;
}

// One flag word and what it must produce. A stride is the end of the last element on its stream,
// as in 20 + 8 = 28 for the first case, and 0 for a stream with no elements.
struct LayoutCase
{
	const char* what;
	uint32_t flagWord;
	std::vector<SElement> elements; // without the end marker
	uint32_t stride0;
	uint32_t stride1;
};

TEST(VertexFormat, FlagWordsLayOutTheirElements)
{
	using namespace Host;
	// Texture coordinate sets take two bits each from bit 16 up, holding the component count.
	// 0x80000 gives set 0 none and set 1 two, so the only set present has usage index 1. In
	// 0x70040 the 7 is binary 01 11: three components in set 0 and one in set 1, which bit 0x40
	// widens to four and two.
	const LayoutCase cases[] = {
	    {"2D colour and texture",
	     0x20011,
	     {{0, 0, kDeclFloat4, kUsagePosition, 0},
	      {0, 16, kDeclColor, kUsageColor, 0},
	      {0, 20, kDeclFloat2, kUsageTexCoord, 0}},
	     28,
	     0},
	    {"a binormal", 0x400, {{0, 0, kDeclFloat3, kUsagePosition, 0}, {0, 12, kDeclFloat3, kUsageBinormal, 0}}, 24, 0},
	    {"two binormals",
	     0x800,
	     {{0, 0, kDeclFloat3, kUsagePosition, 0},
	      {0, 12, kDeclFloat3, kUsageBinormal, 0},
	      {0, 24, kDeclFloat3, kUsageBinormal, 1}},
	     36,
	     0},
	    {"normal, binormal before tangent",
	     0x508,
	     {{0, 0, kDeclFloat3, kUsagePosition, 0},
	      {0, 12, kDeclFloat3, kUsageNormal, 0},
	      {0, 24, kDeclFloat3, kUsageBinormal, 0},
	      {0, 36, kDeclFloat3, kUsageTangent, 0}},
	     48,
	     0},
	    {"blend weights and indices on one stream",
	     0x6,
	     {{0, 0, kDeclFloat3, kUsagePosition, 0},
	      {0, 12, kDeclFloat3, kUsageBlendWeight, 0},
	      {0, 24, kDeclUByte4, kUsageBlendIndices, 0}},
	     28,
	     0},
	    {"second stream drops the blend elements and restarts the offset",
	     0x204fe,
	     {{0, 0, kDeclFloat3, kUsagePosition, 0},
	      {0, 12, kDeclFloat3, kUsageNormal, 0},
	      {0, 24, kDeclFloat3, kUsageBinormal, 0},
	      {1, 0, kDeclColor, kUsageColor, 0},
	      {1, 4, kDeclFloat2, kUsageTexCoord, 0}},
	     36,
	     12},
	    {"a cube's direction",
	     0x30001,
	     {{0, 0, kDeclFloat4, kUsagePosition, 0}, {0, 16, kDeclFloat3, kUsageTexCoord, 0}},
	     28,
	     0},
	    {"four positions",
	     0x3000,
	     {{0, 0, kDeclFloat3, kUsagePosition, 0},
	      {0, 12, kDeclFloat3, kUsagePosition, 1},
	      {0, 24, kDeclFloat3, kUsagePosition, 2},
	      {0, 36, kDeclFloat3, kUsagePosition, 3}},
	     48,
	     0},
	    {"an empty set uses up its usage index",
	     0x80000,
	     {{0, 0, kDeclFloat3, kUsagePosition, 0}, {0, 12, kDeclFloat2, kUsageTexCoord, 1}},
	     20,
	     0},
	    {"one component",
	     0x10000,
	     {{0, 0, kDeclFloat3, kUsagePosition, 0}, {0, 12, kDeclFloat1, kUsageTexCoord, 0}},
	     16,
	     0},
	    {"wide sets: three components as four, one as two",
	     0x70040,
	     {{0, 0, kDeclFloat3, kUsagePosition, 0},
	      {0, 12, kDeclFloat4, kUsageTexCoord, 0},
	      {0, 28, kDeclFloat2, kUsageTexCoord, 1}},
	     36,
	     0},
	    {"packed indices after the colour",
	     0x4010,
	     {{0, 0, kDeclFloat3, kUsagePosition, 0},
	      {0, 12, kDeclColor, kUsageColor, 0},
	      {0, 16, kDeclUByte4, kUsageBlendIndices, 0}},
	     20,
	     0},
	    {"position only", 0x0, {{0, 0, kDeclFloat3, kUsagePosition, 0}}, 12, 0},
	};
	for (const LayoutCase& test : cases)
	{
		SCOPED_TRACE(test.what);
		const SVertexLayout layout = BuildVertexLayout(test.flagWord);
		// The extra one is the end marker. This has to be an ASSERT, since the loop below indexes
		// the layout by the expected count.
		ASSERT_EQ(layout.elementCount, test.elements.size() + 1);
		for (size_t i = 0; i < test.elements.size(); ++i)
		{
			SCOPED_TRACE(i);
			const VertexElement& got = layout.elements[i];
			const SElement& want = test.elements[i];
			EXPECT_EQ(got.stream, want.stream);
			EXPECT_EQ(got.offset, want.offset);
			EXPECT_EQ(got.type, want.type);
			EXPECT_EQ(got.method, 0);
			EXPECT_EQ(got.usage, want.usage);
			EXPECT_EQ(got.usageIndex, want.usageIndex);
		}
		// The marker must directly follow the last real element.
		EXPECT_TRUE(SameElement(layout.elements[test.elements.size()], kDeclEnd));
		EXPECT_EQ(layout.strides[0], test.stride0);
		EXPECT_EQ(layout.strides[1], test.stride1);
	}
}

TEST(VertexFormat, EveryBitSetFillsTheElementArrayExactly)
{
	// Four wide positions, normal, three binormals and tangents, blend weights and indices, colour, packed
	// indices and eight four-component sets: the most elements a word can ask for.
	const SVertexLayout layout = BuildVertexLayout(0xFFFFFF7F);
	// 4 + 1 + 3 + 3 + 1 + 1 + 1 + 1 + 8 = 23 elements, and the end marker makes 24. The word
	// leaves bit 0x80 clear because that bit splits the layout over two streams and drops the
	// blend elements, as in 0x204fe.
	EXPECT_EQ(layout.elementCount, kMaxVertexElements);
	EXPECT_TRUE(SameElement(layout.elements[kMaxVertexElements - 1], Host::kDeclEnd));
	// The terms follow the order listed above and add up to 300 bytes, all on stream 0.
	EXPECT_EQ(layout.strides[0], 4u * 16 + 12 + 3 * 12 + 3 * 12 + 12 + 4 + 4 + 4 + 8 * 16);
}

// Counts recorded calls rather than live declarations, so one that was made and later released
// would still show.
size_t CountCreatedDeclarations(const Host::RecordingGraphicsDevice& device)
{
	return device.GetEvents(Host::DeviceCall::CreateVertexDeclaration).size();
}

TEST(VertexFormat, RegistryMakesOneDeclarationPerFlagWord)
{
	RecordingDevice made;
	{
		// The inner scope destroys the registry before the live count is taken, while the device
		// is still there.
		CVertexFormats formats(made.device);
		formats.InitVertexFormats();
		ASSERT_TRUE(formats.IsInitialised());
		// Every record a distinct word with its own declaration, plus the two-stream declaration.
		std::set<uint32_t> words;
		for (size_t i = 0; i < formats.GetFormatCount(); ++i)
		{
			const VertexFormat* format = formats.GetFormatAt(i);
			ASSERT_NE(format, nullptr);
			// insert reports false for a word already in the set, so a duplicate record fails here
			// and is printed in hex.
			EXPECT_TRUE(words.insert(format->flagWord).second) << std::hex << format->flagWord;
			EXPECT_TRUE(format->declaration);
		}
		EXPECT_TRUE(words.contains(0x204fe));
		EXPECT_TRUE(words.contains(0xaaaa0458));
		EXPECT_TRUE(words.contains(0xa0208fe));
		// The two-stream declaration belongs to no record, hence the one extra call.
		EXPECT_EQ(CountCreatedDeclarations(made.device), formats.GetFormatCount() + 1);
		ASSERT_TRUE(formats.GetTwoStreamDeclaration());
		// The named getters must hand out the registered declaration itself, not an equal one made
		// separately.
		EXPECT_EQ(formats.GetColorTexDeclaration(), formats.GetVertexDeclaration(0x20011));
		EXPECT_EQ(formats.GetLitColorTexDeclaration(), formats.GetVertexDeclaration(0x20019));

		// A second start-up and look-ups of registered words make nothing.
		const size_t created = CountCreatedDeclarations(made.device);
		const size_t count = formats.GetFormatCount();
		formats.InitVertexFormats();
		formats.GetVertexDeclaration(0x20011);
		formats.GetVertexFormat(0x2aaa05fe);
		EXPECT_EQ(CountCreatedDeclarations(made.device), created);
		EXPECT_EQ(formats.GetFormatCount(), count);

		// A new word is made on first use, once, with the elements of its layout.
		const Host::DeclarationHandle fresh = formats.GetVertexDeclaration(0x12345);
		ASSERT_TRUE(fresh);
		EXPECT_EQ(formats.GetVertexDeclaration(0x12345), fresh);
		// Two look-ups of the new word, one creation.
		EXPECT_EQ(CountCreatedDeclarations(made.device), created + 1);
		const SVertexLayout layout = BuildVertexLayout(0x12345);
		// Stops one short of elementCount to leave out the end marker, which the device does not
		// return among the declared elements.
		const std::vector<Host::VertexElement> expected(layout.elements.begin(),
		                                                layout.elements.begin() + layout.elementCount - 1);
		const std::vector<Host::VertexElement> declared = made.device.GetDeclarationElements(fresh);
		ASSERT_EQ(declared.size(), expected.size());
		for (size_t i = 0; i < expected.size(); ++i)
			EXPECT_TRUE(SameElement(declared[i], expected[i])) << i;
		const VertexFormat& record = formats.GetVertexFormat(0x12345);
		// The record, unlike the device, keeps the end marker, so its size is the full
		// elementCount.
		EXPECT_EQ(record.elements.size(), layout.elementCount);
		EXPECT_EQ(record.strides[0], layout.strides[0]);
	}
	// The registry gives back every declaration it made.
	EXPECT_EQ(made.device.GetLiveResourceCount(), 0u);
}

} // namespace VertexFormatTests
