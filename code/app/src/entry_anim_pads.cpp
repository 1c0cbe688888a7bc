// Pad 0 of the entry's input manager for the input-driven animation nodes.
#include <new>

#include "core/log_once.h"
#include "entry_anim.h"
#include "input/input_manager.h"

namespace App
{

namespace EntryAnimPadsDetail
{
namespace
{

constexpr int kListenerPriority = -1;

// The listener's handler on pad 0; leaving the pad's handler stack when destroyed.
class CPadRegistration final : public Anm::IAnimPads::CRegistration
{
public:
	explicit CPadRegistration(Anm::IPadListener& listener) : m_handler(&Run, listener, kListenerPriority) {}
	Inp::BaseHandler& Handler() { return m_handler; }

private:
	static void Run(const Inp::Handler<Anm::IPadListener>& handler)
	{
		const Inp::PadState* state = handler.GetState();
		// Without a pad state the listener is not called at all, rather than being handed zeroes.
		if (state == nullptr)
			return;
		Anm::SPadReading pad;
		pad.rightX = state->analogue[Inp::kRightX];
		pad.rightY = state->analogue[Inp::kRightY];
		pad.leftX = state->analogue[Inp::kLeftX];
		pad.leftY = state->analogue[Inp::kLeftY];
		pad.buttons = state->held;
		handler.GetData().OnPad(pad);
	}

	Inp::Handler<Anm::IPadListener> m_handler;
};

} // namespace
} // namespace EntryAnimPadsDetail

// The manager is read from the entry's slot at each call, so one created after this object is
// found too. The caller owns the returned registration and has to keep it for as long as it wants
// readings; null means that nothing is registered.
std::unique_ptr<Anm::IAnimPads::CRegistration> CEntryAnimPads::Listen(Anm::IPadListener& listener)
{
	if (m_input == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "animation pad input",
		                     "there is no input manager");
		return nullptr;
	}
	// Made on the heap, so the handler given to the manager keeps its address when the owning
	// pointer moves to the caller.
	auto registration = std::make_unique<EntryAnimPadsDetail::CPadRegistration>(listener);
	if (!m_input->AddHandler(0, registration->Handler()))
		return nullptr;
	return registration;
}

} // namespace App
