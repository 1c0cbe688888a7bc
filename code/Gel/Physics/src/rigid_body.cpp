/*
 * Owns one physics body for a game object and keeps the two in step. Create and Release control
 * the body's life, and SyncWithObject copies motion in the direction set by the body's motion
 * type: simulated bodies drive the object, while keyframed and fixed ones follow it. The rotation
 * helpers convert between quaternions and matrix rows and must agree on the row convention, or a
 * pose would turn the wrong way on each trip. CreateCollisionShape finds the shape by model
 * checksum or by name.
 */
#include "gel/physics/rigid_body.h"

#include <cctype>
#include <cmath>
#include <string>

#include "core/crc.h"
#include "gel/physics/physics_manager.h"
#include "gel/scripting/values/struct.h"
#include "packages/cas_helpers.h"

namespace Phys
{
namespace RigidBodyDetail
{
namespace
{

Host::PhysicsVector ToHost(const Mth::Vector& v) { return {v.x, v.y, v.z}; }

// The rows are where the x, y and z axes end up, and the quaternion must have unit length. A
// quarter turn about z, with z = w = 0.7071, gives a first row of (0, 1, 0). The position row is
// not set here.
Mth::Matrix MatrixOf(const Host::PhysicsRotation& q)
{
	const float x = q.x, y = q.y, z = q.z, w = q.w;
	Mth::Matrix m;
	m[0] = Mth::Vector(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f);
	m[1] = Mth::Vector(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f);
	m[2] = Mth::Vector(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f);
	return m;
}

} // namespace
} // namespace RigidBodyDetail

// Gives the constant angular velocity that turns one rotation into the other in the given time,
// which must not be zero. A quarter turn about z in 1/60 second comes to about 94.2 radians per
// second.
Host::PhysicsVector TurnVelocity(const Host::PhysicsRotation& from, Host::PhysicsRotation to, float seconds)
{
	// A quaternion and its negative are the same rotation. Flipping the sign here picks the
	// shorter way round.
	if (from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w < 0.0f)
		to = {-to.x, -to.y, -to.z, -to.w};
	// d = to * conjugate(from)
	const float dw = to.w * from.w + to.x * from.x + to.y * from.y + to.z * from.z;
	const float dx = -to.w * from.x + to.x * from.w - to.y * from.z + to.z * from.y;
	const float dy = -to.w * from.y + to.x * from.z + to.y * from.w - to.z * from.x;
	const float dz = -to.w * from.z - to.x * from.y + to.y * from.x + to.z * from.w;
	const float sine = std::sqrt(dx * dx + dy * dy + dz * dz);
	// With almost no turn there is no usable axis, and the division below would be by nearly zero.
	if (sine < 1e-7f)
		return {};
	const float angle = 2.0f * std::atan2(sine, dw);
	// The vector part has length sine, so dividing by it leaves a unit axis, which is then scaled
	// to angle over time.
	const float scale = angle / (sine * seconds);
	return {dx * scale, dy * scale, dz * scale};
}

// Undoes MatrixOf, so the rows must be unit length and at right angles to each other.
Host::PhysicsRotation RotationRowsToQuat(const Mth::Vector rows[3])
{
	const float r[3][3] = {
	    {rows[0].x, rows[0].y, rows[0].z}, {rows[1].x, rows[1].y, rows[1].z}, {rows[2].x, rows[2].y, rows[2].z}};
	const float trace = r[0][0] + r[1][1] + r[2][2];
	if (trace > 0.0f)
	{
		const float s = std::sqrt(trace + 1.0f);
		const float half = 0.5f / s;
		return {(r[1][2] - r[2][1]) * half, (r[2][0] - r[0][2]) * half, (r[0][1] - r[1][0]) * half, s * 0.5f};
	}
	// Without a positive trace, w may be near zero and cannot be the divisor, so the largest
	// diagonal entry picks the component to solve first. A half turn about x has diagonal 1, -1,
	// -1, which gives s = 2 and the quaternion (1, 0, 0, 0).
	int i = 0;
	if (r[1][1] > r[0][0])
		i = 1;
	if (r[2][2] > r[i][i])
		i = 2;
	const int j = (i + 1) % 3;
	const int k = (j + 1) % 3;
	const float s = std::sqrt(r[i][i] - (r[j][j] + r[k][k]) + 1.0f);
	const float half = 0.5f / s;
	float q[3];
	q[i] = s * 0.5f;
	q[j] = (r[i][j] + r[j][i]) * half;
	q[k] = (r[i][k] + r[k][i]) * half;
	return {q[0], q[1], q[2], (r[j][k] - r[k][j]) * half};
}

Host::PhysicsBody* CRigidBodyHolder::Create(uint32_t userValue, const Host::PhysicsBodySettings& settings,
                                            const Ass::CAssetHandle& assetSource, bool activation)
{
	// The old body goes first, so a failure further down leaves the holder empty rather than
	// holding the previous body.
	Release();
	Host::PhysicsWorld* world = m_physics.GetWorld();
	if (world == nullptr)
		return nullptr;
	Host::PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
	if (!body)
		return nullptr;
	m_asset = assetSource;
	// Replaces whatever user data came with the settings.
	body->userData = userValue;
	body->Activate();
	body->SetLinearVelocity({});
	body->Activate();
	body->SetAngularVelocity({});
	world->AddBody(*body, activation);
	m_body = std::move(body);
	return m_body.Get();
}

void CRigidBodyHolder::Release()
{
	if (!m_body)
		return;
	// A body without an asset can leave the world at once. One whose shape comes from an asset
	// goes through the manager's queue.
	if (m_asset.GetAsset() == nullptr)
	{
		if (Host::PhysicsWorld* world = m_physics.GetWorld())
			world->RemoveBody(*m_body);
		m_body = {};
	}
	else
	{
		// The queue takes over the holder's reference and keeps the asset until the body has left the world.
		m_physics.QueueEntityRemove(m_body.Release(), m_asset, 0);
	}
	m_asset.Release();
}

void CRigidBodyHolder::SetTransform(const Mth::Vector& position, const Mth::Vector rows[3])
{
	if (!m_body)
		return;
	m_body->SetPosition(RigidBodyDetail::ToHost(position));
	m_body->SetRotation(RotationRowsToQuat(rows));
}

// Call once per frame: the velocities set for a following body are meant to cover exactly one
// frame length.
void CRigidBodyHolder::SyncWithObject(IRigidBodyObject& object)
{
	using namespace RigidBodyDetail;
	if (!m_body)
		return;
	Host::PhysicsBody& body = *m_body;
	const Host::PhysicsMotion motion = body.GetMotion();
	if (motion == Host::PhysicsMotion::BoxInertia)
	{
		const Host::PhysicsVector p = body.GetPosition();
		object.SetPosition(Mth::Vector(p.x, p.y, p.z, 1.0f));
		Mth::Matrix matrix = MatrixOf(body.GetRotation());
		// MatrixOf fills only the rotation rows, so the position row is taken from the object
		// before the whole matrix is written back.
		matrix[Mth::POS] = object.GetMatrix()[Mth::POS];
		object.SetMatrix(matrix);
		const Host::PhysicsVector v = body.GetLinearVelocity();
		object.SetVelocity(Mth::Vector(v.x, v.y, v.z, 0.0f));
		return;
	}
	if (motion != Host::PhysicsMotion::Keyframed && motion != Host::PhysicsMotion::Fixed)
		return;
	const Mth::Vector target = object.GetPosition();
	const Host::PhysicsVector p = body.GetPosition();
	const float dx = target.x - p.x, dy = target.y - p.y, dz = target.z - p.z;
	const float d2 = dx * dx + dy * dy + dz * dz;
	const Host::PhysicsRotation qBody = body.GetRotation();
	const Mth::Matrix& matrix = object.GetMatrix();
	const Mth::Vector rows[3] = {matrix[0], matrix[1], matrix[2]};
	const Host::PhysicsRotation qObject = RotationRowsToQuat(rows);
	const float dot = qBody.x * qObject.x + qBody.y * qObject.y + qBody.z * qObject.z + qBody.w * qObject.w;
	const float dt = object.GetFrameLength();
	// A frame length of zero counts as not moved, which keeps it out of the divisions below and
	// places the body directly instead.
	const bool moved = dt > 0.0f && (d2 > kRestingDistanceSqr || std::fabs(1.0f - dot) > kRestingTurn);
	if (moved)
	{
		// A body that came to rest was made fixed at the end of this function, so it has to become
		// keyframed again before it is given velocities.
		if (motion != Host::PhysicsMotion::Keyframed)
			body.SetMotion(Host::PhysicsMotion::Keyframed);
		body.Activate();
		// The velocities that bring the body's frame onto the object in one frame. The linear one is the centre of
		// mass's, which turns with the body about the frame's origin: from where it is to where the object's turn puts
		// it.
		const Host::PhysicsVector center = body.GetCenterOfMass();
		const Mth::Vector offset(center.x - p.x, center.y - p.y, center.z - p.z, 0.0f);
		const Mth::Matrix now = MatrixOf(qBody);
		// Projecting the offset on the body's current rows gives the centre in body space, and the
		// object's rows then turn it. For a centre 2 units along x and a quarter turn about z, (2,
		// 0, 0) becomes (0, 2, 0), which adds (-2, 2, 0) / dt to the linear velocity.
		const float local[3] = {Mth::DotProduct(offset, now[0]), Mth::DotProduct(offset, now[1]),
		                        Mth::DotProduct(offset, now[2])};
		const Mth::Vector turned = rows[0] * local[0] + rows[1] * local[1] + rows[2] * local[2];
		body.SetLinearVelocity(
		    {(dx + turned.x - offset.x) / dt, (dy + turned.y - offset.y) / dt, (dz + turned.z - offset.z) / dt});
		body.SetAngularVelocity(Phys::TurnVelocity(qBody, qObject, dt));
		return;
	}
	// At rest the velocities are cleared and the small remaining difference is removed by setting
	// the pose outright.
	body.SetLinearVelocity({});
	body.SetAngularVelocity({});
	body.SetPosition(ToHost(target));
	body.SetRotation(qObject);
	body.SetMotion(Host::PhysicsMotion::Fixed);
	body.Activate();
}

// Tries the checksum first and uses the params only if that finds nothing. Null means no shape,
// either because no name was given, the name is none, or the second lookup failed as well.
Host::PhysicsShape* CreateCollisionShape(IModelCollision& models, uint32_t model, const Script::CStruct* params,
                                         Ass::CAssetHandle& asset)
{
	using namespace Crc::literals;
	if (Host::PhysicsShape* shape = models.GetModelCollisionShape(model, asset))
		return shape;
	const char* name = nullptr;
	if (params == nullptr ||
	    (!params->GetString("model"_crc, &name) && !params->GetString(kCollisionModelKey, &name)) || name == nullptr)
		return nullptr;
	if (Crc::GenerateChecksumValue(name) == "none"_crc)
		return nullptr;
	std::string lookup = name;
	Cas::MakeModelPath(name, lookup);
	// The path is lowered before hashing so that letter case does not change the checksum. The
	// cast to unsigned char is needed because tolower is undefined for negative values other than
	// EOF.
	for (char& c : lookup)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return models.GetModelCollisionShape(Crc::GenerateChecksumValue(lookup.c_str()), asset);
}

} // namespace Phys
