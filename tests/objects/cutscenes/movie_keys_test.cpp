// The custom keys of a camera animation fired against a movie's clock, as movies fire them (inclusive, every type):
// the field-of-view change once when the clock passes its frame, the camera cut held on the frame it is due and the
// next, the hold-until-time cut only on its own frame, and a kill key whose structure does not exist doing nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../../anim/anim_test_support.h"
#include "anim/custom_keys.h"
#include "anim/frame_data.h"
#include "anim/ska_format.h"
#include "objects/cutscenes/movie_keys.h"
#include "objects/model/tracker.h"
#include "render/core/camera.h"

namespace MovieKeysTests
{

namespace KeyType = Gfx::CustomKeyType;

class CNoObjects final : public Obj::ITracker
{
public:
	uint32_t NewAutoID() override { return 1; }
	void AddObject(Obj::CObject&) override {}
	void RemoveObject(Obj::CObject&, uint32_t, bool) override {}
	Obj::CObject* GetObject(uint32_t) override { return nullptr; }
	bool LaunchEvent(uint32_t, uint32_t, uint32_t, Script::CStruct*, bool, float, bool) override { return false; }
};

void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A four-second camera animation with these keys: FOV 60 degrees at frame 30, a cut to (1, 2, 3) at frame 100, a
// hold-until-time cut to (7, 8, 9) at frame 120 and a kill key at frame 130.
std::vector<uint8_t> CameraAnimation()
{
	std::vector<std::unique_ptr<Gfx::CCustomAnimKey>> keys;
	keys.push_back(std::make_unique<Gfx::CCustomAnimKey>(KeyType::kChangeFov, 30.0f));
	keys.back()->fov = 1.0471976f;
	const std::pair<float, Mth::Vector> cuts[] = {{100.0f, {1.0f, 2.0f, 3.0f, 1.0f}},
	                                              {120.0f, {7.0f, 8.0f, 9.0f, 1.0f}}};
	for (const auto& [frame, position] : cuts)
	{
		const uint32_t type = frame == 100.0f ? KeyType::kChangeCameraRT : KeyType::kChangeCameraRTHold;
		keys.push_back(std::make_unique<Gfx::CChangeCameraRTKey>(type, frame));
		keys.back()->position = position;
		keys.back()->holdUntilTime = type == KeyType::kChangeCameraRTHold;
	}
	keys.push_back(std::make_unique<Gfx::CCustomAnimKey>(KeyType::kKillObject, 130.0f));
	keys.back()->checksum = 0x5eed;

	std::vector<uint8_t> image = AnimTestSupport::MakeImage(AnimTestSupport::TwoBones(), 0, 0, 4.0f, true);
	const size_t at = image.size();
	for (const auto& key : keys)
		EXPECT_TRUE(Gfx::WriteCustomAnimKey(*key, image));
	PutU32(image, 8, static_cast<uint32_t>(image.size()));
	image[Gfx::kSkaObjectHeaderSize + 50] = 0;
	image[Gfx::kSkaObjectHeaderSize + 51] = static_cast<uint8_t>(keys.size());
	PutU32(image, Gfx::kSkaObjectHeaderSize + 52, static_cast<uint32_t>(at));
	return image;
}

struct SStep
{
	float seconds;        // the movie's clock after the step
	float angle;          // the camera's horizontal angle afterwards
	Mth::Vector position; // and its position
};

TEST(MovieKeys, CameraCutsFollowTheMovieClock)
{
	const std::vector<uint8_t> image = CameraAnimation();
	AnimTestSupport::SShared shared;
	Gfx::CBonedAnimFrameData animation(shared.shared);
	Core::SImageError error;
	ASSERT_TRUE(animation.Load(image, error)) << error.Describe();
	ASSERT_EQ(animation.GetNumCustomKeys(), 4);

	const Mth::Vector origin(0.0f, 0.0f, 0.0f, 1.0f);
	const Mth::Vector cut(1.0f, 2.0f, 3.0f, 1.0f);
	const Mth::Vector hold(7.0f, 8.0f, 9.0f, 1.0f);
	struct SCase
	{
		const char* title;
		std::vector<SStep> steps;
	};
	const SCase cases[] = {
	    {"uneven frames",
	     {
	         {0.3f, 45.0f, origin},
	         {0.55f, 60.0f, origin}, // passes frame 30 by more than a frame
	         {1.0f, 45.0f, origin},  // the test turned the angle back: the FOV key does not fire again
	         {1.66f, 45.0f, origin}, // frame 99.6: the cut is not due yet
	         {1.675f, 45.0f, cut},   // frame 100.5: due
	         {1.69f, 45.0f, cut},    // frame 101.4: no longer due; the camera stays where it was cut to
	         {1.99f, 45.0f, cut},
	         {2.01f, 45.0f, cut}, // frame 120.6: the hold cut is due only on frame 120 itself
	         {2.5f, 45.0f, cut},  // the kill key's structure does not exist: nothing
	     }},
	    // A jump past the cut's frame by more than a frame misses the cut; the FOV key fires on any jump over it.
	    {"a jump, then a step onto the hold cut's frame", {{1.9f, 60.0f, origin}, {2.0f, 45.0f, hold}}},
	};
	CNoObjects objects;
	Obj::CMovieKeys target(objects);
	for (const SCase& row : cases)
	{
		SCOPED_TRACE(row.title);
		Gfx::SScreenAngles screen;
		Gfx::Camera camera(screen);
		camera.SetHorizontalAngle(45.0f);
		animation.EnableCustomKeys();
		float previous = 0.0f;
		for (const SStep& step : row.steps)
		{
			SCOPED_TRACE(step.seconds);
			animation.ProcessCustomKeys(previous, step.seconds, &target, &camera, true, 0);
			EXPECT_FLOAT_EQ(camera.GetHorizontalAngle(), step.angle);
			EXPECT_EQ(camera.GetPos(), step.position);
			camera.SetHorizontalAngle(45.0f);
			previous = step.seconds;
		}
	}
}

} // namespace MovieKeysTests
