// Inp::Manager: the four pads, read once per frame.
//
// Each frame the manager's task turns every pad's device record (or, while
// the pad replays, its next replay entry) into button masks and analogue
// bytes, optionally records them, and runs the pad's handler stack. Handlers
// read the pad state through their pointer to it. The pad-level replay and
// record buffers are caller memory of 44-byte entries:
//   byte 0 valid (1 written), bytes 1-36 the analogue bytes, 37-39 unused,
//   bytes 40-43 the current mask (little endian).
// A buffer ends by itself when its pointer reaches the end; a cut-short
// trailing entry ends it too. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/task.h"

namespace SIO
{
class Device;
}

namespace Inp
{

// Button mask bits.
enum Button : uint32_t
{
	kL2 = 1u << 0,
	kR2 = 1u << 1,
	kL1 = 1u << 2,
	kR1 = 1u << 3,
	kTriangle = 1u << 4,
	kCircle = 1u << 5,
	kCross = 1u << 6,
	kSquare = 1u << 7,
	kSelect = 1u << 8,
	kL3 = 1u << 9,
	kR3 = 1u << 10,
	kStart = 1u << 11,
	kUp = 1u << 12,
	kRight = 1u << 13,
	kDown = 1u << 14,
	kLeft = 1u << 15,
	kBlack = 1u << 16,
	kWhite = 1u << 17,
	kRightStickRight = 1u << 18,
	kRightStickLeft = 1u << 19,
	kRightStickUp = 1u << 20,
	kRightStickDown = 1u << 21,
	kLeftStickRight = 1u << 22,
	kLeftStickLeft = 1u << 23,
	kLeftStickUp = 1u << 24,
	kLeftStickDown = 1u << 25,
};

// Analogue byte indexes.
enum Analogue : int
{
	kRightX = 0,
	kRightY = 1,
	kLeftX = 2,
	kLeftY = 3,
	kPressureRight = 4,
	kPressureLeft = 5,
	kPressureUp = 6,
	kPressureDown = 7,
	kPressureTriangle = 8,
	kPressureCircle = 9,
	kPressureCross = 10,
	kPressureSquare = 11,
	kPressureL1 = 12,
	kPressureR1 = 13,
	kPressureL2 = 14,
	kPressureR2 = 15,
	kPressureL3 = 16,
	kPressureR3 = 17,
	// 18-25: stick direction amounts, in mask-bit order (right stick right,
	// left, up, down, then the left stick).
	kDirectionAmounts = 18,
	kPressureBlack = 26,
	kPressureWhite = 27,
	kPressureBit18 = 28,
	kPressureSelect = 29,
	// 30-33: the four stick bytes before the dead zone.
	kRawSticks = 30,
	kRawTriggers = 34,
	kAnalogueCount = 36,
};

constexpr uint8_t kStickCentre = 128;

// What the handlers see of a pad.
struct PadState
{
	PadState();

	std::array<uint8_t, kAnalogueCount> analogue{};
	// No device of this system fills them.
	std::array<uint16_t, 4> extra{};
	uint8_t extraValid = 0;
	uint32_t held = 0;
	uint32_t pressed = 0;
	uint32_t released = 0;
	uint32_t changed = 0;
	uint32_t current = 0;
	uint32_t previous = 0;
	int allowStickAsDpad = 1;

	// Moves the masks on to `mask`: previous, current, changed, held, pressed
	// and released.
	void SetMask(uint32_t mask);
};

constexpr size_t kReplayEntrySize = 44;

// One replay or record entry.
struct ReplayEntry
{
	bool valid = false;
	std::array<uint8_t, kAnalogueCount> analogue{};
	uint32_t mask = 0;
};
// False when fewer than kReplayEntrySize bytes are there.
bool ReadReplayEntry(std::span<const uint8_t> bytes, ReplayEntry& out);
void WriteReplayEntry(std::span<uint8_t, kReplayEntrySize> out, const PadState& state);

// A pad's input handler: a task on the pad's handler stack that reads the
// pad's state.
class BaseHandler : public Tsk::BaseTask
{
public:
	explicit BaseHandler(int priority = 0) : Tsk::BaseTask(priority) {}

	PadState* GetState() const { return m_state; }
	SIO::Device* GetDevice() const { return m_device; }
	int GetPadIndex() const { return m_pad; }
	void Attach(PadState* state, SIO::Device* device, int pad)
	{
		m_state = state;
		m_device = device;
		m_pad = pad;
	}

private:
	PadState* m_state = nullptr;
	SIO::Device* m_device = nullptr;
	int m_pad = 0;
};

template <typename T> class Handler : public BaseHandler
{
public:
	using Callback = void (*)(const Handler& handler);

	Handler(Callback callback, T& owner, int priority = 0)
	    : BaseHandler(priority), m_callback(callback), m_owner(&owner)
	{
	}

	T& GetData() const { return *m_owner; }
	void Run() override
	{
		if (m_callback != nullptr)
			m_callback(*this);
	}

private:
	Callback m_callback;
	T* m_owner;
};

class CPadData
{
public:
	CPadData() = default;
	CPadData(const CPadData&) = delete;
	CPadData& operator=(const CPadData&) = delete;

	// Clears the bits of `mask` in held, pressed and released.
	void ClearButtons(uint32_t mask);
	// For each control i < 32 whose bit is set: the stick bytes 0-3 and
	// 30-33 to the centre, the others to 0.
	void ResetAnalogues(uint32_t mask);

	PadState& GetState() { return m_state; }
	const PadState& GetState() const { return m_state; }
	SIO::Device* GetDevice() const { return m_device; }
	Tsk::Stack& GetHandlers() { return m_handlers; }
	bool IsReplaying() const { return m_replay != nullptr; }
	bool IsRecording() const { return m_record != nullptr; }

private:
	friend class Manager;

	// One frame: replay, or the device with recording; then the handlers.
	void Read(bool stickAsDpad);
	bool ReadReplay();
	void ReadDevice(bool stickAsDpad);

	SIO::Device* m_device = nullptr;
	Tsk::Stack m_handlers;
	PadState m_state;
	const uint8_t* m_replay = nullptr;
	const uint8_t* m_replayEnd = nullptr;
	uint8_t* m_record = nullptr;
	uint8_t* m_recordEnd = nullptr;
};

// The per-pad steps of a device read, on their own for the tables that test
// them and for the bot handlers' free-standing states.
void SetPressuresFromMask(PadState& state);
void ApplyStickDeadZone(PadState& state);
void ApplyStickAsDpad(PadState& state);
void SetDirectionBits(PadState& state);

constexpr int kPadCount = 4;
// The manager task's priority on task stack 1.
constexpr int kManagerTaskPriority = 2000;

// The program's manager is made by the entry over the PC input devices and handed to its users; tests make their own.
class Manager
{
public:
	// Pads without devices.
	Manager();
	explicit Manager(const std::array<SIO::Device*, kPadCount>& devices);
	Manager(const Manager&) = delete;
	Manager& operator=(const Manager&) = delete;

	// The frame's read of every pad, in port order.
	void Update();
	Tsk::Task<Manager>& GetTask() { return m_task; }

	// Null for a pad out of range.
	CPadData* GetPad(int pad);
	// Gives the handler the pad's state and device and adds it to the pad's
	// handler stack; false for a pad out of range or a refused task.
	bool AddHandler(int pad, BaseHandler& handler);

	void SetStickAsDpad(bool on) { m_stickAsDpad = on; }
	bool GetStickAsDpad() const { return m_stickAsDpad; }

	// Set the pad's pointer and end; a null buffer or a size below one entry
	// stops it. False for a pad out of range.
	bool SetReplayBuffer(int pad, const void* records, int bytes);
	bool SetRecordBuffer(int pad, void* slots, int bytes);

	// -1 for a pad out of range.
	int GetPadOwner(int pad) const;
	// The front-end pad slots are the pad owners; a slot out of range is
	// ignored.
	void SetPadOwner(int pad, int owner);
	// Counts the front end's binding changes, for the screens that follow it.
	void NotifyFrontEndBindingChanged() { ++m_frontEndBindingChanges; }
	uint32_t GetFrontEndBindingChanges() const { return m_frontEndBindingChanges; }
	// Some pad's device is plugged in.
	bool ArePadsPluggedIn() const;
	bool AreActuatorsEnabled(int pad) const;
	void EnableActuators(int pad);
	void DisableActuators(int pad);
	void EnableActuators();
	void DisableActuators();
	void PauseActuators();
	void ResumeActuators();

private:
	Tsk::Task<Manager> m_task;
	std::array<CPadData, kPadCount> m_pads;
	bool m_stickAsDpad = true;
	std::array<int, kPadCount> m_padOwners{0, -1, -1, -1};
	uint32_t m_frontEndBindingChanges = 0;
};

// The button-name table: 1..49 for a name of the table, 0 when unknown.
int GetButtonIndex(uint32_t name);
// False (and 0 out) for an index outside 1..49.
bool GetButtonName(uint32_t* out, int index);

} // namespace Inp
