/*
 * Checks the vector, matrix, quaternion, line and scalar routines against hand-worked values, the
 * standard library or a second route to the same result. Vectors are rows: in a product the left
 * matrix applies first, and row 3 holds the translation. Many tests build a rotation through
 * AxisRotation, pass it through the routine under test and compare with ExpectNear, which has one
 * overload for vectors and one for matrices. Quaternion axis locks outlive the call that sets
 * them, so the test that sets one clears it again before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math.h"
#include "matrix_expect.h"

namespace MathTests
{

using Mth::Matrix;
using Mth::Quat;
using Mth::Vector;

constexpr float kPi = Mth::kPi;

// Compares w too. The using-declaration below adds the matrix overload to the same name; without
// it this function would hide the one from TestSupport.
void ExpectNear(const Vector& actual, const Vector& expected, float tolerance = 1e-5f)
{
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

using TestSupport::ExpectNear;

Matrix AxisRotation(Vector axis, float angle)
{
	Matrix m;
	m.SetAxisRotation(axis, angle);
	return m;
}

// The rotation angle between two unit quaternions' rotations.
float RotationAngleBetween(const Quat& a, const Quat& b)
{
	// The dot product is the cosine of half the angle, hence the doubling. q and -q are the same
	// rotation, so the sign is dropped, and fmin keeps a rounded value above 1 from turning acos
	// into NaN.
	float d = std::fabs(Mth::DotProduct(a, b));
	return 2.0f * std::acos(std::fmin(d, 1.0f));
}

struct AxisCase
{
	int axis;
	Vector in;
	Vector out;
};

TEST(MatrixRotation, SingleAxisQuarterTurnsAsRowVectors)
{
	// The right-handed cycle: about x, y turns into z; about y, z into x; about z, x into y. A
	// transposed matrix would flip the sign of each result.
	const AxisCase cases[] = {
	    {Mth::X, Vector(0, 1, 0), Vector(0, 0, 1)},
	    {Mth::Y, Vector(0, 0, 1), Vector(1, 0, 0)},
	    {Mth::Z, Vector(1, 0, 0), Vector(0, 1, 0)},
	};
	for (const AxisCase& c : cases)
	{
		Matrix byFunction;
		if (c.axis == Mth::X)
			Mth::CreateRotateXMatrix(byFunction, kPi / 2);
		else if (c.axis == Mth::Y)
			Mth::CreateRotateYMatrix(byFunction, kPi / 2);
		else
			Mth::CreateRotateZMatrix(byFunction, kPi / 2);
		ExpectNear(byFunction.Transform(c.in), c.out);

		Matrix byIndex;
		EXPECT_TRUE(Mth::CreateRotateAxisMatrix(byIndex, c.axis, kPi / 2));
		EXPECT_EQ(byIndex, byFunction);

		Vector unitAxis;
		unitAxis[c.axis] = 1.0f;
		// An axis three times too long must give the same rotation, so callers need not normalise
		// it.
		ExpectNear(AxisRotation(unitAxis * 3.0f, kPi / 2), byFunction);
	}
	Matrix bad;
	// Zeroed first, so that finding the identity afterwards proves that the refused call wrote it.
	bad.Zero();
	EXPECT_FALSE(Mth::CreateRotateAxisMatrix(bad, 3, 1.0f));
	EXPECT_EQ(bad, Matrix());
}

TEST(MatrixRotation, AxisAngleRoundTrips)
{
	struct Case
	{
		Vector axis;
		float angle;
	};
	// At a half turn the matrix is symmetric and its off-diagonal differences vanish, so they
	// cannot supply the axis; the three kPi rows cover that. The 0.01 row covers the other end,
	// where those differences are small.
	const Case cases[] = {
	    {Vector(1, 2, 3), 0.7f},  {Vector(0, 0, 1), 2.5f}, {Vector(-1, 0.5f, 0.25f), 1.2f},
	    {Vector(0, 1, 0), kPi},   {Vector(1, 1, 0), kPi},  {Vector(0.2f, -0.3f, 0.9f), kPi},
	    {Vector(1, 0, 0), 0.01f},
	};
	for (const Case& c : cases)
	{
		Vector unit = c.axis;
		unit.Normalize();
		Vector axis;
		float angle = 0.0f;
		AxisRotation(c.axis, c.angle).GetRotationAxisAndAngle(&axis, &angle);
		EXPECT_NEAR(angle, c.angle, 1e-4f);
		// A half turn has no preferred sign of axis.
		float sign = c.angle > 3.0f && Mth::DotProduct(axis, unit) < 0.0f ? -1.0f : 1.0f;
		// w is set to 1 on both sides, so only the direction is compared.
		ExpectNear(Vector(axis.x * sign, axis.y * sign, axis.z * sign, 1.0f), Vector(unit.x, unit.y, unit.z, 1.0f),
		           1e-3f);
	}
	Vector axis;
	float angle = 1.0f;
	// The identity has no axis of its own; the answer wanted is z with w = 1 and an angle of
	// exactly 0.
	Matrix().GetRotationAxisAndAngle(&axis, &angle);
	EXPECT_EQ(angle, 0.0f);
	ExpectNear(axis, Vector(0, 0, 1, 1));
}

TEST(MatrixRotation, EulerAnglesRoundTrip)
{
	// The y angles stay inside a quarter turn either way. Beyond that a second triple describes
	// the same rotation, and comparing angle by angle would fail on a correct answer.
	const Vector cases[] = {Vector(0.1f, 0.2f, 0.3f), Vector(-1.0f, 0.5f, 2.0f), Vector(0.0f, -1.2f, -0.4f),
	                        Vector(2.5f, 0.0f, 0.0f)};
	for (const Vector& angles : cases)
	{
		Matrix m;
		m.SetEulerRotation(angles.x, angles.y, angles.z);
		EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
		Vector back = m.GetEulerAngles();
		ExpectNear(back, Vector(angles.x, angles.y, angles.z, 1.0f), 1e-4f);
	}
	// At y = pi/2 only the sum survives; x is reported as 0.
	Matrix gimbal;
	gimbal.SetEulerRotation(0.0f, kPi / 2, 0.3f);
	Vector back = gimbal.GetEulerAngles();
	EXPECT_EQ(back.x, 0.0f);
	// The angles need not come back as they went in here, so the test compares the rotations they
	// build.
	Matrix rebuilt;
	rebuilt.SetEulerRotation(back.x, back.y, back.z);
	ExpectNear(rebuilt, gimbal, 1e-3f);
}

TEST(MatrixAlgebra, AdjugateTimesMatrixIsDeterminantTimesIdentity)
{
	Matrix m(Vector(2, 0, 1, 0), Vector(1, 3, 0, 0), Vector(0, 1, 4, 0), Vector(5, -2, 1, 1));
	float det = m.Determinant();
	// Expanding along the first row: 2 * (3 * 4 - 0 * 1) - 0 + 1 * (1 * 1 - 3 * 0) = 25. The
	// product below must then have 25 in all four diagonal places, the last one included.
	EXPECT_NEAR(det, 2 * 12 - 0 + 1 * 1, 1e-4f);
	Matrix adj;
	adj.Adjoint(m);
	Matrix product = m * adj;
	Matrix scaledIdentity;
	for (int i = 0; i < 4; ++i)
		scaledIdentity[i][i] = det;
	ExpectNear(product, scaledIdentity, 1e-4f);

	// Invert returns the adjugate itself, with no division by the determinant. It is the true
	// inverse only when the determinant is 1, as for a rotation with a translation; for this
	// matrix it is 25 times too large.
	Matrix viaInvert;
	viaInvert.Invert(m);
	EXPECT_EQ(viaInvert, adj);
	// Source and destination may be the same matrix, so no element may be overwritten while it is
	// still needed.
	Matrix inPlace = m;
	inPlace.Adjoint(inPlace);
	EXPECT_EQ(inPlace, adj);
}

TEST(MatrixAlgebra, RotateMatrixAppliesTheRotationFirst)
{
	Matrix m;
	m.GetPos() = Vector(1, 2, 3, 1);
	Mth::RotateMatrix(m, Vector(0, 0, 1), kPi / 2);
	// R x M: the translation row is untouched, the rotation rows turn.
	ExpectNear(m.GetPos(), Vector(1, 2, 3, 1));
	// (1, 0, 0) turns to (0, 1, 0) and then moves by (1, 2, 3) to (1, 3, 3). Moving first would
	// give (2, 2, 3), turned to (-2, 2, 3).
	ExpectNear(m.Transform(Vector(1, 0, 0, 1)), Vector(1, 3, 3, 1));
}

TEST(MatrixRepair, RebuildsShortRows)
{
	// Repair returns true when it had to change something. With no usable row it falls back to the
	// identity, and it leaves a good matrix exactly as it was.
	Matrix zero;
	zero.Zero();
	EXPECT_TRUE(zero.Repair());
	EXPECT_EQ(zero, Matrix());

	Matrix good;
	good.SetEulerRotation(0.3f, 0.2f, 0.1f);
	Matrix copy = good;
	EXPECT_FALSE(copy.Repair());
	EXPECT_EQ(copy, good);

	for (int row = 0; row < 3; ++row)
	{
		// One short row at a time: the two good rows of a rotation determine the third, so the
		// original comes back within rounding.
		Matrix broken = good;
		broken[row] = Vector(0.1f, 0, 0);
		EXPECT_TRUE(broken.Repair());
		ExpectNear(broken, good, 1e-5f);
	}

	// Two short rows (not only the first two) cannot be rebuilt from one.
	Matrix twoShort = good;
	twoShort[Mth::RIGHT].Clear();
	twoShort[Mth::AT].Clear();
	EXPECT_TRUE(twoShort.Repair());
	EXPECT_EQ(twoShort, Matrix());
}

TEST(MatrixOrthoNormalize, KeepsTheChosenRow)
{
	// Already unit length (0.36 + 0.64 = 1) but not at right angles to the x row, so the other
	// rows have to give way.
	Vector capsuleAxis(0.6f, 0.0f, 0.8f);
	Matrix m(Vector(1, 0, 0), Vector(0, 1, 0), capsuleAxis, Vector(0, 0, 0, 1));
	m.OrthoNormalize(Mth::AT);
	ExpectNear(m.GetAt(), capsuleAxis);
	// The wrap-around index covers the pairs 0-1, 1-2 and 2-0. Length and right angles alone would
	// also accept a mirrored basis, which the determinant check after the loop rules out.
	for (int i = 0; i < 3; ++i)
	{
		EXPECT_NEAR(m[i].Length(), 1.0f, 1e-5f);
		EXPECT_NEAR(Mth::DotProduct(m[i], m[(i + 1) % 3]), 0.0f, 1e-5f);
		EXPECT_EQ(m[i].w, 0.0f);
	}
	EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);

	// The kept row is not normalised, and the other branch (row b closer) works too.
	Matrix n(Vector(0, 0, 2), Vector(0.1f, 1, 0), Vector(0, 0.9f, 0.1f), Vector(0, 0, 0, 1));
	n.OrthoNormalize(Mth::RIGHT);
	ExpectNear(n.GetRight(), Vector(0, 0, 2));
	EXPECT_NEAR(Mth::DotProduct(n.GetUp(), n.GetAt()), 0.0f, 1e-5f);
	EXPECT_NEAR(Mth::DotProduct(n.GetRight(), n.GetUp()), 0.0f, 1e-5f);
	// Only the sign tells the handedness here, because the kept row still has length 2.
	EXPECT_GT(Mth::DotProduct(Mth::CrossProduct(n.GetRight(), n.GetUp()), n.GetAt()), 0.0f);
}

TEST(MatrixProjection, ViewAndProjectionMatrices)
{
	Vector eye(1, 2, 10, 1);
	Vector target(1, 2, 0, 1);
	Matrix view;
	// The eye maps to the origin. The target, 10 units away, lands at z = -10 with the look-at
	// matrix but at z = +10 with the view matrix below, so the two are not interchangeable.
	Mth::CreateLookAtMatrix(view, eye, target, Vector(0, 1, 0));
	ExpectNear(view.Transform(eye), Vector(0, 0, 0, 1));
	ExpectNear(view.Transform(target), Vector(0, 0, -10, 1));

	Matrix view2;
	Mth::CreateViewMatrix(view2, eye, target, Vector(0, 1, 0));
	ExpectNear(view2.Transform(target), Vector(0, 0, 10, 1));

	Matrix proj;
	Mth::CreatePerspectiveMatrix(proj, kPi / 2, 1.0f, 1.0f, 100.0f);
	// Depth runs from 0 at the near plane to 1 at the far plane, once z is divided by w. The
	// points have positive z, so this projection looks along +z.
	Vector nearPoint = proj.Transform(Vector(0, 0, 1, 1));
	Vector farPoint = proj.Transform(Vector(0, 0, 100, 1));
	EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-5f);
	EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-5f);

	Matrix ortho;
	Mth::CreateOrthoMatrix(ortho, -2, 2, -1, 1, 0, 10);
	ExpectNear(ortho.Transform(Vector(2, 1, 0, 1)), Vector(1, 1, 0, 1));

	Matrix frustum;
	Mth::CreateFrustumMatrix(frustum, -1, 1, -1, 1, 1, 10);
	// With row vectors this element makes w = -z, so the frustum looks along -z, unlike the
	// perspective matrix above.
	EXPECT_EQ(frustum[2][3], -1.0f);
	EXPECT_EQ(frustum[3][3], 0.0f);

	Matrix ortho2d;
	Mth::CreateOrtho2DMatrix(ortho2d, 640, 480, 0, 1);
	// Half of 640 by 480 maps to (1, 1), so the 2D origin is the centre of the view and not a
	// corner.
	ExpectNear(ortho2d.Transform(Vector(320, 240, 1, 1)), Vector(1, 1, 1, 1));
}

TEST(MatrixRotationBetween, TurnsFromIntoTo)
{
	struct Case
	{
		Vector from;
		Vector to;
	};
	// Equal and opposite directions have a zero cross product and so no axis to turn about; the
	// fourth and fifth rows are opposite on and off a coordinate axis. The last pair is so close
	// that its cross product nearly vanishes.
	const Case cases[] = {
	    {Vector(1, 0, 0), Vector(0, 1, 0)},   {Vector(1, 2, 3), Vector(-2, 0.5f, 1)},
	    {Vector(0, 0, 1), Vector(0, 0, 1)},   {Vector(0, 0, 1), Vector(0, 0, -1)},
	    {Vector(1, 1, 0), Vector(-2, -2, 0)}, {Vector(0.3f, -0.4f, 5), Vector(0.3f, -0.4f, 5.00001f)},
	};
	for (const Case& c : cases)
	{
		Matrix r;
		Mth::CreateRotationBetween(r, c.from, c.to);
		Vector from = c.from;
		from.Normalize();
		Vector to = c.to;
		to.Normalize();
		ExpectNear(r.Transform(from), to, 1e-4f);
		// A reflection could also carry one vector onto the other, but its determinant would be
		// -1.
		EXPECT_NEAR(r.Determinant(), 1.0f, 1e-4f);
	}
	// A zero vector has no direction to turn from; the result wanted is the identity.
	Matrix degenerate;
	Mth::CreateRotationBetween(degenerate, Vector(), Vector(1, 0, 0));
	EXPECT_EQ(degenerate, Matrix());
}

TEST(MatrixChecks, BadFloatsAndChangedComponents)
{
	Matrix m;
	EXPECT_FALSE(m.IsBad());
	m[2][1] = std::numeric_limits<float>::infinity();
	EXPECT_TRUE(m.IsBad());
	EXPECT_TRUE(Vector(0, std::numeric_limits<float>::quiet_NaN(), 0).IsBad());

	struct Case
	{
		Vector before;
		Vector after;
		int components;
		int changed;
	};
	// The third argument limits how many components count: x and w differ in the second row, and
	// stopping after three leaves only x. In the last two rows a change is weighed against the
	// size of its neighbours.
	const Case cases[] = {
	    {Vector(1, 2, 3, 4), Vector(1, 2, 3, 4), 4, 0},
	    {Vector(1, 2, 3, 4), Vector(2, 2, 3, 9), 4, 2},
	    {Vector(1, 2, 3, 4), Vector(2, 2, 3, 9), 3, 1},
	    // 0.5 next to 5000 is noise; 0.5 next to 50 is not.
	    {Vector(0.5f, 5000, 0, 0), Vector(0.9f, 5000, 0, 0), 3, 0},
	    {Vector(0.5f, 50, 0, 0), Vector(0.9f, 50, 0, 0), 3, 1},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Mth::CountChangedComponents(c.before, c.after, c.components), c.changed);
	Matrix a;
	Matrix b;
	b[3] = Vector(10, 0, 0, 1);
	// The matrix overload adds up its rows: one change in the translation, then a second when the
	// first diagonal element goes from 1 to 2.
	EXPECT_EQ(Mth::CountChangedComponents(a, b), 1);
	b[0][0] = 2.0f;
	EXPECT_EQ(Mth::CountChangedComponents(a, b), 2);
}

TEST(VectorOps, ComponentsProjectionsAndScaling)
{
	int index = -1;
	// Size is judged without the sign but the value comes back with it, and the earlier index wins
	// a tie: -3 before 3, and 2 before -2.
	EXPECT_EQ(Vector(1, -3, 3).LargestComponent(&index), -3.0f);
	EXPECT_EQ(index, 1);
	EXPECT_EQ(Vector(2, 1, -2).LargestComponent(&index), 2.0f);
	EXPECT_EQ(index, 0);

	Vector n(0, 0, 1);
	Vector v(1, 2, 3);
	// Each call works on a copy, so v is still (1, 2, 3) for the next one.
	ExpectNear(Vector(v).RemoveComponent(n), Vector(1, 2, 0));
	ExpectNear(Vector(v).Project(n), Vector(0, 0, 3));
	Vector r = Vector(v).RemoveComponentNormalised(n);
	EXPECT_NEAR(r.Length(), 1.0f, 1e-6f);
	// Length 5 scaled to 10 doubles each component, so y = 8. The zero vector at the end has no
	// length to divide by and must stay zero.
	EXPECT_NEAR(Vector(3, 4, 0).ScaleTo(10.0f).y, 8.0f, 1e-5f);
	EXPECT_EQ(Vector(9, 9, 9, 9).Set(1, 2, 3), Vector(1, 2, 3, 1));
	EXPECT_EQ(Vector(9, 9, 9, 9).Clear(), Vector());
	EXPECT_EQ(Vector().ScaleTo(5.0f), Vector());
}

TEST(VectorAngles, AnglesConesAndPlanes)
{
	// Rounding can push the dot product of equal vectors above 1.
	Vector odd(0.1f, 0.7f, 0.3f);
	// These angles are in degrees, while the signed and in-plane ones further down are in radians.
	EXPECT_EQ(Mth::GetAngleBetween(odd, odd), 0.0f);
	EXPECT_NEAR(Mth::GetAngleBetween(Vector(1, 0, 0), Vector(0, 3, 0)), 90.0f, 1e-4f);
	EXPECT_NEAR(Mth::GetAngleBetween(Vector(1, 0, 0), Vector(-1, 0, 0)), 180.0f, 1e-3f);

	// Even a cone of 180 degrees refuses a zero vector and one of length 0.4 pointing straight
	// along the axis, so very short vectors fail whatever their direction.
	EXPECT_FALSE(Mth::WithinCone(Vector(), Vector(1, 0, 0), 180.0f));
	EXPECT_FALSE(Mth::WithinCone(Vector(1, 0, 0), Vector(0.4f, 0, 0), 180.0f));
	// (1, 0.5) is atan(0.5) = 26.6 degrees off the axis, inside 30; (1, 1) is 45 degrees off.
	EXPECT_TRUE(Mth::WithinCone(Vector(1, 0, 0), Vector(1, 0.5f, 0), 30.0f));
	EXPECT_FALSE(Mth::WithinCone(Vector(1, 0, 0), Vector(1, 1, 0), 30.0f));

	Matrix basis;
	// The 5 along z plays no part, because only the component across the axis is measured. A
	// vector lying on the axis, or an axis index out of range, gives 0.
	EXPECT_NEAR(Mth::SignedAngleAboutAxis(basis, Vector(0, 1, 5), Mth::Z, Mth::X), kPi / 2, 1e-5f);
	EXPECT_NEAR(Mth::SignedAngleAboutAxis(basis, Vector(0, -1, 5), Mth::Z, Mth::X), -kPi / 2, 1e-5f);
	EXPECT_EQ(Mth::SignedAngleAboutAxis(basis, Vector(0, 0, 5), Mth::Z, Mth::X), 0.0f);
	EXPECT_EQ(Mth::SignedAngleAboutAxis(basis, Vector(0, 1, 0), 7, Mth::X), 0.0f);

	// The part of each vector along the normal is ignored, and the normal need not be unit length.
	EXPECT_NEAR(Mth::AngleInPlane(Vector(1, 0, 5), Vector(0, 1, -2), Vector(0, 0, 3)), kPi / 2, 1e-5f);
	EXPECT_NEAR(Mth::AngleXZPlane(Vector(1, 9, 0), Vector(0, -4, 1)), kPi / 2, 1e-5f);
}

TEST(VectorLine, SquaredDistanceToSegment)
{
	// w runs from 0 to 2 along the segment and is interpolated like the other components. At x = 5
	// it is 1, the same as the point's, so the delta's w is 0.
	Mth::Line line{Vector(0, 0, 0, 0), Vector(10, 0, 0, 2)};
	struct Case
	{
		Vector point;
		float distanceSqr;
		Vector delta;
	};
	const Case cases[] = {
	    {Vector(5, 3, 0, 1), 9.0f, Vector(0, 3, 0, 0)},   // w interpolated to 1
	    {Vector(-2, 0, 0, 0), 4.0f, Vector(-2, 0, 0, 0)}, // before the start
	    {Vector(13, 4, 0, 2), 25.0f, Vector(3, 4, 0, 0)}, // past the end
	};
	for (const Case& c : cases)
	{
		Vector delta;
		EXPECT_NEAR(line.SquaredDistance(c.point, &delta), c.distanceSqr, 1e-5f);
		ExpectNear(delta, c.delta);
		EXPECT_NEAR(line.SquaredDistance(c.point), c.distanceSqr, 1e-5f);
	}
	// A segment of zero length must act as a point: distance 2, squared 4, with no division by its
	// length.
	Mth::Line point{Vector(1, 1, 1), Vector(1, 1, 1)};
	EXPECT_NEAR(point.SquaredDistance(Vector(1, 1, 3)), 4.0f, 1e-6f);
}

TEST(QuatMatrix, TraceMethodRoundTripsInEveryBranch)
{
	struct Case
	{
		Vector axis;
		float angle;
	};
	// Small angles take the trace branch; half turns about each axis take the
	// branch of that axis's diagonal element.
	const Case cases[] = {
	    {Vector(1, 2, 3), 0.5f}, {Vector(1, 0, 0), kPi},  {Vector(0, 1, 0), kPi},
	    {Vector(0, 0, 1), kPi},  {Vector(1, 1, 1), 3.0f}, {Vector(-0.2f, 0.1f, 0.9f), 2.9f},
	};
	for (const Case& c : cases)
	{
		// Each matrix goes to a quaternion and back. The 3.0 turn about (1, 1, 1) has a negative
		// trace and three equal diagonal elements, so rounding alone decides which is largest.
		Matrix m = AxisRotation(c.axis, c.angle);
		Quat q(m);
		EXPECT_NEAR(Mth::DotProduct(q, q), 1.0f, 1e-5f);
		Matrix back;
		q.GetMatrix(back);
		ExpectNear(back, m, 1e-5f);
	}
}

TEST(QuatMatrix, GetMatrixScalesAndHandlesZero)
{
	Quat zero(0, 0, 0, 0);
	Matrix m;
	// Cleared first, so the identity must come from GetMatrix. A zero quaternion cannot be
	// normalised and counts as no rotation.
	m.Zero();
	zero.GetMatrix(m);
	EXPECT_EQ(m, Matrix());

	// A quaternion holds half the angle, so 0.4 here means a turn of 0.8, as the z matrix below
	// confirms. Three times the length must give the same matrix.
	Quat unit(0, 0, std::sin(0.4f), std::cos(0.4f));
	Quat scaled(0, 0, 3 * std::sin(0.4f), 3 * std::cos(0.4f));
	Matrix a, b;
	unit.GetMatrix(a);
	scaled.GetMatrix(b);
	ExpectNear(a, b);
	Matrix z;
	Mth::CreateRotateZMatrix(z, 0.8f);
	ExpectNear(a, z);
}

TEST(QuatMultiply, ComposesRotationsAndHonoursAxisLocks)
{
	Quat a(Matrix(AxisRotation(Vector(1, 0, 0), 0.7f)));
	Quat b(Matrix(AxisRotation(Vector(0, 1, 1), 1.1f)));
	Quat product = a;
	product.Multiply(b);
	Matrix ma, mb, mp;
	a.GetMatrix(ma);
	b.GetMatrix(mb);
	product.GetMatrix(mp);
	// Row vectors: the right-hand quaternion's rotation applies first.
	ExpectNear(mp, mb * ma, 1e-5f);

	// The lock affects later Multiply calls, so it is cleared right after the one call that needs
	// it, before the checks on the result.
	Mth::SetQuatAxisLock(Mth::Y, true);
	EXPECT_TRUE(Mth::IsQuatAxisLocked(Mth::Y));
	Quat locked = a;
	locked.Multiply(b);
	Mth::SetQuatAxisLock(Mth::Y, false);
	// The locked component keeps its old value while x and w match the free product exactly, so
	// the result is not renormalised after the lock is applied.
	EXPECT_EQ(locked.y, a.y);
	EXPECT_EQ(locked.x, product.x);
	EXPECT_EQ(locked.w, product.w);
	EXPECT_FALSE(Mth::IsQuatAxisLocked(Mth::Y));
}

TEST(QuatInterpolation, SlerpAndBlend)
{
	// The ends are 1.2 radians apart about one axis, so half way is 0.6 from either.
	Quat a(Matrix(AxisRotation(Vector(0, 0, 1), 0.2f)));
	Quat b(Matrix(AxisRotation(Vector(0, 0, 1), 1.4f)));
	Quat out;
	EXPECT_NEAR(RotationAngleBetween(Mth::Slerp(out, a, b, 0.0f), a), 0.0f, 1e-3f);
	EXPECT_NEAR(RotationAngleBetween(Mth::Slerp(out, a, b, 1.0f), b), 0.0f, 1e-3f);
	EXPECT_NEAR(RotationAngleBetween(Mth::Slerp(out, a, b, 0.5f), a), 0.6f, 1e-4f);

	// The negated end is the same rotation: the short way is taken.
	Quat negB(-b.x, -b.y, -b.z, -b.w);
	EXPECT_NEAR(RotationAngleBetween(Mth::Slerp(out, a, negB, 0.5f), a), 0.6f, 1e-4f);

	// Nearly parallel: linear.
	EXPECT_EQ(Mth::Slerp(out, a, a, 0.3f), a);

	// Opposite quaternions: a quarter turn away from a at t = 0.5.
	Quat negA(-a.x, -a.y, -a.z, -a.w);
	Mth::Slerp(out, a, negA, 0.5f);
	EXPECT_NEAR(Mth::DotProduct(out, out), 1.0f, 1e-5f);
	EXPECT_NEAR(RotationAngleBetween(out, a), kPi / 2, 1e-4f);

	// The blend also takes the short way to the negated end and returns a unit quaternion. Its
	// half-way point is checked to 1e-3, less tightly than Slerp's.
	Mth::QuatBlend(out, a, negB, 0.5f);
	EXPECT_NEAR(Mth::DotProduct(out, out), 1.0f, 1e-5f);
	EXPECT_NEAR(RotationAngleBetween(out, a), 0.6f, 1e-3f);
}

struct Atan2Case
{
	float y;
	float x;
};

TEST(Scalars, FastAtan2AgreesWithTheLibrary)
{
	// Covers both axes, the origin, all four quadrants with either component the larger, and the
	// diagonals, where |y| = |x|.
	const Atan2Case cases[] = {{1, 0},   {-1, 0}, {0, 0},     {0, 1},        {0, -1},         {1, 2},
	                           {2, 1},   {1, -2}, {-1, 2},    {-1, -2},      {-2, -1},        {1, 1},
	                           {-1, -1}, {3, -3}, {1e-6f, 1}, {0.3f, 0.31f}, {-0.3f, -0.31f}, {5, 1e-3f}};
	for (const Atan2Case& c : cases)
	{
		// On the negative x axis the polynomial side answers -pi where the library answers pi.
		float expected = c.y == 0 ? (c.x < 0 ? -kPi : 0.0f) : std::atan2(c.y, c.x);
		EXPECT_NEAR(Mth::FastAtan2(c.y, c.x), expected, 2e-6f) << c.y << ", " << c.x;
	}
	EXPECT_NEAR(Mth::FastAtan2(1, 0), kPi / 2, 1e-7f);
}

TEST(Scalars, AcosClampAndPushTables)
{
	struct AcosCase
	{
		float x;
		float expected;
	};
	// Input beyond 1 or -1 is clamped instead of giving NaN. At 0 the expected value is 1.5707288,
	// not pi/2 = 1.5707963: the function approximates, which is why the sweep below allows 1e-4.
	const AcosCase acosCases[] = {{1.5f, 0.0f}, {-1.5f, kPi}, {0.0f, 1.5707288f}, {1.0f, 0.0f}};
	for (const AcosCase& c : acosCases)
		EXPECT_NEAR(Mth::Acos(c.x), c.expected, 1e-6f) << c.x;
	for (float x = -1.0f; x <= 1.0f; x += 0.05f)
		EXPECT_NEAR(Mth::Acos(x), std::acos(x), 1e-4f) << x;

	struct ClampCase
	{
		float value, centre, radius, expected;
	};
	// Limits the value to centre plus or minus radius: 7 around 5 with radius 1 gives 6. A
	// negative radius counts by its size, so -3 acts as 3.
	const ClampCase clampCases[] = {
	    {10, 0, 3, 3}, {2, 0, 3, 2}, {-10, 0, 3, -3}, {-10, 0, -3, -3}, {7, 5, 1, 6},
	};
	for (const ClampCase& c : clampCases)
		EXPECT_EQ(Mth::ClampWithin(c.value, c.centre, c.radius), c.expected);

	struct PushCase
	{
		int value, centre, radius, expected;
	};
	// Values inside the radius move to the edge on their own side, and those outside stay. A value
	// at the centre goes up. INT32_MIN has no positive counterpart in 32 bits and INT32_MAX + 5
	// would overflow; both end at INT32_MAX.
	const PushCase pushCases[] = {
	    {2, 0, 3, 3},
	    {10, 0, 3, 10},
	    {-2, 0, 3, -3},
	    {0, 0, -3, 3},
	    {1, 0, INT32_MIN, INT32_MAX},
	    {INT32_MAX, INT32_MAX, 5, INT32_MAX},
	};
	for (const PushCase& c : pushCases)
		EXPECT_EQ(Mth::PushOutside(c.value, c.centre, c.radius), c.expected) << c.value << " " << c.radius;
}

TEST(Scalars, FloatChecksAndRelativeChange)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case
	{
		float value;
		bool isNaN, isInfinite, isBad;
	};
	const Case cases[] = {
	    {1.0f, false, false, false}, {inf, false, true, true},    {-inf, false, true, true},
	    {nan, true, false, true},    {0.0f, false, false, false},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(Mth::IsNaN(c.value), c.isNaN);
		EXPECT_EQ(Mth::IsInfinite(c.value), c.isInfinite);
		EXPECT_EQ(Mth::IsBadFloat(c.value), c.isBad);
	}
	// From zero there is nothing to divide by, so the plain difference comes back. From 2 to 3 it
	// is 1 / 2 = 0.5, which counts as significant, while 2 to 2.1, about 0.05, does not.
	EXPECT_EQ(Mth::RelativeDifference(0.0f, 5.0f), 5.0f);
	EXPECT_NEAR(Mth::RelativeDifference(2.0f, 3.0f), 0.5f, 1e-6f);
	EXPECT_EQ(Mth::RelativeDifference(0.05f, 3.0f), 0.0f);
	EXPECT_TRUE(Mth::IsSignificantChange(2.0f, 3.0f));
	EXPECT_FALSE(Mth::IsSignificantChange(2.0f, 2.1f));
	EXPECT_EQ(Mth::Max(1.0f, 2.0f), 2.0f);
	// Comparisons with NaN are false, so the order of the arguments can matter; this checks NaN in
	// first place.
	EXPECT_EQ(Mth::Max(nan, 2.0f), 2.0f);
	EXPECT_EQ(Mth::Floor(-1.5f), -2.0f);
	EXPECT_NEAR(Mth::Sin(kPi / 6), 0.5f, 1e-6f);
}

TEST(MatrixClassify, PacksTheSignClassOfEachComponent)
{
	struct Case
	{
		Vector v;
		Matrix::ComponentClass x, y, z;
	};
	// The default tolerance lies between 1e-7, which counts as zero, and 1e-3, which keeps its
	// sign. Each component takes two bits, x lowest, so z starts at bit 4. The 5 in w of the first
	// row must leave no trace.
	const Case cases[] = {
	    {Vector(0.0f, 0.0f, 0.0f, 5.0f), Matrix::kClassZero, Matrix::kClassZero, Matrix::kClassZero},
	    {Vector(1.0f, -2.0f, 3.0f), Matrix::kClassPositive, Matrix::kClassNegative, Matrix::kClassPositive},
	    {Vector(-1e-7f, 1e-7f, -4.0f), Matrix::kClassZero, Matrix::kClassZero, Matrix::kClassNegative},
	    {Vector(-0.5f, 0.0f, 1e-3f), Matrix::kClassNegative, Matrix::kClassZero, Matrix::kClassPositive},
	};
	for (const Case& c : cases)
	{
		const uint32_t classes = Matrix::Classify(c.v);
		EXPECT_EQ(Matrix::ClassOf(classes, Mth::X), c.x);
		EXPECT_EQ(Matrix::ClassOf(classes, Mth::Y), c.y);
		EXPECT_EQ(Matrix::ClassOf(classes, Mth::Z), c.z);
		// w never takes part: nothing above bit 5.
		EXPECT_EQ(classes >> 6, 0u);
	}
	// The tolerance is the caller's: 0.01 counts as zero under 0.1.
	EXPECT_EQ(Matrix::Classify(Vector(0.01f, -0.01f, 0.2f), 0.1f), uint32_t{Matrix::kClassPositive} << 4);
}

TEST(VectorRotatePlane, TurnsOnTheEllipseAndRenormalises)
{
	const Vector a(1.0f, 0.0f, 0.0f, 1.0f);
	const Vector b(0.0f, 0.0f, 1.0f, 0.0f);
	struct Case
	{
		float angle;
		float ratio;
		Vector expected;
	};
	const float s = std::sqrt(0.5f);
	const float q = 1.0f / std::sqrt(5.0f); // (1, 2) / |(1, 2)|
	// The vector is cos(angle) * a + ratio * sin(angle) * b, with x, y, z then scaled to unit
	// length and w left as it was. For pi/4 and ratio 2 that is (s, 0, 2s), scaled to (q, 0, 2q),
	// while w stays s.
	const Case cases[] = {
	    {0.0f, 1.0f, Vector(1.0f, 0.0f, 0.0f, 1.0f)},
	    {kPi / 2, 1.0f, Vector(0.0f, 0.0f, 1.0f, 0.0f)},
	    {kPi / 4, 1.0f, Vector(s, 0.0f, s, s)},
	    // Ratio 2: the quarter-way point leans toward b as on a tall ellipse.
	    {kPi / 4, 2.0f, Vector(q, 0.0f, 2.0f * q, s)},
	    {kPi, 1.0f, Vector(-1.0f, 0.0f, 0.0f, -1.0f)},
	};
	for (const Case& c : cases)
		ExpectNear(Mth::RotatePlane(c.angle, c.ratio, a, b), c.expected);
	// Longer inputs come back unit length in x, y, z.
	EXPECT_NEAR(Mth::RotatePlane(0.3f, 0.5f, a * 4.0f, b * 3.0f).Length(), 1.0f, 1e-6f);
	// Opposite inputs half way cancel: the result stays zero, not NaN.
	ExpectNear(Mth::RotatePlane(kPi / 4, 1.0f, a, Vector(-1.0f, 0.0f, 0.0f, -1.0f)), Vector(0.0f, 0.0f, 0.0f, 0.0f));
}

} // namespace MathTests
