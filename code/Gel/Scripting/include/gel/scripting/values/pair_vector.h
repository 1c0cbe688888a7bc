// Pairs (two floats: 2D positions and scales) and vectors (three floats) held by script values. Both come from
// their own pools (see script_pools.h).
#pragma once

#include <cstdint>

#include "core/mem_pool.h"

namespace Script
{

class CPair : public Mem::CPoolable<CPair>
{
public:
	CPair() = default;
	CPair(float cx, float cy) : x(cx), y(cy) {}
	// Copies the numbers only; the marker byte of a new record is 0.
	CPair(const CPair& other) : x(other.x), y(other.y) {}
	CPair& operator=(const CPair& other)
	{
		x = other.x;
		y = other.y;
		return *this;
	}

	uint8_t unused0 = 0;
	uint8_t marker = 0;
	uint8_t unused2 = 0;
	uint8_t unused3 = 0;
	float x = 0.0f;
	float y = 0.0f;
};
static_assert(sizeof(CPair) == 12);

class CVector : public Mem::CPoolable<CVector>
{
public:
	CVector() = default;
	CVector(float cx, float cy, float cz) : x(cx), y(cy), z(cz) {}
	CVector(const CVector& other) : x(other.x), y(other.y), z(other.z) {}
	CVector& operator=(const CVector& other)
	{
		x = other.x;
		y = other.y;
		z = other.z;
		return *this;
	}

	uint8_t unused0 = 0;
	uint8_t marker = 0;
	uint8_t unused2 = 0;
	uint8_t unused3 = 0;
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
};
static_assert(sizeof(CVector) == 16);

} // namespace Script
