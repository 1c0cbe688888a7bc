// The proximity-trigger component ("ProximTrigger"): makes a composite object a visitor of proximity nodes
// (proxim.h).
//
// A trigger carries up to kMaxTriggerChecksums trigger checksums ("trigger_checksum": an array, or one checksum;
// by default the object's identifier); a node reacts only to triggers that share one of its trigger types. The
// trigger keeps links to the nodes it is inside (the proximity manager makes and removes them as the object
// moves), switches itself on at its second update unless made with the flag "Inactive", and tells the nodes it is
// inside when it is switched on or off. Every live trigger is in one process-wide list, newest first.
//
// In phantom mode the trigger owns a small body of the proximity manager's physics service (in runs without physics
// its null object answers the size calls false). In volume mode the size is not used.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/loading/member_functions.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

using Crc::literals::operator""_crc;

class CProximManager;
class CProximNode;
class CProximTriggerComponent;

inline constexpr uint32_t kProximTriggerType = "ProximTrigger"_crc;
inline constexpr int kMaxTriggerChecksums = 8;

// One trigger inside one node; both keep it in their lists.
struct SProximLink
{
	CProximNode* node;
	CProximTriggerComponent* trigger;
};

class CProximTriggerComponent final : public TComponent<CProximTriggerComponent, kProximTriggerType>
{
public:
	enum class ESwitching : uint8_t
	{
		Idle = 0,
		On = 1,
		Off = 2,
	};

	~CProximTriggerComponent() override;

	// The "ProximTrigger" member table, terminated by an entry whose name is 0.
	static std::span<const Script::SMemberEntry> MemberTable();

	void InitFromStructure(Script::CStruct* params) override;
	// Counts the start down; the wanted state applies when it reaches 0.
	void Update() override;
	void OnObjectKilled() override { Shutdown(); }

	void SetActive(bool on);
	bool IsActive() const { return m_active; }
	bool GetWantedActive() const { return m_wantedActive; }
	int GetStartCountdown() const { return m_startCountdown; }
	ESwitching GetSwitching() const { return m_switching; }
	std::span<const uint32_t> GetChecksums() const { return {m_checksums, static_cast<size_t>(m_checksumCount)}; }
	bool HasChecksum(uint32_t checksum) const;
	// False when already present or the list is full (logged).
	bool AddChecksum(uint32_t checksum);
	// False when absent; the last checksum takes its place.
	bool RemoveChecksum(uint32_t checksum);
	// The object's identifier, 0 without an object.
	uint32_t GetObjectId() const;

	// ---- Links (made by the proximity manager)
	bool IsLinkedTo(uint32_t nodeName) const { return GetLink(nodeName) != nullptr; }
	// The proximity manager its object's composite-object manager reaches (object_managers.h); null when none.
	CProximManager* GetProximity() const;
	SProximLink* GetLink(uint32_t nodeName) const;
	// False when a link to a node of that name exists.
	bool AddLink(CProximNode* node);
	// False for null.
	static bool RemoveLink(SProximLink* link);
	const std::vector<SProximLink*>& GetLinks() const { return m_links; }

	// Switches off (telling the nodes it is inside, with `notify`), unlinks from every node and leaves the live
	// list. Runs once; the destructor runs it too, silently when the object is dying.
	void Shutdown(bool notify = true);

	// The live triggers, newest first.
	static const std::vector<CProximTriggerComponent*>& LiveTriggers();
	static bool IsLive(const CProximTriggerComponent* trigger);

private:
	friend class CProximNode;

	uint32_t m_checksums[kMaxTriggerChecksums] = {};
	int m_checksumCount = 0;
	bool m_active = false;
	int m_startCountdown = 2;
	bool m_wantedActive = true;
	ESwitching m_switching = ESwitching::Idle;
	float m_size = 0.4f;
	std::vector<SProximLink*> m_links;
	bool m_live = false;
};

} // namespace Obj
