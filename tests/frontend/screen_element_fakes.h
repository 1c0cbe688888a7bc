// Fakes for screen-element tests: a clock the test sets, an owner that keeps the elements it makes and answers the
// elements' questions plainly, and a tracker that records the events launched through it (optionally running a
// reaction, so a test can destroy an element from inside its own event).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "../objects/model/object_test_util.h"
#include "frontend/screen_element.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/base_manager.h"
#include "objects/model/tracker.h"

namespace FrontTest
{

// Gives `script` a parameter structure of its own (a script of nothing but its end), as a running script has.
inline void StartEmptyScript(Script::CScript& script)
{
	static const uint8_t kEndOnly[] = {1, 36}; // an empty line, endscript
	script.SetScript(Crc::NameChecksum("test_script"), kEndOnly, nullptr, nullptr);
}

class CFakeClock final : public Front::IElementClock
{
public:
	uint32_t RealTimeMs() override { return real; }
	uint32_t GameTimeMs() override { return game; }
	uint32_t real = 0;
	uint32_t game = 0;
};

class CFakeOwner final : public Front::IElementOwner
{
public:
	// A new element owned by this fake, with identifier `id` (when not 0) and registered with `manager` when given.
	Front::CScreenElement* Make(uint32_t id = 0, Obj::CBaseManager* manager = nullptr)
	{
		auto element = std::make_unique<Front::CScreenElement>(*this);
		if (id != 0)
			element->SetID(id);
		if (manager != nullptr)
			manager->RegisterObject(*element);
		elements.push_back(std::move(element));
		return elements.back().get();
	}
	bool Owns(const Front::CScreenElement* element) const
	{
		return std::any_of(elements.begin(), elements.end(), [&](const auto& e) { return e.get() == element; });
	}

	Front::IElementClock& Clock() override { return clock; }
	// Only the plain checksum form: enough for the element's own use of it.
	Front::CScreenElement* ResolveElement(const Script::CStruct* params, uint32_t key) override
	{
		uint32_t id = 0;
		if (params == nullptr || !params->GetChecksum(key, &id))
			return nullptr;
		for (const auto& element : elements)
			if (element->GetId() == id)
				return element.get();
		return nullptr;
	}
	void SetParent(Front::CScreenElement& child, Front::CScreenElement* parent) override { child.SetParent(parent); }
	void DestroyElement(Front::CScreenElement& element, bool recurse, bool preserveParent, Script::CScript*) override
	{
		destroyed.push_back(element.GetId());
		std::vector<Front::CScreenElement*> doomed{&element};
		for (size_t i = 0; recurse && i < doomed.size(); ++i)
			for (auto* child = doomed[i]->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
				doomed.push_back(child);
		if (preserveParent)
			doomed.erase(doomed.begin());
		std::erase_if(elements,
		              [&](const auto& e) { return std::find(doomed.begin(), doomed.end(), e.get()) != doomed.end(); });
	}
	bool ProjectPoint(const Mth::Vector&, Front::SProjectedPoint* out) override
	{
		if (!projection)
			return false;
		*out = *projection;
		return true;
	}
	bool DepthInFront(float distance, float* depth) override
	{
		*depth = distance / 100.0f;
		return true;
	}
	float ScreenWidth() override { return 640.0f; }
	float ScreenHeight() override { return 480.0f; }
	VynXenon::CDraw2DList* Draw2DList() override { return nullptr; }

	CFakeClock clock;
	std::optional<Front::SProjectedPoint> projection;
	std::vector<uint32_t> destroyed;
	std::vector<std::unique_ptr<Front::CScreenElement>> elements;
};

// Records {type, target} of every launched event; `reaction` (when set) runs inside the launch.
using CRecordingTracker = ObjTest::CMapTracker;

} // namespace FrontTest
