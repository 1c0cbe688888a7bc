// The 3D element: its objects, the fit, and the placement, spin, scale and bob of each update.
#include "frontend/element_3d.h"

#include <algorithm>
#include <cmath>

#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/model_component.h"
#include "objects/composite/composite_object.h"
#include "render/core/camera.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"

namespace Front
{

namespace Element3dDetail
{
namespace
{

using Crc::literals::operator""_crc;

constexpr uint32_t kObjectKeys[] = {"skeletonname"_crc, "clonemodel"_crc, "model"_crc, "models"_crc};
// The position of a flag here is the rotation order that SetProps stores and Spin uses as an index
// into kOrders, so the two tables must keep the same order.
constexpr uint32_t kOrderFlags[] = {"angleorderxyz"_crc, "angleorderxzy"_crc, "angleorderyxz"_crc,
                                    "angleorderyzx"_crc, "angleorderzxy"_crc, "angleorderzyx"_crc};
constexpr uint32_t kNoLookAt = 0xF01FDCA4;
constexpr uint32_t kLookAtPoint = 0x45013CD0;
constexpr uint32_t kLookAtNode = 0xB2A86EB5;
constexpr uint32_t kLookAtObject = 0xDAD39B88;
constexpr uint32_t kFitFlag = 0x1B399065;
constexpr uint32_t kLevelObjectClass = 0xB7B3BD86;
constexpr float kTwoPi = 6.2831853f;

// An angle reduced by whole turns toward zero.
float Wrap(float angle) { return angle - std::trunc(angle / kTwoPi) * kTwoPi; }

Obj::CModelComponent* ModelOf(Obj::CCompositeObject* object)
{
	return object != nullptr ? dynamic_cast<Obj::CModelComponent*>(object->GetComponent(Obj::kModelComponentType))
	                         : nullptr;
}

} // namespace
} // namespace Element3dDetail

CElement3d::CElement3d(IElementOwner& owner, IElement3dWorld& world) : CScreenElement(owner), m_world(world)
{
	SetType(kElement3dType);
}

CElement3d::~CElement3d() { RemoveAllObjects(); }

// Null for an index outside the used slots, and also when the slot's pointer no longer yields a
// composite object; the count does not shrink then, so callers check each result.
Obj::CCompositeObject* CElement3d::GetObject(int index) const
{
	if (index < 0 || index >= m_objectCount)
		return nullptr;
	return m_objects[static_cast<size_t>(index)].object.GetAs<Obj::CCompositeObject>();
}

// A full table or an object the world could not make gives false and leaves the count as it was.
bool CElement3d::AddObject(const Script::CStruct& params, const Mth::Vector& offset)
{
	if (m_objectCount >= kMaxObjects)
		return false;
	Obj::CCompositeObject* object = m_world.CreateObject(params);
	if (object == nullptr)
		return false;
	SObject& slot = m_objects[static_cast<size_t>(m_objectCount++)];
	slot.object.Assign(object);
	slot.offset = offset;
	return true;
}

// Empties the used slots and sets the count to 0, so that the next AddObject fills the table from
// slot 0 again.
void CElement3d::RemoveAllObjects()
{
	for (int i = 0; i < m_objectCount; ++i)
	{
		SObject& slot = m_objects[static_cast<size_t>(i)];
		if (auto* object = slot.object.GetAs<Obj::CCompositeObject>())
		{
			object->Hide(true);
			m_world.KillObject(*object);
		}
		slot.object.Release();
		slot.offset = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	}
	m_objectCount = 0;
}

// Objects are made first, because the fit and the viewport mask further down work on the objects
// already in the table. Numbers read with GetFloat keep their old value when their key is absent.
bool CElement3d::SetProps(Script::CStruct* props)
{
	using namespace Element3dDetail;
	CScreenElement::SetProps(props);
	if (props == nullptr)
		return true;

	// One of these keys is enough to replace the whole set of objects. When a sector or a sectors
	// array is given as well, it replaces the object made here in turn.
	if (std::any_of(std::begin(kObjectKeys), std::end(kObjectKeys),
	                [&](uint32_t key) { return props->HasComponentNamed(key); }))
	{
		RemoveAllObjects();
		AddObject(*props, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	}
	uint32_t value = 0;
	Script::CArray* sectors = nullptr;
	if (props->GetChecksum("sector"_crc, &value))
	{
		RemoveAllObjects();
		// The class and name go into a copy, so the caller's structure stays as it was passed.
		Script::CStruct params(*props);
		params.AddChecksum("class"_crc, kLevelObjectClass);
		params.AddChecksum("name"_crc, value);
		AddObject(params, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	}
	else if (props->GetArray("sectors"_crc, &sectors) && sectors != nullptr)
	{
		RemoveAllObjects();
		// The table holds kMaxObjects objects: entries past it are left out.
		for (uint32_t i = 0; i < sectors->GetSize() && m_objectCount < kMaxObjects; ++i)
		{
			const Script::CStruct* entry = sectors->GetStructure(i);
			if (entry == nullptr)
				continue;
			Script::CStruct params(*props);
			params.RemoveComponent("sectors"_crc);
			params.AddChecksum("class"_crc, kLevelObjectClass);
			params.AddChecksum("name"_crc, Script::Lib::UnnamedChecksum(entry).value_or(0));
			Mth::Vector offset(0.0f, 0.0f, 0.0f, 1.0f);
			// The entry's unnamed vector places this sector relative to the others; without one
			// the offset stays at the origin.
			entry->GetVector(0, &offset);
			offset.w = 1.0f;
			AddObject(params, offset);
		}
	}

	props->GetFloat("cameraz"_crc, &m_distance);
	props->GetFloat("anglex"_crc, &m_angleX);
	props->GetFloat("angley"_crc, &m_angleY);
	props->GetFloat("anglez"_crc, &m_angleZ);
	props->GetFloat("angvelx"_crc, &m_speedX);
	props->GetFloat("angvely"_crc, &m_speedY);
	props->GetFloat("angvelz"_crc, &m_speedZ);
	// No flag keeps the present order; with several, the last one in the table wins.
	for (int order = 0; order < 6; ++order)
		if (props->ContainsFlag(kOrderFlags[order]))
			m_rotationOrder = order;

	// Modes are 0 for no facing, 1 for a node, 2 for an object and 3 for a point. The checks run
	// from weakest to strongest: with several keys in one call, an object beats a node, a node
	// beats a point, and all of them beat the flag.
	if (props->ContainsFlag(kNoLookAt))
		m_lookAtMode = 0;
	Mth::Vector point;
	if (props->GetVector(kLookAtPoint, &point))
	{
		m_lookAtPoint = point;
		m_lookAtMode = 3;
	}
	// The node's position is read once, here, and kept as a point; a node that is not found leaves
	// the mode alone. An object is kept by id instead and looked up again at each placement.
	if (props->GetChecksum(kLookAtNode, &value) && m_world.GetNodePosition(value, &point))
	{
		m_lookAtPoint = point;
		m_lookAtMode = 1;
	}
	if (props->GetChecksum(kLookAtObject, &value))
	{
		m_lookAtObject = value;
		m_lookAtMode = 2;
	}
	props->GetFloat("tilt"_crc, &m_tilt);

	Script::CStruct* hover = nullptr;
	// Cleared before the key is looked for, so a call without hoverparams ends the bobbing.
	m_bobAmplitude = 0.0f;
	if (props->GetStructure("hoverparams"_crc, &hover) && hover != nullptr)
	{
		m_bobAmplitude = Script::Lib::ReadFloat(hover, "amp"_crc, 0.0f);
		const float frequency = Script::Lib::ReadFloat(hover, "freq"_crc, 1.0f);
		// Cycles per second become a period: 4 gives 250 ms, and 0 or less gives 1000 ms. The
		// lower bound of 1 matters for high frequencies: 2000 would be cut from 0.5 to 0, and Draw
		// takes a remainder by this period.
		m_bobPeriodMs = frequency > 0.0f ? std::max(1u, static_cast<uint32_t>(1000.0f / frequency)) : 1000u;
	}

	Script::CStruct* parent = nullptr;
	// Like the bob, the parent must be given again in each call, or the element goes back to its
	// place on the screen.
	m_parentObject = 0;
	m_parentNode = 0;
	if (props->GetStructure("parentparams"_crc, &parent) && parent != nullptr)
	{
		int32_t skater = 0;
		if (parent->GetInteger("SKATER"_crc, &skater))
			m_parentObject = static_cast<uint32_t>(skater);
		else
			parent->GetChecksum("name"_crc, &m_parentObject);
		// A node counts only when no object id was found, since Place tests the object first.
		if (m_parentObject == 0)
			parent->GetChecksum("node"_crc, &m_parentNode);
		Mth::Vector offset(0.0f, 0.0f, 0.0f, 1.0f);
		parent->GetVector(0, &offset);
		m_parentOffset = Mth::Vector(offset.x, offset.y, offset.z, 1.0f);
	}

	// The fit reads m_distance and the boxes of the objects, so both must be set by now. The pivot
	// point is read only when no fit is asked for.
	if (props->ContainsFlag(kFitFlag))
		ComputeFit();
	else if (props->GetVector("pivotpoint"_crc, &point))
		m_pivotOffset = Mth::Vector(point.x, point.y, point.z, 1.0f);
	m_scaleByDistance = props->ContainsFlag("scalewithdistance"_crc);
	props->GetFloat("scalemultiplier"_crc, &m_scaleMultiplier);
	props->GetFloat("maxscale"_crc, &m_maxScale);

	int32_t index = 0;
	if (props->GetInteger("active_viewport"_crc, &index))
	{
		m_activeViewport = static_cast<uint32_t>(index);
		ApplyViewport();
	}
	else if (props->GetChecksum("active_viewport"_crc, &value))
	{
		m_activeViewport = value;
		ApplyViewport();
	}
	SetFlag(kFlagDrawDirty, true);
	return true;
}

// Viewport 3 gives the mask 1 << 3 = 8. A negative index turns into a large unsigned value and is
// left out by the same test as a name.
void CElement3d::ApplyViewport()
{
	// Models see viewports by index: a viewport given by name keeps the models' mask.
	if (m_activeViewport >= 16)
		return;
	for (int i = 0; i < m_objectCount; ++i)
		if (Obj::CModelComponent* model = Element3dDetail::ModelOf(GetObject(i)))
			if (Vyn::CModel* drawn = model->GetModel())
				drawn->SetVisibility(1u << m_activeViewport);
}

// The angles are the current ones, including the turns that Spin has added since they were set.
void CElement3d::GetProperties(Script::CStruct* out)
{
	using namespace Element3dDetail;
	CScreenElement::GetProperties(out);
	if (out == nullptr)
		return;
	out->AddFloat("anglex"_crc, m_angleX);
	out->AddFloat("angley"_crc, m_angleY);
	out->AddFloat("anglez"_crc, m_angleZ);
}

// Joins the boxes of the objects' geoms, each moved by its object's offset, into one box, then
// derives the offset that centres it and the scale that makes it fit the element.
void CElement3d::ComputeFit()
{
	// The box starts inside out, so the first real box replaces both corners.
	Mth::Vector low(1.0e7f, 1.0e7f, 1.0e7f, 1.0f);
	Mth::Vector high(-1.0e7f, -1.0e7f, -1.0e7f, 1.0f);
	bool any = false;
	for (int i = 0; i < m_objectCount; ++i)
	{
		Obj::CModelComponent* model = Element3dDetail::ModelOf(GetObject(i));
		Vyn::CModel* drawn = model != nullptr ? model->GetModel() : nullptr;
		if (drawn == nullptr)
			continue;
		const Mth::Vector& offset = m_objects[static_cast<size_t>(i)].offset;
		for (int g = 0; g < drawn->GetNumGeoms(); ++g)
		{
			const Vyn::CGeom* geom = drawn->GetGeomByIndex(g);
			if (geom == nullptr)
				continue;
			const Vyn::SGeomBox& box = geom->GetBoundingBox();
			// A box whose minimum lies past its maximum holds nothing and would spoil the union.
			if (box.minimum.x > box.maximum.x)
				continue;
			for (int axis = 0; axis < 3; ++axis)
			{
				low[axis] = std::min(low[axis], box.minimum[axis] + offset[axis]);
				high[axis] = std::max(high[axis], box.maximum[axis] + offset[axis]);
			}
			any = true;
		}
	}
	// With nothing to measure, the earlier fit stays in force.
	if (!any)
		return;
	// The negated centre: a box from 2 to 6 along x gives -4.
	m_fitOffset = Mth::Vector(-(high.x + low.x) * 0.5f, -(high.y + low.y) * 0.5f, -(high.z + low.z) * 0.5f, 1.0f);
	// The element's size in screen pixels, as the screen's size is.
	float w = GetWidth();
	float h = GetHeight();
	float left = 0.0f;
	float top = 0.0f;
	// The origin is mapped too and subtracted, so that a shift in the mapping does not count as
	// size.
	m_world.MapToScreen(&left, &top);
	m_world.MapToScreen(&w, &h);
	w -= left;
	h -= top;
	const float screenW = Owner().ScreenWidth();
	const float screenH = Owner().ScreenHeight();
	// The larger of width and depth, so the fit allows for either of them facing the viewer.
	const float across = std::max(high.x - low.x, high.z - low.z);
	// The minus sign makes a negative distance give a positive scale. With w and screenW 1280,
	// m_distance -100 and across 10: -(1280 * -100 / (1280 * 2)) / 10 = 5.
	float scale = across > 0.0f ? -(w * m_distance / (screenW * (w / 1280.0f + 1.0f))) / across : 1.0f;
	// The smaller of the two scales is taken; a flat box keeps the one from its width.
	const float tall = high.y - low.y;
	if (std::fabs(tall) > 0.000001f)
		scale = std::min(scale, -(h * m_distance / (screenH * (w / 896.0f + 1.0f))) / tall);
	m_fitScale = scale;
}

// Rebuilds the placement's axes with row 2 pointing at the target and row 0 level, keeping the
// position. A target at the same spot gives no direction, so the axes stay as they are.
void CElement3d::Face(const Mth::Vector& target)
{
	const Mth::Vector at = m_placement.GetPos();
	Mth::Vector forward(target.x - at.x, target.y - at.y, target.z - at.z, 0.0f);
	if (forward.Length() < 1.0e-6f)
		return;
	forward.Normalize();
	// Forward (0, 0, 1) gives side (1, 0, 0) and, by the cross product below, up (0, 1, 0).
	// Looking straight up or down leaves no level side, hence the x axis instead.
	Mth::Vector side(forward.z, 0.0f, -forward.x, 0.0f);
	if (side.Length() < 1.0e-6f)
		side = Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f);
	side.Normalize();
	m_placement[0] = side;
	m_placement[2] = forward;
	m_placement[1] = Mth::CrossProduct(forward, side);
	m_placement[1].w = 0.0f;
	m_placement.OrthoNormalize(2);
	Mth::Matrix tilt;
	// The tilt is in degrees and grows with the upward slope: a tilt of 10 turns by 10 degrees
	// when level, by 20 looking straight up and by 0 looking straight down.
	Mth::CreateRotateXMatrix(tilt, m_tilt * (1.0f + forward.y) * 0.017453292f);
	// The position is set aside during the product, so the tilt changes only the axes.
	m_placement.GetPos() = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	m_placement = tilt * m_placement;
	m_placement.GetPos() = at;
}

// Builds the placement afresh from a parent object, a parent node or the element's place on the
// screen, in that order, then applies the facing. False only when the parent object is gone.
bool CElement3d::Place()
{
	using namespace Element3dDetail;
	m_placement = Mth::Matrix();
	if (m_parentObject != 0)
	{
		Obj::CCompositeObject* parent = m_world.FindObject(m_parentObject);
		if (parent == nullptr)
		{
			// Draw tests this flag before it calls Place, so the script is spawned once and not at
			// every update.
			m_broken = true;
			m_world.SpawnOnElement("killelement3d"_crc, *this);
			return false;
		}
		const Mth::Vector& pos = parent->GetPos();
		m_placement.GetPos() =
		    Mth::Vector(pos.x + m_parentOffset.x, pos.y + m_parentOffset.y, pos.z + m_parentOffset.z, 1.0f);
	}
	else if (m_parentNode != 0)
	{
		Mth::Vector pos;
		if (m_world.GetNodePosition(m_parentNode, &pos))
			m_placement.GetPos() =
			    Mth::Vector(pos.x + m_parentOffset.x, pos.y + m_parentOffset.y, pos.z + m_parentOffset.z, 1.0f);
	}
	else
	{
		const sElementProps& absolute = Absolute();
		// The element's centre: an upper left of 100 with width 64 and scale 2 gives 100 + 64 * 2
		// * 0.5 = 164.
		float cx = absolute.upperLeft.x + GetWidth() * absolute.scale.x * 0.5f;
		float cy = absolute.upperLeft.y + GetHeight() * absolute.scale.y * 0.5f;
		m_world.MapToScreen(&cx, &cy);
		const float screenW = Owner().ScreenWidth();
		const float screenH = Owner().ScreenHeight();
		const float aspect = m_world.ScreenAspect();
		// The screen point in the camera's own space at depth m_distance. An element at the middle
		// of the screen leaves only the scaled fit offset in x and y; the aspect factor is 1 on a
		// 4:3 screen.
		const Mth::Vector point(m_fitOffset.x * m_fitScale -
		                            aspect * 0.75f * (cx - screenW * 0.5f) * m_distance / screenH,
		                        m_fitOffset.y * m_fitScale + m_distance * (cy - screenH * 0.5f) / screenH,
		                        m_distance + m_fitOffset.z * m_fitScale, 0.0f);
		if (const Gfx::Camera* camera = m_world.ViewportCamera(m_activeViewport))
		{
			m_placement = camera->GetMatrix();
			// Only the camera's axes may turn the point; its position is added once, afterwards.
			m_placement.GetPos() = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
			const Mth::Vector turned = m_placement.Transform(point);
			const Mth::Vector& eye = camera->GetPos();
			m_placement.GetPos() = Mth::Vector(turned.x + eye.x, turned.y + eye.y, turned.z + eye.z, 1.0f);
		}
	}
	// Facing comes last because it needs the final position, and it replaces the axes taken from
	// the camera.
	if (m_lookAtMode == 1 || m_lookAtMode == 3)
		Face(m_lookAtPoint);
	else if (m_lookAtMode == 2)
	{
		// An object that is not there is not faced this update.
		if (Obj::CCompositeObject* target = m_world.FindObject(m_lookAtObject))
			Face(target->GetPos());
	}
	return true;
}

void CElement3d::Spin()
{
	m_angleX = Element3dDetail::Wrap(m_angleX + m_speedX);
	m_angleY = Element3dDetail::Wrap(m_angleY + m_speedY);
	m_angleZ = Element3dDetail::Wrap(m_angleZ + m_speedZ);
	Mth::Matrix x;
	Mth::Matrix y;
	Mth::Matrix z;
	Mth::CreateRotateXMatrix(x, m_angleX);
	Mth::CreateRotateYMatrix(y, m_angleY);
	Mth::CreateRotateZMatrix(z, m_angleZ);
	// The order the three turns are multiplied in, by rotation order (0 x y z, 1 x z y, 2 y x z, 3 y z x, 4 z x y,
	// 5 z y x); any other order is 2's.
	static constexpr uint8_t kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
	const Mth::Matrix* turns[3] = {&x, &y, &z};
	const uint8_t* order = kOrders[m_rotationOrder >= 0 && m_rotationOrder < 6 ? m_rotationOrder : 2];
	m_spin = *turns[order[0]] * *turns[order[1]] * *turns[order[2]];
}

// Place must succeed before the rest runs, as the distance scale, the final matrix and the bob all
// read the placement. An element without objects does not spin either.
void CElement3d::Draw()
{
	using namespace Element3dDetail;
	if (m_broken || m_objectCount == 0 || !Place())
		return;
	Spin();

	const sElementProps& absolute = Absolute();
	float sx = absolute.scale.x * m_fitScale;
	float sy = absolute.scale.y * m_fitScale;
	if (m_scaleByDistance)
		if (const Gfx::Camera* camera = m_world.ViewportCamera(m_activeViewport))
		{
			const Mth::Vector& eye = camera->GetPos();
			const Mth::Vector& at = m_placement.GetPos();
			const Mth::Vector apart(at.x - eye.x, at.y - eye.y, at.z - eye.z, 0.0f);
			// The factor only enlarges, and the inner max keeps the upper bound from falling below
			// 1, which std::clamp requires. With multiplier 0.01 and maximum 2, a distance of 300
			// gives 2 and one of 50 gives 1.
			const float factor = std::clamp(apart.Length() * m_scaleMultiplier, 1.0f, std::max(1.0f, m_maxScale));
			sx *= factor;
			sy *= factor;
		}
	// Scaled, then turned about the pivot, then placed.
	Mth::Matrix scaled = m_spin;
	// Depth has no scale of its own and follows x.
	const float scales[3] = {sx, sy, sx};
	for (int row = 0; row < 3; ++row)
		for (int c = 0; c < 3; ++c)
			scaled[row][c] *= scales[row];
	// Scaled and turned like the objects but negated, so the pivot point itself lands exactly on
	// the placement's position.
	const Mth::Vector pivot(-m_pivotOffset.x * sx, -m_pivotOffset.y * sy, -m_pivotOffset.z * sx, 0.0f);
	const Mth::Vector shifted = m_spin.Transform(pivot);
	scaled.GetPos() = Mth::Vector(shifted.x, shifted.y, shifted.z, 1.0f);
	const Mth::Matrix full = scaled * m_placement;

	Mth::Vector bob(0.0f, 0.0f, 0.0f, 0.0f);
	if (m_bobAmplitude > 0.0f && m_bobPeriodMs != 0)
	{
		// The phase comes from the clock alone, so the bob keeps no state. With a period of 1000
		// ms and amplitude 5, 250 ms is a quarter turn and gives 5. The shift follows the
		// placement's own up axis.
		const uint32_t phase = Owner().Clock().RealTimeMs() % m_bobPeriodMs;
		const float b =
		    std::sin(kTwoPi * static_cast<float>(phase) / static_cast<float>(m_bobPeriodMs)) * m_bobAmplitude;
		bob = Mth::Vector(m_placement[1].x * b, m_placement[1].y * b, m_placement[1].z * b, 0.0f);
	}
	const bool visible = absolute.alpha >= 0.0001f;

	for (int i = 0; i < m_objectCount; ++i)
	{
		Obj::CCompositeObject* object = GetObject(i);
		if (object == nullptr)
			continue;
		// Sending the offsets through the full matrix turns and scales the objects together, as
		// one group.
		const Mth::Vector at = full.Transform(m_objects[static_cast<size_t>(i)].offset);
		const Mth::Vector pos(at.x + bob.x, at.y + bob.y, at.z + bob.z, 1.0f);
		Mth::Matrix matrix = full;
		// The position travels separately through SetPos, so it is cleared before the matrix is
		// compared and handed over.
		matrix.GetPos() = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		// IsHidden equal to visible means the object's state is the opposite of the wanted one. An
		// object that already matches is skipped, which also saves its model update.
		const bool changed = object->IsHidden() == visible || !(object->GetMatrix() == matrix) ||
		                     object->GetPos().x != pos.x || object->GetPos().y != pos.y || object->GetPos().z != pos.z;
		if (!changed)
			continue;
		object->Hide(!visible);
		object->SetPos(pos);
		object->SetMatrix(matrix);
		object->SetDisplayMatrix(matrix);
		// The model is updated last, once the new position and matrices are set.
		if (Obj::CModelComponent* model = Element3dDetail::ModelOf(object))
			model->Update();
	}
}

} // namespace Front
