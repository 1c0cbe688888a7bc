// The resident queries over a test shape built from a script structure.
#include <cmath>

#include "core/crc.h"
#include "core/log.h"
#include "gel/regions/region_manager.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace ss
{
namespace ResidentQueryDetail
{
namespace
{

// The keys are checksums worked out at compile time, so reading a parameter takes an integer key
// rather than a string.
constexpr uint32_t kShape = Crc::NameChecksum("shape");
constexpr uint32_t kCenter = Crc::NameChecksum("center");
constexpr uint32_t kRadius = Crc::NameChecksum("radius");
constexpr uint32_t kLength = Crc::NameChecksum("length");
constexpr uint32_t kCapsule = Crc::NameChecksum("capsule");
constexpr uint32_t kType = Crc::NameChecksum("type");
constexpr uint32_t kAgent = Crc::NameChecksum("agent");
constexpr uint32_t kResident = Crc::NameChecksum("resident");
constexpr uint32_t kResidents = Crc::NameChecksum("residents");
constexpr uint32_t kClosest = Crc::NameChecksum("closest");
constexpr uint32_t kNone = Crc::NameChecksum("none");
constexpr uint32_t kMatch = Crc::NameChecksum("match");
constexpr uint32_t kCount = 0x7f51e2c7;
// The name the queries never report.
constexpr uint32_t kExcluded = 0xc5c0a33a;

} // namespace
} // namespace ResidentQueryDetail

// Turns the parameters into a circle or capsule placed at the node that the center key names. The
// caller owns the result. Null means a required parameter was missing, which the queries pass on
// as a false return.
std::unique_ptr<CTestShape> CRegionMgr::BuildTestShape(const Script::CStruct& params) const
{
	using namespace ResidentQueryDetail;
	uint32_t shape = 0;
	uint32_t centre = 0;
	float radius = 0.0f;
	float length = 0.0f;
	// The chain stops at the first missing value. The length is asked for only when the shape is a
	// capsule, since a circle has none.
	const bool complete = params.GetChecksum(kShape, &shape) && params.GetChecksum(kCenter, &centre) &&
	                      params.GetFloat(kRadius, &radius) && (shape != kCapsule || params.GetFloat(kLength, &length));
	if (!complete)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "regions: a shape query needs \"shape\", \"center\" and \"radius\" (and a capsule's \"length\")");
		return nullptr;
	}
	SLocation location;
	SetFromNode(location, centre);
	std::unique_ptr<CTestShape> made;
	// Only the capsule name is tested, so any other shape name gives a circle.
	if (shape == kCapsule)
		made = std::make_unique<CTestCapsule>(radius, length);
	else
		made = std::make_unique<CTestCircle>(radius);
	made->SetLocation(location);
	return made;
}

// The shared first half of the count, list and nearest queries. False means the shape could not be
// built; true with an empty list means nothing was found. Callers depend on that difference,
// because they add nothing to their results on false.
bool CRegionMgr::ShapeContacts(const Script::CStruct& params, std::vector<CTestShape::SResidentContact>& contacts)
{
	using namespace ResidentQueryDetail;
	// This default is not the resident type, so a query has to name the resident type to get any
	// contacts.
	uint32_t type = kAgent;
	params.GetChecksum(kType, &type);
	// Built before the type is looked at, so missing shape parameters fail the query whatever type
	// it asks for.
	const std::unique_ptr<CTestShape> shape = BuildTestShape(params);
	if (shape == nullptr)
		return false;
	const uint32_t excluded = kExcluded;
	shape->CollectResidentContacts(*this, &excluded, nullptr, contacts);
	// Only residents are asked about; other kinds find none.
	if (type != kResident)
		contacts.clear();
	return true;
}

// A shape without residents still succeeds and writes a count of 0. The count is absent only when
// the shape could not be built.
bool CRegionMgr::CountResidentsInShape(const Script::CStruct& params, Script::CStruct& results)
{
	std::vector<CTestShape::SResidentContact> contacts;
	if (!ShapeContacts(params, contacts))
		return false;
	results.AddInteger(ResidentQueryDetail::kCount, static_cast<int32_t>(contacts.size()));
	return true;
}

bool CRegionMgr::GetResidentsInShape(const Script::CStruct& params, Script::CStruct& results)
{
	std::vector<CTestShape::SResidentContact> contacts;
	if (!ShapeContacts(params, contacts))
		return false;
	auto* names = new Script::CArray;
	// Sized and typed before the loop, which fills the slots by index. Slot i holds the id of
	// contact i, and no contacts gives an array of size 0.
	names->SetSizeAndType(static_cast<uint32_t>(contacts.size()), Script::ESymbolType::Name);
	for (size_t i = 0; i < contacts.size(); ++i)
		names->SetChecksum(static_cast<uint32_t>(i), contacts[i].resident->GetId());
	results.AddArrayPointer(ResidentQueryDetail::kResidents, names);
	return true;
}

// Keeps the contact with the smallest straight-line distance, height included, from the center
// node. It can succeed without adding a name, so callers have to check for the key.
bool CRegionMgr::GetNearestResidentInShape(const Script::CStruct& params, Script::CStruct& results)
{
	std::vector<CTestShape::SResidentContact> contacts;
	if (!ShapeContacts(params, contacts))
		return false;
	SLocation centre;
	uint32_t centreName = 0;
	params.GetChecksum(ResidentQueryDetail::kCenter, &centreName);
	// The center is resolved again here because ShapeContacts hands back only the contacts, not
	// the shape or its location.
	SetFromNode(centre, centreName);
	// This is also a cutoff: a resident 10000 or more away is passed over. Distances of 12, 7 and
	// 7 keep the first of the two at 7, as an equal distance does not replace the best.
	float best = 10000.0f;
	uint32_t nearest = ResidentQueryDetail::kNone;
	for (const CTestShape::SResidentContact& contact : contacts)
	{
		const Mth::Vector& p = contact.resident->GetLocation().position;
		const float dx = p.x - centre.position.x;
		const float dy = p.y - centre.position.y;
		const float dz = p.z - centre.position.z;
		const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
		if (distance < best)
		{
			best = distance;
			nearest = contact.resident->GetId();
		}
	}
	if (nearest != ResidentQueryDetail::kNone)
		results.AddChecksum(ResidentQueryDetail::kClosest, nearest);
	return true;
}

bool CRegionMgr::MatchResidentsInShape(const Script::CStruct& params, Script::CStruct&)
{
	// What a match would compare is not defined: the query reads its key and fails.
	uint32_t match = 0;
	params.GetChecksum(ResidentQueryDetail::kMatch, &match);
	return false;
}

} // namespace ss
