// The 2D highway on the frontend: the gem movers' elements (gem_mover.h) as screen elements of the screen-element
// manager, which the program makes for each pass of its restart loop while the gameplay lives on; between passes
// (no manager) every operation does nothing and reads false.
//
// A sprite made with a `material` (or a `clonematerial`) and no `texture` also names the texture of the same name:
// the program's material library has no sprite materials, so the gem, whammy, beat-line and note-effect looks come
// from the images of the UI texture dictionary ("gem_green", "sustain_green", ...), and the material properties
// apply once a material exists.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/highway/gem_mover.h"

namespace Front
{
class CScreenElement;
class CScreenElementManager;
} // namespace Front

namespace Game
{

class CScreenGemElements final : public IGemElements
{
public:
	explicit CScreenGemElements(const std::unique_ptr<Front::CScreenElementManager>& manager) : m_manager(manager) {}

	bool Exists(uint32_t id) override;
	bool Create(uint32_t type, uint32_t id, Script::CStruct& props) override;
	void SetProps(uint32_t id, Script::CStruct& props) override;
	void Destroy(uint32_t id) override;
	void SetPos(uint32_t id, float x, float y, bool forced) override;
	void SetScale(uint32_t id, float x, float y, bool forced) override;
	void SetJust(uint32_t id, float x, float y) override;
	void SetAlpha(uint32_t id, float alpha) override;
	void SetLock(uint32_t id, bool locked) override;
	bool GetTag(uint32_t id, uint32_t tag, int32_t* value) override;
	void SetTag(uint32_t id, uint32_t tag, int32_t value) override;
	void RemoveTag(uint32_t id, uint32_t tag) override;
	bool GetMaterialProp(uint32_t id, uint32_t name, float* value) override;
	bool GetShape(uint32_t id, float* baseHeight, float* rotation) override;

private:
	Front::CScreenElement* Find(uint32_t id) const;

	const std::unique_ptr<Front::CScreenElementManager>& m_manager;
};

} // namespace Game
