/*
 * Gives object components a set of service implementations that do nothing, so they can run where
 * cameras, physics, models, lights, sound or pads are absent. A call typically logs which service
 * is unavailable and returns a failure value such as false, null, zero or -1, leaving its output
 * arguments unwritten, so callers must test the result first. The accessor functions hand out
 * function-local statics, so callers share one instance that is built on first use.
 * CStreamNoRepeat is different: it keeps a working table of recently used names.
 */
#include "objects/composite/null_services.h"

#include "core/log_once.h"
#include "core/timer.h"
#include "render/core/camera.h"

namespace Obj
{

namespace
{

// The constant false lets a bool method log and fail in one return statement. Methods that return
// pointers or numbers ignore it and return their own failure value. The reason may be null, as the
// camera queries show.
bool NotBuilt(const char* service, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotBuilt, service, reason);
	return false;
}

// A service that stands in the program but was not handed to these objects.
bool NotGiven(const char* service, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, service, reason);
	return false;
}

} // namespace

// ---- Cameras

bool CNullViewServices::IsAvailable() const { return NotBuilt("cameras", "nothing is culled"); }

bool CNullViewServices::GetCurrentCameraPosition(Mth::Vector*) { return NotBuilt("cameras", nullptr); }

bool CNullViewServices::GetCurrentCameraViewFactor(float*) { return NotBuilt("cameras", nullptr); }

bool CNullViewServices::GetClosestCameraPosition(const Mth::Vector&, Mth::Vector*)
{
	return NotBuilt("cameras", nullptr);
}

// This false comes with IsAvailable also being false, whose logged reason is that nothing is
// culled. A caller that took it alone to mean "hidden" would drop every model.
bool CNullViewServices::IsModelVisible(CCompositeObject&) { return NotBuilt("cameras", nullptr); }

// ---- Physics

Host::PhysicsBody* CNullPhysics::GetCollidableOfObject(uint32_t)
{
	NotBuilt("physics", "objects and sectors have no collidables or collision shapes");
	return nullptr;
}

Host::PhysicsRef<Host::PhysicsShape> CNullPhysics::GetCollisionShapeOfName(uint32_t, Ass::CAssetHandle&)
{
	NotBuilt("physics", "objects and sectors have no collidables or collision shapes");
	return {};
}

bool CNullPhysics::AddProximPhantom(uint32_t)
{
	return NotBuilt("physics phantoms of proximity nodes", "no phantom-mode proximity node is made");
}

bool CNullPhysics::SizeTriggerBody(uint32_t, float)
{
	return NotBuilt("physics bodies of proximity triggers", "triggers are sized in volume mode only");
}

// ---- Collision feelers

bool CNullCollisionFeelers::GetCollision(const Mth::Vector&, const Mth::Vector&)
{
	return NotBuilt("collision feelers", "no segment hits anything");
}

// Defined on the interface itself, so an implementation without its own version gets this answer.
// It reports no hit and leaves the hit record untouched.
bool ICollisionFeelers::GetCollisionHit(const Mth::Vector&, const Mth::Vector&, SFeelerHit*)
{
	Core::LogOnce(Core::LogChannel::Object, "feeler hits", Core::LogLevel::Warning,
	              "collision feelers: no physics world, so ground sticking finds no ground");
	return false;
}

// ---- Models' lights

bool CNullModelLights::PushLightGroup(CCompositeObject&, uint32_t)
{
	return NotBuilt("model lights", "light groups on a visitor's model are not switched");
}

bool CNullModelLights::PopLightGroup(CCompositeObject&)
{
	return NotBuilt("model lights", "light groups on a visitor's model are not switched");
}

// ---- Screen elements

bool CNullScreenElements::ResolveScreenElementId(const Script::CStruct&, uint32_t*)
{
	return NotBuilt("screen elements", "a {parent, child} identifier names no object");
}

// ---- Skeletons

bool CNullSkeletons::GetBoneMatrix(const CCompositeObject&, uint32_t, Mth::Matrix*)
{
	return NotBuilt("skeletons", "no object has bones to place things at");
}

// ---- Cameras of camera components

std::unique_ptr<Gfx::Camera> CNullObjectCameras::MakeCamera()
{
	Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "viewports",
	                     "camera components have no camera");
	return nullptr;
}

// Ownership arrives by value and the camera is destroyed here, where its full type is included. A
// null pointer, which is what MakeCamera returns, is harmless because resetting an empty
// unique_ptr does nothing.
void CNullObjectCameras::DestroyCamera(std::unique_ptr<Gfx::Camera> camera) { camera.reset(); }

Vyn::CViewportManager* CNullObjectCameras::Viewports()
{
	Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "viewports",
	                     "no object's camera is shown");
	return nullptr;
}

// The result is a reference to a pointer, so the null pointer needs static storage; returning a
// plain nullptr would bind the reference to a temporary that is gone after the call.
CAdManager* const& NoObjectAdManager()
{
	static CAdManager* const none = nullptr;
	return none;
}

Ass::CAssMan* const& NoObjectAssets()
{
	static Ass::CAssMan* const none = nullptr;
	return none;
}

IObjectCameras& NullObjectCameras()
{
	static CNullObjectCameras cameras;
	return cameras;
}

// ---- Models

Vyn::CModel* CNullObjectModels::CreateModel()
{
	NotBuilt("object models", "model components carry no model and draw nothing");
	return nullptr;
}

// Unlike the model calls, this passes on the real frame length, so time still advances for
// components without a model.
float CNullObjectModels::FrameTime() { return Sys::FrameTimer().GetFrameLength(); }

IObjectModels& NullObjectModels()
{
	static CNullObjectModels models;
	return models;
}

// ---- Lights of dynamic-light components

Vyn::CLight* CNullObjectLights::CreateLight(const Script::CStruct&, uint32_t, bool, const Mth::Vector&)
{
	NotBuilt("dynamic lights", "there is no light manager: dynamic-light components carry no light");
	return nullptr;
}

IObjectLights& NullObjectLights()
{
	static CNullObjectLights lights;
	return lights;
}

// ---- Slots of light-volume components

int CNullObjectLightVolumes::AllocSlot()
{
	NotBuilt("light-volume table", "there is no table: light-volume components get no slot");
	// Zero is the "no slot" answer, matching the logged reason.
	return 0;
}

IObjectLightVolumes& NullObjectLightVolumes()
{
	static CNullObjectLightVolumes volumes;
	return volumes;
}

// ---- Particles

namespace
{
class CNullObjectParticles final : public IObjectParticles
{
public:
	Vyn::CFlexibleParticleManager* GetManager() override
	{
		NotBuilt("particle manager", "flexible particle components make no system");
		return nullptr;
	}
	Vyn::CNewParticleManager* GetSplineManager() override
	{
		NotGiven("spline particle manager", "particle components make no spline system");
		return nullptr;
	}
	// Answers true although both managers are null, so a caller that sees particles on must still
	// test the manager it gets.
	bool ParticlesOn() override { return true; }
	bool LevelOfDetailOn() override { return false; }
};
} // namespace

IObjectParticles& NullObjectParticles()
{
	static CNullObjectParticles particles;
	return particles;
}

// ---- Routes

namespace
{
class CNullObjectRoutes final : public IObjectRoutes
{
public:
	std::unique_ptr<CObjectRoute> FindRoute(uint32_t, const Mth::Vector&, const Mth::Vector&, uint32_t) override
	{
		NotGiven("spatial regions", "walking objects find no routes");
		return nullptr;
	}
};
} // namespace

IObjectRoutes& NullObjectRoutes()
{
	static CNullObjectRoutes routes;
	return routes;
}

// ---- Sounds

namespace
{
// Calls that would start a sound, find the listener or choose a stream log through Missing. Those
// that act on an already playing sound fail silently, since Play hands out only 0 and nothing is
// ever playing.
class CNullObjectSounds final : public IObjectSounds
{
public:
	bool GetListener(const Mth::Vector&, Mth::Matrix*, Mth::Vector*) override { return Missing(); }
	uint32_t Play(uint32_t, const SObjectSoundPlay&, const SObjectSoundPlace&) override
	{
		Missing();
		return 0;
	}
	bool StartPreloaded(uint32_t, const SObjectSoundPlay&, const SObjectSoundPlace&) override { return Missing(); }
	bool IsPlaying(uint32_t) override { return false; }
	float GetLoudness(uint32_t) override { return 0.0f; }
	bool Stop(uint32_t) override { return false; }
	bool Pause(uint32_t, bool) override { return false; }
	bool SetVolume(uint32_t, float) override { return false; }
	bool SetPitch(uint32_t, float) override { return false; }
	bool Place(uint32_t, const SObjectSoundPlace&) override { return false; }
	bool AddStreamLink(uint32_t, uint32_t) override { return false; }
	bool RemoveStreamLink(uint32_t, uint32_t) override { return false; }
	bool ChooseStreamFromSet(const Script::CStruct*, Script::CStruct*) override { return Missing(); }

private:
	static bool Missing() { return NotGiven("sound system", "objects play no sound"); }
};
} // namespace

IObjectSounds& NullObjectSounds()
{
	static CNullObjectSounds sounds;
	return sounds;
}

// ---- Pads

namespace
{
class CNullObjectPads final : public IObjectPads
{
public:
	int PadOfPlayer(int) override
	{
		NotGiven("pads", "input components read no pad");
		return -1;
	}
	bool ReadPad(int, SObjectPad*) override { return NotGiven("pads", "input components read no pad"); }
	bool SetMotor(int, int, int) override { return NotGiven("pads", "vibration components shake no pad"); }
	// Vibration does not count as switched off, so a caller that checks this first can still reach
	// SetMotor, which logs and fails.
	bool IsVibrationOff() override { return false; }
};
} // namespace

IObjectPads& NullObjectPads()
{
	static CNullObjectPads pads;
	return pads;
}

// Looks the name up and clears expired entries on the way, which is why the loop does not stop at
// a match. Name 0 marks a free entry and is never found.
bool CStreamNoRepeat::IsRecent(uint32_t name, uint32_t now)
{
	bool recent = false;
	for (SEntry& entry : m_entries)
	{
		if (entry.name == 0)
			continue;
		// Unsigned subtraction keeps the age right when the clock wraps: start 0xFFFFFFFB and now
		// 5 give 10. The end is inclusive: with start 1000 and duration 500, the entry still
		// counts at 1500 and is dropped at 1501. A now earlier than start wraps to a huge age and
		// usually expires the entry.
		if (now - entry.start > entry.duration)
			entry = SEntry{};
		else if (entry.name == name)
			recent = true;
	}
	return recent;
}

// Takes the first free or expired entry and returns false, storing nothing, when all are still
// live. It does not search for the name, so entering one twice can use two entries; calling
// IsRecent first avoids that.
bool CStreamNoRepeat::Enter(uint32_t name, uint32_t now, uint32_t duration)
{
	for (SEntry& entry : m_entries)
		if (entry.name == 0 || now - entry.start > entry.duration)
		{
			entry = SEntry{name, now, duration};
			return true;
		}
	return false;
}

const SObjectServices& NullObjectServices()
{
	// Must come before the services line, which is built from it. Both are static, so the returned
	// reference stays valid between calls.
	static SNullObjectServices nulls;
	static const SObjectServices services = nulls.Services();
	return services;
}

// ---- Movie details

std::unique_ptr<CMovieDetails> CNullMovieDetailsFactory::CreateMovieDetails(uint32_t, uint32_t)
{
	NotBuilt("movie details (in-game cameras and cutscenes)", "no movie is added");
	return nullptr;
}

void CNullMovieWorld::RunEndScript(uint32_t, const Script::CStruct*)
{
	// The method returns nothing, so this log entry is the only sign that the script was skipped.
	NotBuilt("movie end scripts", "a movie's end script does not run");
}

SMovieManagerServices NullMovieManagerServices()
{
	// Static storage lets both objects outlive the returned aggregate, however long the caller
	// keeps it.
	static CNullMovieDetailsFactory details;
	static CNullMovieWorld world;
	return {details, world};
}

} // namespace Obj
