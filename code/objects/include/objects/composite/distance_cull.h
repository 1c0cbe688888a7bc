// The source-relative distance-cull processor (type 0x0FE0B464): keeps objects far from the camera out of the
// update.
//
// Once a frame, before any pass runs, it finds its objects within kCullRange units of the current camera in the
// horizontal x-z plane (height plays no part), resumes in every pass those it had culled and suspends, in every
// pass, those that left the range. The search runs on an axis sorter (axis_sorter.h) holding one entry per object
// and one for the camera. The culling list holds the objects currently not culled; an object culled keeps its
// sorter entry at its last position. An object whose identifier is 0 is never culled, and an object resumed by
// other means while out of range stays active until it enters the range and leaves it again.
//
// Which objects it takes: those of the types kLevelLightType and the two other level types below, and those with a
// "Suspend" component whose suspend distance and first level-of-detail distance are both at most 60.5 and that is
// not set never to suspend. The component answers through ISuspendSettings.
//
// It asks the cameras it was made with (the object system's, view_services.h) every frame, whether or not it still
// lists any object, so that objects culled all at once (a camera cut far away, a frame without a current camera) are
// resumed when the camera comes back. It does nothing while the game has more than one player and nothing while no
// subsystem answers for cameras; a frame in which cameras are known but there is no current camera suspends every
// listed object. Each processor keeps its own sorter,
// so two such processors never see each other's entries. At most kMaxEntries objects are taken; more are left alone
// (never culled, logged once).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/crc.h"
#include "objects/model/axis_sorter.h"
#include "objects/model/processor.h"
#include "objects/model/view_services.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kProcessorSourceRelativeDistanceCull = 0x0FE0B464;
inline constexpr uint32_t kSuspendComponentType = "Suspend"_crc;

// What the distance-cull processor reads of an object's "Suspend" component.
class ISuspendSettings
{
public:
	virtual ~ISuspendSettings() = default;
	virtual float GetSuspendDistance() const = 0;  // "SuspendDistance"
	virtual float GetFirstLodDistance() const = 0; // "lod_dist1"
	virtual bool IsNeverSuspend() const = 0;       // "NeverSuspend"
};

class CProcessorSourceRelativeDistanceCull final : public CProcessor
{
public:
	static constexpr float kCullRange = 65.0f;
	static constexpr float kMaxSuspendDistance = 60.5f;
	static constexpr uint32_t kMaxEntries = 1283;
	static constexpr uint32_t kSourceKey = 0x62EA9F2C;
	static constexpr uint32_t kLevelLightType = "LevelLight"_crc;
	static constexpr uint32_t kLevelObjectTypes[] = {0x2B711E44, 0x369CF5FA, kLevelLightType};

	using Sorter = ss::CAxisSorter<ControllerHandle, kMaxEntries + 1>;

	// `view` outlives the processor.
	CProcessorSourceRelativeDistanceCull(uint32_t name, IViewServices& view);
	// The maker its schedule's owner adds to the processor manager (CProcessorMgr::AddProcessorType), over the
	// owner's cameras; its processors are null when there is no memory.
	static CProcessorMgr::ProcessorMaker Maker(IViewServices& view);

	void PreUpdate() override;
	void Process(std::span<const CComponentGroup::Handle>, uint32_t) override {}
	ControllerHandle AddObject(const uint32_t* id, CObject* object) override;
	void ChangeObjectID(const uint32_t* oldID, const uint32_t* newID, CObject* object) override;
	void RemoveObject(const uint32_t* id) override;

	// True when the processor takes the object.
	static bool Accepts(CObject& object);

	uint32_t GetFrameStamp() const { return m_frameStamp; }
	// The controllers of the objects currently not culled, in list order.
	const std::vector<ControllerHandle>& CullingList() const { return m_cullingList; }
	const Sorter& GetSorter() const { return m_sorter; }

private:
	void InRange(const ControllerHandle& controller);
	void NoteFull();

	IViewServices& m_view;
	uint32_t m_frameStamp = 1;
	std::vector<ControllerHandle> m_cullingList;
	Sorter m_sorter;
	bool m_notedFull = false;
};

} // namespace Obj
