// The movie element: the movie it starts, where it places the picture and when it stops it.
#include "frontend/movie_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "screen_element_fakes.h"

namespace MovieElementTest
{
namespace
{

using Crc::literals::operator""_crc;

class CRecordingMovies final : public Front::IElementMovies
{
public:
	bool PlayMovie(const Script::CStruct& params) override
	{
		const char* name = "";
		params.GetString("movie"_crc, &name);
		int32_t volume = 0;
		params.GetInteger("sound_volume"_crc, &volume);
		calls.push_back("play " + std::string(name) + " volume " + std::to_string(volume));
		return true;
	}
	void SetMovieRect(int slot, float x, float y, float width, float height, float priority) override
	{
		calls.push_back("rect " + std::to_string(slot) + ": " + std::to_string(static_cast<int>(x)) + " " +
		                std::to_string(static_cast<int>(y)) + " " + std::to_string(static_cast<int>(width)) + " " +
		                std::to_string(static_cast<int>(height)) + " z " + std::to_string(static_cast<int>(priority)));
	}
	void KillMovie(int slot) override { calls.push_back("kill " + std::to_string(slot)); }

	std::vector<std::string> Take() { return std::exchange(calls, {}); }
	std::vector<std::string> calls;
};

Script::CStruct MovieProps()
{
	Script::CStruct props;
	props.AddInteger("textureslot"_crc, 2);
	props.AddString("movie"_crc, "logo");
	props.AddInteger("sound_volume"_crc, 50);
	props.AddPair("pos"_crc, 320, 240);
	props.AddPair("scale"_crc, 640, 360);
	props.AddFloat("z_priority"_crc, 7);
	return props;
}

TEST(MovieElement, StartsItsMovieAndFollowsItsPlaceOnTheScreen)
{
	FrontTest::CFakeOwner owner;
	CRecordingMovies movies;
	auto element = std::make_unique<Front::CMovieElement>(owner, movies);
	EXPECT_EQ(element->GetWidth(), 1.0f);
	EXPECT_EQ(element->GetHeight(), 1.0f);
	Script::CStruct props = MovieProps();
	EXPECT_TRUE(element->SetProps(&props));
	EXPECT_EQ(element->GetTextureSlot(), 2);
	// The whole structure goes to the player; the picture is placed with what the element has so far.
	const std::vector<std::string> started = movies.Take();
	ASSERT_EQ(started.size(), 2u);
	EXPECT_EQ(started[0], "play logo volume 50");
	element->Update();
	EXPECT_EQ(movies.Take(), std::vector<std::string>{"rect 2: 320 240 640 360 z 7"});
	// Nothing moved: the picture stays where it is.
	element->Update();
	EXPECT_TRUE(movies.Take().empty());

	// A morph of the scale resizes the picture every frame of the morph.
	Script::CStruct morph;
	morph.AddPair("scale"_crc, 320, 180);
	morph.AddFloat("time"_crc, 1);
	element->SetMorph(&morph);
	owner.clock.real += 500;
	element->Update();
	EXPECT_EQ(movies.Take(), std::vector<std::string>{"rect 2: 320 240 480 270 z 7"});
	owner.clock.real += 500;
	element->Update();
	EXPECT_EQ(movies.Take(), std::vector<std::string>{"rect 2: 320 240 320 180 z 7"});

	// Each property call starts the movie again.
	Script::CStruct again = MovieProps();
	element->SetProps(&again);
	EXPECT_EQ(movies.Take().front(), "play logo volume 50");

	element.reset();
	EXPECT_EQ(movies.Take(), std::vector<std::string>{"kill 2"});
}

TEST(MovieElement, WithoutASlotNoMovieStartsOrStops)
{
	FrontTest::CFakeOwner owner;
	CRecordingMovies movies;
	{
		Front::CMovieElement element(owner, movies);
		Script::CStruct props;
		props.AddString("movie"_crc, "logo");
		EXPECT_TRUE(element.SetProps(&props));
		element.Update();
		EXPECT_EQ(element.GetTextureSlot(), -1);
	}
	EXPECT_TRUE(movies.calls.empty());
}

} // namespace
} // namespace MovieElementTest
