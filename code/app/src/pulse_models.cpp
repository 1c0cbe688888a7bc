/*
 * Reads, sets and blends the model colour of game objects. The model component is looked up again
 * on each call, so no pointer to it is kept; for an object without one TakeModel returns false and
 * the other calls do nothing.
 */
#include "app/pulse_models.h"

#include "objects/components/model_component.h"
#include "objects/composite/composite_object.h"

namespace App
{
namespace PulseModelsDetail
{
namespace
{

Obj::CModelComponent* ModelComponentOf(Obj::CObject& object)
{
	// An object that is not composite gives null, as does a component that is not a model.
	auto* composite = dynamic_cast<Obj::CCompositeObject*>(&object);
	return composite != nullptr ? dynamic_cast<Obj::CModelComponent*>(composite->GetComponent(Obj::kModelComponentType))
	                            : nullptr;
}

} // namespace
} // namespace PulseModelsDetail

bool CPulseModels::TakeModel(Obj::CObject& object, Game::SColour4* colour)
{
	Obj::CModelComponent* model = PulseModelsDetail::ModelComponentOf(object);
	if (model == nullptr)
		return false;
	// Done even when the caller does not ask for the current colour.
	model->SetColorEnabled(true);
	if (colour != nullptr)
		*colour = model->GetColor();
	return true;
}

void CPulseModels::SetColour(Obj::CObject& object, const Game::SColour4& colour)
{
	if (Obj::CModelComponent* model = PulseModelsDetail::ModelComponentOf(object))
		model->SetColor(false, colour[0], colour[1], colour[2], colour[3]);
}

void CPulseModels::BlendColour(Obj::CObject& object, const Game::SColour4& colour, float time)
{
	if (Obj::CModelComponent* model = PulseModelsDetail::ModelComponentOf(object))
		model->BlendColorTo(colour, time);
}

} // namespace App
