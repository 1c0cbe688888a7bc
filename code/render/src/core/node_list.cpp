/*
 * Gathers what each viewport shows into keyed entries, chains them into lists, sorts the lists and
 * draws them. BeginViewport opens a copy of a viewport, the Add calls give it entries and list
 * nodes, and Submit sorts what is left, hands the chain of copies over and flips the buffers.
 * TakeSubmitted then makes that chain the one Render draws, list by list through RenderPass. The
 * hand-over of the chain is guarded by m_submitLock. Copies, entries and nodes lie in buffers that
 * are flipped and used again, so no pointer to them may be kept beyond that.
 */
#include "render/core/node_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/assert.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "core/math_scalar.h"
#include "core/timer.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "render/core/camera.h"
#include "render/core/engine_display.h"
#include "render/core/prim.h"
#include "render/core/render_core.h"
#include "render/core/ripple_map.h"
#include "render/core/ripple_map_draw.h"
#include "render/core/viewport.h"

namespace Vyn
{

namespace NodeListDetail
{
namespace
{

using Crc::literals::operator""_crc;
// The players' members the feedback calls, as our model component names them.
static_assert(kFeedbackSubmitMember == "SetDry"_crc && kFeedbackObjectMember == "IsWet"_crc &&
              kFeedbackObjectFallback == "SetWet"_crc);

// In bytes: 320 KiB for the 2d buffer, 2 MiB for particles and 1 MiB for prims.
constexpr uint32_t k2dBufferBytes = 0x50000;
constexpr uint32_t kParticleBufferBytes = 0x200000;
constexpr uint32_t kPrimBufferBytes = 0x100000;
constexpr uint32_t kInstanceMatrixBytes = 64;
constexpr uint32_t kInstanceEntryBytes = 84;
constexpr uint32_t kNodeBlockAlignment = 128;

// Pass bits and the lists they name, in the order an entry is inserted.
struct SPassList
{
	uint32_t bit;
	int list;
};
// Bit 0x1 has no row here: the Add calls that use pass bits insert into list 0 themselves when it
// is set.
constexpr SPassList kPassLists[] = {{0x10, 4}, {0x20, 5},  {0x4, 2},   {0x40, 6},   {0x8, 3},
                                    {0x80, 7}, {0x100, 8}, {0x200, 9}, {0x400, 10}, {0x800, 11}};

// A scene mesh goes through its pass bits (rather than straight into list
// 0) when its material has this flag or the mesh any of these.
constexpr uint32_t kMaterialOwnPass = 0x200;
// Bits 25 to 27, which MeshPassBits turns into lists 7 to 9, together with the caster flag.
constexpr uint32_t kMeshPassFlags = 0xe100000;
// The scene-mesh flag that sends a mesh to list 3; on an instance's mesh it
// only marks a caster.
constexpr uint32_t kMeshCasterFlag = 0x100000;

// The frame memory kept beside each entry for the listed copy of its mesh (scene_lists.h, instance_lists.h): a
// scene mesh's copy and its geometry's place in the sorted list of the query's finds; an instance mesh's copy and
// its material's constant blocks (a block of up to kListedConstantBytes; a larger one uses the room of others).
constexpr uint32_t kListedConstantBytes = 512;
constexpr uint64_t kListedSceneMeshBytes = kListedSceneMeshRoom + sizeof(void*);
constexpr uint64_t kListedInstanceMeshBytes = kListedInstanceMeshRoom + kListedConstantBytes;

// Summed in 64 bits and capped, so that large counts cannot wrap round to a small buffer. The last
// term leaves room for rounding a block up to its alignment.
uint32_t MainBufferBytes(const SNodeListSizes& sizes)
{
	const uint64_t bytes = uint64_t(sizes.extraKilobytes) * 1024 +
	                       uint64_t(sizes.meshEntries) * (sizeof(SRenderEntry) + kListedSceneMeshBytes) +
	                       uint64_t(sizes.instanceEntries) * (kInstanceEntryBytes + kListedInstanceMeshBytes) +
	                       kNodeBlockAlignment;
	return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

// Room for the shared and the general node block of StartPools, with 16 nodes to spare and one
// alignment gap for each block.
uint32_t SortBufferBytes(const SNodeListSizes& sizes)
{
	const uint64_t nodes = uint64_t(sizes.generalNodes) + sizes.instanceEntries + sizes.meshEntries + 16;
	const uint64_t bytes = nodes * sizeof(SRenderNode) + 2 * kNodeBlockAlignment;
	return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

float Percent(uint32_t used, uint32_t size) { return size == 0 ? 0.0f : 100.0f * float(used) / float(size); }

} // namespace
} // namespace NodeListDetail

// Gives a depth that fits the 12 bits of a key. The negated test sends NaN to 0 along with
// negative depths, and the upper limit is checked before the cast because converting a float that
// is out of range is undefined.
uint32_t ClampListDepth(float depth)
{
	if (!(depth > 0.0f))
		return 0;
	return depth >= 4095.0f ? 4095u : static_cast<uint32_t>(depth);
}

// Depth takes bits 0 to 11, the layer 12 to 19, the sort byte 20 to 27 and the priority 30 and 31.
// Depth therefore decides only between entries equal in all the others. Depth 5, layer 1, sort
// byte 2 and priority 0 give 0x201005.
uint32_t MakeOpaqueKey(uint32_t depth, uint8_t layer, uint8_t sortByte, uint8_t priority)
{
	return (depth & 0xfff) | uint32_t(layer) << 12 | uint32_t(sortByte) << 20 | uint32_t(priority) << 30;
}

// Depth sits in bits 8 to 19 above the sort byte and runs backwards: 1 becomes 4095 and 4095
// becomes 1. The layer moves up to bits 20 to 27. Bits 28 and 29 are set, which an opaque key
// leaves clear, so a translucent key is larger than an opaque one of the same priority.
uint32_t MakeTranslucentKey(uint32_t depth, uint8_t layer, uint8_t sortByte, uint8_t priority)
{
	return uint32_t(sortByte) | ((4096 - depth) & 0xfff) << 8 | uint32_t(layer) << 20 | 0x30000000u |
	       uint32_t(priority) << 30;
}

// Flag bits 25 to 27 become 0x80, 0x100 and 0x200, and one base bit is added that cannot overlap
// them. A mesh with flag 0x2000000 and a plain material gets 0x81, lists 7 and 0. The caster flag
// takes the place of the base bit, so a caster is not in list 0 or 4 through these bits.
uint32_t MeshPassBits(uint32_t meshFlags, uint32_t materialFlags)
{
	uint32_t bits = ((meshFlags >> 25) & 7) * 0x80;
	if (meshFlags & 0x100000)
		bits += 0x8;
	else
		bits += (materialFlags & NodeListDetail::kMaterialOwnPass) ? 0x10 : 0x1;
	return bits;
}

// The first query answered with yes decides, so a particle gets exactly one bit even if it would
// answer several. The bits lead to lists 11, 10, 4 and 0 in that order.
uint32_t ParticlePassBits(const IListParticle& particle)
{
	if (particle.AnswersPassQuery(kPassOwnBlendStates))
		return 0x800;
	if (particle.AnswersPassQuery(kPassLateEffects))
		return 0x400;
	if (particle.AnswersPassQuery(kPassOwnMaterialList))
		return 0x10;
	return 0x1;
}

// The sway strength comes from waterFlowLength. Once it is not 0, DisturberStrength no longer
// looks at an instance's own value.
SDisturberValues DisturberValues(const SEngineConfiguration& configuration)
{
	return {.factor = configuration.disturberFactor,
	        .maximum = configuration.disturberMaximum,
	        .swayStrength = configuration.waterFlowLength,
	        .swayFrequency = configuration.swayFrequency,
	        .swayAmplitude = configuration.swayAmplitude};
}

float SwayValue(const SDisturberValues& values, float amplitude, double seconds)
{
	// The phase in whole turns first, so that a clock of many hours keeps its precision.
	const double turns = seconds * static_cast<double>(values.swayFrequency);
	const double phase = turns - std::floor(turns);
	// An infinite or NaN time or frequency ends here as 0 instead of reaching a shader constant.
	if (!std::isfinite(phase))
		return 0.0f;
	return (Mth::Sin(static_cast<float>(2.0 * static_cast<double>(Mth::kPi) * phase)) + 1.0f) * 0.5f * amplitude;
}

float DisturberStrength(const SDisturberValues& values, float instanceValue, double seconds)
{
	if (values.swayStrength != 0.0f)
		return SwayValue(values, values.swayStrength, seconds);
	// Capped at the top only: a value of 2 with factor 0.5 and maximum 0.8 gives 0.8, while a
	// negative product passes through.
	return std::min(instanceValue * values.factor, values.maximum);
}

// Without scripts the feedback goes to m_scriptSystemFeedback. Null outlines, ripples or secondary
// leave out just the drawing steps that need them.
CNodeListManager::CNodeListManager(CRenderCore& core, const SNodeListSizes& sizes, IOutlineSteps* outlines,
                                   IRippleMapPasses* ripples, IFeedbackScripts* scripts,
                                   ISecondaryTargetEffect* secondary)
    : m_core(core), m_outlines(outlines), m_ripples(ripples),
      m_feedbackScripts(scripts != nullptr ? *scripts : m_scriptSystemFeedback), m_secondaryEffect(secondary),
      m_sizes(sizes), m_main(NodeListDetail::MainBufferBytes(sizes), 2, 0, "NodeListMan main buffer"),
      m_threadSafe(sizes.instanceEntries * NodeListDetail::kInstanceMatrixBytes, 2, 1,
                   "NodeListMan thread safe buffer"),
      m_2d(NodeListDetail::k2dBufferBytes, 3, 4, "NodeListMan 2d Draw Buffer"),
      m_particle(NodeListDetail::kParticleBufferBytes, 3, 12, "NodeListMan Particle Buffer"),
      m_prim(NodeListDetail::kPrimBufferBytes, 3, 4, "NodeListMan Prim Buffer"),
      m_sort(NodeListDetail::SortBufferBytes(sizes), 3, 0, "NodeListMan Sort Buffer"),
      m_feedback(kFeedbackBufferBytes, 3, 0, "Feedback Buffer")
{
	// Clears the current buffer and flips, once for each buffer, so that none of them starts with
	// leftover bytes.
	for (uint32_t i = 0; i < m_feedback.GetBufferCount(); ++i)
	{
		if (m_feedback.GetBase() != nullptr)
			std::memset(m_feedback.GetBase(), 0, m_feedback.GetRemaining());
		m_feedback.Flip();
	}
	// A feedback set and the pools are opened here because a build may start before the first
	// Submit, which otherwise opens them.
	StartFeedbackSet(nullptr);
	StartPools();
}

// The queries go back to the core's device, so the core must outlive this manager.
CNodeListManager::~CNodeListManager()
{
	for (Host::QueryHandle& query : m_frameQueries)
	{
		if (query)
			m_core.GetDevice().Release(query);
		query = {};
	}
}

// Queries are created when first needed and kept. Render sets the index back to 0, so the same
// handles serve again in the next frame. A failed creation does not advance the index, and the
// next call tries that slot again.
Host::QueryHandle CNodeListManager::TakeFrameQuery()
{
	if (m_nextFrameQuery >= kFrameQueryCount)
		return {};
	Host::QueryHandle& query = m_frameQueries[m_nextFrameQuery];
	if (!query)
		query = m_core.GetDevice().CreateQuery(Host::QueryType::Occlusion);
	if (!query)
		return {};
	++m_nextFrameQuery;
	return query;
}

void CNodeListManager::StartFeedbackSet(const SFeedbackSet* carried)
{
	void* memory = m_feedback.Alloc(sizeof(SFeedbackSet));
	// Without memory the set is null, which AppendFeedback answers with false and ReadFeedback
	// treats as empty.
	m_feedbackSet = memory != nullptr ? new (memory) SFeedbackSet : nullptr;
	if (m_feedbackSet == nullptr)
		return;
	m_feedbackSet->frameNumber = m_core.Build().frameNumber;
	if (carried == nullptr)
		return;
	// Only the three query kinds are carried into the new set. Values, events and scripts are
	// dealt with once by ReadFeedback, and carrying them would repeat them every frame.
	for (uint32_t i = 0; i < carried->count; ++i)
	{
		const SFeedbackRecord& record = carried->records[i];
		if (record.kind == kFeedbackRippleQuery || record.kind == kFeedbackWeatherQuery ||
		    record.kind == kFeedbackOcclusionQuery)
			AppendFeedback(record);
	}
}

// False means the record was dropped, because there is no set or it is full.
bool CNodeListManager::AppendFeedback(const SFeedbackRecord& record)
{
	if (m_feedbackSet == nullptr || m_feedbackSet->count >= kFeedbackRecordLimit)
		return false;
	m_feedbackSet->records[m_feedbackSet->count++] = record;
	return true;
}

// The feedback script runs for any name. For 0 and 1 the object with that id is called as well.
void CFeedbackScripts::RunFeedbackScript(uint32_t name, const Mth::Vector& position)
{
	Script::CStruct params;
	params.AddChecksum(Crc::NameChecksum("name"), name);
	params.AddVector(Crc::NameChecksum("position"), position[0], position[1], position[2]);
	Script::RunScript(kFeedbackScriptName, &params);
	if (name != 0 && name != 1)
		return;
	Script::IScriptObject* object = Script::CScriptSystem::Current().Host().GetObjectByID(name);
	if (object == nullptr)
		return;
	// Lives to the end of the function, so it covers both member calls below.
	Script::CAssetContextScope context(object->GetAssetContext());
	Script::CScript script;
	// The fallback member is called only when the object does not take the first one.
	if (!object->CallMemberFunction(kFeedbackObjectMember, nullptr, &script))
		object->CallMemberFunction(kFeedbackObjectFallback, nullptr, &script);
}

void CFeedbackScripts::CallPlayerMembers(uint32_t member)
{
	Script::CScript script;
	for (uint32_t id : {0u, 1u})
	{
		// An object that is absent is skipped, and the other one is still called.
		Script::IScriptObject* object = Script::CScriptSystem::Current().Host().GetObjectByID(id);
		if (object == nullptr)
			continue;
		Script::CAssetContextScope context(object->GetAssetContext());
		object->CallMemberFunction(member, nullptr, &script);
	}
}

// Calls the submit member on both objects first, then works through the records in the order they
// were added. Of several values or events the last one stays. Frame 0 is left out entirely.
void CNodeListManager::ReadFeedback()
{
	const uint32_t frameNumber = m_core.Build().frameNumber;
	if (frameNumber == 0)
		return;
	m_feedbackScripts.CallPlayerMembers(kFeedbackSubmitMember);
	const uint32_t count = m_feedbackSet != nullptr ? m_feedbackSet->count : 0;
	for (uint32_t i = 0; i < count; ++i)
	{
		const SFeedbackRecord& record = m_feedbackSet->records[i];
		switch (record.kind)
		{
		case kFeedbackValue:
			m_feedbackValue = record.data[0];
			break;
		case kFeedbackEventA:
		case kFeedbackEventB:
			m_lastFeedbackEvent = {frameNumber, record.kind};
			break;
		case kFeedbackScript:
		{
			float position[3];
			// Copies the first three floats out of the record's data byte by byte, which avoids
			// reading it through a pointer of another type.
			std::memcpy(position, record.data, sizeof(position));
			m_feedbackScripts.RunFeedbackScript(record.argument,
			                                    Mth::Vector(position[0], position[1], position[2], 1.0f));
			break;
		}
		default:
			break;
		}
	}
	if (m_configuration != nullptr && m_configuration->feedbackFlag)
		m_feedbackScripts.CallPlayerMembers(kFeedbackObjectMember);
}

// Takes fresh blocks from the buffers' current memory, so Submit may call it only after the flips.
// A block that cannot be had gets size 0, and the calls that take from it then refuse instead of
// using a null pointer.
void CNodeListManager::StartPools()
{
	using namespace NodeListDetail;
	m_sharedSize = m_sizes.instanceEntries + m_sizes.meshEntries;
	m_shared = static_cast<SRenderNode*>(m_sort.AllocAligned(m_sharedSize * sizeof(SRenderNode), kNodeBlockAlignment));
	if (m_shared == nullptr)
		m_sharedSize = 0;
	m_sharedLow = 0;
	// The free nodes are those from m_sharedLow up to, but not including, m_sharedHigh. When the
	// two meet the block is full.
	m_sharedHigh = m_sharedSize;
	m_generalSize = m_sizes.generalNodes;
	m_general =
	    static_cast<SRenderNode*>(m_sort.AllocAligned(m_generalSize * sizeof(SRenderNode), kNodeBlockAlignment));
	if (m_general == nullptr)
		m_generalSize = 0;
	m_generalUsed = 0;
	m_meshEntriesSize = m_sizes.meshEntries;
	m_meshEntries = static_cast<SRenderEntry*>(m_main.Alloc(m_meshEntriesSize * sizeof(SRenderEntry)));
	if (m_meshEntries == nullptr)
		m_meshEntriesSize = 0;
	m_meshEntriesUsed = 0;
}

// Memory for the frame, its camera and its lists is taken before anything is linked, so a refused
// viewport leaves no half-built copy in the chain.
bool CNodeListManager::BeginViewport(IListViewport& viewport)
{
	// Cleared first so that after a refusal the Add calls refuse too, instead of adding to the
	// viewport before.
	m_current = nullptr;
	Gfx::Camera* viewportCamera = viewport.GetCamera();
	if (viewportCamera == nullptr)
		return false;
	void* frameMemory = m_main.AllocAligned(sizeof(SViewportFrame), 16);
	void* cameraMemory = m_main.AllocAligned(sizeof(Gfx::Camera), 16);
	void* listMemory = m_main.AllocAligned(sizeof(CNodeList) * kNodeListCount, 16);
	if (frameMemory == nullptr || cameraMemory == nullptr || listMemory == nullptr)
	{
		++m_building.refusedViewports;
		return false;
	}
	Gfx::Camera& camera = *viewportCamera;
	const float range = camera.GetFarClip() - camera.GetNearClip();
	// Spreads the clip range over 4096 depth steps: with near 1 and far 1025 the scale is 4, and a
	// distance of 100 becomes depth 400. It must be set before the camera is copied below, because
	// EntryKey reads the scale from the copy.
	camera.SetDepthScale(range != 0.0f ? 4096.0f / range : 0.0f);

	auto* frame = new (frameMemory) SViewportFrame;
	frame->viewport = &viewport;
	// The copy keeps the view as it was at build time, whatever happens to the viewport's own
	// camera before it is drawn.
	frame->camera = new (cameraMemory) Gfx::Camera(camera);
	frame->flags = viewport.GetFlags() & ~1u;
	frame->scene = viewport.HasScene();
	frame->lists = static_cast<CNodeList*>(listMemory);
	for (int list = 0; list < kNodeListCount; ++list)
		new (&frame->lists[list]) CNodeList;
	// m_current is still null here, so the effects can take memory from this manager but cannot
	// add entries.
	frame->effects = viewport.CopyFrameEffects(*this);
	// Appended at the end, so the viewports are drawn in the order they were begun.
	if (m_buildLast != nullptr)
		m_buildLast->next = frame;
	else
		m_build = frame;
	m_buildLast = frame;
	m_current = frame;
	return true;
}

SRenderNode* CNodeListManager::AllocListNode(int list)
{
	ZUB_ASSERT(list >= 0 && list < kNodeListCount);
	if (list == 0 || list == 1)
	{
		// List 0 grows from the bottom of the shared block and list 1 from the top; they never cross.
		ZUB_ASSERT(m_sharedLow <= m_sharedHigh && m_sharedHigh <= m_sharedSize);
		if (m_sharedLow == m_sharedHigh)
			return nullptr;
		// With 10 nodes, list 0 takes index 0 first and list 1 takes index 9. Either list can use
		// up the room the other leaves.
		return list == 0 ? &m_shared[m_sharedLow++] : &m_shared[--m_sharedHigh];
	}
	ZUB_ASSERT(m_generalUsed <= m_generalSize);
	if (m_generalUsed == m_generalSize)
		return nullptr;
	return &m_general[m_generalUsed++];
}

// Needs a current viewport. False means there was no node left; the entry itself stays taken from
// its memory either way.
bool CNodeListManager::Insert(int list, SRenderEntry& entry)
{
	SRenderNode* node = AllocListNode(list);
	if (node == nullptr)
	{
		++m_building.refusedNodes;
		return false;
	}
	ZUB_ASSERT(m_current != nullptr);
	*node = {entry.key, nullptr, nullptr, &entry};
	CNodeList& target = m_current->lists[list];
	target.AddPending(node);
	target.MarkAdded();
	// Sorting in batches during the build leaves only the remainder for Submit.
	if (target.GetPendingCount() > kSortBatch)
		SortNodeList(target);
	return true;
}

bool CNodeListManager::InsertByPassBits(uint32_t passBits, SRenderEntry& entry)
{
	std::lock_guard<std::mutex> lock(m_insertLock);
	// True means that at least one list took the entry, not that all of them did. The |= below
	// still calls Insert after an earlier success, which || would not.
	bool inserted = false;
	for (const NodeListDetail::SPassList& pass : NodeListDetail::kPassLists)
		if (passBits & pass.bit)
			inserted |= Insert(pass.list, entry);
	return inserted;
}

// To be called before a viewport is destroyed. The copies stay in their chains, and Render passes
// over those whose viewport is null.
void CNodeListManager::ForgetViewport(const IListViewport& viewport)
{
	auto forget = [&](SViewportFrame* frames)
	{
		for (SViewportFrame* frame = frames; frame != nullptr; frame = frame->next)
		{
			if (frame->viewport == &viewport)
				frame->viewport = nullptr;
		}
	};
	// The copy being built stays current; what is added to it is not drawn.
	forget(m_build);
	std::lock_guard<std::mutex> lock(m_submitLock);
	forget(m_submitted);
	forget(m_drawing);
}

// Needs a current viewport. Depth is the straight distance from the camera to the centre, not the
// distance along the view direction, so turning the camera does not change it.
uint32_t CNodeListManager::EntryKey(const Mth::Vector& centre, const IListMaterial& material, bool sorted) const
{
	const Gfx::Camera& camera = *m_current->camera;
	const uint32_t depth = ClampListDepth((centre - camera.GetPos()).Length() * camera.GetDepthScale());
	// Going through a signed integer makes a negative layer wrap into the byte: -1 becomes 255.
	const auto layer = static_cast<uint8_t>(static_cast<int32_t>(material.GetLayer()));
	// Two bits are all that the top of a key has room for.
	const uint8_t priority = material.GetSortPriority() & 3;
	return sorted ? MakeTranslucentKey(depth, layer, material.GetSortByte(), priority)
	              : MakeOpaqueKey(depth, layer, material.GetSortByte(), priority);
}

// Shared by the calls that add scene meshes. Key is set only when an entry is returned. The test
// of used + 1 against the size also refuses when the pool has size 0, where size - 1 would wrap.
SRenderEntry* CNodeListManager::TakeEntry(IListMesh& mesh, IListMaterial& material, uint32_t& key)
{
	if (m_current == nullptr)
		return nullptr;
	// One entry of the pool is never handed out.
	if (m_meshEntriesUsed + 1 >= m_meshEntriesSize)
	{
		++m_building.refusedEntries;
		return nullptr;
	}
	ZUB_ASSERT(m_meshEntries != nullptr && m_meshEntriesUsed < m_meshEntriesSize);
	SRenderEntry* entry = &m_meshEntries[m_meshEntriesUsed++];
	key = EntryKey(mesh.GetCentre(), material, material.IsTranslucent());
	return entry;
}

// Builds one entry and puts it into every list its flags, its material and its outline ask for;
// the lists share that entry. The mesh and material are kept by pointer, so they must live until
// the copy has been drawn.
bool CNodeListManager::AddMesh(IListMesh& mesh, IListMaterial& material, bool instanceMesh, const SEntryRipple* ripple)
{
	uint32_t key = 0;
	SRenderEntry* taken = TakeEntry(mesh, material, key);
	if (taken == nullptr)
		return false;
	SRenderEntry& entry = *taken;
	// Without this, the caster flag would send an instance mesh to list 3 and take away its place
	// in list 0 or 4.
	const uint32_t meshFlags = instanceMesh ? mesh.GetFlags() & ~NodeListDetail::kMeshCasterFlag : mesh.GetFlags();
	const uint32_t materialFlags = material.GetFlags();
	// Assigning the whole entry matters because pool memory is used again and may hold the members
	// of an earlier frame.
	entry = {kEntrySceneMesh, 0, key, MeshPassBits(meshFlags, materialFlags), &mesh, &material};
	entry.instanceMesh = instanceMesh;
	if (instanceMesh && ripple != nullptr)
		entry.ripple = *ripple;
	// An outlined mesh is drawn in list 6 too, with its colour slot; a slot past the four colours is no outline.
	const uint8_t outline = mesh.GetOutlineColour();
	const bool outlined = outline < kOutlineSlotCount;
	if (outlined)
	{
		entry.passBits |= kOutlinePassBit;
		entry.outlineColour = outline;
	}

	if (!(materialFlags & NodeListDetail::kMaterialOwnPass) && !(meshFlags & NodeListDetail::kMeshPassFlags) &&
	    !outlined)
		return Insert(0, entry);
	// A plain mesh has already returned with list 0 alone. What comes here has an own-pass
	// material, a list flag or an outline; an outlined mesh with no other flags goes to list 6
	// here and to list 0 below.
	bool inserted = InsertByPassBits(entry.passBits, entry);
	if (entry.passBits & 0x1)
		inserted |= Insert(0, entry);
	return inserted;
}

// Takes the pass bits as given and does not look at the mesh's or material's flags or at the
// outline. Only the key is worked out as in AddMesh.
bool CNodeListManager::AddByPassBits(IListMesh& mesh, IListMaterial& material, uint32_t passBits)
{
	uint32_t key = 0;
	SRenderEntry* taken = TakeEntry(mesh, material, key);
	if (taken == nullptr)
		return false;
	SRenderEntry& entry = *taken;
	entry = {kEntrySceneMesh, 0, key, passBits, &mesh, &material};
	bool inserted = InsertByPassBits(passBits, entry);
	if (passBits & 0x1)
		inserted |= Insert(0, entry);
	return inserted;
}

// Entries for particles and prims come straight from the main buffer, so they do not use up the
// scene-mesh pool.
SRenderEntry* CNodeListManager::NewMainEntry()
{
	void* memory = m_main.AllocAligned(sizeof(SRenderEntry), alignof(SRenderEntry));
	if (memory == nullptr)
	{
		++m_building.refusedEntries;
		return nullptr;
	}
	return new (memory) SRenderEntry;
}

bool CNodeListManager::AddParticle(IListParticle& particle, uint16_t kind)
{
	if (m_current == nullptr)
		return false;
	SRenderEntry* entry = NewMainEntry();
	if (entry == nullptr)
		return false;
	entry->kind = kind;
	entry->source = 2;
	entry->passBits = ParticlePassBits(particle);
	// Late particles are numbered from 1 in the order they were added. Submit sets the counter
	// back for the next build.
	if (entry->passBits & 0x400)
		entry->sequence = ++m_particleSequence;
	// A late effect gets a translucent key even when the particle itself is not translucent.
	const bool sorted = particle.IsTranslucent() || (entry->passBits & 0x400) != 0;
	entry->key = EntryKey(particle.GetCentre(), particle, sorted);
	// The particle stands in for both mesh and material, so RenderPass can draw it with the same
	// call as a mesh.
	entry->mesh = &particle;
	entry->material = &particle;
	bool inserted = InsertByPassBits(entry->passBits, *entry);
	if (entry->passBits & 0x1)
		inserted |= Insert(0, *entry);
	return inserted;
}

// Laid out like a translucent key with an empty low byte, except that the prim's layer lands at
// bit 30 and its priority at bit 20. Layer 0, priority 0 and depth 1 give 0x300FFF00. A prim that
// takes no part in depth sorting gets the highest key there is.
uint32_t CNodeListManager::PrimSortKey(__CPrim& prim) const
{
	if (prim.IsScreenSpace() || prim.GetNoDepthSort())
		return 0xFFFFFFFFu;
	if (m_current == nullptr)
		return 0;
	// The prim's stored centre is the starting value, and GetSortCentre may replace it.
	Mth::Vector centre = prim.GetSortCentreField();
	prim.GetSortCentre(&centre);
	const Gfx::Camera& camera = *m_current->camera;
	const uint32_t depth = ClampListDepth((camera.GetPos() - centre).Length() * camera.GetDepthScale());
	uint32_t layer = 0;
	uint32_t priority = 0;
	prim.GetSortOrder(layer, priority);
	return ((priority | layer << 10 | 0x300u) << 12 | ((0u - depth) & 0xFFFu)) << 8;
}

// A prim goes to list 0 only and gets no pass bits. It is kept by pointer, so it must live until
// it has been drawn.
bool CNodeListManager::AddPrim(__CPrim* prim)
{
	if (prim == nullptr || m_current == nullptr)
		return false;
	SRenderEntry* entry = NewMainEntry();
	if (entry == nullptr)
		return false;
	entry->kind = kEntryPrim;
	entry->source = 3;
	entry->key = PrimSortKey(*prim);
	entry->depthFlags = kPrimDepthWrite | kPrimDepthTest;
	entry->prim = prim;
	return Insert(0, *entry);
}

// The frame is only compared with the copies being built and not read, so a pointer from an
// earlier build does no harm: it leaves no viewport current, and the Add calls refuse.
void CNodeListManager::SetCurrentBuild(const SViewportFrame* frame)
{
	m_current = nullptr;
	for (SViewportFrame* at = m_build; at != nullptr; at = at->next)
	{
		if (at == frame)
		{
			m_current = at;
			return;
		}
	}
}

void* CNodeListManager::AllocNode(uint32_t bytes) { return m_main.Alloc(bytes); }

void* CNodeListManager::Alloc2D(uint32_t bytes) { return m_2d.Alloc(bytes); }

void* CNodeListManager::AllocParticle(uint32_t bytes, uint32_t alignment)
{
	return alignment == 0 ? m_particle.Alloc(bytes) : m_particle.AllocAligned(bytes, alignment);
}

void* CNodeListManager::AllocPrim(uint32_t bytes) { return m_prim.Alloc(bytes); }

// Sends one job for each kind of chain that is not empty. Insert may therefore call this at any
// point of a build, and Submit once more for the rest.
void CNodeListManager::SortNodeList(CNodeList& list)
{
	// The request lives in the frame's thread-safe buffer; when that is full
	// the job (which has run when SubmitSortJob returns) is given one on the
	// stack, so no node is dropped for want of a request.
	auto submit = [&](SRenderNode* presorted, SRenderNode* pending)
	{
		SSortRequest local;
		void* memory = m_threadSafe.Alloc(sizeof(SSortRequest));
		SSortRequest& request = memory != nullptr ? *new (memory) SSortRequest : local;
		request.list = &list;
		request.presorted = presorted;
		request.pending = pending;
		SubmitSortJob(request, m_nextJobGroup);
	};
	// A presorted chain is merged first; pending nodes beside it are sorted
	// too rather than emptied with it.
	if (list.GetPresortedCount() != 0)
		submit(list.TakePresorted(), nullptr);
	if (list.GetPendingCount() != 0)
		submit(nullptr, list.TakePending());
}

// The order matters: sort, merge list 1, hand over, flip, read the feedback, take the statistics,
// and only then open new pools. Nothing can be added afterwards until BeginViewport is called
// again.
void CNodeListManager::Submit()
{
	for (SViewportFrame* frame = m_build; frame != nullptr; frame = frame->next)
	{
		for (int list = 0; list < kNodeListCount; ++list)
		{
			CNodeList& nodes = frame->lists[list];
			if (nodes.GetPendingCount() != 0 || nodes.GetPresortedCount() != 0)
				SortNodeList(nodes);
		}
		// List 1 is drawn as part of list 0.
		CNodeList& first = frame->lists[0];
		CNodeList& second = frame->lists[1];
		if (second.GetSortedCount() != 0)
		{
			SRenderNode* last = nullptr;
			uint32_t count = 0;
			SRenderNode* chain = second.TakeSorted(last, count);
			// Both lists are sorted by now, so list 1 can be merged in as a presorted chain. Its
			// count is added to list 0, which may have had no entries of its own.
			first.SetPresorted(chain, last, count);
			first.MarkAdded(count);
			SortNodeList(first);
		}
	}

	{
		std::lock_guard<std::mutex> lock(m_submitLock);
		// A chain that was submitted earlier and not yet taken is dropped in favour of this one.
		m_submitted = m_build;
	}
	m_build = nullptr;
	m_buildLast = nullptr;
	m_current = nullptr;

	// The flips must follow the sorting, since the nodes and the sort requests lie in these
	// buffers.
	m_main.Flip();
	m_threadSafe.Flip();
	m_2d.Flip();
	m_particle.Flip();
	m_prim.Flip();
	m_sort.Flip();
	// The set just read lives on in its buffer (three of them) while the
	// next one starts.
	ReadFeedback();
	// Points into the buffer that is flipped away next; StartFeedbackSet copies the query records
	// out of it into the new set.
	const SFeedbackSet* read = m_feedbackSet;
	m_feedback.Flip();
	StartFeedbackSet(read);

	m_building.meshEntryUse = NodeListDetail::Percent(m_meshEntriesUsed, m_meshEntriesSize);
	// Counts both ends of the shared block: with size 100, low at 30 and high at 80, the use is 30
	// + 20 = 50 percent.
	m_building.sharedNodeUse = NodeListDetail::Percent(m_sharedLow + (m_sharedSize - m_sharedHigh), m_sharedSize);
	m_building.generalNodeUse = NodeListDetail::Percent(m_generalUsed, m_generalSize);
	m_stats = m_building;
	m_building = {};
	m_particleSequence = 0;
	// Comes last because it sets back the counters the percentages above are taken from.
	StartPools();
}

// Returns true only when a chain was submitted since the last call.
bool CNodeListManager::TakeSubmitted()
{
	std::lock_guard<std::mutex> lock(m_submitLock);
	// The drawing list is dropped whether or not a new one came: its memory
	// is reused by the builds that follow.
	m_drawing = m_submitted;
	m_submitted = nullptr;
	return m_drawing != nullptr;
}

// Drops the chain being drawn as well, so a later Render draws nothing until a new build is taken.
void CNodeListManager::ClearSubmitted()
{
	std::lock_guard<std::mutex> lock(m_submitLock);
	m_submitted = nullptr;
	m_drawing = nullptr;
}

void CNodeListManager::Render()
{
	// Starts again with the first query, which is what limits one frame to kFrameQueryCount of
	// them.
	m_nextFrameQuery = 0;
	for (SViewportFrame* frame = m_drawing; frame != nullptr; frame = frame->next)
	{
		// A viewport that went after this copy was built is not drawn.
		if (frame->viewport == nullptr)
			continue;
		// The pass methods find their viewport through this member, so it must be set before any
		// of them is called.
		m_drawn = frame;
		// BeginDepthPass sets this mark once a viewport. Without clearing it, drawing the same
		// copy a second time would leave the depth pass unstarted.
		frame->flags &= ~kViewportDepthPassMark;
		if (frame->flags & kViewportOcclusion)
		{
			IOcclusionObject* occlusion = frame->viewport->GetOcclusionObject();
			float rect[4];
			frame->viewport->GetListRect(rect);
			if (occlusion != nullptr && occlusion->IsEnabled() && occlusion->AcceptsRect(rect))
				DrawOcclusionQuery(*frame, *occlusion);
		}
		const uint32_t passFlags = (frame->flags & 0x40) ? kShadowViewportPassFlags : kPassNone;
		// The weather moves in the viewports flagged for it (the build listed it there while it was on), after its
		// occlusion is brought up to date where the viewport has one.
		if ((frame->flags & kViewportWeather) && frame->weather != nullptr)
		{
			if (frame->flags & kViewportOcclusion)
				frame->weather->TestOcclusion();
			frame->weather->Advance();
		}
		frame->viewport->BeginDraw(*frame->camera);
		if (frame->scene && !(frame->flags & kViewportNoSceneLists))
		{
			// With water surfaces listed: the ripple map's passes, and their result on stage 12 with its area
			// constants for the water surfaces of the lists below. Then the instance meshes of list 8 whose ripple
			// records were stamped this frame are reported to the next build.
			if ((frame->flags & kViewportRippleMap) && m_ripples != nullptr &&
			    frame->lists[kRippleSurfaceList].IsInUse())
			{
				m_ripples->Update(*this);
				m_ripples->GetMap().QueueInstanceRipples(frame->lists[kRippleQueryList], *this,
				                                         m_core.Draw().frameNumber);
			}
			// Must come before the passes below: it ends by clearing the viewport's colour and
			// depth, which would wipe out anything already drawn.
			if (frame->lists[kSecondaryTargetList].IsInUse())
				DrawSecondaryTargets(*frame);
			RenderPass(passFlags, 0);
			// A shadow map draws no outlines.
			if (!(frame->flags & 0x40))
				DrawOutlines(passFlags);
			RenderPass(kPassOwnMaterialList, 4);
			// The picture so far, for the refracting materials of the passes after it.
			if (frame->flags & kViewportRefraction)
			{
				const Host::TextureHandle copy = frame->viewport->CopyRefraction();
				if (copy)
					m_core.SetTexture(kRefractionStage, copy);
			}
		}
		// Outside the scene block, so list 3 is drawn for viewports without a scene as well.
		RenderPass(passFlags, 3);
		if (frame->flags & kViewportNoSceneLists)
		{
			// The overlay flag makes AcceptsEntry turn away scene meshes and particles unless the
			// pass is forced, which leaves the prims of these two lists.
			RenderPass(passFlags | kPassOverlay, 0);
			RenderPass(passFlags | kPassOverlay, 2);
		}
		if (IListDrawItem* item = frame->viewport->GetDrawItem())
			item->DrawInViewport();
		frame->viewport->EndDraw();
		frame->viewport->DrawFrameEffects(frame->effects);
	}
	// With no viewport set, a RenderPass call from outside Render does nothing.
	m_drawn = nullptr;
}

// Decides for one entry and one pass; a forced pass takes everything. Particles stay out of
// current, depth-only and overlay passes, prims out of current and depth-only ones. Scene meshes
// pass two tests here before their material has the last word.
bool CNodeListManager::AcceptsEntry(const SRenderEntry& entry, uint32_t passFlags) const
{
	if (passFlags & kPassForced)
		return true;
	if (entry.kind == kEntryParticleSystem || entry.kind == kEntryParticleObject)
		return !(passFlags & (kPassCurrent | kPassDepthOnly | kPassOverlay));
	if (entry.kind != kEntrySceneMesh)
		return !(passFlags & kPassCurrent) && !(passFlags & kPassDepthOnly);
	// A depth-only pass takes just meshes that are in list 0 through bit 0x1 and not also in list
	// 2 through bit 0x4.
	if ((passFlags & kPassDepthOnly) && (!(entry.passBits & 0x1) || (entry.passBits & 0x4)))
		return false;
	if (passFlags & kPassOverlay)
		return false;
	return entry.material->AcceptsPass(passFlags);
}

void CNodeListManager::BeginDepthPass()
{
	m_drawn->viewport->BeginDepthPass();
	m_drawn->flags |= kViewportDepthPassMark;
	const Gfx::Camera& camera = *m_drawn->camera;
	const float nearClip = camera.GetNearClip();
	const float farClip = camera.GetFarClip();
	const float range = farClip - nearClip;
	const float inverse = range != 0.0f ? 1.0f / range : 0.0f;
	// The last two values turn a view depth into 0 at the near plane and 1 at the far one. With
	// near 1 and far 5 they are 0.25 and -0.25, so depth 3 gives 0.75 - 0.25 = 0.5. An empty range
	// gives zeros instead of a division by zero.
	const float values[4] = {nearClip, farClip, inverse, -nearClip * inverse};
	Host::IGraphicsDevice& device = m_core.GetDevice();
	device.SetVertexShaderConstantF(kDepthRangeConstant, values);
	device.SetPixelShaderConstantF(kDepthRangeConstant, values);
}

// Draws a single point inside an occlusion query and files the query's handle as a feedback
// record. The result is not waited for here.
void CNodeListManager::DrawOcclusionQuery(SViewportFrame& frame, IOcclusionObject& occlusion)
{
	Host::IGraphicsDevice& device = m_core.GetDevice();
	const Host::SurfaceHandle queryDepth = m_core.GetTargets().queryDepth;
	if (!queryDepth || !occlusion.BindQueryDraw(m_core))
		return;
	// Taken only after the surface and the effect are known to be there, so a draw that cannot
	// happen does not use up one of the frame's queries.
	const Host::QueryHandle query = TakeFrameQuery();
	if (!query)
		return;
	// The device keeps a colour target bound (it refuses none); with colour writes off nothing reaches it. The
	// point is drawn into the 32 x 32 query depth surface.
	device.SetDepthStencilSurface(queryDepth);
	device.SetViewport(Host::Viewport{0, 0, 32, 32, 0.0f, 1.0f});
	device.Clear(Host::kClearZBuffer | Host::kClearStencil, 0, 1.0f, 0);
	m_core.SetTexture(0, occlusion.GetTexture());
	const Mth::Vector origin = occlusion.GetOrigin();
	const Mth::Vector size = occlusion.GetSize();
	// Fills two constants of four floats: the origin, and the size right after it.
	const float constants[8] = {origin[0], origin[1], origin[2], origin[3], size[0], size[1], size[2], size[3]};
	device.SetVertexShaderConstantF(kOcclusionOriginConstant, constants);
	device.SetPixelShaderConstantF(kOcclusionOriginConstant, constants);
	m_core.SetRenderState(Host::kRsColorWriteEnable, 0);
	device.BeginQuery(query);
	const Mth::Vector point = frame.viewport->GetQueryPoint();
	const float vertex[4] = {point[0], point[1], point[2], point[3]};
	device.DrawPrimitiveUP(Host::PrimitiveType::PointList, 1, vertex, sizeof(vertex));
	device.EndQuery(query);
	// 15 turns all four colour channels back on for the draws that follow.
	m_core.SetRenderState(Host::kRsColorWriteEnable, 15);
	// One record a query: the record of a frame before, carried since, gives way to this frame's, so the records
	// of a query drawn every frame never fill the set.
	SFeedbackRecord record;
	record.kind = kFeedbackOcclusionQuery;
	record.argument = query.value;
	bool replaced = false;
	// Also passes over a missing set, in which case AppendFeedback below does nothing either.
	for (uint32_t i = 0; m_feedbackSet != nullptr && i < m_feedbackSet->count && !replaced; ++i)
	{
		SFeedbackRecord& old = m_feedbackSet->records[i];
		if (old.kind == record.kind && old.argument == record.argument)
		{
			old = record;
			replaced = true;
		}
	}
	if (!replaced)
		AppendFeedback(record);
	// The query depth surface and the 32 x 32 viewport are still set at this point and must not
	// reach the viewport's own passes.
	frame.viewport->RebindTargets();
}

void CNodeListManager::DrawSecondaryTargets(SViewportFrame& frame)
{
	if (m_secondaryEffect == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "secondary-target pass", Core::LogLevel::Warning,
		              "node lists: no effect for the secondary-target pass: list %d is not drawn",
		              kSecondaryTargetList);
		return;
	}
	Host::IGraphicsDevice& device = m_core.GetDevice();
	if (!frame.viewport->BindSecondaryTargets())
		return;
	device.Clear(Host::kClearTarget | Host::kClearZBuffer | Host::kClearStencil, 0, 1.0f, 0);
	// If the effect cannot be bound the list is skipped, but the targets are still put back and
	// cleared below.
	if (m_secondaryEffect->BindSecondaryTargetEffect())
	{
		// This points at the live shadow of the render states, so the values are copied out before
		// the calls below change them.
		const uint32_t* states = m_core.GetShadow().renderStates;
		const uint32_t zWrite = states[Host::kRsZWriteEnable];
		const uint32_t stencil = states[Host::kRsStencilEnable];
		const uint32_t stencilFunc = states[Host::kRsStencilFunc];
		const uint32_t stencilPass = states[Host::kRsStencilPass];
		m_core.SetRenderState(Host::kRsAlphaTestEnable, 0);
		m_core.SetRenderState(Host::kRsZWriteEnable, 0);
		m_core.SetRenderState(Host::kRsStencilEnable, 1);
		// Together with the replace operation this writes the stencil reference wherever a mesh
		// covers a pixel that passes the depth test.
		m_core.SetRenderState(Host::kRsStencilFunc, Host::kCmpAlways);
		m_core.SetRenderState(Host::kRsStencilPass, Host::kStencilReplace);
		RenderPass(kSecondaryTargetPassFlags, kSecondaryTargetList);
		m_core.SetRenderState(Host::kRsStencilEnable, stencil);
		m_core.SetRenderState(Host::kRsStencilFunc, stencilFunc);
		m_core.SetRenderState(Host::kRsStencilPass, stencilPass);
		m_core.SetRenderState(Host::kRsZWriteEnable, zWrite);
	}
	// The second colour target is taken off first, so the passes that follow do not write to it.
	device.SetRenderTarget(1, {});
	frame.viewport->RebindTargets();
	float rect[4];
	frame.viewport->GetListRect(rect);
	m_core.SetDrawViewport(rect[0], rect[1], rect[2], rect[3], 0.0f, 1.0f);
	// A depth texture has no stencil, and the device refuses to clear what is not there.
	uint32_t clear = Host::kClearTarget | Host::kClearZBuffer;
	const Host::SurfaceHandle depth = device.GetDepthStencilSurface();
	if (depth && device.GetSurfaceDesc(depth).format == Host::kFormatD24S8)
		clear |= Host::kClearStencil;
	device.Clear(clear, 0, 1.0f, 0);
}

void CNodeListManager::DrawOutlines(uint32_t passFlags)
{
	// Leaves early so that an empty list causes no change of outline mode.
	if (m_outlines == nullptr || m_drawn == nullptr || m_drawn->lists[kOutlineList].GetSortedCount() == 0)
		return;
	// The same list is drawn twice, first to mark the meshes and then to draw the outlines from
	// those marks, so the order cannot be swapped.
	m_outlines->SetOutlineMode(kOutlineModeMark);
	RenderPass(passFlags | kOutlinePassFlags, kOutlineList);
	m_outlines->SetOutlineMode(kOutlineModeDraw);
	RenderPass(passFlags | kOutlinePassFlags, kOutlineList);
	m_outlines->SetOutlineMode(kOutlineModeRestore);
}

// Walks one list of the viewport being drawn in sorted order and draws the entries the pass
// accepts. A list number out of range, or no current viewport, does nothing.
void CNodeListManager::RenderPass(uint32_t passFlags, int list)
{
	if (m_drawn == nullptr || list < 0 || list >= kNodeListCount)
		return;
	CNodeList& nodes = m_drawn->lists[list];
	if (!nodes.IsInUse())
		return;
	// Sets view and projection anew, since an earlier pass may have changed them. A pass with its
	// own transforms asks with kPassKeepTransforms to leave them alone.
	if (!(passFlags & kPassKeepTransforms))
	{
		m_core.SetTransform(kTransformView, m_core.Draw().view);
		m_core.SetTransform(kTransformProjection, m_core.Draw().projection);
	}
	// The list's sort ran when it was submitted (jobs run at once), so the
	// sorted list is complete.
	bool worldIsIdentity = false;
	const bool disturbers = list == kRippleDisturberLists[0] || list == kRippleDisturberLists[1];
	const SDisturberValues disturberValues = disturbers ? GetDisturberValues() : SDisturberValues{};
	// Read once for the whole list, so that all its meshes sway at the same moment.
	const double seconds = disturbers ? GetSeconds() : 0.0;
	for (SRenderNode* node = nodes.GetFirstSorted(); node != nullptr; node = node->next)
	{
		ZUB_ASSERT(node->entry != nullptr);
		SRenderEntry& entry = *node->entry;
		ZUB_ASSERT(entry.kind == kEntryPrim || (entry.mesh != nullptr && entry.material != nullptr));
		if (!AcceptsEntry(entry, passFlags))
			continue;
		if (entry.kind == kEntrySceneMesh)
		{
			// Scene meshes share the identity world transform, so it is set once and again only
			// after a particle or prim has put its own in place.
			if (!worldIsIdentity)
			{
				m_core.SetTransform(kTransformWorld, Mth::Matrix());
				worldIsIdentity = true;
			}
			// Started by the first mesh that is accepted, so a viewport with nothing to draw in
			// list 3 does not switch to the depth pass.
			if (list == 3 && !(m_drawn->flags & kViewportDepthPassMark))
				BeginDepthPass();
			// Each outlined mesh marks and reads its own stencil bit, and draws in its own colour.
			if (list == kOutlineList && m_outlines != nullptr)
				m_outlines->SetOutlineColourIndex(entry.outlineColour);
			if (disturbers)
				DrawDisturber(entry, list, passFlags, disturberValues, seconds);
			else
				entry.mesh->Draw(*entry.material, passFlags);
			if (list == 3)
				m_drawn->viewport->RebindTargets();
		}
		else if (entry.kind == kEntryParticleSystem || entry.kind == kEntryParticleObject)
		{
			// A particle sets its own world transform.
			entry.mesh->Draw(*entry.material, passFlags);
			worldIsIdentity = false;
		}
		else if (entry.kind == kEntryPrim)
		{
			// The prim sets its own world transform.
			DrawPrim(entry, passFlags);
			worldIsIdentity = false;
		}
	}
}

SDisturberValues CNodeListManager::GetDisturberValues() const
{
	// Without a configuration the default values of SEngineConfiguration apply.
	return m_configuration != nullptr ? DisturberValues(*m_configuration) : DisturberValues(SEngineConfiguration{});
}

double CNodeListManager::GetSeconds() const
{
	const Sys::CFrameTimer& timer = m_timer != nullptr ? *m_timer : Sys::FrameTimer();
	// Divided as a double, because a float would lose milliseconds once the clock has run for some
	// hours.
	return static_cast<double>(timer.GetTimeMs()) / 1000.0;
}

// Sets the strength constant before the draw where the mesh's kind and list call for it. Only
// instance meshes in the first disturber list also get a query and a stamped record.
void CNodeListManager::DrawDisturber(SRenderEntry& entry, int list, uint32_t passFlags, const SDisturberValues& values,
                                     double seconds)
{
	Host::IGraphicsDevice& device = m_core.GetDevice();
	const auto setStrength = [&device](float strength)
	{
		// One constant holds four floats, so the strength is copied into each of them.
		const float copies[4] = {strength, strength, strength, strength};
		device.SetVertexShaderConstantF(kDisturberStrengthConstant, copies);
	};
	if (!entry.instanceMesh)
	{
		// A scene mesh sways: always in list 9, in list 8 while the sway strength is not 0.
		if (list == kRippleDisturberLists[1])
			setStrength(SwayValue(values, values.swayAmplitude, seconds));
		else if (values.swayStrength != 0.0f)
			setStrength(SwayValue(values, values.swayStrength, seconds));
		entry.mesh->Draw(*entry.material, passFlags);
		return;
	}
	// Outside the first disturber list an instance mesh is drawn as it is, with no strength, query
	// or record.
	if (list != kRippleDisturberLists[0])
	{
		entry.mesh->Draw(*entry.material, passFlags);
		return;
	}
	// An instance mesh stirs the water as strongly as it moves; one that stands still (or a strength that is no
	// number) is not drawn.
	const float strength = DisturberStrength(values, entry.ripple.value, seconds);
	// The finite test is needed besides the comparison, because a NaN is not equal to 0 and would
	// pass it.
	if (strength == 0.0f || !std::isfinite(strength))
		return;
	setStrength(strength);
	// Past the frame's queries the mesh still stirs the water; its record is not stamped.
	const Host::QueryHandle query = TakeFrameQuery();
	if (query)
		device.BeginQuery(query);
	entry.mesh->Draw(*entry.material, passFlags);
	if (!query)
		return;
	device.EndQuery(query);
	// The frame number lets Render pick out the records stamped in this frame when it queues the
	// instance ripples.
	if (entry.ripple.record != nullptr)
		*entry.ripple.record = {query.value, m_core.Draw().frameNumber};
}

// Turns the entry's depth flags into device states: without kPrimDepthTest the comparison passes
// always, so the prim covers what is in front of it.
void CNodeListManager::DrawPrim(const SRenderEntry& entry, uint32_t passFlags)
{
	m_core.SetRenderState(Host::kRsZWriteEnable, (entry.depthFlags & kPrimDepthWrite) != 0 ? 1u : 0u);
	m_core.SetRenderState(Host::kRsZFunc,
	                      (entry.depthFlags & kPrimDepthTest) != 0 ? Host::kCmpLessEqual : Host::kCmpAlways);
	CPrimRegistry::RenderAll(entry.prim, passFlags);
	// Brings the depth bias back to 0 if drawing the prims left one set, so that it does not shift
	// the entries that follow.
	if (m_core.GetShadow().renderStates[Host::kRsDepthBias] != 0)
		m_core.SetRenderState(Host::kRsDepthBias, 0);
}

} // namespace Vyn
