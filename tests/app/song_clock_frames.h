// The script globals a song's frames leave, for tests of what reads the song's time: each frame the song step
// advances the song timer and publishes it as `current_time`, then the scripts may reset the timer and set
// `song_state` to `playing` (the frame a song starts on).
#pragma once

#include "core/crc.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"

namespace AppTest
{

class CSongClockFrames
{
public:
	CSongClockFrames()
	    : m_scope(m_table), m_state(Script::NewSymbol(Crc::NameChecksum("song_state"))),
	      m_published(Script::NewSymbol(Crc::NameChecksum("current_time")))
	{
		m_state->SetType(Script::ESymbolType::Name);
		m_state->value.checksum = Crc::NameChecksum("idle");
		m_published->SetType(Script::ESymbolType::Float);
		CFuncs::ResetSongTimer(0.0);
	}
	~CSongClockFrames() { CFuncs::ResetSongTimer(0.0); }
	CSongClockFrames(const CSongClockFrames&) = delete;
	CSongClockFrames& operator=(const CSongClockFrames&) = delete;

	// One frame of `advance` seconds; `startSong`: the scripts start the song in it.
	void Frame(double advance, bool startSong)
	{
		CFuncs::ResetSongTimer(CFuncs::GetSongTimerSeconds() + advance);
		m_published->value.number = static_cast<float>(CFuncs::GetSongTimerSeconds());
		if (startSong)
		{
			CFuncs::ResetSongTimer(0.0);
			m_state->value.checksum = Crc::NameChecksum("playing");
		}
	}

private:
	Script::CSymbolTable m_table;
	Script::CSymbolTable::CScope m_scope;
	Script::CSymbolTableEntry* m_state;
	Script::CSymbolTableEntry* m_published;
};

} // namespace AppTest
