#include "objects/composite/view_services.h"

namespace Obj
{

namespace
{

class CNoViewServices final : public IViewServices
{
public:
	bool IsAvailable() const override { return false; }
	bool GetCurrentCameraPosition(Mth::Vector*) override { return false; }
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector*) override { return false; }
	bool IsModelVisible(CCompositeObject&) override { return false; }
	int GetNumPlayers() override { return 1; }
};

CNoViewServices sNoView;
IViewServices* sInstalled = nullptr;

} // namespace

IViewServices& GetViewServices() { return sInstalled != nullptr ? *sInstalled : sNoView; }

IViewServices* InstallViewServices(IViewServices* services)
{
	IViewServices* previous = sInstalled;
	sInstalled = services;
	return previous;
}

} // namespace Obj
