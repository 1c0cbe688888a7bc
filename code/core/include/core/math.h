// Single-precision vectors, 4x4 matrices and quaternions.
//
// Conventions: points and directions are row vectors and transform as
// p x M; a matrix holds four rows right, up, at (the rotation) and pos (the
// translation, w = 1). Quaternions keep the vector part first (x, y, z, w).
// The rotation helpers follow this row convention: a row vector times the
// result of CreateRotateZMatrix(pi/2) turns (1, 0, 0) into (0, 1, 0).
#pragma once

#include <cstdint>

#include "core/math_scalar.h"

namespace Mth
{

enum : int
{
	X = 0,
	Y = 1,
	Z = 2,
	W = 3
};

enum : int
{
	RIGHT = 0,
	UP = 1,
	AT = 2,
	POS = 3
};

struct alignas(16) Vector
{
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
	float w = 0.0f;

	constexpr Vector() = default;
	// w defaults to 0 (a direction); pass 1 for a point that a matrix translates.
	constexpr Vector(float cx, float cy, float cz, float cw = 0.0f) : x(cx), y(cy), z(cz), w(cw) {}

	float& operator[](int i) { return (&x)[i]; }
	const float& operator[](int i) const { return (&x)[i]; }

	Vector& Clear()
	{
		x = y = z = w = 0.0f;
		return *this;
	}
	// A point: (x, y, z, 1).
	Vector& Set(float cx, float cy, float cz)
	{
		x = cx;
		y = cy;
		z = cz;
		w = 1.0f;
		return *this;
	}

	Vector& operator+=(const Vector& v)
	{
		x += v.x;
		y += v.y;
		z += v.z;
		w += v.w;
		return *this;
	}
	Vector& operator-=(const Vector& v)
	{
		x -= v.x;
		y -= v.y;
		z -= v.z;
		w -= v.w;
		return *this;
	}
	Vector& operator*=(float s)
	{
		x *= s;
		y *= s;
		z *= s;
		w *= s;
		return *this;
	}
	Vector& operator/=(float s)
	{
		x /= s;
		y /= s;
		z /= s;
		w /= s;
		return *this;
	}

	// Length over x, y, z.
	float Length() const;
	float LengthSqr() const;
	// Scales x, y, z to unit length; a zero vector stays zero. Returns the old length.
	float Normalize();

	bool IsBad() const;

	// The component (x, y or z) of largest magnitude; its index 0, 1 or 2 is
	// written to `index` when given (ties go to the lower index).
	float LargestComponent(int* index = nullptr) const;

	// v - n (v . n) over four components; the second form then normalises x, y, z.
	Vector& RemoveComponent(const Vector& n);
	Vector& RemoveComponentNormalised(const Vector& n);
	// n (v . n) over four components.
	Vector& Project(const Vector& n);
	// Scales the vector to length d (x, y, z); a zero vector stays zero.
	Vector& ScaleTo(float d);
};

// The small operations are inline: they sit in the inner loops of the
// render, animation and particle code.
inline Vector operator+(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Vector operator-(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Vector operator-(const Vector& v) { return {-v.x, -v.y, -v.z, -v.w}; }
inline Vector operator*(const Vector& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
inline Vector operator*(float s, const Vector& v) { return v * s; }
inline Vector operator/(const Vector& v, float s) { return {v.x / s, v.y / s, v.z / s, v.w / s}; }
inline bool operator==(const Vector& a, const Vector& b)
{
	return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Dot and cross products over x, y, z (the cross product has w = 0).
inline float DotProduct(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float DotProduct4(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline Vector CrossProduct(const Vector& a, const Vector& b)
{
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

struct alignas(16) Matrix
{
	Vector row[4];

	// The identity.
	Matrix()
	    : row{Vector(1.0f, 0.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f, 0.0f),
	          Vector(0.0f, 0.0f, 0.0f, 1.0f)}
	{
	}
	Matrix(const Vector& right, const Vector& up, const Vector& at, const Vector& pos) : row{right, up, at, pos} {}

	Vector& operator[](int i) { return row[i]; }
	const Vector& operator[](int i) const { return row[i]; }

	Vector& GetRight() { return row[RIGHT]; }
	Vector& GetUp() { return row[UP]; }
	Vector& GetAt() { return row[AT]; }
	Vector& GetPos() { return row[POS]; }
	const Vector& GetRight() const { return row[RIGHT]; }
	const Vector& GetUp() const { return row[UP]; }
	const Vector& GetAt() const { return row[AT]; }
	const Vector& GetPos() const { return row[POS]; }

	Matrix& Ident();
	Matrix& Zero();

	// 4x4 determinant by cofactor expansion along the first row.
	float Determinant() const;
	// Writes the adjugate (transposed cofactor matrix) of `src`; the caller
	// divides by src.Determinant() for the inverse. `src` may be this matrix.
	Matrix& Adjoint(const Matrix& src);
	// The same operation under the name other subsystems use.
	Matrix& Invert(const Matrix& src) { return Adjoint(src); }

	// Rotation from three angles in radians; translation cleared.
	Matrix& SetEulerRotation(float ax, float ay, float az);
	// The inverse of SetEulerRotation: (x, y, z, 1).
	Vector GetEulerAngles() const;

	// Rotation about `axis` (normalised first when longer than 0); translation cleared.
	Matrix& SetAxisRotation(const Vector& axis, float angle);
	// Decomposes the rotation part; the axis is (0, 0, 1) when there is no rotation.
	void GetRotationAxisAndAngle(Vector* axis, float* angle) const;

	// Rebuilds the rotation rows as a right-handed orthonormal basis keeping
	// the direction of row `axis` (0..2), which itself is not normalised.
	// Other values leave the matrix unchanged.
	Matrix& OrthoNormalize(int axis);

	// Rebuilds a rotation row shorter than 0.99 from the other two; with two
	// or more such rows the matrix becomes the identity. True when anything
	// was changed.
	bool Repair();

	bool IsBad() const;

	// The row vector v x M over all four components.
	Vector Transform(const Vector& v) const
	{
		return {v.x * row[0].x + v.y * row[1].x + v.z * row[2].x + v.w * row[3].x,
		        v.x * row[0].y + v.y * row[1].y + v.z * row[2].y + v.w * row[3].y,
		        v.x * row[0].z + v.y * row[1].z + v.z * row[2].z + v.w * row[3].z,
		        v.x * row[0].w + v.y * row[1].w + v.z * row[2].w + v.w * row[3].w};
	}

	Matrix& operator*=(const Matrix& m);

	// The sign class of each of v's x, y and z, examined in that order and
	// packed two bits a component (x in bits 0-1, y in 2-3, z in 4-5): a
	// component within `tolerance` of 0 is Zero, else Positive or Negative.
	// The skeleton code tells mirrored and collapsed axes apart by it.
	enum ComponentClass : uint32_t
	{
		kClassZero = 0,
		kClassPositive = 1,
		kClassNegative = 2,
	};
	static uint32_t Classify(const Vector& v, float tolerance = 1e-6f);
	// The class of component `axis` (0..2) in a packed result.
	static constexpr ComponentClass ClassOf(uint32_t classes, int axis)
	{
		return static_cast<ComponentClass>((classes >> (2 * axis)) & 3u);
	}
};

inline Matrix operator*(const Matrix& a, const Matrix& b)
{
	return {b.Transform(a[0]), b.Transform(a[1]), b.Transform(a[2]), b.Transform(a[3])};
}
bool operator==(const Matrix& a, const Matrix& b);

Matrix& CreateRotateXMatrix(Matrix& out, float angle);
Matrix& CreateRotateYMatrix(Matrix& out, float angle);
Matrix& CreateRotateZMatrix(Matrix& out, float angle);
// The single-axis rotation for axis 0, 1 or 2; any other axis gives the
// identity and false.
bool CreateRotateAxisMatrix(Matrix& out, int axis, float angle);

// Right-handed view matrix: the camera axes fill the columns and the
// translation row holds minus the eye projected on them.
Matrix& CreateLookAtMatrix(Matrix& out, const Vector& eye, const Vector& target, const Vector& up);
// The same layout with at = normalise(target - eye), right = at x up,
// up' = right x at, neither renormalised.
Matrix& CreateViewMatrix(Matrix& out, const Vector& eye, const Vector& target, const Vector& up);
Matrix& CreatePerspectiveMatrix(Matrix& out, float fov, float aspect, float nearZ, float farZ);
Matrix& CreateFrustumMatrix(Matrix& out, float left, float right, float bottom, float top, float nearZ, float farZ);
Matrix& CreateOrthoMatrix(Matrix& out, float left, float right, float bottom, float top, float nearZ, float farZ);
Matrix& CreateOrtho2DMatrix(Matrix& out, float width, float height, float nearZ, float farZ);

// The rotation that turns direction `from` into direction `to` (from x out
// is parallel to to). Zero-length directions give the identity.
Matrix& CreateRotationBetween(Matrix& out, const Vector& from, const Vector& to);

// matrix = R x matrix, R the rotation about `axis` by `angle`.
Matrix& RotateMatrix(Matrix& matrix, const Vector& axis, float angle);

// The direction `angle` radians from a toward b in their plane, on the
// ellipse whose radius is 1 along a and `ratio` along b: a cos(angle) +
// b ratio sin(angle) over four components, then x, y, z scaled to unit length
// (a zero result stays zero; w keeps the combination).
Vector RotatePlane(float angle, float ratio, const Vector& a, const Vector& b);

// Degrees between two directions (0 for a zero-length one).
float GetAngleBetween(const Vector& a, const Vector& b);
// Signed angle in radians of v, projected on the plane normal to basis row
// `axis`, measured from basis row `referenceAxis`; 0 when the projection is
// shorter than 0.0001 or a row index is outside 0..2.
float SignedAngleAboutAxis(const Matrix& basis, const Vector& v, int axis, int referenceAxis);
// Radians between a and b after removing their components along the axis.
float AngleInPlane(const Vector& a, const Vector& b, const Vector& axis);
// Radians between a and b in the XZ plane.
float AngleXZPlane(const Vector& a, const Vector& b);
// False when either vector is shorter than 0.5; otherwise whether the angle
// between them is at most `degrees`.
bool WithinCone(const Vector& a, const Vector& b, float degrees);

// Counts components whose relative difference (before against after)
// exceeds 0.1, ignoring a component of magnitude below 1 whose relative
// difference to the record's largest component exceeds 1000. Vectors
// compare 3 or 4 components.
int CountChangedComponents(const Vector& before, const Vector& after, int components);
int CountChangedComponents(const Matrix& before, const Matrix& after);

struct Line
{
	Vector start;
	Vector end;

	// Squared distance (x, y, z) from a point to the segment; w is
	// interpolated with the same parameter. `delta` receives point minus the
	// closest point when given.
	float SquaredDistance(const Vector& point, Vector* delta = nullptr) const;
	// Squared distance between this segment and `other` (never negative); `s` and `t` (when given) receive the
	// parameters 0..1 of the closest points on this segment and on `other`. Segments whose directions are nearly
	// parallel (|a g - b b| below 1e-6, absolute) are handled apart; a zero-length first segment lands there.
	float SquaredDistanceToLine(const Line& other, float* s, float* t) const;
	// start + (end - start) t over all four components, into `out`; returns out.
	Vector* GetPoint(Vector* out, float t) const;
};

struct alignas(16) Quat
{
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
	float w = 1.0f;

	constexpr Quat() = default;
	constexpr Quat(float cx, float cy, float cz, float cw) : x(cx), y(cy), z(cz), w(cw) {}
	// The rotation part of a matrix by the trace method (the largest diagonal
	// element picks the branch when the trace is not positive).
	explicit Quat(const Matrix& m);

	float& operator[](int i) { return (&x)[i]; }
	const float& operator[](int i) const { return (&x)[i]; }

	// this = this x q (Hamilton product); a component whose axis lock is set
	// keeps its value.
	Quat& Multiply(const Quat& q);
	// Rotation matrix scaled by 2 / |q|^2 (the identity for a zero
	// quaternion), zero translation, w row (0, 0, 0, 1).
	void GetMatrix(Matrix& out) const;
};

bool operator==(const Quat& a, const Quat& b);
float DotProduct(const Quat& a, const Quat& b);

// Process-wide per-axis locks for Quat::Multiply (0 = x, 1 = y, 2 = z); all
// clear at start.
void SetQuatAxisLock(int axis, bool locked);
bool IsQuatAxisLocked(int axis);

// Normalised linear blend; b is negated when a . b <= 0.
Quat& QuatBlend(Quat& out, const Quat& a, const Quat& b, float t);
// Spherical interpolation along the shorter arc; linear within 1e-6 of
// parallel; opposite quaternions turn a by a quarter turn about a
// perpendicular axis.
Quat& Slerp(Quat& out, const Quat& a, const Quat& b, float t);

} // namespace Mth
