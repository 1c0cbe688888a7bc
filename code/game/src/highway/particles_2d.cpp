#include "game/highway/particles_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/crc.h"
#include "core/random.h"
#include "frontend/element_kinds.h"
#include "frontend/screen_element_manager.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{
namespace Particles2dDetail
{
namespace
{

using namespace Crc::literals;

// A colour array of four integers, each kept to its low byte; missing entries read 0.
std::array<uint8_t, 4> ReadColour(const Script::CStruct* source, uint32_t key)
{
	std::array<uint8_t, 4> colour{};
	const Script::CArray* array = Script::Lib::ReadArray(source, key);
	if (array == nullptr || array->GetType() != Script::ESymbolType::Integer)
		return colour;
	for (uint32_t k = 0; k < 4 && k < array->GetSize(); ++k)
		colour[k] = static_cast<uint8_t>(array->GetInteger(k));
	return colour;
}

void ReadPair(const Script::CStruct* source, uint32_t key, float* out)
{
	if (source != nullptr)
		source->GetPair(key, &out[0], &out[1]);
}

constexpr uint32_t kStopFlag = 0x27AB5063;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// 2^31: the first float past the int range (the range runs from -2^31 up to just below this).
constexpr float kIntRangeEnd = 2147483648.0f;

// The keys a new system is made from, all required.
constexpr uint32_t kSystemKeys[] = {
    "id"_crc,
    "pos"_crc,
    "z_priority"_crc,
    "material"_crc,
    "parent"_crc,
    "start_color"_crc,
    "end_color"_crc,
    "start_scale"_crc,
    "end_scale"_crc,
    "min_rotation"_crc,
    "max_rotation"_crc,
    "start_angle_spread"_crc,
    "emit_start_radius"_crc,
    "emit_radius"_crc,
    "emit_rate"_crc,
    "emit_dir"_crc,
    "emit_spread"_crc,
    "velocity"_crc,
    "friction"_crc,
    "time"_crc,
};

// A colour channel `t` of the way from start to end, in steps of 1/4096 (kept to a byte).
uint8_t Blend(uint8_t start, uint8_t end, float t)
{
	const int32_t k = static_cast<int32_t>(t * 4096.0f);
	return static_cast<uint8_t>(start + ((k * (static_cast<int32_t>(end) - static_cast<int32_t>(start))) >> 12));
}

// The emission time once every interval still due has passed without a particle (nothing frees a sprite or makes
// room within one step, so none of them could emit): the same place the interval-by-interval loop stops, reached at
// once, so that a tiny interval, or one too small to move the emission time on, cannot keep the step spinning.
float PassIdleIntervals(float age, float last, float interval)
{
	// The same test as the emission loop's, so that a step it takes always moves the time on.
	if (!(age - last > interval))
		return last;
	const double behind = static_cast<double>(age) - static_cast<double>(last);
	// The intervals that leave at most one interval between the emission time and the age (at least one).
	const double intervals = std::max(1.0, std::ceil(behind / static_cast<double>(interval)) - 1.0);
	const float next = static_cast<float>(static_cast<double>(last) + intervals * static_cast<double>(interval));
	return std::isfinite(next) && next > last && next <= age ? next : age;
}

Front::CScreenElement* FindElement(const std::unique_ptr<Front::CScreenElementManager>& manager, uint32_t id)
{
	return manager != nullptr ? manager->GetElement(id).GetAs<Front::CScreenElement>() : nullptr;
}

Front::CSpriteElement* FindSprite(const std::unique_ptr<Front::CScreenElementManager>& manager, uint32_t id)
{
	return dynamic_cast<Front::CSpriteElement*>(FindElement(manager, id));
}

} // namespace
} // namespace Particles2dDetail

uint32_t ParticleSpriteId(int index)
{
	char name[32];
	std::snprintf(name, sizeof name, "particle2d_%04d", index);
	return Crc::GenerateChecksumValue(name);
}

SParticleParams ReadParticleParams(const Script::CStruct* source)
{
	using namespace Particles2dDetail;
	using Script::Lib::ReadFloat;
	SParticleParams params;
	params.zPriority = ReadFloat(source, "z_priority"_crc, 0.0f);
	params.material = Script::Lib::ReadChecksum(source, "material"_crc, 0);
	params.startColour = ReadColour(source, "start_color"_crc);
	params.endColour = ReadColour(source, "end_color"_crc);
	ReadPair(source, "start_scale"_crc, params.startScale);
	ReadPair(source, "end_scale"_crc, params.endScale);
	params.startAngleSpread = ReadFloat(source, "start_angle_spread"_crc, 0.0f);
	params.minRotation = ReadFloat(source, "min_rotation"_crc, 0.0f);
	params.maxRotation = ReadFloat(source, "max_rotation"_crc, 0.0f);
	params.emitStartRadius = ReadFloat(source, "emit_start_radius"_crc, 0.0f);
	params.emitRadius = ReadFloat(source, "emit_radius"_crc, 0.0f);
	params.emitRate = ReadFloat(source, "emit_rate"_crc, 0.0f);
	params.emitDir = ReadFloat(source, "emit_dir"_crc, 0.0f);
	params.emitSpread = ReadFloat(source, "emit_spread"_crc, 0.0f);
	params.velocity = ReadFloat(source, "velocity"_crc, 0.0f);
	ReadPair(source, "friction"_crc, params.friction);
	params.time = ReadFloat(source, "time"_crc, 0.0f);
	return params;
}

bool C2DParticleSystems::InitPool(uint32_t parent)
{
	// A pool whose sprites went with their screen elements (a new pass of the program) is made again.
	if (m_poolMade && m_sprites.Exists(ParticleSpriteId(0)))
		return false;
	m_poolMade = true;
	m_cursor = 0;
	for (int k = 0; k < kParticleSpritePool; ++k)
		m_sprites.CreatePoolSprite(ParticleSpriteId(k), parent);
	return true;
}

uint32_t C2DParticleSystems::GetFreeSprite()
{
	if (!m_poolMade)
		return 0;
	for (int tries = 0; tries < kParticleSpritePool; ++tries)
	{
		const uint32_t sprite = ParticleSpriteId(m_cursor);
		m_cursor = m_cursor + 1 < kParticleSpritePool ? m_cursor + 1 : 0;
		if (m_sprites.IsHidden(sprite))
			return sprite;
	}
	return 0;
}

bool C2DParticleSystems::Add(uint32_t id, float x, float y, uint32_t parent, const SParticleParams& params)
{
	if (m_count >= kMax2DParticleSystems)
		return false;
	SParticleSystem2D& system = (*m_systems)[static_cast<size_t>(m_count++)];
	system.id = id;
	system.x = x;
	system.y = y;
	system.parent = parent;
	system.params = params;
	system.age = 0.0f;
	system.lastEmission = 0.0f;
	system.stopping = false;
	system.particleCount = 0;
	return true;
}

void C2DParticleSystems::RemoveAt(int slot)
{
	--m_count;
	if (slot != m_count)
		(*m_systems)[static_cast<size_t>(slot)] = (*m_systems)[static_cast<size_t>(m_count)];
}

bool C2DParticleSystems::Destroy(uint32_t id, bool all, bool stop)
{
	bool matched = false;
	int slot = 0;
	while (slot < m_count)
	{
		SParticleSystem2D& system = (*m_systems)[static_cast<size_t>(slot)];
		if (!all && system.id != id)
		{
			++slot;
			continue;
		}
		matched = true;
		if (stop && system.particleCount > 0)
		{
			system.stopping = true;
			++slot;
		}
		else
		{
			// The particles' sprites are free again; the last system moves into this slot and is looked at next.
			for (int k = 0; k < system.particleCount; ++k)
				m_sprites.Free(system.particles[static_cast<size_t>(k)].sprite);
			system.particleCount = 0;
			RemoveAt(slot);
		}
		if (!all)
			break;
	}
	return matched;
}

float C2DParticleSystems::Spread(float range)
{
	// 64 x range is drawn from as an int. A range whose 64ths fall past the int range is held at its nearest end
	// (and one that is not a number draws from 0), so the conversion stays defined; every range within it draws as
	// it did.
	const float scaled = 64.0f * range;
	int n = 0;
	if (scaled >= Particles2dDetail::kIntRangeEnd)
		n = std::numeric_limits<int>::max();
	else if (scaled < -Particles2dDetail::kIntRangeEnd)
		n = std::numeric_limits<int>::min();
	else if (!std::isnan(scaled))
		n = static_cast<int>(scaled);
	return static_cast<float>(m_random.Rnd(n)) / 64.0f;
}

bool C2DParticleSystems::Emit(SParticleSystem2D& system)
{
	const SParticleParams& p = system.params;
	const uint32_t sprite = GetFreeSprite();
	if (sprite == 0 || system.particleCount >= kParticlesPerSystem)
		return false;
	const float degrees = p.emitDir - p.emitSpread / 2.0f + Spread(p.emitSpread);
	const float dx = std::sin(degrees * Particles2dDetail::kDegreesToRadians);
	const float dy = -std::cos(degrees * Particles2dDetail::kDegreesToRadians);
	const float radius = p.emitStartRadius + Spread(p.emitRadius);
	SParticle2D& particle = system.particles[static_cast<size_t>(system.particleCount++)];
	particle.x = system.x + radius * dx;
	particle.y = system.y + radius * dy;
	particle.velocityX = p.velocity * dx;
	particle.velocityY = p.velocity * dy;
	particle.scaleX = p.startScale[0];
	particle.scaleY = p.startScale[1];
	particle.colour = p.startColour;
	particle.age = 0.0f;
	particle.rotationSpeed = p.minRotation + Spread(p.maxRotation - p.minRotation);
	particle.sprite = sprite;
	const float angle = p.startAngleSpread > 0.0f ? Spread(p.startAngleSpread) : 0.0f;
	m_sprites.Launch(sprite, system.parent, p.material, p.zPriority, angle);
	return true;
}

void C2DParticleSystems::Update(float dt)
{
	using Particles2dDetail::Blend;
	int slot = 0;
	while (slot < m_count)
	{
		SParticleSystem2D& system = (*m_systems)[static_cast<size_t>(slot)];
		const SParticleParams& p = system.params;
		system.age += dt;
		if (!system.stopping && m_sprites.Exists(system.parent))
		{
			// A non-positive interval would never be used up: one emission per step then.
			const float interval = p.emitRate;
			while (system.age - system.lastEmission > interval)
			{
				system.lastEmission += interval;
				const bool emitted = Emit(system);
				if (!(interval > 0.0f))
					break;
				if (!emitted)
					system.lastEmission =
					    Particles2dDetail::PassIdleIntervals(system.age, system.lastEmission, interval);
			}
		}
		int k = 0;
		while (k < system.particleCount)
		{
			SParticle2D& particle = system.particles[static_cast<size_t>(k)];
			particle.age += dt;
			if (particle.age > p.time)
			{
				m_sprites.Free(particle.sprite);
				particle = system.particles[static_cast<size_t>(--system.particleCount)];
				continue;
			}
			particle.x += particle.velocityX;
			particle.y += particle.velocityY;
			particle.velocityX += p.friction[0] * dt;
			particle.velocityY += p.friction[1] * dt;
			const float t = particle.age / p.time;
			for (size_t c = 0; c < particle.colour.size(); ++c)
				particle.colour[c] = Blend(p.startColour[c], p.endColour[c], t);
			particle.scaleX = p.startScale[0] + (p.endScale[0] - p.startScale[0]) * t;
			particle.scaleY = p.startScale[1] + (p.endScale[1] - p.startScale[1]) * t;
			m_sprites.Move(particle.sprite, particle.x, particle.y, particle.scaleX, particle.scaleY, particle.colour,
			               particle.rotationSpeed * dt);
			++k;
		}
		if (system.stopping && system.particleCount == 0)
		{
			RemoveAt(slot);
			continue;
		}
		++slot;
	}
}

bool C2DParticleSystems::ScriptInit2DParticles(Script::CStruct* params, Script::CScript*)
{
	using namespace Particles2dDetail;
	InitPool(Script::Lib::ReadChecksum(params, "parent"_crc, 0, Script::Lib::ENeed::Required));
	return true;
}

bool C2DParticleSystems::ScriptCreate2DParticleSystem(Script::CStruct* params, Script::CScript*)
{
	using namespace Particles2dDetail;
	for (const uint32_t key : kSystemKeys)
		if (!Script::Lib::Has(params, key))
			Script::AssertFailed("Create2DParticleSystem: a key of the system is missing");
	float x = 0.0f;
	float y = 0.0f;
	if (params != nullptr)
		params->GetPair("pos"_crc, &x, &y);
	return Add(Script::Lib::ReadChecksum(params, "id"_crc, 0), x, y, Script::Lib::ReadChecksum(params, "parent"_crc, 0),
	           ReadParticleParams(params));
}

bool C2DParticleSystems::ScriptDestroy2DParticleSystem(Script::CStruct* params, Script::CScript*)
{
	using namespace Particles2dDetail;
	const uint32_t id = Script::Lib::ReadChecksum(params, "id"_crc, 0, Script::Lib::ENeed::Required);
	return Destroy(id, id == "all"_crc, Script::Lib::HasFlag(params, kStopFlag));
}

bool C2DParticleSystems::ScriptUpdate2DParticleSystems(Script::CStruct* params, Script::CScript*)
{
	using namespace Particles2dDetail;
	Update(Script::Lib::ReadFloat(params, "delta_time"_crc, 0.0f, Script::Lib::ENeed::Required));
	return true;
}

std::span<const Script::SFunctionRow> C2DParticleSystems::Rows()
{
	static const Script::SFunctionRow rows[] = {
	    {"Init2DParticles", Script::Member<&C2DParticleSystems::ScriptInit2DParticles>()},
	    {"Create2DParticleSystem", Script::Member<&C2DParticleSystems::ScriptCreate2DParticleSystem>()},
	    {"Destroy2DParticleSystem", Script::Member<&C2DParticleSystems::ScriptDestroy2DParticleSystem>()},
	    {"Update2DParticleSystems", Script::Member<&C2DParticleSystems::ScriptUpdate2DParticleSystems>()},
	};
	return rows;
}

// ---- The pool sprites as screen elements

bool CScreenParticleSprites::Exists(uint32_t id) { return Particles2dDetail::FindElement(m_manager, id) != nullptr; }

bool CScreenParticleSprites::CreatePoolSprite(uint32_t id, uint32_t parent)
{
	using namespace Particles2dDetail;
	if (m_manager == nullptr)
		return false;
	Script::CStruct props;
	props.AddChecksum("parent"_crc, parent);
	Front::CSpriteElement* sprite =
	    m_manager->CreateElement("SpriteElement"_crc, id, &props).GetAs<Front::CSpriteElement>();
	if (sprite == nullptr)
		return false;
	sprite->SetJust(0.0f, 0.0f);
	sprite->SetHidden(true);
	m_manager->SetParent(*sprite, nullptr);
	sprite->SetPersistent(true);
	return true;
}

bool CScreenParticleSprites::IsHidden(uint32_t id)
{
	const Front::CScreenElement* element = Particles2dDetail::FindElement(m_manager, id);
	return element != nullptr && element->IsHidden();
}

void CScreenParticleSprites::Launch(uint32_t id, uint32_t parent, uint32_t material, float z, float degrees)
{
	using namespace Particles2dDetail;
	Front::CSpriteElement* sprite = FindSprite(m_manager, id);
	if (sprite == nullptr)
		return;
	// The material library has no sprite materials: the UI texture of the same name gives the look.
	sprite->SetMaterial(material);
	sprite->SetTexture(material);
	sprite->SetZPriority(z);
	sprite->SetRotation(degrees, false, true);
	sprite->SetJust(0.0f, 0.0f);
	sprite->SetHidden(false);
	m_manager->SetParent(*sprite, FindElement(m_manager, parent));
}

void CScreenParticleSprites::Move(uint32_t id, float x, float y, float scaleX, float scaleY,
                                  const std::array<uint8_t, 4>& colour, float turnDegrees)
{
	Front::CSpriteElement* sprite = Particles2dDetail::FindSprite(m_manager, id);
	if (sprite == nullptr)
		return;
	sprite->SetScale(scaleX, scaleY, false, false);
	sprite->SetPos(x, y, false);
	sprite->SetRGBA(Front::SRGBA{colour[0], colour[1], colour[2], colour[3]}, true);
	sprite->SetRotation(turnDegrees, true, true);
}

void CScreenParticleSprites::Free(uint32_t id)
{
	Front::CSpriteElement* sprite = Particles2dDetail::FindSprite(m_manager, id);
	if (sprite == nullptr)
		return;
	sprite->SetHidden(true);
	m_manager->SetParent(*sprite, nullptr);
}

} // namespace Game
