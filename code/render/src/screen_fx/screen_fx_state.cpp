// The screen-effect states' timing, blending and script structures (screen_fx_state.h); their drawing is in
// screen_fx_render.cpp.
#include "render/screen_fx/screen_fx_state.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/core/node_list.h"
#include "render/core/render_target.h"

namespace Gfx
{

namespace ScreenFxDetail
{

using namespace Crc::literals;

constexpr uint32_t kOn = "on"_crc;
constexpr uint32_t kTime = "time"_crc;
constexpr float kByteToUnit = 0.003921569f;

// A number of the structure (an integer is taken too); false when absent or not finite.
bool ReadNumber(const Script::CStruct& params, uint32_t key, float& out)
{
	// The number is tried as a float first and as an integer second, so a script may write 1 or
	// 1.0 for the same key.
	float value = 0.0f;
	if (!params.GetFloat(key, &value))
	{
		int32_t integer = 0;
		if (!params.GetInteger(key, &integer))
			return false;
		value = static_cast<float>(integer);
	}
	if (!std::isfinite(value))
		return false;
	// out is written only here, after the checks, so a missing or non-finite value leaves the
	// caller's field as it was. The ReadFromStruct methods rely on this: a structure that names
	// one key changes that setting and keeps the others.
	out = value;
	return true;
}

void ReadFloat(const Script::CStruct& params, uint32_t key, float& field) { ReadNumber(params, key, field); }

// The same, never below `least`.
void ReadFloatAtLeast(const Script::CStruct& params, uint32_t key, float& field, float least)
{
	float value = 0.0f;
	// The floor applies only to a number that was read: -3 with a floor of 0 stores 0, while an
	// absent key leaves the field alone, even one already below the floor.
	if (ReadNumber(params, key, value))
		field = std::max(value, least);
}

// An integer switch: true when above 0.
void ReadBool(const Script::CStruct& params, uint32_t key, bool& field)
{
	// Here the integer is tried first, and any value of 0 or below means off, so -1 switches off
	// just as 0 does.
	int32_t value = 0;
	if (params.GetInteger(key, &value))
	{
		field = value > 0;
		return;
	}
	float number = 0.0f;
	// A NaN would compare as not above 0 and switch the field off, so it is skipped and the old
	// setting stays.
	if (params.GetFloat(key, &number) && !std::isnan(number))
		field = number > 0.0f;
}

bool ReadInteger(const Script::CStruct& params, uint32_t key, int32_t& field) { return params.GetInteger(key, &field); }

// Element i of a number array as an integer (floats truncated; not finite: 0).
int32_t ArrayInteger(const Script::CArray& array, uint32_t i)
{
	if (array.GetType() == Script::ESymbolType::Float)
	{
		const float value = array.GetFloat(i);
		// The 2.0e9 bound lies below the int32_t maximum of 2147483647. Converting a float outside
		// the integer's range is undefined in C++, so larger magnitudes give 0 rather than reach
		// the cast.
		return std::isfinite(value) && std::fabs(value) < 2.0e9f ? static_cast<int32_t>(value) : 0;
	}
	return array.GetType() == Script::ESymbolType::Integer ? array.GetInteger(i) : 0;
}

float ArrayNumber(const Script::CArray& array, uint32_t i)
{
	// NAN marks an element that is no number; the callers' std::isfinite tests then reject the
	// whole pair or row.
	if (array.GetType() != Script::ESymbolType::Float && array.GetType() != Script::ESymbolType::Integer)
		return NAN;
	return array.GetFloat(i);
}

// A colour of `count` components from an array of integers 0..255 (each its low byte / 255; one element gives every
// component). False when the key is absent or is no number array.
bool ReadColour(const Script::CStruct& params, uint32_t key, float* colour, uint32_t count)
{
	Script::CArray* array = nullptr;
	if (!params.GetArray(key, &array) || array == nullptr || array->GetSize() == 0)
		return false;
	if (array->GetType() != Script::ESymbolType::Integer && array->GetType() != Script::ESymbolType::Float)
		return false;
	const uint32_t size = array->GetSize();
	for (uint32_t i = 0; i < count; ++i)
	{
		// A short array repeats its last element: 10, 20 read for three components gives 10, 20,
		// 20.
		const int32_t value = ArrayInteger(*array, size == 1 ? 0 : std::min(i, size - 1));
		// Taking the low byte wraps instead of saturating: 256 becomes 0 and -1 becomes 255, which
		// is stored as about 1.0.
		colour[i] = static_cast<float>(static_cast<uint32_t>(value) & 0xFF) * kByteToUnit;
	}
	return true;
}

// Two numbers of an array (both finite, or nothing is read).
bool ReadPairArray(const Script::CStruct& params, uint32_t key, float* pair, float scale = 1.0f)
{
	Script::CArray* array = nullptr;
	if (!params.GetArray(key, &array) || array == nullptr || array->GetSize() < 2)
		return false;
	// The scale is applied before the finite test, so a product that overflows is refused as well.
	// Both numbers are held in locals until then, so pair never ends up half new and half old.
	const float a = ArrayNumber(*array, 0) * scale, b = ArrayNumber(*array, 1) * scale;
	if (!std::isfinite(a) || !std::isfinite(b))
		return false;
	pair[0] = a;
	pair[1] = b;
	return true;
}

void WriteBool(Script::CStruct& out, uint32_t key, bool value) { out.AddInteger(key, value ? 1 : 0); }

int32_t ToByteInteger(float component)
{
	// The cast drops the fraction, so 0.5 gives 127 (from 127.5). Nothing is clamped here: a
	// component of 2.0 is written as 510.
	return std::isfinite(component) ? static_cast<int32_t>(component * 255.0f) : 0;
}

void WriteColour(Script::CStruct& out, uint32_t key, const float* colour, uint32_t count)
{
	Script::CArray array;
	array.SetSizeAndType(count, Script::ESymbolType::Integer);
	for (uint32_t i = 0; i < count; ++i)
		array.SetInteger(i, ToByteInteger(colour[i]));
	out.AddArray(key, &array);
}

void WriteFloats(Script::CStruct& out, uint32_t key, const float* values, uint32_t count)
{
	Script::CArray array;
	array.SetSizeAndType(count, Script::ESymbolType::Float);
	for (uint32_t i = 0; i < count; ++i)
		array.SetFloat(i, values[i]);
	out.AddArray(key, &array);
}

// Moves value by a share of the distance still left, not of the distance at the start of the
// blend. GetBlendFactor returns shares of that kind, so the two must be used together; a plain
// elapsed fraction would make the blend run ahead.
void Lerp(float& value, float target, float factor) { value += (target - value) * factor; }

void LerpColour(FxColour& value, const FxColour& target, float factor)
{
	for (uint32_t i = 0; i < 4; ++i)
		Lerp(value[i], target[i], factor);
}

// The fog's keys, which the volume fog shares.
constexpr uint32_t kStopAtFar = 0x5f0e82f7;
// These two checksums recur below as kDofFar and kDofNear, and the second also as kFullBlur. Their
// meaning depends on the effect that reads the structure.
constexpr uint32_t kFogA = 0xe568f442;
constexpr uint32_t kFogB = 0x3b909e50;
constexpr uint32_t kStrength = "strength"_crc;
constexpr uint32_t kColor = "color"_crc;

} // namespace ScreenFxDetail

using namespace ScreenFxDetail;
using namespace Crc::literals;

// Used on values about to become shader constants, where equal distances or a zero size can divide
// by zero. An infinity keeps its sign as the largest finite float, and NaN, which has no usable
// direction, becomes 0.
float FiniteForShader(float value)
{
	if (std::isnan(value))
		return 0.0f;
	if (std::isinf(value))
		return value > 0.0f ? FLT_MAX : -FLT_MAX;
	return value;
}

// ---- Base

bool CScreenFXPropsState::RestartTiming(uint32_t now)
{
	// Both fields have to be reset for a new blend. With m_lastFraction left at 1 from a finished
	// one, the next GetBlendFactor call would return -1 and that step would be lost.
	m_startTime = now;
	m_lastFraction = 0.0f;
	return true;
}

float CScreenFXPropsState::GetBlendFactor(uint32_t now, const CScreenFXPropsState& target)
{
	// The duration belongs to the target, while the start time and the last fraction belong to the
	// state being moved.
	const uint32_t duration = target.m_blendTime;
	// Unsigned subtraction stays right when the clock wraps: a start of 0xFFFFFFF0 and a now of
	// 0x10 give 0x20.
	const uint32_t elapsed = now - m_startTime;
	float fraction = 0.0f;
	if (duration != 0)
		fraction = static_cast<float>(elapsed) / static_cast<float>(duration);
	// A duration of 0 comes here on the first call, since elapsed is at least 0, and so the target
	// is taken in one step with a factor of 1.
	if (elapsed >= duration)
	{
		fraction = 1.0f;
		// Clears this state's own time, not the target's, so WriteBlendTime reports 0 once the
		// blend is done.
		m_blendTime = 0;
	}
	const float previous = m_lastFraction;
	float factor = -1.0f;
	// A previous fraction of 1 means the end was already delivered. Skipping the division then
	// also avoids dividing by zero, and the -1 left in factor tells BlendToward to change nothing.
	if (previous != 1.0f)
		factor = (fraction - previous) / (1.0f - previous);
	m_lastFraction = fraction;
	return factor;
}

void CScreenFXPropsState::ReadBlendTime(const Script::CStruct& params)
{
	float seconds = 0.0f;
	// Unlike the other settings, the time does not survive a structure that omits it: without the
	// key the change is immediate. Seconds become whole milliseconds, so 1.5 gives 1500, and a
	// product too large for 32 bits is held at the maximum because the cast would be undefined.
	m_blendTime = 0;
	// A negative time would be a blend of weeks once unsigned: it is taken as none.
	if (ReadNumber(params, kTime, seconds) && seconds > 0.0f)
		m_blendTime = seconds * 1000.0f >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(seconds * 1000.0f);
}

void CScreenFXPropsState::WriteBlendTime(Script::CStruct& out) const
{
	out.AddFloat(kTime, static_cast<float>(m_blendTime));
}

// Copy-constructs a T in memory taken from the node lists. T must be the object's real class, as
// the static_cast is not checked. The object is built with placement new, so it must not be
// released with a plain delete. A failed allocation returns null, which callers of Clone must
// expect.
template <class T> CScreenFXPropsState* CScreenFXPropsState::CloneAs(Vyn::CNodeListManager& lists) const
{
	void* memory = Vyn::AllocNodeAligned(lists, sizeof(T), alignof(T));
	if (memory == nullptr)
		return nullptr;
	return new (memory) T(static_cast<const T&>(*this));
}

// ---- Vignette

CScreenFXPropsState* CVignetteFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	// Each state names its own class here, which is what makes the unchecked cast in CloneAs
	// valid. A class derived from this one needs its own Clone, or its copy would be cut down to a
	// vignette.
	return CloneAs<CVignetteFXPropsState>(lists);
}

bool CVignetteFXPropsState::BlendToward(uint32_t now, const CScreenFXPropsState& target)
{
	// The cast is unchecked: the target must be a state of the same class, as in the other
	// BlendToward methods.
	const auto& to = static_cast<const CVignetteFXPropsState&>(target);
	const float factor = GetBlendFactor(now, target);
	// Written as a negated comparison so that a NaN factor is refused along with the -1 of a
	// finished blend. The step that reaches the target still returns true; later ones return
	// false.
	if (!(factor >= 0.0f))
		return false;
	// A switch cannot be blended, so it takes the target's value on the first step. A blend toward
	// a state that is off therefore switches off at once instead of fading out.
	on = to.on;
	Lerp(innerRadius, to.innerRadius, factor);
	Lerp(outerRadius, to.outerRadius, factor);
	Lerp(alpha, to.alpha, factor);
	return true;
}

constexpr uint32_t kVignetteInner = 0x5bffe255;
constexpr uint32_t kVignetteOuter = 0x0999151b;

bool CVignetteFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, on);
	// Params squares the radii, so a negative one would act like its positive counterpart; the
	// floor of 0 prevents that.
	ReadFloatAtLeast(params, kVignetteInner, innerRadius, 0.0f);
	ReadFloatAtLeast(params, kVignetteOuter, outerRadius, 0.0f);
	ReadFloat(params, "alpha"_crc, alpha);
	ReadBlendTime(params);
	return true;
}

void CVignetteFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, on);
	out.AddFloat(kVignetteInner, innerRadius);
	out.AddFloat(kVignetteOuter, outerRadius);
	out.AddFloat("alpha"_crc, alpha);
	WriteBlendTime(out);
}

std::array<float, 4> CVignetteFXPropsState::Params() const
{
	// Works with squared radii, so that (d * d - first) * second runs from 0 at the inner radius
	// to 1 at the outer one. Radii 0.5 and 1 give 0.25 and 1 / 0.75 = 1.333. Equal radii divide by
	// zero, which FiniteForShader turns into FLT_MAX, a practically hard edge.
	const float inner2 = innerRadius * innerRadius;
	const float outer2 = outerRadius * outerRadius;
	return {FiniteForShader(inner2), FiniteForShader(1.0f / (outer2 - inner2)), FiniteForShader(alpha), 0.0f};
}

// ---- Near blur

CScreenFXPropsState* CNearBlurFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	return CloneAs<CNearBlurFXPropsState>(lists);
}

bool CNearBlurFXPropsState::BlendToward(uint32_t, const CScreenFXPropsState& target)
{
	const auto& to = static_cast<const CNearBlurFXPropsState&>(target);
	// The near blur has no blend: the clock is ignored, the target is copied whole, and each call
	// reports a change. For the same reason ReadFromStruct below takes no blend time.
	on = to.on;
	blurStart = to.blurStart;
	fullBlur = to.fullBlur;
	return true;
}

constexpr uint32_t kBlurStart = 0xba48be48;
constexpr uint32_t kFullBlur = 0x3b909e50;

bool CNearBlurFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, on);
	ReadFloatAtLeast(params, kBlurStart, blurStart, 0.0f);
	ReadFloatAtLeast(params, kFullBlur, fullBlur, 0.0f);
	return true;
}

void CNearBlurFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, on);
	out.AddFloat(kBlurStart, blurStart);
	out.AddFloat(kFullBlur, fullBlur);
}

std::array<float, 4> CNearBlurFXPropsState::Params(float depthRange) const
{
	// Both distances are scaled by depthRange, so that (first - depth) * second is 0 at blurStart
	// and 1 at fullBlur. With 10, 2 and a range of 0.5 the constants are 5 and 1 / 4 = 0.25, and
	// the scaled depth 1 gives (5 - 1) * 0.25 = 1. Equal distances give FLT_MAX.
	return {FiniteForShader(blurStart * depthRange), FiniteForShader(1.0f / ((blurStart - fullBlur) * depthRange)),
	        0.0f, 0.0f};
}

// ---- Grid blur

CScreenFXPropsState* CBlurFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	return CloneAs<CBlurFXPropsState>(lists);
}

// Turns a position in the triangle strip into a grid cell. InitGridPositions and UpdateGridMesh
// both go through it, so each vertex gets its position and its texture data from the same cell; a
// change of order here reaches both.
void CBlurFXPropsState::StripCell(uint32_t i, uint32_t& column, uint32_t& row)
{
	// The first column pair runs down over 30 vertices; then each pair (k, k + 1) adds 29, sharing the previous
	// pair's last vertex, going up for odd k and down for even k.
	if (i < 2 * kGridRows)
	{
		column = i % 2;
		row = i / 2;
		return;
	}
	// Example with 15 rows: vertex 29 ends the first pair at column 1, row 14. Vertex 30 has rest
	// 0 and k 1, so it is column 2, row 14; vertices 31 and 32 are columns 1 and 2 of row 13.
	const uint32_t rest = i - 2 * kGridRows;
	const uint32_t k = 1 + rest / (2 * kGridRows - 1);
	const uint32_t within = rest % (2 * kGridRows - 1);
	if (within == 0)
	{
		// A later pair starts with its right-hand column alone, because its left-hand vertex in
		// that row is the one the previous pair ended on.
		column = k + 1;
		row = (k % 2 == 1) ? kGridRows - 1 : 0;
		return;
	}
	const uint32_t step = (within - 1) / 2;
	column = (within - 1) % 2 == 0 ? k : k + 1;
	// An odd k climbs from row 13 to 0 and an even k descends from row 1 to 14. The starting row
	// is left out, as the shared vertex and the one for within == 0 already cover it.
	row = (k % 2 == 1) ? kGridRows - 2 - step : 1 + step;
}

void CBlurFXPropsState::InitGridPositions(float width, float height)
{
	for (uint32_t i = 0; i < kGridStripVertices; ++i)
	{
		uint32_t column = 0, row = 0;
		StripCell(i, column, row);
		SGridStripVertex& vertex = vertices[i];
		// The factors are 1/19 and 1/14, the steps between 20 columns and 15 rows, so they must
		// change with the grid's dimensions. For a width of 1280, x runs from -0.5 in column 0 to
		// 1279.5 in column 19.
		vertex.x = static_cast<float>(column) * (width * 0.0526315793f) - 0.5f;
		vertex.y = static_cast<float>(row) * (height * 0.0714285746f) - 0.5f;
		vertex.z = 0.0f;
		vertex.rhw = 1.0f;
	}
	vertexCount = kGridStripVertices;
}

void CBlurFXPropsState::UpdateGridMesh(float width, float height, bool multisampled)
{
	// Half the longer and half the shorter side serve as the axes of an ellipse, and e is its
	// eccentricity: 1280 by 720 gives 640, 360 and about 0.827. The std::max keeps rounding from
	// putting a negative number under the root, and a zero size gives e = 0.
	const float a = std::max(width, height) * 0.5f, b = std::min(width, height) * 0.5f;
	const float e = a > 0.0f ? std::sqrt(std::max(0.0f, 1.0f - b * b / (a * a))) : 0.0f;
	const float k = (1.0f - 0.5f * e) * (a * a + b * b);
	// NaN is replaced before the cast because std::clamp passes it through, and converting it to
	// an integer is undefined.
	const auto toByte = [](float value)
	{
		const float scaled = value * 255.0f;
		return static_cast<uint8_t>(std::isnan(scaled) ? 0.0f : std::clamp(scaled, 0.0f, 255.0f));
	};
	// f and g are the pixel offsets of the grid point from the effect's centre. They start at the
	// top left point and grow by one grid step for each row and column.
	float f = -height * centre[1];
	for (uint32_t j = 0; j < kGridRows; ++j, f += height * 0.0714285746f)
	{
		float g = -width * centre[0];
		for (uint32_t i = 0; i < kGridColumns; ++i, g += width * 0.0526315793f)
		{
			// The t below is the blend weight from the inner to the outer values. It simplifies to
			// (r2 - e * e * g * g) / k, so points of equal t form ellipses. At 1280 by 720 with
			// the centre at 0.5, 0.5, the middle of the right edge gets about 0.41 and a corner
			// about 0.82.
			const float r2 = f * f + g * g;
			// A point on the centre would divide 0 by 0: it takes the inner values.
			const float t = r2 > 0.0f && k > 0.0f ? r2 / (k / (1.0f - e * e * g * g / r2)) : 0.0f;
			// t is not capped at 1: with the centre moved to a corner, the opposite corner reaches
			// about 3.3. Scale and angle then run on past their outer values, while toByte limits
			// the colours.
			const float s = scales[0] + t * (scales[1] - scales[0]);
			const float theta = angles[0] + t * (angles[1] - angles[0]);
			SGridPoint& point = grid[j * kGridColumns + i];
			point.red = toByte(innerColour[0] + t * (outerColour[0] - innerColour[0]));
			point.green = toByte(innerColour[1] + t * (outerColour[1] - innerColour[1]));
			point.blue = toByte(innerColour[2] + t * (outerColour[2] - innerColour[2]));
			point.alpha = toByte(innerColour[3] + t * (outerColour[3] - innerColour[3]));
			// Rotates the offset by theta, scales it by s and adds it back to the centre, still in
			// pixels. With s = 1 and theta = 0 the point samples its own place; with s = 0.5 it
			// samples halfway to the centre, which enlarges the picture.
			point.u = FiniteForShader(width * centre[0] + s * (std::cos(theta) * g - std::sin(theta) * f));
			point.v = FiniteForShader(height * centre[1] + s * (std::sin(theta) * g + std::cos(theta) * f));
		}
	}
	// Halves the texture coordinates for a multisampled source, so the mesh then covers half of it
	// in each direction.
	const float scale = multisampled ? 0.5f : 1.0f;
	for (uint32_t i = 0; i < kGridStripVertices; ++i)
	{
		uint32_t column = 0, row = 0;
		StripCell(i, column, row);
		// Neighbouring column pairs use the same points, so the costly values are worked out once
		// per grid point above and only copied into the strip here. The positions set by
		// InitGridPositions are not touched.
		const SGridPoint& point = grid[row * kGridColumns + column];
		SGridStripVertex& vertex = vertices[i];
		// Packed with alpha in the top byte, then red, green and blue: alpha 255 with 16, 32, 48
		// gives 0xFF102030.
		vertex.colour = static_cast<uint32_t>(point.alpha) << 24 | static_cast<uint32_t>(point.red) << 16 |
		                static_cast<uint32_t>(point.green) << 8 | point.blue;
		// Turns pixels into texture coordinates by dividing by the size; a zero size gives 0
		// instead of a division by zero.
		vertex.u = width > 0.0f ? point.u * (scale / width) : 0.0f;
		vertex.v = height > 0.0f ? point.v * (scale / height) : 0.0f;
	}
}

bool CBlurFXPropsState::BlendToward(uint32_t now, const CScreenFXPropsState& target)
{
	const auto& to = static_cast<const CBlurFXPropsState&>(target);
	// Unlike most of the other states, this one does not return early when the blend is over,
	// because the mesh work below may still be waiting for m_set.
	const float factor = GetBlendFactor(now, target);
	bool moved = false;
	if (factor >= 0.0f)
	{
		on = to.on;
		if (!on)
			frameCounter = 0;
		Lerp(amount, to.amount, factor);
		for (uint32_t i = 0; i < 2; ++i)
		{
			Lerp(centre[i], to.centre[i], factor);
			Lerp(scales[i], to.scales[i], factor);
			Lerp(angles[i], to.angles[i], factor);
		}
		LerpColour(innerColour, to.innerColour, factor);
		LerpColour(outerColour, to.outerColour, factor);
		// Scales, angles, colours and centre all feed the mesh, so any step makes it stale. The
		// flag stays set while m_set is null, and a later call does the rebuild.
		meshDirty = true;
		moved = true;
	}
	const float width = m_set != nullptr ? static_cast<float>(m_set->GetWidth()) : 0.0f;
	const float height = m_set != nullptr ? static_cast<float>(m_set->GetHeight()) : 0.0f;
	// Positions depend only on the size, so they are laid out once, for the size m_set has at that
	// moment. This has to work apart from meshDirty, whose rebuild fills only colours and texture
	// coordinates.
	if (!gridPositionsSet && m_set != nullptr)
	{
		InitGridPositions(width, height);
		gridPositionsSet = true;
	}
	if (meshDirty && m_set != nullptr)
	{
		meshDirty = false;
		UpdateGridMesh(width, height, false);
	}
	// Counts the calls made while the effect is on and stops at 2. A blending step toward an off
	// state sets it back to 0.
	if (on && frameCounter < 2)
		++frameCounter;
	return moved;
}

constexpr uint32_t kGridAmount = "amount"_crc;
constexpr uint32_t kGridCentre = 0x06fdeec5;
constexpr uint32_t kGridScales = 0x0ec831e8;
constexpr uint32_t kGridAngles = "angles"_crc;
constexpr uint32_t kGridInnerColour = 0x5a3ee250;
constexpr uint32_t kGridInnerAlpha = 0xec8893d3;
constexpr uint32_t kGridOuterColour = 0x542b9ae3;
constexpr uint32_t kGridOuterAlpha = 0xe29deb60;
constexpr float kDegreesToRadians = 0.017453292f;

bool CBlurFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, on);
	// When the named key gives no usable number, one stored under key 0 is taken as the amount.
	if (!ReadNumber(params, kGridAmount, amount))
		ReadNumber(params, 0, amount);
	ReadPairArray(params, kGridCentre, centre);
	ReadPairArray(params, kGridScales, scales);
	// Scripts give degrees and the state holds radians, as UpdateGridMesh passes them straight to
	// sin and cos: 90 is stored as about 1.5708.
	ReadPairArray(params, kGridAngles, angles, kDegreesToRadians);
	// Only three components are asked for, so the alpha in the fourth keeps its value; it has a
	// key of its own below.
	ReadColour(params, kGridInnerColour, innerColour.data(), 3);
	ReadColour(params, kGridOuterColour, outerColour.data(), 3);
	float alphaByte = 0.0f;
	// The alpha is on a scale of 0 to 255 and is clamped, so 300 counts as 255. The colour arrays
	// wrap instead, since ReadColour takes the low byte.
	if (ReadNumber(params, kGridInnerAlpha, alphaByte))
		innerColour[3] = std::clamp(alphaByte, 0.0f, 255.0f) * kByteToUnit;
	if (ReadNumber(params, kGridOuterAlpha, alphaByte))
		outerColour[3] = std::clamp(alphaByte, 0.0f, 255.0f) * kByteToUnit;
	ReadBlendTime(params);
	return true;
}

void CBlurFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, on);
	out.AddFloat(kGridAmount, amount);
	WriteFloats(out, kGridCentre, centre, 2);
	WriteFloats(out, kGridScales, scales, 2);
	WriteFloats(out, kGridAngles, angles, 2);
	WriteColour(out, kGridInnerColour, innerColour.data(), 3);
	WriteColour(out, kGridOuterColour, outerColour.data(), 3);
	out.AddFloat(kGridInnerAlpha, innerColour[3] * 255.0f);
	out.AddFloat(kGridOuterAlpha, outerColour[3] * 255.0f);
	WriteBlendTime(out);
}

// ---- Brightness, saturation and colour transform

CScreenFXPropsState* CBrightSatFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	return CloneAs<CBrightSatFXPropsState>(lists);
}

bool CBrightSatFXPropsState::IsActive() const
{
	if (!on)
		return false;
	// These are the values at which ColourMatrix leaves a colour unchanged. The comparisons are
	// exact, so even a setting of 0.999 counts as active.
	if (hue != 0.0f || contrast != 1.0f || saturation != 1.0f || brightness != 1.0f)
		return true;
	// Only the first three rows are tested, the ones ReadFromStruct can set; the fourth row of mix
	// does not count toward being active.
	for (uint32_t r = 0; r < 3; ++r)
		for (uint32_t c = 0; c < 4; ++c)
			if (mix[r][c] != (r == c ? 1.0f : 0.0f))
				return true;
	return false;
}

float CBrightSatFXPropsState::BlendHue(float current, float target, float factor)
{
	if (current - target > 0.5f)
		current -= 1.0f;
	else if (current - target < -0.5f)
		current += 1.0f;
	current += (target - current) * factor;
	if (current < 0.0f)
		current += 1.0f;
	else if (current > 1.0f)
		current -= 1.0f;
	return current;
}

bool CBrightSatFXPropsState::BlendToward(uint32_t now, const CScreenFXPropsState& target)
{
	const auto& to = static_cast<const CBrightSatFXPropsState&>(target);
	const float factor = GetBlendFactor(now, target);
	if (!(factor >= 0.0f))
		return false;
	on = to.on;
	Lerp(brightness, to.brightness, factor);
	Lerp(saturation, to.saturation, factor);
	Lerp(contrast, to.contrast, factor);
	hue = BlendHue(hue, to.hue, factor);
	for (uint32_t r = 0; r < 4; ++r)
		for (uint32_t c = 0; c < 4; ++c)
			Lerp(mix[r][c], to.mix[r][c], factor);
	return true;
}

constexpr uint32_t kContrast = 0x5cb2c5f7;
constexpr uint32_t kHue = 0x29eaa411;
constexpr uint32_t kMixRows[3] = {0x146fc080, 0x51b4cb31, 0x77b8abe9};

bool CBrightSatFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, on);
	ReadFloatAtLeast(params, "saturation"_crc, saturation, 0.0f);
	ReadFloatAtLeast(params, "brightness"_crc, brightness, 0.0f);
	ReadFloatAtLeast(params, kContrast, contrast, 0.0f);
	float turns = 0.0f;
	if (ReadNumber(params, kHue, turns))
	{
		// Kept within one turn, as the blend keeps it.
		turns -= std::floor(turns);
		// A tiny negative number such as -1e-9 minus its floor of -1 rounds to exactly 1.0 in a
		// float, so that case is folded to 0. An ordinary -0.25 becomes 0.75.
		hue = turns >= 1.0f ? 0.0f : turns;
	}
	for (uint32_t r = 0; r < 3; ++r)
	{
		Script::CArray* array = nullptr;
		if (!params.GetArray(kMixRows[r], &array) || array == nullptr || array->GetSize() < 3)
			continue;
		// A row is taken whole or not at all: one bad element keeps the old row, and elements
		// after the third are ignored.
		const float row[3] = {ArrayNumber(*array, 0), ArrayNumber(*array, 1), ArrayNumber(*array, 2)};
		if (!std::isfinite(row[0]) || !std::isfinite(row[1]) || !std::isfinite(row[2]))
			continue;
		mix[r][0] = row[0];
		mix[r][1] = row[1];
		mix[r][2] = row[2];
		mix[r][3] = 0.0f;
	}
	ReadBlendTime(params);
	return true;
}

void CBrightSatFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, on);
	out.AddFloat("saturation"_crc, saturation);
	out.AddFloat("brightness"_crc, brightness);
	out.AddFloat(kContrast, contrast);
	out.AddFloat(kHue, hue);
	for (uint32_t r = 0; r < 3; ++r)
		WriteFloats(out, kMixRows[r], mix[r], 3);
	WriteBlendTime(out);
}

// Builds one matrix for colours treated as row vectors: offsets sit in the fourth row, and the
// leftmost factor of a product acts first. Keep both conventions when adding a step, or offsets
// end up in the wrong place.
std::array<std::array<float, 4>, 4> CBrightSatFXPropsState::ColourMatrix() const
{
	using M = std::array<std::array<float, 4>, 4>;
	const auto identity = []
	{
		M m{};
		for (uint32_t i = 0; i < 4; ++i)
			m[i][i] = 1.0f;
		return m;
	};
	const auto multiply = [](const M& a, const M& b)
	{
		M m{};
		for (uint32_t r = 0; r < 4; ++r)
			for (uint32_t c = 0; c < 4; ++c)
				for (uint32_t k = 0; k < 4; ++k)
					m[r][c] += a[r][k] * b[k][c];
		return m;
	};
	// Hue: a rotation about the grey axis.
	M hueM = identity();
	const float theta = hue * 6.28318548f;
	// x is 1 / sqrt(3), a component of the unit vector along equal red, green and blue. Each row
	// sums to 1, so greys stay as they are. A hue of 1/3 gives cs = -0.5 and sn = 0.866, and the
	// first row becomes 0, 1, 0: red turns into green.
	const float x = 0.577350269f, cs = std::cos(theta), sn = std::sin(theta), k = 1.0f - cs;
	hueM[0] = {1.0f - (1.0f - x * x) * k, x * x * k + x * sn, x * x * k - x * sn, 0.0f};
	hueM[1] = {x * x * k - x * sn, 1.0f - (1.0f - x * x) * k, x * x * k + x * sn, 0.0f};
	hueM[2] = {x * x * k + x * sn, x * x * k - x * sn, 1.0f - (1.0f - x * x) * k, 0.0f};
	// Saturation with the luminance weights.
	const float s = saturation, wr = 0.3086f, wg = 0.6094f, wb = 0.0820f;
	// Each output is s times its own channel plus (1 - s) times the weighted grey. The weights sum
	// to 1, so greys are kept; s = 0 gives pure grey, s = 1 the identity, and a larger s pushes
	// colours away from grey.
	M satM = identity();
	satM[0] = {s + (1.0f - s) * wr, (1.0f - s) * wr, (1.0f - s) * wr, 0.0f};
	satM[1] = {(1.0f - s) * wg, s + (1.0f - s) * wg, (1.0f - s) * wg, 0.0f};
	satM[2] = {(1.0f - s) * wb, (1.0f - s) * wb, s + (1.0f - s) * wb, 0.0f};
	// Contrast about mid grey: translate by -0.5, scale, translate back.
	M contrastM = identity();
	for (uint32_t i = 0; i < 3; ++i)
	{
		contrastM[i][i] = contrast;
		// Scaling and offset together hold 0.5 in place. A contrast of 2 has the offset -0.5, so
		// 0.5 stays 0.5 and 0.75 becomes 1.0; a contrast of 0 turns everything into 0.5.
		contrastM[3][i] = 0.5f - 0.5f * contrast;
	}
	M brightM = identity();
	for (uint32_t i = 0; i < 3; ++i)
		brightM[i][i] = brightness;
	M mixM{};
	for (uint32_t r = 0; r < 4; ++r)
		for (uint32_t c = 0; c < 4; ++c)
			mixM[r][c] = mix[r][c];
	// The order is hue, saturation, contrast, brightness, then the mix rows, and it affects the
	// result. Brightness also scales the contrast offset: mid grey at contrast 2 and brightness
	// 1.5 comes out as 0.75.
	return multiply(multiply(multiply(multiply(hueM, satM), contrastM), brightM), mixM);
}

// ---- Fog and volume fog

CScreenFXPropsState* CFogFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	return CloneAs<CFogFXPropsState>(lists);
}

CScreenFXPropsState* CVolumeFogFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	// Names the volume fog's type so that the copy keeps it; going through CFogFXPropsState would
	// produce a plain fog.
	return CloneAs<CVolumeFogFXPropsState>(lists);
}

bool CFogFXPropsState::BlendToward(uint32_t now, const CScreenFXPropsState& target)
{
	const SFogFxParams& to = static_cast<const CFogFXPropsState&>(target).fog;
	const float factor = GetBlendFactor(now, target);
	if (!(factor >= 0.0f))
		return false;
	// Both switches jump to the target on the first step, while the distances, strength and colour
	// move gradually.
	fog.on = to.on;
	fog.stopAtFarPlane = to.stopAtFarPlane;
	Lerp(fog.distanceA, to.distanceA, factor);
	Lerp(fog.distanceB, to.distanceB, factor);
	Lerp(fog.strength, to.strength, factor);
	LerpColour(fog.colour, to.colour, factor);
	return true;
}

bool CFogFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, fog.on);
	ReadBool(params, kStopAtFar, fog.stopAtFarPlane);
	ReadFloat(params, kFogA, fog.distanceA);
	ReadFloat(params, kFogB, fog.distanceB);
	ReadFloatAtLeast(params, kStrength, fog.strength, 0.0f);
	// Four components are read, so the array also sets the alpha. With only three elements the
	// last one is repeated: 10, 20, 30 gives an alpha of 30 / 255.
	ReadColour(params, kColor, fog.colour.data(), 4);
	ReadBlendTime(params);
	return true;
}

void CFogFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, fog.on);
	WriteBool(out, kStopAtFar, fog.stopAtFarPlane);
	out.AddFloat(kFogA, fog.distanceA);
	out.AddFloat(kFogB, fog.distanceB);
	out.AddFloat(kStrength, fog.strength);
	WriteColour(out, kColor, fog.colour.data(), 4);
	WriteBlendTime(out);
}

std::array<float, 4> CFogFXPropsState::Params(float farClip) const
{
	// The first component is a depth limit: the far clip distance when the fog stops there,
	// otherwise FLT_MAX, which is in effect no limit.
	return {fog.stopAtFarPlane ? FiniteForShader(farClip) : FLT_MAX, FiniteForShader(fog.strength),
	        FiniteForShader(fog.distanceA * farClip - fog.distanceB), FiniteForShader(fog.distanceB * farClip)};
}

// ---- Fish-eye

CScreenFXPropsState* CFishEyeFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	return CloneAs<CFishEyeFXPropsState>(lists);
}

bool CFishEyeFXPropsState::BlendToward(uint32_t now, const CScreenFXPropsState& target)
{
	const auto& to = static_cast<const CFishEyeFXPropsState&>(target);
	const float factor = GetBlendFactor(now, target);
	if (!(factor >= 0.0f))
		return false;
	on = to.on;
	Lerp(warpX, to.warpX, factor);
	Lerp(warpY, to.warpY, factor);
	Lerp(lensX, to.lensX, factor);
	Lerp(lensY, to.lensY, factor);
	Lerp(edgeX, to.edgeX, factor);
	Lerp(edgeY, to.edgeY, factor);
	Lerp(scaleX, to.scaleX, factor);
	Lerp(scaleY, to.scaleY, factor);
	return true;
}

constexpr uint32_t kWarpX = 0x0a72850a, kWarpY = 0x7d75b59c, kEdgeX = 0x45332aae, kEdgeY = 0xcdc5ae25;
constexpr uint32_t kLensX = 0x7c59adee, kLensY = 0x0b5e9d78, kScaleX = 0xc93030db, kScaleY = 0xbe37004d;
constexpr uint32_t kWarpBoth = 0xca8c3d7a;

bool CFishEyeFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, on);
	ReadFloat(params, kWarpX, warpX);
	ReadFloat(params, kWarpY, warpY);
	ReadFloat(params, kEdgeX, edgeX);
	ReadFloat(params, kEdgeY, edgeY);
	ReadFloat(params, kLensX, lensX);
	ReadFloat(params, kLensY, lensY);
	ReadFloat(params, kScaleX, scaleX);
	ReadFloat(params, kScaleY, scaleY);
	float both = 0.0f;
	// The shared key is read after the single ones and so wins over kWarpX and kWarpY when a
	// structure holds them too.
	if (ReadNumber(params, kWarpBoth, both))
		warpX = warpY = both;
	ReadBlendTime(params);
	return true;
}

void CFishEyeFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, on);
	out.AddFloat(kWarpX, warpX);
	out.AddFloat(kWarpY, warpY);
	out.AddFloat(kEdgeX, edgeX);
	out.AddFloat(kEdgeY, edgeY);
	out.AddFloat(kLensX, lensX);
	out.AddFloat(kLensY, lensY);
	out.AddFloat(kScaleX, scaleX);
	out.AddFloat(kScaleY, scaleY);
}

std::array<std::array<float, 4>, 3> CFishEyeFXPropsState::Constants(float width, float height) const
{
	// The root term is the cosine of the angle whose tangent is the warp: a warp of 0 leaves 1 /
	// scale, and a warp of 1 with scale 1 gives about 0.707. The edges are squared, so their sign
	// has no effect.
	std::array<std::array<float, 4>, 3> c = {{
	    {1.0f / (std::sqrt(warpX * warpX + 1.0f) * scaleX), 1.0f / (std::sqrt(warpY * warpY + 1.0f) * scaleY), warpX,
	     warpY},
	    {1.0f / lensX, 1.0f / lensY, edgeX * edgeX, edgeY * edgeY},
	    {width / height, 0.0f, 0.0f, 0.0f},
	}};
	// Scripts may set a lens or scale of 0, and the height may be 0 too, so the table is made
	// finite in one pass after all the divisions.
	for (auto& row : c)
		for (float& value : row)
			value = FiniteForShader(value);
	return c;
}

// ---- Depth of field

CScreenFXPropsState* CDofPoissonFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	return CloneAs<CDofPoissonFXPropsState>(lists);
}

bool CDofPoissonFXPropsState::BlendToward(uint32_t now, const CScreenFXPropsState& target)
{
	const auto& to = static_cast<const CDofPoissonFXPropsState&>(target);
	const float factor = GetBlendFactor(now, target);
	if (!(factor >= 0.0f))
		return false;
	on = to.on;
	Lerp(farLimit, to.farLimit, factor);
	Lerp(focus, to.focus, factor);
	Lerp(nearLimit, to.nearLimit, factor);
	Lerp(blurScale, to.blurScale, factor);
	return true;
}

constexpr uint32_t kDofFar = 0xe568f442, kDofFocus = 0xba48be48, kDofNear = 0x3b909e50, kDofScale = 0xd7af46f5;

bool CDofPoissonFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, on);
	ReadFloatAtLeast(params, kDofFar, farLimit, 0.0f);
	ReadFloatAtLeast(params, kDofFocus, focus, 0.0f);
	ReadFloatAtLeast(params, kDofNear, nearLimit, 0.0f);
	ReadFloatAtLeast(params, kDofScale, blurScale, 0.0f);
	ReadBlendTime(params);
	return true;
}

void CDofPoissonFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, on);
	out.AddFloat(kDofFar, farLimit);
	out.AddFloat(kDofFocus, focus);
	out.AddFloat(kDofNear, nearLimit);
	out.AddFloat(kDofScale, blurScale);
	WriteBlendTime(out);
}

std::array<float, 4> CDofPoissonFXPropsState::Params(float depthRange) const
{
	// The second and third constants are slopes away from the focus, reaching 1 at the near and
	// the far limit. Focus 10, near 2, far 30 and a range of 0.1 give 1, 1.25 and 0.5: the far
	// limit's scaled depth of 3 yields (3 - 1) * 0.5 = 1. A limit equal to the focus gives
	// FLT_MAX, a sudden change to full blur.
	return {FiniteForShader(focus * depthRange), FiniteForShader(1.0f / ((focus - nearLimit) * depthRange)),
	        FiniteForShader(1.0f / ((farLimit - focus) * depthRange)), FiniteForShader(blurScale)};
}

CScreenFXPropsState* CDofFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	return CloneAs<CDofFXPropsState>(lists);
}

bool CDofFXPropsState::BlendToward(uint32_t now, const CScreenFXPropsState& target)
{
	const auto& to = static_cast<const CDofFXPropsState&>(target);
	const float factor = GetBlendFactor(now, target);
	if (!(factor >= 0.0f))
		return false;
	on = to.on;
	// The mode and the integers have no meaningful values in between, so they are copied on the
	// first step instead of blended.
	resolutionMode = to.resolutionMode;
	integerA = to.integerA;
	integerB = to.integerB;
	order = to.order;
	Lerp(valueA, to.valueA, factor);
	Lerp(valueB, to.valueB, factor);
	Lerp(strength, to.strength, factor);
	Lerp(valueC, to.valueC, factor);
	LerpColour(colour1, to.colour1, factor);
	LerpColour(colour2, to.colour2, factor);
	Lerp(valueD, to.valueD, factor);
	return true;
}

constexpr uint32_t kDofValueC = 0xb7462b1d, kDofColour1 = 0x0f3bf443, kDofColour2 = 0xfc5c7d61;
constexpr uint32_t kDofMode = 0xd340d433, kDofValueD = 0x66c9a07b, kDofIntA = 0x4bc40950, kDofIntB = 0x0c647380;
constexpr uint32_t kDofModes[3] = {0x04a5bede, 0xe37e1ef8, 0x471132f4};

bool CDofFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, on);
	ReadFloat(params, kDofFar, valueA);
	ReadFloat(params, kDofNear, valueB);
	ReadFloatAtLeast(params, kStrength, strength, 0.0f);
	ReadFloat(params, kDofValueC, valueC);
	// Only the three colour components come from the script. Alpha is made opaque when a colour
	// was actually read; otherwise the old colour keeps its alpha.
	if (ReadColour(params, kDofColour1, colour1.data(), 3))
		colour1[3] = 1.0f;
	if (ReadColour(params, kDofColour2, colour2.data(), 3))
		colour2[3] = 1.0f;
	uint32_t mode = 0;
	// The stored mode is the name's index in kDofModes, and a name not in the table leaves the
	// current one. WriteToStruct uses the same table to turn the index back into a name.
	if (params.GetChecksum(kDofMode, &mode))
		for (uint32_t i = 0; i < 3; ++i)
			if (mode == kDofModes[i])
				resolutionMode = i;
	ReadFloat(params, kDofValueD, valueD);
	ReadInteger(params, kDofIntA, integerA);
	ReadInteger(params, kDofIntB, integerB);
	ReadInteger(params, "order"_crc, order);
	ReadBlendTime(params);
	return true;
}

void CDofFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, on);
	out.AddFloat(kDofFar, valueA);
	out.AddFloat(kDofNear, valueB);
	out.AddFloat(kStrength, strength);
	out.AddFloat(kDofValueC, valueC);
	WriteColour(out, kDofColour1, colour1.data(), 3);
	WriteColour(out, kDofColour2, colour2.data(), 3);
	// The index is capped at 2, the table's last entry, so a larger mode cannot read past its end.
	out.AddChecksum(kDofMode, kDofModes[std::min<uint32_t>(resolutionMode, 2)]);
	out.AddFloat(kDofValueD, valueD);
	WriteBlendTime(out);
}

// ---- Noise

CScreenFXPropsState* CNoiseFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	return CloneAs<CNoiseFXPropsState>(lists);
}

// Maps a mode name to the number that BlendWord switches on. Unknown names become 3, which
// BlendWord handles in its default branch as ordinary alpha blending. A new mode needs a case in
// both methods.
void CNoiseFXPropsState::SetMode(uint32_t checksum)
{
	switch (checksum)
	{
	case "add"_crc:
		mode = 1;
		break;
	case "subtract"_crc:
		mode = 2;
		break;
	case 0x7ad5a0ae:
		mode = 10;
		break;
	case 0xaea7b231:
		mode = 11;
		break;
	default:
		mode = 3;
		break;
	}
}

uint32_t CNoiseFXPropsState::BlendWord(uint32_t blendMode)
{
	using namespace Host;
	// Packs one blend equation with the operation in bits 8 to 11, the source factor in bits 4 to
	// 7 and the destination factor in bits 0 to 3: values 1, 4, 1 give 0x141. The masks keep an
	// oversized value out of its neighbour's bits.
	const auto half = [](uint32_t operation, uint32_t source, uint32_t destination)
	{ return (operation & 0xF) << 8 | (source & 0xF) << 4 | (destination & 0xF); };
	// The colour equation goes in the upper 16 bits and the alpha equation in the lower: 0x141 for
	// both gives 0x01410141.
	const auto both = [](uint32_t colour, uint32_t alpha) { return colour << 16 | (alpha & 0xFFFF); };
	switch (blendMode)
	{
	case 1:
		return both(half(kBlendOpAdd, kBlendSrcAlpha, kBlendOne), half(kBlendOpAdd, kBlendSrcAlpha, kBlendOne));
	// Reverse subtract takes the source from the destination, so the noise darkens the picture by
	// its colour times its alpha.
	case 2:
		return both(half(kBlendOpRevSubtract, kBlendSrcAlpha, kBlendOne),
		            half(kBlendOpRevSubtract, kBlendSrcAlpha, kBlendOne));
	case 10:
		// The colour result is source * destination + destination, so the noise brightens in
		// proportion to what is already there and leaves black unchanged. One and zero for alpha
		// simply store the source's alpha.
		return both(half(kBlendOpAdd, kBlendDestColor, kBlendOne), half(kBlendOpAdd, kBlendOne, kBlendZero));
	case 11:
		// The colour result is destination - source * (1 - destination), so dark areas lose more
		// than bright ones and white stays white.
		return both(half(kBlendOpRevSubtract, kBlendInvDestColor, kBlendOne), half(kBlendOpAdd, kBlendOne, kBlendZero));
	default:
		return both(half(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha),
		            half(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha));
	}
}

// The jitter is added only for drawing, so intensity itself stays a clean value for blending and
// for WriteToStruct. An intensity of 0.9 with a jitter of 0.2 is drawn as 1.
float CNoiseFXPropsState::DrawnIntensity() const { return std::clamp(jitter + intensity, 0.0f, 1.0f); }

bool CNoiseFXPropsState::BlendToward(uint32_t now, const CScreenFXPropsState& target)
{
	const auto& to = static_cast<const CNoiseFXPropsState&>(target);
	const float factor = GetBlendFactor(now, target);
	if (factor >= 0.0f)
	{
		on = to.on;
		flag = to.flag;
		Lerp(intensity, to.intensity, factor);
		LerpColour(colour, to.colour, factor);
		Lerp(scale, to.scale, factor);
		// The name and the number are copied together: mode chooses the blending, and modeChecksum
		// is what WriteToStruct reports.
		modeChecksum = to.modeChecksum;
		mode = to.mode;
		jitterSpeed = to.jitterSpeed;
		jitterRange = to.jitterRange;
		noiseParameter = to.noiseParameter;
		windowDivisor = to.windowDivisor;
		valueE = to.valueE;
		valueF = to.valueF;
		return true;
	}
	// The jitter moves only on calls where no blend is running, and the method still returns false
	// then, so false does not mean that the drawn intensity stood still.
	if (m_random != nullptr)
	{
		// The factor is 1 / 32767, so random numbers from 0 to 32767 map to steps from -1 to 1.
		const float step = static_cast<float>(m_random->Next()) * 0.0000305185094f * 2.0f - 1.0f;
		// A random walk held within jitterRange on either side of 0. With range 0.1 and speed 0.5,
		// one call moves it by at most 0.05. std::clamp needs its lower bound not above the upper
		// one, so jitterRange must not be negative.
		jitter = std::clamp(jitter + jitterRange * (step * jitterSpeed), -jitterRange, jitterRange);
	}
	return false;
}

constexpr uint32_t kNoiseFlag = 0x911ac24b, kJitterSpeed = 0x3fce92fe, kJitterRange = 0xe3a41c43;
constexpr uint32_t kNoiseParameter = 0x4bdf4473, kWindowDivisor = 0x3d4cca31, kNoiseE = 0xc59c3d9e,
                   kNoiseF = 0x2e7b7d3f;

bool CNoiseFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, on);
	ReadFloatAtLeast(params, "intensity"_crc, intensity, 0.0f);
	if (ReadColour(params, kColor, colour.data(), 3))
		colour[3] = 1.0f;
	ReadBool(params, kNoiseFlag, flag);
	ReadFloatAtLeast(params, "scale"_crc, scale, 0.0f);
	uint32_t modeName = 0;
	if (params.GetChecksum("mode"_crc, &modeName))
	{
		// The name is kept beside the number because several names can lead to mode 3, so the
		// number alone could not be turned back into what the script asked for.
		modeChecksum = modeName;
		SetMode(modeName);
	}
	// A new speed restarts the walk from 0, so no offset from the earlier settings remains; a new
	// range does the same.
	if (ReadNumber(params, kJitterSpeed, jitterSpeed))
		jitter = 0.0f;
	float range = 0.0f;
	if (ReadNumber(params, kJitterRange, range))
	{
		// The floor of 0 keeps the bounds of the jitter clamp in BlendToward in order. A range of
		// 0 switches the jitter off.
		jitterRange = std::max(range, 0.0f);
		jitter = 0.0f;
	}
	ReadFloat(params, kNoiseParameter, noiseParameter);
	// A window divisor of 0 would make an infinite window: refused.
	float divisor = 0.0f;
	if (ReadNumber(params, kWindowDivisor, divisor) && divisor != 0.0f)
		windowDivisor = divisor;
	ReadFloat(params, kNoiseE, valueE);
	ReadFloat(params, kNoiseF, valueF);
	ReadBlendTime(params);
	return true;
}

void CNoiseFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, on);
	out.AddFloat("intensity"_crc, intensity);
	WriteColour(out, kColor, colour.data(), 3);
	WriteBool(out, kNoiseFlag, flag);
	WriteBlendTime(out);
	out.AddChecksum("mode"_crc, modeChecksum);
	out.AddFloat(kJitterSpeed, jitterSpeed);
	out.AddFloat(kJitterRange, jitterRange);
	out.AddFloat(kNoiseParameter, noiseParameter);
	out.AddFloat(kWindowDivisor, windowDivisor);
}

// ---- Bloom

CScreenFXPropsState* CBloomFXPropsState::Clone(Vyn::CNodeListManager& lists) const
{
	return CloneAs<CBloomFXPropsState>(lists);
}

bool CBloomFXPropsState::BlendToward(uint32_t now, const CScreenFXPropsState& target)
{
	const auto& to = static_cast<const CBloomFXPropsState&>(target);
	const float factor = GetBlendFactor(now, target);
	if (!(factor >= 0.0f))
		return false;
	on = to.on;
	// The three switches take the target's values on the first step; the levels and both colours
	// follow gradually.
	switchA = to.switchA;
	switchB = to.switchB;
	Lerp(levelA1, to.levelA1, factor);
	Lerp(levelA2, to.levelA2, factor);
	Lerp(levelB1, to.levelB1, factor);
	Lerp(levelB2, to.levelB2, factor);
	LerpColour(strength, to.strength, factor);
	LerpColour(colour, to.colour, factor);
	Lerp(levelC, to.levelC, factor);
	return true;
}

constexpr uint32_t kBloomA1 = 0xf68014d9, kBloomA2 = 0x6f894563, kBloomB1 = 0xcf0a074a, kBloomB2 = 0x560356f0;
constexpr uint32_t kBloomC = 0x9d534de4, kBloomSwitchA = 0xfd8383ad, kBloomSwitchB = 0x5ce4e030;

bool CBloomFXPropsState::ReadFromStruct(const Script::CStruct& params)
{
	ReadBool(params, kOn, on);
	ReadBool(params, kBloomSwitchA, switchA);
	ReadFloat(params, kBloomC, levelC);
	ReadFloat(params, kBloomB1, levelB1);
	ReadFloat(params, kBloomB2, levelB2);
	ReadBool(params, kBloomSwitchB, switchB);
	// The A pair: an absent key reads as -1; naming either stores both.
	float a1 = -1.0f, a2 = -1.0f;
	ReadNumber(params, kBloomA1, a1);
	ReadNumber(params, kBloomA2, a2);
	// If only the first key is given, as 0.5, levelA1 becomes 0.5 and levelA2 becomes -1,
	// replacing its earlier value. A script that wants to keep one of the pair has to name both.
	if (a1 != -1.0f || a2 != -1.0f)
	{
		levelA1 = a1;
		levelA2 = a2;
	}
	// Here the strength key holds a colour array, one strength per channel, whereas the fog reads
	// a single number under the same key.
	if (ReadColour(params, kStrength, strength.data(), 3))
		strength[3] = 1.0f;
	if (ReadColour(params, kColor, colour.data(), 3))
		colour[3] = 1.0f;
	ReadBlendTime(params);
	return true;
}

void CBloomFXPropsState::WriteToStruct(Script::CStruct& out) const
{
	WriteBool(out, kOn, on);
	WriteBool(out, kBloomSwitchA, switchA);
	WriteBool(out, kBloomSwitchB, switchB);
	out.AddFloat(kBloomC, levelC);
	out.AddFloat(kBloomB1, levelB1);
	out.AddFloat(kBloomB2, levelB2);
	out.AddFloat(kBloomA1, levelA1);
	out.AddFloat(kBloomA2, levelA2);
	WriteColour(out, kStrength, strength.data(), 3);
	WriteColour(out, kColor, colour.data(), 3);
	WriteBlendTime(out);
}

} // namespace Gfx
