// The viewer-object component ("ViewerObj"): makes its object the object under inspection of the model viewer. The
// viewer hands it the first pad's state each frame (ReadPad); button presses become requests (with auto-repeat for
// A and B), the right-hand shoulder buttons run the scripts "UserViewerL1" and "UserViewerL2", and each update turns
// the object by 0.1 radian about its vertical axis per turn request and passes requests 2 and 4 to the viewer; an
// object with an animation tree then runs the preview script 0xED9C1839 in the asset context 0x6F980DC3.
//
// The object's turn is kept in the component's own orientation. It has no structure parameters and an empty member
// table.
//
// The viewer plays animations on the object through it: PlayAnim gives the object's animation-tree component a tree
// of one cycling animation; ReloadAnim reads an animation afresh from its file (the asset it loaded is unloaded with
// the component) and plays it again when it is the one playing; ResetCamera takes the turn back. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "assets/asset.h"
#include "core/math.h"
#include "objects/composite/composite_object.h"

namespace Cas
{
class CSyncAssetPreloader;
} // namespace Cas

namespace Obj
{

inline constexpr uint32_t kViewerObjComponentType = 0xB38129F1;

// The model viewer as its viewer object reaches it: the request word the object's pad sets bits of.
class IViewerRequests
{
public:
	virtual ~IViewerRequests() = default;
	virtual void AddRequests(uint32_t bits) = 0;
};

class CViewerObjComponent final : public TComponent<CViewerObjComponent, kViewerObjComponentType>
{
public:
	// Request bits.
	static constexpr uint32_t kTurnLeft = 0x40000;
	static constexpr uint32_t kTurnRight = 0x80000;
	static constexpr uint32_t kViewerRequest2 = 0x2000;
	static constexpr uint32_t kViewerRequest4 = 0x4000;
	static constexpr uint32_t kRequestA = 0x200;
	static constexpr uint32_t kRequestB = 0x100;
	static constexpr uint32_t kRequestX = 0x40;
	static constexpr uint32_t kRequestY = 0x80;

	~CViewerObjComponent() override;

	static bool RegisterMembers();

	// Makes the component's character-asset preloader once the object's services are known (none without a package
	// loader); the structure has no parameters.
	void InitFromStructure(Script::CStruct*) override;
	void Update() override;

	// The pad's held and pressed buttons of this frame (the pad's button bits); `firstRepeat` and `repeat` are the
	// auto-repeat's delay and interval in frames. `viewer` is where the update hands requests 2 and 4 (null:
	// nowhere).
	void ReadPad(IViewerRequests* viewer, uint32_t held, uint32_t pressed, int firstRepeat, int repeat);

	uint32_t GetRequests() const { return m_requests; }
	const Mth::Matrix& GetTurn() const { return m_turn; }

	// Plays `anim` cycling on the object's animation tree (a tree of that one animation); false without an
	// animation-tree component or when the tree is refused (said by the tree).
	bool PlayAnim(uint32_t anim);
	uint32_t GetAnim() const { return m_anim; }
	// Reads the animation `anim` afresh from `fileName` (replacing the loaded asset of that name) and plays it again
	// when it is the one playing; false, with the old animation gone, when the file gives no animation.
	bool ReloadAnim(uint32_t anim, const char* fileName);
	// The object's turn back to none.
	void ResetCamera();
	// The character-asset preloader the component owns; null without a package loader in the object's services.
	Cas::CSyncAssetPreloader* GetPreloader() const { return m_preloader.get(); }

private:
	IViewerRequests* m_viewer = nullptr;
	uint32_t m_requests = 0;
	int m_repeat = -1;
	Mth::Matrix m_turn;
	uint32_t m_anim = 0;
	Ass::CAssetHandle m_loaded;
	// Released (every record unloaded) when the component goes.
	std::unique_ptr<Cas::CSyncAssetPreloader> m_preloader;
};

} // namespace Obj
