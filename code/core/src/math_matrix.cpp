/*
 * Builds, repairs and takes apart 4x4 matrices for row vectors: rows 0 to 2 hold the axes and row
 * 3 the translation. Angles are in radians. The free Create functions overwrite their output
 * completely, so its earlier content does not matter. The view and projection builders come in two
 * depth conventions, looking along +z or along -z, and a view must be paired with a projection of
 * the same kind.
 */
#include <cmath>

#include "core/math.h"

namespace Mth
{

namespace
{

const Matrix kIdentity{};

// Determinant of the 3x3 minor that leaves out row `skipRow` and column `skipCol`.
float Minor(const Matrix& m, int skipRow, int skipCol)
{
	float e[3][3];
	for (int r = 0, i = 0; r < 4; ++r)
	{
		if (r == skipRow)
			continue;
		for (int c = 0, j = 0; c < 4; ++c)
		{
			if (c == skipCol)
				continue;
			e[i][j++] = m[r][c];
		}
		++i;
	}
	return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
	       e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
}

Vector Direction(const Vector& v) { return {v.x, v.y, v.z, 0.0f}; }

Vector Normalised(Vector v)
{
	v.Normalize();
	return v;
}

} // namespace

Matrix& Matrix::Ident()
{
	*this = kIdentity;
	return *this;
}

Matrix& Matrix::Zero()
{
	for (Vector& r : row)
		r.Clear();
	return *this;
}

// Expands along row 0 with alternating signs.
float Matrix::Determinant() const
{
	return row[0][0] * Minor(*this, 0, 0) - row[0][1] * Minor(*this, 0, 1) + row[0][2] * Minor(*this, 0, 2) -
	       row[0][3] * Minor(*this, 0, 3);
}

Matrix& Matrix::Adjoint(const Matrix& src)
{
	Matrix result;
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
		{
			// Row and column are swapped on purpose: the adjoint is the transposed cofactor
			// matrix, and dividing it by the determinant gives the inverse. The separate result
			// lets src be this same matrix.
			float cofactor = Minor(src, c, r);
			result[r][c] = ((r + c) & 1) ? -cofactor : cofactor;
		}
	*this = result;
	return *this;
}

// Equals the product X(-ax) * Y(ay) * Z(-az) of the CreateRotate matrices, so ax and az turn the
// opposite way from CreateRotateXMatrix and CreateRotateZMatrix.
Matrix& Matrix::SetEulerRotation(float ax, float ay, float az)
{
	float cx = std::cos(ax), sx = std::sin(ax);
	float cy = std::cos(ay), sy = std::sin(ay);
	float cz = std::cos(az), sz = std::sin(az);
	row[0] = Vector(cz * cy, -sz * cy, -sy, 0.0f);
	row[1] = Vector(sz * cx - sy * sx * cz, sy * sx * sz + cz * cx, -cy * sx, 0.0f);
	row[2] = Vector(sy * cx * cz + sz * sx, cz * sx - sy * cx * sz, cy * cx, 0.0f);
	row[3] = Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return *this;
}

Vector Matrix::GetEulerAngles() const
{
	// Rounding can take this entry just outside -1 to 1, where asin has no result.
	float s = row[0][2];
	if (s > 1.0f)
		s = 1.0f;
	if (s < -1.0f)
		s = -1.0f;
	float ay = -std::asin(s);
	float c = std::cos(ay);
	float ax;
	float az;
	if (std::fabs(c) > 0.005f)
	{
		ax = FastAtan2(-row[1][2] / c, row[2][2] / c);
		az = FastAtan2(-row[0][1] / c, row[0][0] / c);
	}
	else
	{
		// Close to ay = +-90 degrees the other two turns share one axis, so ax is set to 0 and az
		// takes the whole turn. For ay = 90, ax = 30 and az = 50 degrees, the result is ax = 0 and
		// az = 20.
		ax = 0.0f;
		az = FastAtan2(row[1][0], row[1][1]);
	}
	return {ax, ay, az, 1.0f};
}

// Turns x towards y for a positive angle about z, as CreateRotateZMatrix does; the length of the
// axis does not matter.
Matrix& Matrix::SetAxisRotation(const Vector& axis, float angle)
{
	Vector a = Direction(axis);
	a.Normalize();
	float c = std::cos(angle);
	float s = std::sin(angle);
	float t = 1.0f - c;
	row[0] = Vector(1.0f - (1.0f - a.x * a.x) * t, a.x * a.y * t + a.z * s, a.x * a.z * t - a.y * s, 0.0f);
	row[1] = Vector(a.x * a.y * t - a.z * s, 1.0f - (1.0f - a.y * a.y) * t, a.y * a.z * t + a.x * s, 0.0f);
	row[2] = Vector(a.x * a.z * t + a.y * s, a.y * a.z * t - a.x * s, 1.0f - (1.0f - a.z * a.z) * t, 0.0f);
	row[3] = Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return *this;
}

void Matrix::GetRotationAxisAndAngle(Vector* axis, float* angle) const
{
	// For a rotation this is 2 sin(angle) times the axis, and the trace minus one is 2 cos(angle),
	// so atan2 needs no scaling. The angle is never negative: -30 degrees about z comes back as 30
	// about -z. With no rotation the axis defaults to z.
	Vector skew(row[1][2] - row[2][1], row[2][0] - row[0][2], row[0][1] - row[1][0], 0.0f);
	float skewLength = skew.Length();
	float traceMinusOne = row[0][0] + row[1][1] + row[2][2] - 1.0f;
	Vector result = skewLength > 0.0f ? skew / skewLength : Vector(0.0f, 0.0f, 1.0f);
	if (skewLength <= 0.01f && traceMinusOne <= 0.0f)
	{
		// A half turn: the skew part vanishes, but M + M^T + 2I = 4 a a^T, so
		// the row of the largest diagonal term is a multiple of the axis.
		int k = 0;
		if (row[1][1] > row[k][k])
			k = 1;
		if (row[2][2] > row[k][k])
			k = 2;
		for (int j = 0; j < 3; ++j)
			result[j] = j == k ? 2.0f * (row[k][k] + 1.0f) : row[k][j] + row[j][k];
		result.w = 0.0f;
		result.Normalize();
	}
	result.w = 1.0f;
	if (axis != nullptr)
		*axis = result;
	if (angle != nullptr)
		*angle = std::atan2(skewLength, traceMinusOne);
}

// Leaves row[axis] untouched, even in length, and rebuilds the other two at right angles to it. An
// axis outside 0 to 2 changes nothing.
Matrix& Matrix::OrthoNormalize(int axis)
{
	if (axis < 0 || axis > 2)
		return *this;
	int ia = (axis + 1) % 3;
	int ib = (axis + 2) % 3;
	Vector s = Direction(row[axis]);
	Vector a = Direction(row[ia]);
	Vector b = Direction(row[ib]);
	// The row leaning more towards the fixed one is rebuilt first, from the better of the two; the
	// cyclic order of the products keeps the axes right-handed.
	if (std::fabs(DotProduct(s, a)) > std::fabs(DotProduct(b, s)))
	{
		a = Normalised(CrossProduct(b, s));
		b = Normalised(CrossProduct(s, a));
	}
	else
	{
		b = Normalised(CrossProduct(s, a));
		a = Normalised(CrossProduct(b, s));
	}
	row[ia] = a;
	row[ib] = b;
	return *this;
}

// Returns true when something was changed. One row shorter than 0.99 is rebuilt from the other
// two; with more, the whole matrix becomes the identity, translation included.
bool Matrix::Repair()
{
	bool shortRow[3];
	int shortCount = 0;
	for (int i = 0; i < 3; ++i)
	{
		shortRow[i] = row[i].Length() < 0.99f;
		shortCount += shortRow[i] ? 1 : 0;
	}
	if (shortCount == 0)
		return false;
	if (shortCount >= 2)
	{
		// One good row cannot fix the other two; fall back to no rotation.
		Ident();
		return true;
	}
	if (shortRow[RIGHT])
		row[RIGHT] = Normalised(CrossProduct(row[UP], row[AT]));
	else if (shortRow[UP])
		row[UP] = Normalised(CrossProduct(row[AT], row[RIGHT]));
	else
		row[AT] = Normalised(CrossProduct(row[RIGHT], row[UP]));
	return true;
}

bool Matrix::IsBad() const { return row[0].IsBad() || row[1].IsBad() || row[2].IsBad() || row[3].IsBad(); }

Matrix& Matrix::operator*=(const Matrix& m)
{
	*this = *this * m;
	return *this;
}

bool operator==(const Matrix& a, const Matrix& b)
{
	for (int r = 0; r < 4; ++r)
		if (!(a[r] == b[r]))
			return false;
	return true;
}

Matrix& CreateRotateXMatrix(Matrix& out, float angle)
{
	CreateRotateAxisMatrix(out, X, angle);
	return out;
}

Matrix& CreateRotateYMatrix(Matrix& out, float angle)
{
	CreateRotateAxisMatrix(out, Y, angle);
	return out;
}

Matrix& CreateRotateZMatrix(Matrix& out, float angle)
{
	CreateRotateAxisMatrix(out, Z, angle);
	return out;
}

// The other two axes are taken in cyclic order, so for Y, i is 2 and j is 0, which puts s in
// out[2][0]. A bad axis returns false with out set to the identity.
bool CreateRotateAxisMatrix(Matrix& out, int axis, float angle)
{
	out.Ident();
	if (axis < 0 || axis > 2)
		return false;
	float c = std::cos(angle);
	float s = std::sin(angle);
	int i = (axis + 1) % 3;
	int j = (axis + 2) % 3;
	out[i][i] = c;
	out[j][j] = c;
	out[i][j] = s;
	out[j][i] = -s;
	return true;
}

namespace
{

// Puts the three axes into the columns and the eye's projection, negated,
// into the translation row.
Matrix& FillView(Matrix& out, const Vector& eye, const Vector& right, const Vector& up, const Vector& at)
{
	for (int i = 0; i < 3; ++i)
		out[i] = Vector(right[i], up[i], at[i], 0.0f);
	out[3] = Vector(-DotProduct(eye, right), -DotProduct(eye, up), -DotProduct(eye, at), 1.0f);
	return out;
}

} // namespace

// The third axis points from target to eye, so a target 5 units ahead ends at z = -5. The up
// vector need not be perpendicular to the view but must not be parallel to it, as the product
// would vanish.
Matrix& CreateLookAtMatrix(Matrix& out, const Vector& eye, const Vector& target, const Vector& up)
{
	Vector at = Normalised(Direction(eye - target));
	Vector right = Normalised(CrossProduct(up, at));
	Vector upAxis = CrossProduct(at, right);
	return FillView(out, eye, right, upAxis, at);
}

// Here the target lies on +z. The cross products are not normalised, so up must be a unit vector
// perpendicular to the view, or the axes come out shortened.
Matrix& CreateViewMatrix(Matrix& out, const Vector& eye, const Vector& target, const Vector& up)
{
	Vector at = Normalised(Direction(target - eye));
	Vector right = CrossProduct(at, up);
	Vector upAxis = CrossProduct(right, at);
	return FillView(out, eye, right, upAxis, at);
}

// For views along +z: w becomes z and depth runs from 0 to 1. With near 1 and far 5 the depth
// terms are 1.25 and -1.25, so z = 1 gives 0 and z = 5 gives (6.25 - 1.25) / 5 = 1. fov is the
// full vertical angle, and aspect multiplies the x scale.
Matrix& CreatePerspectiveMatrix(Matrix& out, float fov, float aspect, float nearZ, float farZ)
{
	float cot = std::cos(fov * 0.5f) / std::sin(fov * 0.5f);
	out.Zero();
	out[0][0] = cot * aspect;
	out[1][1] = cot;
	out[2][2] = farZ / (farZ - nearZ);
	out[2][3] = 1.0f;
	out[3][2] = -nearZ * farZ / (farZ - nearZ);
	return out;
}

// For views along -z: w becomes -z, and z = -nearZ maps to depth 0, z = -farZ to 1.
Matrix& CreateFrustumMatrix(Matrix& out, float left, float right, float bottom, float top, float nearZ, float farZ)
{
	out.Zero();
	out[0][0] = 2.0f * nearZ / (right - left);
	out[1][1] = 2.0f * nearZ / (top - bottom);
	out[2][0] = (left + right) / (right - left);
	out[2][1] = (bottom + top) / (top - bottom);
	out[2][2] = farZ / (nearZ - farZ);
	out[2][3] = -1.0f;
	out[3][2] = nearZ * farZ / (nearZ - farZ);
	out[3][3] = 0.0f;
	return out;
}

// Also looks along -z with depth 0 to 1, but w stays 1.
Matrix& CreateOrthoMatrix(Matrix& out, float left, float right, float bottom, float top, float nearZ, float farZ)
{
	out.Zero();
	out[0][0] = 2.0f / (right - left);
	out[1][1] = 2.0f / (top - bottom);
	out[2][2] = 1.0f / (nearZ - farZ);
	out[3][0] = -(left + right) / (right - left);
	out[3][1] = -(bottom + top) / (top - bottom);
	out[3][2] = nearZ / (nearZ - farZ);
	out[3][3] = 1.0f;
	return out;
}

// Unlike the others, this maps nearZ to -1 and farZ to 1, along +z.
Matrix& CreateOrtho2DMatrix(Matrix& out, float width, float height, float nearZ, float farZ)
{
	out.Zero();
	out[0][0] = 2.0f / width;
	out[1][1] = 2.0f / height;
	out[2][2] = 2.0f / (farZ - nearZ);
	out[3][2] = -(nearZ + farZ) / (farZ - nearZ);
	out[3][3] = 1.0f;
	return out;
}

Matrix& CreateRotationBetween(Matrix& out, const Vector& from, const Vector& to)
{
	Vector f = Normalised(Direction(from));
	Vector t = Normalised(Direction(to));
	float e = DotProduct(f, t);
	// r[i][j] maps column vectors (r f = t); the row-vector result is its transpose.
	float r[3][3];
	if (std::fabs(e) > 0.999999f)
	{
		// Nearly parallel or opposite: compose two reflections about the
		// coordinate axis least aligned with `from`.
		Vector x(0.0f, 0.0f, 0.0f);
		int k = 0;
		if (std::fabs(f.y) < std::fabs(f[k]))
			k = 1;
		if (std::fabs(f.z) < std::fabs(f[k]))
			k = 2;
		x[k] = 1.0f;
		// The first reflection takes f to the chosen axis and the second takes that axis to t.
		// Being least aligned, the axis keeps u and v well away from zero length.
		Vector u = x - f;
		Vector v = x - t;
		float c1 = 2.0f / DotProduct(u, u);
		float c2 = 2.0f / DotProduct(v, v);
		float c3 = c1 * c2 * DotProduct(u, v);
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 3; ++j)
				r[i][j] = (i == j ? 1.0f : 0.0f) - c1 * u[i] * u[j] - c2 * v[i] * v[j] + c3 * v[i] * u[j];
	}
	else
	{
		Vector v = CrossProduct(f, t);
		// This grows without bound as e nears -1, which is why opposite directions use the other
		// branch. From x to y, e = 0, h = 1 and v = (0,0,1), so row 0 of the result is (0,1,0).
		float h = 1.0f / (1.0f + e);
		r[0][0] = e + h * v.x * v.x;
		r[0][1] = h * v.x * v.y - v.z;
		r[0][2] = h * v.x * v.z + v.y;
		r[1][0] = h * v.x * v.y + v.z;
		r[1][1] = e + h * v.y * v.y;
		r[1][2] = h * v.y * v.z - v.x;
		r[2][0] = h * v.x * v.z - v.y;
		r[2][1] = h * v.y * v.z + v.x;
		r[2][2] = e + h * v.z * v.z;
	}
	out.Ident();
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			out[i][j] = r[j][i];
	// Degenerate input (a zero-length direction) leaves no rotation to keep.
	if (std::fabs(out.Determinant()) < 1e-5f)
		out.Ident();
	return out;
}

// Packs one class per axis into two bits, x lowest. With tolerance 0.01, (0.5, 0, -2) gives
// positive in bits 0-1, zero in bits 2-3 and negative in bits 4-5.
uint32_t Matrix::Classify(const Vector& v, float tolerance)
{
	uint32_t classes = 0;
	for (int axis = X; axis <= Z; ++axis)
	{
		const float c = v[axis];
		const ComponentClass kind = std::fabs(c) <= tolerance ? kClassZero : c > 0.0f ? kClassPositive : kClassNegative;
		classes |= static_cast<uint32_t>(kind) << (2 * axis);
	}
	return classes;
}

Matrix& RotateMatrix(Matrix& matrix, const Vector& axis, float angle)
{
	Matrix rotation;
	rotation.SetAxisRotation(axis, angle);
	// The rotation stands on the left, so it acts before the existing transform, and the
	// translation row stays as it was.
	matrix = rotation * matrix;
	return matrix;
}

} // namespace Mth
