// A test double of the 2D particles' screen elements: the pool sprites and parents as plain records.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "game/highway/particles_2d.h"

namespace ParticleTest
{

// Keeps pool sprites as records by id, so that particle code can be checked without a screen. A
// sprite is created hidden, shown by Launch, changed by Move and hidden again by Free, which keeps
// the record for the next launch. Calls for unknown ids change nothing.
class CFakeSprites final : public Game::IParticleSprites
{
public:
	struct SSprite
	{
		uint32_t parent = 0;
		bool hidden = false;
		bool persistent = false;
		uint32_t material = 0;
		float z = 0.0f;
		float x = 0.0f, y = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
		float rotation = 0.0f;
		std::array<uint8_t, 4> colour{};
	};

	// A parent element the scripts made.
	void AddParent(uint32_t id) { sprites[id]; }

	bool Exists(uint32_t id) override { return sprites.contains(id); }
	bool CreatePoolSprite(uint32_t id, uint32_t) override
	{
		// Made under the parent, then detached.
		sprites[id] = SSprite{.hidden = true, .persistent = true};
		return true;
	}
	// An unknown id answers false, the same as a visible sprite.
	bool IsHidden(uint32_t id) override
	{
		const auto found = sprites.find(id);
		return found != sprites.end() && found->second.hidden;
	}
	void Launch(uint32_t id, uint32_t parent, uint32_t material, float z, float degrees) override
	{
		if (!Exists(id))
			return;
		// Position, scale and colour keep their last values until Move is called.
		SSprite& sprite = sprites[id];
		sprite.parent = parent;
		sprite.material = material;
		sprite.z = z;
		sprite.rotation = degrees;
		sprite.hidden = false;
	}
	void Move(uint32_t id, float x, float y, float scaleX, float scaleY, const std::array<uint8_t, 4>& colour,
	          float turnDegrees) override
	{
		if (!Exists(id))
			return;
		SSprite& sprite = sprites[id];
		sprite.x = x;
		sprite.y = y;
		sprite.scaleX = scaleX;
		sprite.scaleY = scaleY;
		sprite.colour = colour;
		// Turns add up: launched at 30 degrees, two moves of 5 give 40.
		sprite.rotation += turnDegrees;
	}
	void Free(uint32_t id) override
	{
		if (!Exists(id))
			return;
		sprites[id].hidden = true;
		sprites[id].parent = 0;
	}

	std::map<uint32_t, SSprite> sprites;
};

} // namespace ParticleTest
