/*
 * Converts between quaternions and rotation matrices, multiplies quaternions and interpolates
 * between two of them. The constructor and GetMatrix use the same signs, so a rotation survives
 * the round trip up to the quaternion's overall sign. The axis locks are process-wide flags;
 * Multiply obeys them, while conversion and blending ignore them.
 */
#include <atomic>
#include <cmath>

#include "core/math.h"

namespace Mth
{

namespace
{

std::atomic<bool> sAxisLock[3] = {false, false, false};

Quat Scaled(const Quat& q, float s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }

Quat Sum(const Quat& a, const Quat& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }

// a + (b - a) t
Quat Lerp(const Quat& a, const Quat& b, float t)
{
	return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

} // namespace

Quat::Quat(const Matrix& m)
{
	float trace = m[0][0] + m[1][1] + m[2][2];
	if (trace > 0.0f)
	{
		float s = std::sqrt(trace + 1.0f);
		w = s * 0.5f;
		s = 0.5f / s;
		x = (m[1][2] - m[2][1]) * s;
		y = (m[2][0] - m[0][2]) * s;
		z = (m[0][1] - m[1][0]) * s;
		return;
	}
	// Without a positive trace w may be too small to divide by, so the largest diagonal entry
	// picks the component to solve first. A half turn about y has the diagonal (-1, 1, -1): i = 1,
	// s = 2, y = 1.
	int i = 0;
	if (m[1][1] > m[0][0])
		i = 1;
	if (m[2][2] > m[i][i])
		i = 2;
	int j = (i + 1) % 3;
	int k = (i + 2) % 3;
	float s = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0f);
	(*this)[i] = s * 0.5f;
	if (s != 0.0f)
		s = 0.5f / s;
	(*this)[j] = (m[i][j] + m[j][i]) * s;
	(*this)[k] = (m[i][k] + m[k][i]) * s;
	w = (m[j][k] - m[k][j]) * s;
}

Quat& Quat::Multiply(const Quat& q)
{
	// Built aside because each component needs the old ones, and q may be this same quaternion.
	Quat r;
	r.x = w * q.x + x * q.w + y * q.z - z * q.y;
	r.y = w * q.y - x * q.z + y * q.w + z * q.x;
	r.z = w * q.z + x * q.y - y * q.x + z * q.w;
	r.w = w * q.w - x * q.x - y * q.y - z * q.z;
	// A locked axis keeps its old component while w is still replaced, so the result can lose unit
	// length.
	for (int axis = 0; axis < 3; ++axis)
		if (!sAxisLock[axis].load(std::memory_order_relaxed))
			(*this)[axis] = r[axis];
	w = r.w;
	return *this;
}

void Quat::GetMatrix(Matrix& out) const
{
	float lengthSqr = x * x + y * y + z * z + w * w;
	// Dividing by the squared length cancels any scale; a zero quaternion gives the identity
	// matrix.
	float s = lengthSqr > 0.0f ? 2.0f / lengthSqr : 0.0f;
	float xs = x * s, ys = y * s, zs = z * s;
	float wx = w * xs, wy = w * ys, wz = w * zs;
	float xx = x * xs, xy = x * ys, xz = x * zs;
	float yy = y * ys, yz = y * zs, zz = z * zs;
	out[0] = Vector(1.0f - (yy + zz), xy + wz, xz - wy, 0.0f);
	out[1] = Vector(xy - wz, 1.0f - (xx + zz), yz + wx, 0.0f);
	out[2] = Vector(xz + wy, yz - wx, 1.0f - (xx + yy), 0.0f);
	out[3] = Vector(0.0f, 0.0f, 0.0f, 1.0f);
}

bool operator==(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

float DotProduct(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

void SetQuatAxisLock(int axis, bool locked)
{
	if (axis >= 0 && axis < 3)
		sAxisLock[axis].store(locked, std::memory_order_relaxed);
}

bool IsQuatAxisLocked(int axis) { return axis >= 0 && axis < 3 && sAxisLock[axis].load(std::memory_order_relaxed); }

Quat& QuatBlend(Quat& out, const Quat& a, const Quat& b, float t)
{
	// q and -q are the same rotation, so b is flipped to take the shorter way round.
	Quat to = DotProduct(a, b) > 0.0f ? b : Scaled(b, -1.0f);
	Quat r = Lerp(a, to, t);
	float lengthSqr = DotProduct(r, r);
	out = lengthSqr > 0.0f ? Scaled(r, 1.0f / std::sqrt(lengthSqr)) : r;
	return out;
}

Quat& Slerp(Quat& out, const Quat& a, const Quat& b, float t)
{
	constexpr float kEpsilon = 1e-6f;
	float cosom = DotProduct(a, b);
	if (1.0f + cosom <= kEpsilon)
	{
		// Opposite: swing through the quaternion perpendicular to a.
		Quat perp(-a.y, a.x, -a.w, a.z);
		float s0 = std::sin((1.0f - t) * kPi * 0.5f);
		float s1 = std::sin(t * kPi * 0.5f);
		out = Sum(Scaled(a, s0), Scaled(perp, s1));
		return out;
	}
	Quat to = b;
	if (cosom < 0.0f)
	{
		cosom = -cosom;
		to = Scaled(b, -1.0f);
	}
	// Nearly equal inputs would divide by a sine near zero below. This also catches a cosine
	// rounded above 1, which acos cannot take.
	if (1.0f - cosom <= kEpsilon)
	{
		out = Lerp(a, to, t);
		return out;
	}
	float omega = std::acos(cosom);
	float sinom = std::sin(omega);
	float s0 = std::sin((1.0f - t) * omega) / sinom;
	float s1 = std::sin(t * omega) / sinom;
	out = Sum(Scaled(a, s0), Scaled(to, s1));
	return out;
}

} // namespace Mth
