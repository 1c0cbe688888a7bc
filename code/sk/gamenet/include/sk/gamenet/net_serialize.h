// The net serializer: items of client-side state that replicate themselves to the other players.
//
// Each item registers with a registry (the game-network manager owns one) and takes the registry's next one-byte
// tag. Once per frame the manager asks every item, in registration order, to write its state; the blocks {tag, the
// item's bytes} go to the server as message 106 {u16 length, blocks}, which the server relays to every other client,
// where each block is handed to the item with the same tag.
//
// A received message is outside input: its length field must fit the message, each item is offered only the bytes
// that are left, and an item that claims to have read more than that ends the reading (the message is refused).
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace GameNet
{

inline constexpr uint8_t kMsgSerialized = 106;
// The room of one frame's blocks.
inline constexpr int kSerializeRoom = 4096;

class CNetSerializeRegistry;

class NetSerialize
{
public:
	// Registers the item: its tag is the registry's next (0, 1, 2, ... in registration order, wrapping after 255).
	explicit NetSerialize(CNetSerializeRegistry& registry);
	virtual ~NetSerialize();
	NetSerialize(const NetSerialize&) = delete;
	NetSerialize& operator=(const NetSerialize&) = delete;

	// Writes this frame's state into `out` (at most `room` bytes); the bytes written (0: nothing this frame).
	virtual int Serialize(uint8_t* out, int room);
	// Reads the item's block from `in`, of which `length` bytes are left; the bytes consumed (at most `length`).
	virtual int Deserialize(const uint8_t* in, int length);

	uint8_t GetTag() const { return m_tag; }

private:
	friend class CNetSerializeRegistry;
	CNetSerializeRegistry* m_registry;
	uint8_t m_tag;
};

class CNetSerializeRegistry
{
public:
	CNetSerializeRegistry() = default;
	// Items that outlive the registry are left unregistered.
	~CNetSerializeRegistry();
	CNetSerializeRegistry(const CNetSerializeRegistry&) = delete;
	CNetSerializeRegistry& operator=(const CNetSerializeRegistry&) = delete;

	// Every item writes its block: {tag, bytes}; an item that writes nothing (or claims more than the room it was
	// offered) leaves no byte. Each item is offered the room left after its tag. The total written.
	int BuildBlocks(uint8_t* out, int room) const;
	// Hands each block to the item of its tag; a tag without an item consumes only itself. False when an item
	// claims to have read past the end (the rest is not read).
	bool ApplyBlocks(const uint8_t* in, int length) const;

	// The payload of message 106 for this frame: {u16 n, blocks}; empty when no item wrote anything.
	std::vector<uint8_t> BuildMessage() const;
	// A received message 106: false when it is shorter than its length field says, or its blocks are refused.
	bool ApplyMessage(const uint8_t* payload, int length) const;

	int CountItems() const { return static_cast<int>(m_items.size()); }
	NetSerialize* FindItem(uint8_t tag) const;

private:
	friend class NetSerialize;
	uint8_t Register(NetSerialize& item);
	void Unregister(NetSerialize& item);

	std::vector<NetSerialize*> m_items;
	uint8_t m_nextTag = 0;
};

} // namespace GameNet
