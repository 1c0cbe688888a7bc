/*
 * Starts a preloaded voice stream through the object's stream component and keeps its handle, so
 * that the loudness of that voice can be read while it plays. The shared state is m_voice, where 0
 * means no voice: StartPreloadedStream sets it once the stream has started, GetLoudness reads it,
 * and Update clears it when the sound service reports that the voice has ended.
 */
#include "objects/components/fam_component.h"

#include <new>

#include "core/log_once.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/sound_components.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"

namespace Obj
{

namespace FAMComponentDetail
{
namespace
{

using namespace Crc::literals;

constexpr Script::SMemberEntry kFAMMembers[] = {
    {"FAM_StartPreloadedStream"_crc, kFAMComponentType, CallMember<&CFAMComponent::StartPreloadedStream>},
    {0, 0, nullptr},
};

IObjectSounds& SoundsOf(const CBaseComponent& component)
{
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().sounds : NullObjectSounds();
}

} // namespace
} // namespace FAMComponentDetail

std::span<const Script::SMemberEntry> CFAMComponent::MemberTable() { return FAMComponentDetail::kFAMMembers; }

void CFAMComponent::Update()
{
	if (m_voice != 0 && !FAMComponentDetail::SoundsOf(*this).IsPlaying(m_voice))
		m_voice = 0;
}

float CFAMComponent::GetLoudness() const
{
	if (m_voice == 0)
		return 0.0f;
	// The voice may have ended since the last Update, which leaves an old handle in m_voice, so
	// IsPlaying is asked again before the loudness.
	IObjectSounds& sounds = FAMComponentDetail::SoundsOf(*this);
	return sounds.IsPlaying(m_voice) ? sounds.GetLoudness(m_voice) : 0.0f;
}

bool CFAMComponent::StartPreloadedStream(Script::CStruct* params)
{
	using namespace Crc::literals;
	uint32_t handle = 0;
	// A handle of 0 is refused because m_voice uses 0 for no voice.
	if (params == nullptr || !params->GetChecksum("uniqueid"_crc, &handle) || handle == 0)
		return false;
	CCompositeObject* object = GetObject();
	auto* streams =
	    object != nullptr ? dynamic_cast<CStreamComponent*>(object->GetComponent(kStreamComponentType)) : nullptr;
	if (streams == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Object, "FAM stream without a stream component", Core::LogLevel::Error,
		              "FAM_StartPreloadedStream: the object has no Stream component to play the voice; the face "
		              "stays still");
		return false;
	}
	// A failed start returns before m_voice is touched, so a voice followed until now stays
	// followed.
	if (!streams->StartPreloadedForFam(handle, params))
		return false;
	m_voice = handle;
	return true;
}

} // namespace Obj
