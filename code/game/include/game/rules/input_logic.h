// Judging of one player's notes, frame by frame: hit, miss (expired or passed over) and over-strum.
//
// CInputJudge is the judging alone, fed the held frets, the strum and the song time of each frame; it reports every
// outcome to an IJudgeOutcomes and keeps the four debug texts of the frame. The script functions
// RaduraInputLogicInit / RaduraInputLogicPerFrame (input_logic_script_functions.h) read the pads and the tuning
// globals, and turn the outcomes into events and score calls.
//
// Fret patterns hold one hexadecimal digit per fret: green 0x10000, red 0x1000, yellow 0x100, blue 0x10,
// orange 0x1. Times: song time in seconds, note times and windows in ms. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Game
{

// The single highest fret of a pattern (orange over blue over ... over green); 0 for an empty pattern.
int32_t HighestFret(int32_t pattern);
// The single lowest fret of a pattern (green first); 0 for an empty pattern.
int32_t LowestFret(int32_t pattern);

struct SJudgeNote
{
	float timeMs = 0.0f;
	int32_t pattern = 0;
	bool hammer = false;
};

// Tuning values, read from script globals (times in seconds).
struct SJudgeTuning
{
	float early = 0.0f;
	float late = 0.0f;
	float hammerEarly = 0.0f;
	float hammerLate = 0.0f;
	float strumWait = 0.0f;
	float lookBack = 0.0f;
	float noteGap = 0.0f;
	float timeOffsetMs = 0.0f;
	// A second strum while the first waits for its frets is a miss of the front note (guitars only).
	bool missOnRestrum = false;
	// A changed held pattern offers its lowest fret as a second hammer-on.
	bool lowFretHammer = false;
	// The fret history is cleared after every hit.
	bool clearHistoryOnHit = false;
};

// One frame of a player's pad.
struct SJudgeFrame
{
	double songSeconds = 0.0;
	float deltaSeconds = 0.0f;
	int32_t held = 0;
	bool strum = false;
	int32_t strumPattern = 0;
	bool guitar = true;
	// A non-guitar pad with nothing pressed and nothing held: a chord may be played again.
	bool padIdle = false;
};

class IJudgeOutcomes
{
public:
	virtual ~IJudgeOutcomes() = default;
	// `note` was hit with `pattern`; `offsetMs` is the note time less the song time, without the player's time
	// offset (negative: late).
	virtual void HitNote(int note, int32_t pattern, float offsetMs, bool hammer) = 0;
	virtual void MissNote(int note, bool strummed, bool passedOver) = 0;
	// An over-strum at song time `timeMs`; `frontNote` is the first note not judged yet.
	virtual void UnnecessaryNote(int frontNote, float timeMs) = 0;
	// The first note reached the strike line.
	virtual void FirstNoteReached() = 0;
};

// Debug slots of a frame: hit, miss, over-strum, and the miss of a repeated strum.
enum class EJudgeText
{
	Hit,
	Miss,
	Unnecessary,
	Restrum,
	Count
};

class CInputJudge
{
public:
	static constexpr int kHistory = 16;

	// Starts judging at `songSeconds`: notes at or before that time (with the time offset) are never judged.
	void Start(std::vector<SJudgeNote> notes, const SJudgeTuning& tuning, double songSeconds);
	// One frame; false once every note has been judged.
	bool Frame(const SJudgeFrame& frame, IJudgeOutcomes& outcomes);

	int NextNote() const { return m_next; }
	int NoteCount() const { return static_cast<int>(m_notes.size()); }
	const SJudgeNote& Note(int index) const { return m_notes[static_cast<size_t>(index)]; }
	const std::string& Text(EJudgeText slot) const { return m_texts[static_cast<size_t>(slot)]; }
	const std::vector<int32_t>& StrumCandidates() const { return m_strumCandidates; }
	const std::vector<int32_t>& HammerCandidates() const { return m_hammerCandidates; }
	float WindowEnd() const { return m_windowEnd; }
	float NowMs() const { return m_now; }
	float StrumTime() const { return m_strumTime; }
	float IgnoreTime() const { return m_ignoreTime; }
	int32_t IgnoreStrum() const { return m_ignoreStrum; }
	int32_t LastHit() const { return m_lastHit; }
	int32_t MatchedPattern() const { return m_matched; }
	bool HammerHit() const { return m_hammerHit; }
	bool Strummed() const { return m_strummed; }

private:
	struct SHistory
	{
		double seconds = -1.0;
		int32_t pattern = 0;
	};

	void ClearHistory();
	void Miss(IJudgeOutcomes& outcomes, int note, bool strummed, bool passedOver);
	void SetText(EJudgeText slot, const char* text) { m_texts[static_cast<size_t>(slot)] = text; }

	std::vector<SJudgeNote> m_notes;
	SJudgeTuning m_tuning;
	std::array<SHistory, kHistory> m_history{};
	std::array<std::string, static_cast<size_t>(EJudgeText::Count)> m_texts;
	std::vector<int32_t> m_strumCandidates;
	std::vector<int32_t> m_hammerCandidates;
	int m_next = 0;
	int m_announced = -1;
	float m_now = 0.0f;
	float m_windowStart = 0.0f;
	float m_windowEnd = 0.0f;
	float m_ignoreTime = -1.0f;
	float m_strumTime = -1.0f;
	int32_t m_ignoreStrum = 0;
	int32_t m_lastHit = 0;
	int32_t m_lastHeld = 0;
	int32_t m_matched = 0;
	bool m_hammerHit = false;
	bool m_released = true;
	bool m_strummed = false;
};

} // namespace Game
