// The 3D element ("Element3D"): shows up to 25 composite objects with models inside a screen element. The objects
// are made from the element's properties by the object system (through IElement3dWorld), stand `cameraz` in front
// of the camera of the element's viewport at the point of the screen where the element's centre is, are scaled to
// fit its rectangle (the fit flag), spin by three angles with per-update speeds, and may bob, face a point, a node
// or an object, or follow an object or a node of the level instead.
//
// Each update (the draw hook) places the objects: their position and orientation are written (and their models
// refreshed) only when they changed; an element whose absolute alpha is below 0.0001 hides them. An element told to
// follow an object that has gone spawns "killelement3d" on itself once and stays still.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "frontend/screen_element.h"
#include "objects/model/ref_counted.h"

namespace Gfx
{
class Camera;
}

namespace Obj
{
class CCompositeObject;
}

namespace Script
{
class CStruct;
}

namespace Front
{

inline constexpr uint32_t kElement3dType = Crc::NameChecksum("Element3D");

// The objects and cameras a 3D element uses.
class IElement3dWorld
{
public:
	virtual ~IElement3dWorld() = default;
	// A composite object made from `params`: registered, named by "name" and typed by "object_type" when given,
	// its components added by the global script that makes an element's objects and finalized. Null when none can
	// be made.
	virtual Obj::CCompositeObject* CreateObject(const Script::CStruct& params) = 0;
	virtual void KillObject(Obj::CCompositeObject& object) = 0;
	virtual Obj::CCompositeObject* FindObject(uint32_t id) = 0;
	virtual bool GetNodePosition(uint32_t node, Mth::Vector* out) = 0;
	// The camera of the viewport given by index or name; null when there is none.
	virtual const Gfx::Camera* ViewportCamera(uint32_t viewport) = 0;
	// The screen's width over its height.
	virtual float ScreenAspect() = 0;
	// A point of the elements' layout in the screen's pixels (the screen elements' 2D mapping).
	virtual void MapToScreen(float* x, float* y) = 0;
	// Spawns the global script `name` on `element`.
	virtual void SpawnOnElement(uint32_t name, CScreenElement& element) = 0;
};

class CElement3d final : public CScreenElement
{
public:
	static constexpr int kMaxObjects = 25;

	CElement3d(IElementOwner& owner, IElement3dWorld& world);
	// Hides and kills its objects.
	~CElement3d() override;

	// The element's keys first, then the 3D keys (see the file comment).
	bool SetProps(Script::CStruct* props) override;
	// Adds anglex, angley and anglez.
	void GetProperties(Script::CStruct* out) override;
	// Places the objects (once there are some and the element is not broken).
	void Draw() override;

	// Fits the objects' models into the element's rectangle at `cameraz`.
	void ComputeFit();
	void RemoveAllObjects();

	int GetObjectCount() const { return m_objectCount; }
	Obj::CCompositeObject* GetObject(int index) const;
	const Mth::Matrix& GetPlacement() const { return m_placement; }
	const Mth::Matrix& GetSpin() const { return m_spin; }
	Mth::Vector GetAngles() const { return {m_angleX, m_angleY, m_angleZ, 0.0f}; }
	float GetFitScale() const { return m_fitScale; }
	const Mth::Vector& GetFitOffset() const { return m_fitOffset; }
	bool IsBroken() const { return m_broken; }

private:
	struct SObject
	{
		Obj::CObjectPtr object;
		Mth::Vector offset{0.0f, 0.0f, 0.0f, 1.0f};
	};

	bool AddObject(const Script::CStruct& params, const Mth::Vector& offset);
	// The placement of one update; false when a followed object has gone (the element is then broken).
	bool Place();
	void Face(const Mth::Vector& target);
	void Spin();
	void ApplyViewport();

	IElement3dWorld& m_world;
	std::array<SObject, kMaxObjects> m_objects;
	int m_objectCount = 0;
	float m_distance = -400.0f;
	float m_angleX = 0.0f;
	float m_angleY = 0.0f;
	float m_angleZ = 0.0f;
	float m_speedX = 0.0f;
	float m_speedY = 0.0f;
	float m_speedZ = 0.0f;
	Mth::Matrix m_placement;
	Mth::Matrix m_spin;
	Mth::Vector m_lookAtPoint{0.0f, 0.0f, 0.0f, 1.0f};
	int m_lookAtMode = 0;
	int m_rotationOrder = 2;
	uint32_t m_lookAtObject = 0;
	float m_bobAmplitude = 0.0f;
	uint32_t m_bobPeriodMs = 1000;
	Mth::Vector m_pivotOffset{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_parentOffset{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_fitOffset{0.0f, 0.0f, 0.0f, 1.0f};
	float m_fitScale = 1.0f;
	bool m_scaleByDistance = false;
	float m_scaleMultiplier = 0.002f;
	float m_maxScale = 3.0f;
	uint32_t m_activeViewport = 0;
	uint32_t m_parentObject = 0;
	uint32_t m_parentNode = 0;
	float m_tilt = 0.0f;
	bool m_broken = false;
};

} // namespace Front
