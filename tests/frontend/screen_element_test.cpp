#include "frontend/screen_element.h"

#include <gtest/gtest.h>

namespace ScreenElementTest
{
namespace
{

class CFakeClock final : public Front::IElementClock
{
public:
	uint32_t RealTimeMs() override { return real; }
	uint32_t GameTimeMs() override { return game; }
	uint32_t real = 0;
	uint32_t game = 0;
};

class CFakeOwner final : public Front::IElementOwner
{
public:
	Front::IElementClock& Clock() override { return clock; }
	Front::CScreenElement* ResolveElement(const Script::CStruct*, uint32_t) override { return nullptr; }
	void SetParent(Front::CScreenElement& child, Front::CScreenElement* parent) override { child.SetParent(parent); }
	void DestroyElement(Front::CScreenElement&, bool, bool, Script::CScript*) override {}
	bool ProjectPoint(const Mth::Vector&, Front::SProjectedPoint*) override { return false; }
	bool DepthInFront(float, float*) override { return false; }
	float ScreenWidth() override { return 640.0f; }
	float ScreenHeight() override { return 480.0f; }
	VynXenon::CDraw2DList* Draw2DList() override { return nullptr; }
	CFakeClock clock;
};

TEST(ScreenElementTree, ChildrenKeepOrderAndLeaveWhenDestroyed)
{
	CFakeOwner owner;
	Front::CScreenElement parent(owner);
	Front::CScreenElement a(owner);
	Front::CScreenElement c(owner);
	{
		Front::CScreenElement b(owner);
		a.SetParent(&parent);
		b.SetParent(&parent);
		c.SetParent(&parent);
		EXPECT_EQ(parent.GetChildCount(), 3);
	}
	EXPECT_EQ(parent.GetChildCount(), 2);
	EXPECT_EQ(parent.GetFirstChild(), &a);
	EXPECT_EQ(a.GetNextSibling(), &c);
	EXPECT_EQ(c.GetPrevSibling(), &a);
}

} // namespace
} // namespace ScreenElementTest
