/*
 * Reads each pad once per Manager::Update and runs the handlers attached to it. CPadData::Read
 * takes the frame from a valid replay entry if there is one, and otherwise from the device,
 * storing that frame when a record buffer is set. ReadDevice builds the PadState in a fixed order:
 * mask, stick bytes, pressures, dead zone, stick as d-pad, direction bits. Devices and buffers are
 * held by pointer and must outlive their use here.
 */
#include "input/input_manager.h"

#include <cstdlib>

#include "core/byte_reader.h"
#include "input/sio_device.h"

namespace Inp
{

namespace
{

constexpr uint32_t kDpadMask = kUp | kRight | kDown | kLeft;
constexpr int kDeadZone = 50;
constexpr uint8_t kRightStickHigh = 203;
constexpr uint8_t kRightStickLow = 53;

// Strictly inside: a byte 50 away from the centre (178, 78) stays.
bool NearCentre(uint8_t value) { return std::abs(kStickCentre - value) < kDeadZone; }

} // namespace

PadState::PadState()
{
	for (int i = 0; i < 4; ++i)
	{
		analogue[i] = kStickCentre;
		analogue[kRawSticks + i] = kStickCentre;
	}
}

// Later steps add stick directions to held alone, so pressed and released describe only changes of
// the mask. Going from 0011 to 0110 gives changed 0101, pressed 0100 and released 0001.
void PadState::SetMask(uint32_t mask)
{
	previous = current;
	current = mask;
	changed = previous ^ current;
	held = current;
	pressed = current & changed;
	released = ~current & changed;
}

bool ReadReplayEntry(std::span<const uint8_t> bytes, ReplayEntry& out)
{
	Core::CByteReader reader(bytes);
	if (!reader.Has(kReplayEntrySize))
		return false;
	out.valid = reader.ReadU8() != 0;
	reader.ReadBytes(out.analogue);
	reader.Skip(3);
	out.mask = reader.ReadU32LE();
	return !reader.Failed();
}

// Stores current, not held, so bits added by the sticks stay out of the mask. ReadReplayEntry
// walks through the same layout: flag at 0, analogue bytes from 1, mask from 40 with its low byte
// first.
void WriteReplayEntry(std::span<uint8_t, kReplayEntrySize> out, const PadState& state)
{
	out[0] = 1;
	for (int i = 0; i < kAnalogueCount; ++i)
		out[1 + i] = state.analogue[i];
	for (int i = 0; i < 4; ++i)
		out[40 + i] = static_cast<uint8_t>(state.current >> (8 * i));
}

void SetPressuresFromMask(PadState& state)
{
	// Mask bit, analogue byte.
	static constexpr std::pair<int, int> kPressures[] = {
	    {9, kPressureL3},     {10, kPressureR3},      {0, kPressureL2},     {1, kPressureR2},    {2, kPressureL1},
	    {3, kPressureR1},     {4, kPressureTriangle}, {5, kPressureCircle}, {6, kPressureCross}, {7, kPressureSquare},
	    {12, kPressureUp},    {13, kPressureRight},   {14, kPressureDown},  {15, kPressureLeft}, {16, kPressureBlack},
	    {17, kPressureWhite}, {8, kPressureSelect},   {18, kPressureBit18},
	};
	// Must run before ApplyStickAsDpad; afterwards it would flatten the partial d-pad amounts to
	// 255.
	for (const auto& [bit, byte] : kPressures)
		state.analogue[byte] = (state.held & (1u << bit)) != 0 ? 255 : 0;
}

void ApplyStickDeadZone(PadState& state)
{
	auto& a = state.analogue;
	// The raw copy has to come before the snap. A stick at (228, 138) becomes (228, 128), but its
	// raw pair stays whole and keeps its true angle, since a raw pair is centred only when both
	// axes are near.
	for (int i = 0; i < 4; ++i)
		a[kRawSticks + i] = a[i];
	for (int i = 0; i < 4; ++i)
		if (NearCentre(a[i]))
			a[i] = kStickCentre;
	for (int pair = kRawSticks; pair < kRawSticks + 4; pair += 2)
		if (NearCentre(a[pair]) && NearCentre(a[pair + 1]))
		{
			a[pair] = kStickCentre;
			a[pair + 1] = kStickCentre;
		}
}

void ApplyStickAsDpad(PadState& state)
{
	// A real d-pad press wins over the stick. Otherwise any offset from the centre counts as a
	// push, with an amount of up to 127 to the right or down and up to 128 to the left or up.
	if ((state.held & kDpadMask) != 0)
		return;
	auto& a = state.analogue;
	const uint8_t x = a[kLeftX];
	const uint8_t y = a[kLeftY];
	if (x > kStickCentre)
	{
		state.held |= kRight;
		a[kPressureRight] = static_cast<uint8_t>(x - kStickCentre);
	}
	else if (x < kStickCentre)
	{
		state.held |= kLeft;
		a[kPressureLeft] = static_cast<uint8_t>(kStickCentre - x);
	}
	if (y < kStickCentre)
	{
		state.held |= kUp;
		a[kPressureUp] = static_cast<uint8_t>(kStickCentre - y);
	}
	else if (y > kStickCentre)
	{
		state.held |= kDown;
		a[kPressureDown] = static_cast<uint8_t>(y - kStickCentre);
	}
}

void SetDirectionBits(PadState& state)
{
	auto& a = state.analogue;
	for (int i = 0; i < 8; ++i)
		a[kDirectionAmounts + i] = 0;
	// One stick: X above and below, Y below and above, with their limits.
	auto stick = [&](int xByte, int yByte, int firstBit, uint8_t high, uint8_t low)
	{
		const uint8_t x = a[xByte];
		const uint8_t y = a[yByte];
		// Bits 18 to 21 pair with amounts 0 to 3, and bits 22 to 25 with amounts 4 to 7.
		const int amounts = kDirectionAmounts + (firstBit - 18);
		if (x > high)
		{
			state.held |= 1u << firstBit;
			a[amounts] = static_cast<uint8_t>(x - kStickCentre);
		}
		else if (x < low)
		{
			state.held |= 1u << (firstBit + 1);
			a[amounts + 1] = static_cast<uint8_t>(kStickCentre - x);
		}
		if (y < low)
		{
			state.held |= 1u << (firstBit + 2);
			a[amounts + 2] = static_cast<uint8_t>(kStickCentre - y);
		}
		else if (y > high)
		{
			state.held |= 1u << (firstBit + 3);
			a[amounts + 3] = static_cast<uint8_t>(y - kStickCentre);
		}
	};
	// Any offset counts for the left stick, while the right one must go more than 75 from the
	// centre.
	stick(kLeftX, kLeftY, 22, kStickCentre, kStickCentre);
	stick(kRightX, kRightY, 18, kRightStickHigh, kRightStickLow);
}

// Leaves current alone, so a button that stays down does not show up as a new press at the next
// SetMask.
void CPadData::ClearButtons(uint32_t mask)
{
	m_state.held &= ~mask;
	m_state.pressed &= ~mask;
	m_state.released &= ~mask;
}

// Bit i stands for analogue byte i. Stick bytes rest at the centre, because 0 would be a full
// push.
void CPadData::ResetAnalogues(uint32_t mask)
{
	for (int i = 0; i < 32; ++i)
	{
		if ((mask & (1u << i)) == 0)
			continue;
		const bool stick = i < 4 || (i >= kRawSticks && i < kRawSticks + 4);
		m_state.analogue[i] = stick ? kStickCentre : 0;
	}
}

void CPadData::Read(bool stickAsDpad)
{
	// A pointer at its end, or short of a whole entry, ends its run.
	if (m_replay != nullptr && m_replayEnd - m_replay < static_cast<ptrdiff_t>(kReplayEntrySize))
		m_replay = m_replayEnd = nullptr;
	if (m_record != nullptr && m_recordEnd - m_record < static_cast<ptrdiff_t>(kReplayEntrySize))
		m_record = m_recordEnd = nullptr;

	if (ReadReplay())
	{
		m_handlers.Process();
		return;
	}
	// Marks the slot as empty before the device is read. If the device is absent the pointer
	// stays, so the recording ends in an invalid entry unless a later frame fills the same slot.
	if (m_record != nullptr)
		m_record[0] = 0;
	if (m_device == nullptr || !m_device->present)
		return;
	ReadDevice(stickAsDpad);
	if (m_record != nullptr)
	{
		WriteReplayEntry(std::span<uint8_t, kReplayEntrySize>(m_record, kReplayEntrySize), m_state);
		m_record += kReplayEntrySize;
	}
	m_handlers.Process();
}

// Stops at an invalid entry without moving past it, so later frames stop there too and use the
// device.
bool CPadData::ReadReplay()
{
	if (m_replay == nullptr)
		return false;
	ReplayEntry entry;
	if (!ReadReplayEntry(std::span<const uint8_t>(m_replay, kReplayEntrySize), entry) || !entry.valid)
		return false;
	m_state.SetMask(entry.mask);
	m_state.analogue = entry.analogue;
	m_replay += kReplayEntrySize;
	return true;
}

void CPadData::ReadDevice(bool stickAsDpad)
{
	const SIO::Device& device = *m_device;
	// The device's button word has 0 for down, its extra byte 1 for down. Buttons 0xFFFE with
	// extra 0x80 give the mask 0x00800001.
	m_state.SetMask((~static_cast<uint32_t>(device.buttons) & 0xFFFFu) |
	                (static_cast<uint32_t>(device.extraButtons) << 16));
	auto takeSticks = [&]
	{
		for (int i = 0; i < 4; ++i)
			m_state.analogue[i] = device.sticks[i];
	};
	switch (device.kind)
	{
	// This kind gets no dead zone and does not depend on allowStickAsDpad.
	case SIO::DeviceKind::Stick:
		takeSticks();
		SetPressuresFromMask(m_state);
		if (stickAsDpad)
			ApplyStickAsDpad(m_state);
		SetDirectionBits(m_state);
		break;
	case SIO::DeviceKind::Pad:
	case SIO::DeviceKind::Guitar:
		takeSticks();
		SetPressuresFromMask(m_state);
		ApplyStickDeadZone(m_state);
		if (stickAsDpad && m_state.allowStickAsDpad != 0)
			ApplyStickAsDpad(m_state);
		SetDirectionBits(m_state);
		m_state.analogue[kRawTriggers] = device.rawTriggers[0];
		m_state.analogue[kRawTriggers + 1] = device.rawTriggers[1];
		m_state.extraValid = 0;
		break;
	default:
		break;
	}
}

Manager::Manager() : Manager(std::array<SIO::Device*, kPadCount>{}) {}

Manager::Manager(const std::array<SIO::Device*, kPadCount>& devices)
    : m_task(&Manager::Update, *this, kManagerTaskPriority)
{
	for (int pad = 0; pad < kPadCount; ++pad)
		m_pads[pad].m_device = devices[pad];
}

// A handler on pad 0 runs before pad 1 is read, so it sees pad 1 as the previous frame left it.
void Manager::Update()
{
	for (CPadData& pad : m_pads)
		pad.Read(m_stickAsDpad);
}

CPadData* Manager::GetPad(int pad) { return pad >= 0 && pad < kPadCount ? &m_pads[pad] : nullptr; }

bool Manager::AddHandler(int pad, BaseHandler& handler)
{
	CPadData* data = GetPad(pad);
	if (data == nullptr)
		return false;
	handler.Attach(&data->m_state, data->m_device, pad);
	return data->m_handlers.AddTask(handler);
}

// A null or too short buffer ends the replay and still returns true; false means only a bad pad
// number. The entries are not copied.
bool Manager::SetReplayBuffer(int pad, const void* records, int bytes)
{
	CPadData* data = GetPad(pad);
	if (data == nullptr)
		return false;
	if (records == nullptr || bytes < static_cast<int>(kReplayEntrySize))
	{
		data->m_replay = data->m_replayEnd = nullptr;
		return true;
	}
	data->m_replay = static_cast<const uint8_t*>(records);
	data->m_replayEnd = data->m_replay + bytes;
	return true;
}

bool Manager::SetRecordBuffer(int pad, void* slots, int bytes)
{
	CPadData* data = GetPad(pad);
	if (data == nullptr)
		return false;
	if (slots == nullptr || bytes < static_cast<int>(kReplayEntrySize))
	{
		data->m_record = data->m_recordEnd = nullptr;
		return true;
	}
	data->m_record = static_cast<uint8_t*>(slots);
	data->m_recordEnd = data->m_record + bytes;
	return true;
}

int Manager::GetPadOwner(int pad) const { return pad >= 0 && pad < kPadCount ? m_padOwners[pad] : -1; }

void Manager::SetPadOwner(int pad, int owner)
{
	if (pad >= 0 && pad < kPadCount)
		m_padOwners[pad] = owner;
}

bool Manager::ArePadsPluggedIn() const
{
	for (const CPadData& pad : m_pads)
		if (pad.m_device != nullptr && pad.m_device->IsPluggedIn())
			return true;
	return false;
}

bool Manager::AreActuatorsEnabled(int pad) const
{
	if (pad < 0 || pad >= kPadCount)
		return false;
	const SIO::Device* device = m_pads[pad].m_device;
	return device != nullptr && !device->actuatorsDisabled;
}

void Manager::EnableActuators(int pad)
{
	if (CPadData* data = GetPad(pad); data != nullptr && data->m_device != nullptr)
		data->m_device->EnableActuators();
}

void Manager::DisableActuators(int pad)
{
	if (CPadData* data = GetPad(pad); data != nullptr && data->m_device != nullptr)
		data->m_device->DisableActuators();
}

void Manager::EnableActuators()
{
	for (int pad = 0; pad < kPadCount; ++pad)
		EnableActuators(pad);
}

void Manager::DisableActuators()
{
	for (int pad = 0; pad < kPadCount; ++pad)
		DisableActuators(pad);
}

// Pauses are counted per device, so each call needs its own ResumeActuators before the motors come
// back.
void Manager::PauseActuators()
{
	for (CPadData& pad : m_pads)
		if (pad.m_device != nullptr)
			pad.m_device->PauseActuators();
}

void Manager::ResumeActuators()
{
	for (CPadData& pad : m_pads)
		if (pad.m_device != nullptr)
			pad.m_device->ResumeActuators();
}

} // namespace Inp
