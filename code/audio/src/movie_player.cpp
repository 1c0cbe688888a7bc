// The movie player's slots, requests and buffers.
#include "audio/movie_player.h"

#include "core/log.h"

namespace Movie
{

CMoviePlayer::CMoviePlayer(const SMovieServices& services) : m_services(services) {}

CMoviePlayer::~CMoviePlayer() = default;

bool CMoviePlayer::ValidSlot(int slot, const char* what) const
{
	if (slot >= 0 && slot < kSlotCount)
		return true;
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error, "%s: movie slot %d is not 0 to %d", what, slot,
	          kSlotCount - 1);
	return false;
}

bool CMoviePlayer::ValidBuffer(int index, const char* what) const
{
	if (index >= 0 && index < kBufferCount)
		return true;
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error, "%s: movie buffer %d is not 0 to %d", what, index,
	          kBufferCount - 1);
	return false;
}

bool CMoviePlayer::AreAllMoviesIdle() const
{
	for (const CMovieSlot& slot : m_slots)
		if (slot.state != SlotState::Idle)
			return false;
	return true;
}

const CMovieSlot& CMoviePlayer::GetSlot(int slot) const
{
	static const CMovieSlot kNoSlot;
	return ValidSlot(slot, "GetSlot") ? m_slots[static_cast<size_t>(slot)] : kNoSlot;
}

int CMoviePlayer::QueueMovieRequest(RequestType type, int slot)
{
	for (size_t index = 0; index < m_requests.size(); ++index)
	{
		if (m_requests[index].type != RequestType::Free)
			continue;
		m_requests[index] = {type, slot, false};
		return static_cast<int>(index);
	}
	return -1;
}

bool CMoviePlayer::CheckMovieRequest(int index)
{
	if (index < 0 || index >= kRequestCount)
		return false;
	CMovieRequest& request = m_requests[static_cast<size_t>(index)];
	if (!request.done)
		return false;
	request = {};
	return true;
}

void CMoviePlayer::SignalMovieRequests(RequestType type, int slot)
{
	for (CMovieRequest& request : m_requests)
		if (request.type == type && request.slot == slot)
			request.done = true;
}

} // namespace Movie
