#include "frontend/screen_element_morph.h"

#include "frontend/screen_element.h"

namespace Front
{

CStandardMorphTimer::CStandardMorphTimer(IElementClock& clock)
    : m_clock(clock), m_waiters(std::make_unique<Script::CWaitHandlerList>())
{
}

CStandardMorphTimer::~CStandardMorphTimer() = default;

} // namespace Front
