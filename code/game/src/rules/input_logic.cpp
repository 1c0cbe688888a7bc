/*
 * Judges one player's input against a list of timed notes, one frame at a time. Start loads the
 * notes and settings; each Frame then moves the clock, expires a late front note, gathers fret
 * patterns from a short history and looks for a reached note that one of them fits. Results leave
 * through IJudgeOutcomes, while the candidates and texts of the latest frame stay readable. m_next
 * is the front note: after Start it only grows, and Frame returns false once it is past the last
 * one.
 */
#include "game/rules/input_logic.h"

#include <algorithm>

#include "game/rules/frets.h"

namespace Game
{

namespace
{

// Keeps the order of arrival, so the newest pattern stays first when the history is walked from
// its front; pattern 0, no frets, is dropped.
void AddDistinct(std::vector<int32_t>& list, int32_t pattern)
{
	if (pattern != 0 && std::find(list.begin(), list.end(), pattern) == list.end())
		list.push_back(pattern);
}

} // namespace

int32_t HighestFret(int32_t pattern)
{
	for (int fret = 4; fret >= 0; --fret)
	{
		if ((pattern & (0xF * kFretBits[fret])) != 0)
			return kFretBits[fret];
	}
	return 0;
}

int32_t LowestFret(int32_t pattern)
{
	for (int32_t fret : kFretBits)
	{
		if ((pattern & (0xF * fret)) != 0)
			return fret;
	}
	return 0;
}

void CInputJudge::ClearHistory()
{
	for (SHistory& entry : m_history)
		entry = SHistory{};
}

void CInputJudge::Start(std::vector<SJudgeNote> notes, const SJudgeTuning& tuning, double songSeconds)
{
	m_notes = std::move(notes);
	m_tuning = tuning;
	m_now = static_cast<float>(songSeconds * 1000.0) + tuning.timeOffsetMs;
	m_next = 0;
	// Begins at the first note later than the current time: with notes at 1000 and 2000 ms and
	// m_now at 1000, m_next becomes 1, and note 0 is neither hit nor missed.
	while (m_next < NoteCount() && m_notes[static_cast<size_t>(m_next)].timeMs <= m_now)
		++m_next;
	const float window = (tuning.early + tuning.late) * 1000.0f;
	m_windowEnd = m_now + window;
	m_windowStart = m_now - window;
	ClearHistory();
	// Below zero means the timer is not running; Frame counts both down and tests for >= 0.
	m_ignoreTime = m_strumTime = -1.0f;
	m_ignoreStrum = m_lastHit = m_lastHeld = m_matched = 0;
	m_hammerHit = false;
	m_strummed = false;
	m_released = true;
	m_announced = -1;
	m_texts.fill("    ");
	m_strumCandidates.clear();
	m_hammerCandidates.clear();
}

void CInputJudge::Miss(IJudgeOutcomes& outcomes, int note, bool strummed, bool passedOver)
{
	m_strummed = false;
	outcomes.MissNote(note, strummed, passedOver);
}

bool CInputJudge::Frame(const SJudgeFrame& frame, IJudgeOutcomes& outcomes)
{
	m_texts.fill("    ");
	m_strumCandidates.clear();
	m_hammerCandidates.clear();
	m_matched = 0;
	m_hammerHit = false;
	const int count = NoteCount();
	if (m_next >= count)
		return false;
	auto time = [this](int index) { return m_notes[static_cast<size_t>(index)].timeMs; };

	// The late windows never reach past the gap to the following note.
	float late = m_tuning.late;
	float hammerLate = m_tuning.hammerLate;
	if (m_next + 1 < count)
	{
		const float gap = (time(m_next + 1) - time(m_next)) * 0.001f * m_tuning.noteGap;
		late = std::min(late, gap);
		hammerLate = std::min(hammerLate, gap);
	}
	const float songMs = static_cast<float>(frame.songSeconds * 1000.0);
	m_now = songMs + m_tuning.timeOffsetMs;
	// A note can be hit from the moment m_now reaches its time until early + late has gone by:
	// with 0.07 and 0.1 it expires once it lies more than 170 ms back.
	const float window = (m_tuning.early + late) * 1000.0f;
	m_windowEnd = m_now + window;
	m_windowStart = m_now - window;
	const float hammerFrom = m_now - (m_tuning.early + hammerLate) * 1000.0f;
	const float hammerTo = m_now - (m_tuning.early - m_tuning.hammerEarly) * 1000.0f;
	m_ignoreTime -= frame.deltaSeconds * 1000.0f;
	m_strumTime -= frame.deltaSeconds * 1000.0f;

	// At most one note expires per frame.
	if (time(m_next) < m_windowStart)
	{
		// A strum still waiting for a match is spent together with the expired note, and clearing
		// m_lastHit stops hammer hits until the next hit.
		Miss(outcomes, m_next, m_strummed, false);
		SetText(EJudgeText::Miss, "MIS2");
		m_lastHit = 0;
		if (m_strumTime >= 0.0f)
			outcomes.UnnecessaryNote(m_next, m_now);
		++m_next;
		m_strumTime = -1.0f;
		if (m_next >= count)
			return false;
	}

	if (!frame.guitar && frame.padIdle)
		m_released = true;
	std::copy_backward(m_history.begin(), m_history.end() - 1, m_history.end());
	m_history[0] = SHistory{frame.songSeconds, frame.held};

	if (frame.strum)
	{
		m_strummed = true;
		const bool exclude = m_ignoreTime >= 0.0f;
		for (const SHistory& entry : m_history)
		{
			// While the ignore time runs, the pattern just hit by a strum is left out, so that
			// looking back cannot make it hit the next note too.
			if (entry.seconds >= frame.songSeconds - m_tuning.lookBack && !(exclude && entry.pattern == m_ignoreStrum))
				AddDistinct(m_strumCandidates, entry.pattern);
		}
		if (m_tuning.missOnRestrum && frame.guitar && m_strumTime >= 0.0f)
		{
			Miss(outcomes, m_next, true, false);
			SetText(EJudgeText::Restrum, "MIS3");
		}
		if (m_ignoreTime < 0.0f)
			m_strumTime = m_tuning.strumWait * 1000.0f;
	}
	else if (m_strumTime >= 0.0f)
	{
		// Every pattern held since the strum that still waits.
		const double since = frame.songSeconds - (m_tuning.strumWait - m_strumTime / 1000.0f);
		for (const SHistory& entry : m_history)
		{
			if (entry.seconds >= since)
				AddDistinct(m_strumCandidates, entry.pattern);
		}
	}
	if (!frame.strum && m_lastHit != 0)
	{
		const int32_t highest = HighestFret(frame.held);
		if (highest != m_lastHit)
			AddDistinct(m_hammerCandidates, highest);
		if (m_tuning.lowFretHammer && frame.held != m_lastHeld)
			AddDistinct(m_hammerCandidates, LowestFret(frame.held));
	}
	m_lastHeld = frame.held;

	if (m_now >= time(m_next) && m_announced != m_next)
	{
		m_announced = m_next;
		if (m_next == 0)
			outcomes.FirstNoteReached();
	}

	if (m_strumCandidates.empty() && m_hammerCandidates.empty() && !frame.strum)
		return m_next < count;

	if (m_now < time(m_next))
	{
		if (frame.strum)
		{
			// A repeated strum of the frets just hit, while the ignore time runs, is forgiven.
			const bool overlap = (frame.strumPattern & m_ignoreStrum) != 0;
			if (!(overlap && m_ignoreTime >= 0.0f))
			{
				outcomes.UnnecessaryNote(m_next, m_now);
				SetText(EJudgeText::Unnecessary, overlap ? "UNN1" : "UNN2");
				if (overlap)
					m_ignoreTime = -1.0f;
				m_lastHit = 0;
				m_strumTime = -1.0f;
			}
			m_matched = frame.strumPattern;
		}
		return m_next < count;
	}

	int match = -1;
	bool hammer = false;
	for (int j = m_next; j < count && time(j) <= m_now && match < 0; ++j)
	{
		const SJudgeNote& note = m_notes[static_cast<size_t>(j)];
		// A single note needs the candidate's highest fret to match; a chord needs the exact
		// pattern, and on a pad also a release of all frets since the last hit. A pad tries just
		// its first candidate.
		const bool single = HighestFret(note.pattern) == note.pattern;
		const size_t tries = frame.guitar ? m_strumCandidates.size() : std::min<size_t>(1, m_strumCandidates.size());
		for (size_t c = 0; c < tries && match < 0; ++c)
		{
			const int32_t candidate = m_strumCandidates[c];
			if (single ? HighestFret(candidate) == note.pattern
			           : (frame.guitar || m_released) && candidate == note.pattern)
				match = j;
		}
		// A hammer can match the front note alone; a strum may reach past it to a later one.
		if (match < 0 && j == m_next && note.hammer && note.timeMs > hammerFrom && note.timeMs <= hammerTo &&
		    std::find(m_hammerCandidates.begin(), m_hammerCandidates.end(), note.pattern) != m_hammerCandidates.end())
		{
			match = j;
			hammer = true;
		}
	}
	if (match < 0)
		return m_next < count;

	// The note's own pattern is what was hit: frets held below a single note score nothing extra.
	const int32_t pattern = m_notes[static_cast<size_t>(match)].pattern;
	// With 170 ms of window, a front note at 1000 and m_now at 1050, 120 ms remain; a following
	// note at 1100 cuts that to 50. If the following note is already past, the value is negative
	// and nothing is ignored.
	float ignore = (m_tuning.early + late) * 1000.0f + time(m_next) - m_now;
	if (match + 1 < count)
		ignore = std::min(ignore, time(match + 1) - m_now);
	m_released = false;
	// Set before the loop below, which clears it again when notes were passed over, so such a hit
	// opens no hammer.
	m_lastHit = pattern;
	const int first = m_next;
	m_next = match;
	for (int passed = first; passed < match; ++passed)
	{
		Miss(outcomes, passed, false, true);
		SetText(EJudgeText::Miss, "MIS1");
		m_lastHit = 0;
	}
	m_strummed = false;
	// Measured against the song time without the player's offset, so the offset a player strums at can be read
	// from the hits (what a calibration screen measures).
	outcomes.HitNote(match, pattern, time(match) - songMs, hammer);
	SetText(EJudgeText::Hit, "HIT1");
	m_strumTime = -1.0f;
	m_matched = pattern;
	m_hammerHit = hammer;
	if (m_tuning.clearHistoryOnHit)
		ClearHistory();
	if (!hammer)
	{
		m_ignoreStrum = pattern;
		m_ignoreTime = ignore;
	}
	++m_next;
	return m_next < count;
}

} // namespace Game
