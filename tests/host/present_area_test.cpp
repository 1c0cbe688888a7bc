// The window area a presented picture is scaled into keeps the picture's shape whatever the window's.
#include <gtest/gtest.h>

#include "host/present_area.h"

namespace PresentAreaTests
{

TEST(PresentArea, KeepsThePicturesShapeCentredInAnyWindow)
{
	struct Case
	{
		const char* what;
		uint32_t windowWidth, windowHeight;
		// Left edge, top edge, width and height, in window pixels.
		Host::SPresentArea expected;
	};
	// A 1280 x 720 picture.
	const Case cases[] = {
	    {"the same size", 1280, 720, {0, 0, 1280, 720}},
	    {"twice the size", 2560, 1440, {0, 0, 2560, 1440}},
	    {"wider: bars left and right", 1600, 720, {160, 0, 1280, 720}},
	    {"taller: bars above and below", 1280, 1024, {0, 152, 1280, 720}},
	    {"a square", 800, 800, {0, 175, 800, 450}},
	    {"an odd pixel of bar goes right", 1281, 720, {0, 0, 1280, 720}},
	    {"a sliver of a window", 1000, 1, {499, 0, 2, 1}},
	    {"no window", 0, 720, {0, 0, 0, 0}},
	};
	for (const Case& c : cases)
	{
		// The tighter side sets the scale and the picture is centred along the other. In the 800 x
		// 800 window the width limits, so the height is 800 * 720 / 1280 = 450 with (800 - 450) /
		// 2 = 175 above. The sliver's width of 1.78 is expected as 2, at (1000 - 2) / 2 = 499.
		const Host::SPresentArea area = Host::FitPresentArea(1280, 720, c.windowWidth, c.windowHeight);
		EXPECT_EQ(area.x, c.expected.x) << c.what;
		EXPECT_EQ(area.y, c.expected.y) << c.what;
		EXPECT_EQ(area.width, c.expected.width) << c.what;
		EXPECT_EQ(area.height, c.expected.height) << c.what;
	}
	// A side of 0 leaves no shape to keep, so the area must be empty.
	EXPECT_EQ(Host::FitPresentArea(0, 720, 800, 600).width, 0u) << "a picture of no size";
}

} // namespace PresentAreaTests
