// The game's network manager during a match: the game messages' senders and client handlers, the server's relay
// and its decisions, the lobby arbitration, the synchronised launch and the script pump.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "core/assert.h"
#include "core/byte_reader.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/text.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/net/net_wire.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct_encoding.h"
#include "gel/scripting/vm/net_script_sink.h"
#include "sk/gamenet/game_manager.h"

namespace GameNet
{

using Crc::literals::operator""_crc;

namespace GameMatchDetail
{
namespace
{

constexpr uint32_t kPlayerStatus = "player_status"_crc;
constexpr uint32_t kOtherPlayerStatus = "other_player_status"_crc;
constexpr uint32_t kHighwayLayout = "highway_layout"_crc;
constexpr uint32_t kSoloHighway = "solo_highway"_crc;
// Keys written as numbers take part in the same lookups as the _crc names; both are 32-bit
// checksums, so the two kinds can be mixed freely in the tables below.
constexpr uint32_t kSecondLayout = 0x412a4b40;
constexpr uint32_t kPlayer = "player"_crc;
constexpr uint32_t kReadyScript = 0xd2d78b02;
constexpr uint32_t kSelectDifficulty = "net_select_difficulty"_crc;
constexpr uint32_t kSelectInstrument = "net_select_instrument"_crc;
constexpr uint32_t kSelectSong = "net_select_song"_crc;
constexpr uint32_t kSongStepBack = 0x3498cd9e;
constexpr uint32_t kFromHost = 0xbb67d468;
// OnSongChoice stores this as a side's step count to end the song selection. It puts the sum of
// both sides above 7, and from then on that handler ignores choices from either side.
constexpr uint32_t kStepsNoMore = 666;
// The script messages' fixed descriptor: sequenced (queue 2) on channel 8.
constexpr uint8_t kScriptChannel = 8;

// The descriptor keeps the pointer it is given, so the payload must stay alive until the send call
// that takes the descriptor. Channel, priority and the other settings keep their defaults unless
// the caller sets them afterwards.
Net::MsgDesc MatchDesc(uint8_t identifier, const void* data, uint16_t length, int queue)
{
	Net::MsgDesc desc;
	desc.identifier = identifier;
	desc.data = data;
	desc.length = length;
	desc.queue = queue;
	return desc;
}

// How a client reacts to a message: the script it runs (or spawns) and under which key it names the opponent.
struct SClientScript
{
	uint8_t identifier;
	uint32_t script;
	bool spawn;
	// OnScriptMessage adds the player 2 status under this key, because on the receiving machine
	// the other side is player 2. 0 adds nothing.
	uint32_t statusKey;
};

// kMsgFailSong, kMsgSelect155 and kMsgSelect156 have no row, since their scripts depend on the
// payload or the game mode; OnScriptMessage chooses those itself.
constexpr SClientScript kClientScripts[] = {
    {kMsgPlayerState, "network_player_update"_crc, false, kPlayerStatus},
    {kMsgLobbySetup, "client_lobby_setup"_crc, true, 0},
    {kMsgBattleGem, "battlemode_ready"_crc, false, kPlayerStatus},
    {kMsgSelect135, 0x31404b21, false, kPlayerStatus},
    {kMsgFlags136, 0xaca1a3c7, false, kOtherPlayerStatus},
    {kMsgWhammyAttack, 0x0a51aab1, false, kOtherPlayerStatus},
    {kMsgLayout, 0x07da983f, false, kPlayerStatus},
    {kMsgSongResult, 0x02fe486c, false, kPlayerStatus},
    {kMsgLobbySelection, 0x3a094a1f, true, 0},
    {kMsgPlayer148, 0x763269c5, true, 0},
    {kMsgDoubleRequest, 0x38c4be6d, true, 0},
    {kMsgDoubleRequestMet, 0xd40f4f57, false, 0},
    {kMsgValue159, 0x5e21450a, false, kPlayerStatus},
    {kMsgEndSong, 0xaec83fa9, true, 0},
    {kMsgHubStateReply, 0x36be96f4, false, 0},
};

// The server's relay: the length and queue of the forwarded copy (128's length depends on the receiver).
struct SRelayRow
{
	uint8_t identifier;
	// Also the minimum: OnRelay refuses a shorter record and cuts a longer one down to this many
	// bytes.
	uint16_t length;
	int queue;
};

// SendGameplayEvent takes its queue from this table too, so an identifier added to IsGameplayEvent
// needs a row here as well.
constexpr SRelayRow kRelay[] = {
    {kMsgPlayerState, 32, Net::kQueuePlain},
    {kMsgNoteHit, 4, Net::kQueuePlain},
    {kMsgStarMiss, 4, Net::kQueuePlain},
    {kMsgLayout, 4, Net::kQueuePlain},
    {kMsgHoldRelease, 4, Net::kQueuePlain},
    {kMsgValue159, 4, Net::kQueuePlain},
    {kMsgBattleGem, 4, Net::kQueueSequenced},
    {kMsgSelect135, 4, Net::kQueueSequenced},
    {kMsgFlags136, 4, Net::kQueueSequenced},
    {kMsgWhammyAttack, 4, Net::kQueueSequenced},
    {kMsgStarPower, 4, Net::kQueueSequenced},
    {kMsgSongResult, 20, Net::kQueuePlain},
    {kMsgLobbySelection, 20, Net::kQueueSequenced},
    {kMsgPlayer148, 1, Net::kQueueSequenced},
    {kMsgNoteMiss, 8, Net::kQueuePlain},
    {kMsgBattleIcon, 8, Net::kQueueSequenced},
    {kMsgSelect155, 2, Net::kQueueSequenced},
    {kMsgSelect156, 2, Net::kQueueSequenced},
};

// The events of a player's gameplay that its machine sends the moment they happen.
bool IsGameplayEvent(uint8_t identifier)
{
	// kMsgStarPower is left out, so SendGameplayEvent does not send it, but OnRelay still gives it
	// the stricter sender check that these events get.
	switch (identifier)
	{
	case kMsgNoteHit:
	case kMsgStarMiss:
	case kMsgBattleGem:
	case kMsgNoteMiss:
	case kMsgBattleIcon:
	case kMsgHoldRelease:
		return true;
	default:
		return false;
	}
}

// The script message types: the message each sends and the parameters it needs.
struct SSendType
{
	uint32_t type;
	uint8_t identifier;
	// Read for kMsgPlayerState only, where it picks between the two layouts of the running state.
	bool shortForm;
	// The default queue; SendNetMessage replaces it for kMsgWhammyAttack according to the count.
	int queue;
	// Parameters without which nothing is sent (0: none).
	uint32_t required[2];
	// Goes on while `player2_present` is 0.
	bool withoutOpponent;
};

// Rows are found by type, not by identifier, because two types send kMsgPlayerState in different
// forms. SendNetMessage dereferences the layout it finds for a row, so an identifier without a
// layout must not be added.
constexpr SSendType kSendTypes[] = {
    {"player_state"_crc, kMsgPlayerState, false, Net::kQueuePlain, {}, false},
    {0xbe41ce91, kMsgPlayerState, true, Net::kQueuePlain, {}, false},
    {"lobby_setup"_crc, kMsgLobbySetup, false, Net::kQueueSequenced, {}, true},
    {0xbc25fd6b, kMsgSelect135, false, Net::kQueueSequenced, {}, false},
    {0xbe817d51, kMsgFlags136, false, Net::kQueueSequenced, {}, false},
    {"whammy_attack_update"_crc, kMsgWhammyAttack, false, Net::kQueuePlain, {}, false},
    {"fail_song"_crc, kMsgFailSong, false, Net::kQueueSequenced, {}, false},
    {"net_win_song"_crc, kMsgSongResult, false, Net::kQueueSequenced, {}, false},
    {"difficulty_selection"_crc, kMsgDifficulty, false, Net::kQueueSequenced, {}, false},
    {"instrument_selection"_crc, kMsgInstrument, false, Net::kQueueSequenced, {}, false},
    {"lobby_selection"_crc,
     kMsgLobbySelection,
     false,
     Net::kQueueSequenced,
     {"selection_action"_crc, "selection_type"_crc},
     false},
    {"select_song"_crc, kMsgSongChoice, false, Net::kQueueSequenced, {}, false},
    {0x2ee61149, kMsgPlayer148, false, Net::kQueueSequenced, {}, false},
    {0xe6568750, kMsgDoubleRequest, false, Net::kQueueSequenced, {}, false},
    {0x64e5f0af, kMsgSelect155, false, Net::kQueueSequenced, {}, false},
    {0x723115e3, kMsgSelect156, false, Net::kQueueSequenced, {}, false},
    {0xb62243b3, kMsgValue159, false, Net::kQueueSequenced, {}, true},
    {"lobby_ready"_crc, kMsgReady, false, Net::kQueueSequenced, {"ready_status"_crc, 0}, false},
    {"lobby_state"_crc,
     kMsgHubState,
     false,
     Net::kQueueSequenced,
     {"selection_action"_crc, "selection_type"_crc},
     true},
};

// A lobby set-up lacking even one of these ten parameters is not sent.
constexpr uint32_t kLobbySetupParams[] = {
    "game_mode_index"_crc, "difficulty_index"_crc, 0x046bf57f,   0xfa8b9f74, "outfit"_crc, "style"_crc,
    "venue"_crc,           "character"_crc,        "radura"_crc, 0xb4196a51,
};

bool Has(const Script::CStruct* params, uint32_t key)
{
	return params != nullptr && params->ContainsComponentNamed(key);
}

} // namespace
} // namespace GameMatchDetail

using namespace GameMatchDetail;

// Turns a layout checksum into its small wire code: 1 for the solo highway, 2 for the second
// layout, 0 for everything else, including a checksum of 0. The kMsgLayout case of OnScriptMessage
// does the reverse and reads 0 as the default highway.
int Manager::LayoutCode(uint32_t layout)
{
	if (layout == kSoloHighway)
		return 1;
	return layout == kSecondLayout ? 2 : 0;
}

// A missing status structure gives code 0, the same as the default layout, so callers cannot tell
// the two apart. OnRelay uses the code to choose the length of the running state.
int Manager::PlayerHighwayLayout(uint32_t status) const
{
	const Script::CStruct* structure = Script::GetStructure(status);
	uint32_t layout = 0;
	if (structure != nullptr)
		structure->GetChecksum(kHighwayLayout, &layout);
	return LayoutCode(layout);
}

// ---- Senders

bool Manager::SendGameplayEvent(uint8_t identifier, int32_t value, int32_t extra)
{
	// Returns false, with nothing sent, for an identifier that is not a gameplay event or when
	// this machine has no client.
	if (!IsGameplayEvent(identifier) || GetClient(0) == nullptr)
		return false;
	uint8_t bytes[8] = {};
	const uint16_t length = EncodeGameplayEvent(identifier, value, extra, bytes);
	// Every gameplay event has a layout, of at most eight bytes.
	ZUB_ASSERT(length != 0);
	// The sender uses the same queue as the relay, so an event travels both legs with the same
	// delivery rules. The row is used without an end test because each identifier accepted above
	// is in kRelay.
	const SRelayRow* row =
	    std::find_if(std::begin(kRelay), std::end(kRelay),
	                 [identifier](const SRelayRow& candidate) { return candidate.identifier == identifier; });
	SendToServer(MatchDesc(identifier, bytes, length, row->queue));
	return true;
}

// Turns a script's request into one message: finds the row for its type, checks the needed
// parameters, encodes them by the message's layout and patches in the bytes the layout does not
// cover. A request that fails a check is dropped without a log line or a result, so the script
// cannot notice it.
void Manager::SendNetMessage(const Script::CStruct* params)
{
	uint32_t type = 0;
	if (params == nullptr || !params->GetChecksum("type"_crc, &type))
		return;
	const SSendType* row = std::find_if(std::begin(kSendTypes), std::end(kSendTypes),
	                                    [type](const SSendType& candidate) { return candidate.type == type; });
	if (row == std::end(kSendTypes))
		return;
	// Without an opponent only the rows marked withoutOpponent go on, such as the lobby set-up and
	// the lobby state.
	if (!row->withoutOpponent && Script::GetInteger("player2_present"_crc) == 0)
		return;
	for (uint32_t key : row->required)
	{
		if (key != 0 && !Has(params, key))
			return;
	}
	// Defaults are added to a copy, so the calling script's own structure stays as it was.
	Script::CStruct filled;
	filled.CopyFrom(params);
	int queue = row->queue;
	// The patches below reach up to byte 31 (the object id at 28 in a lobby set-up), so the buffer
	// cannot be smaller than 32 bytes.
	uint8_t bytes[32] = {};
	const SMsgLayout& layout =
	    row->identifier == kMsgPlayerState ? PlayerStateLayout(row->shortForm) : *FindLayout(row->identifier);
	switch (row->identifier)
	{
	case kMsgLobbySetup:
		if (!std::all_of(std::begin(kLobbySetupParams), std::end(kLobbySetupParams),
		                 [params](uint32_t key) { return Has(params, key); }))
			return;
		break;
	case kMsgSelect135:
		// A request that names no selection is encoded as -1, which keeps it distinct from
		// selection 0.
		if (!Has(params, "select"_crc))
			filled.AddInteger("select"_crc, -1);
		break;
	case kMsgWhammyAttack:
	{
		int32_t count = 0;
		params->GetInteger("whammy_count"_crc, &count);
		// Only the update with a count of exactly 5 goes sequenced; the others go plain. The
		// relay's second leg is sequenced for all of them.
		queue = count == 5 ? Net::kQueueSequenced : Net::kQueuePlain;
		break;
	}
	case kMsgSelect156:
	{
		int32_t select = 0;
		params->GetInteger("select"_crc, &select);
		// The receiving side's kMsgSelect156 case runs its script only when the payload's first
		// byte is 3.
		filled.AddInteger("kind"_crc, 3);
		break;
	}
	default:
		break;
	}
	// The byte patches below must follow this call, since they replace bytes the encoder may have
	// written.
	EncodeFields(layout, &filled, bytes);
	if (row->identifier == kMsgDifficulty)
	{
		int32_t difficulty = 0;
		int32_t index = 0;
		params->GetInteger("difficulty"_crc, &difficulty);
		params->GetInteger("index"_crc, &index);
		// Both values share one byte: difficulty 2 with index 1 gives 0x21, which OnDifficulty
		// splits back into 2 and 1. The upper half is read back as signed, so difficulties from -8
		// to 7 survive the trip; an index of -1 becomes 15, a value OnDifficulty treats specially.
		bytes[0] = static_cast<uint8_t>((difficulty << 4) | (index & 0x0F));
	}
	else if (row->identifier == kMsgInstrument)
	{
		int32_t value = 0;
		params->GetInteger("value"_crc, &value);
		// OnInstrument reads this raw byte and hands the scripts the value minus 2, so 3 here
		// becomes instrument index 1.
		bytes[0] = static_cast<uint8_t>(value);
	}
	CCommonPlayerInfo* local = GetLocalPlayer();
	if (row->identifier == kMsgLobbySelection)
	{
		if (local == nullptr)
			return;
		// The sender's object id fills bytes 16 to 19, the last four of the 20 that the relay
		// forwards. Without a local player there is no id to give, hence the return above.
		Net::PutU32LE(bytes, 16, local->GetObjectId());
	}
	Net::MsgDesc desc = MatchDesc(row->identifier, bytes, layout.length, queue);
	if (row->identifier == kMsgLobbySetup)
	{
		// A lobby set-up is the host's decision: it goes straight from the server to each player
		// that is not local, and on a machine that is not the server nothing is sent.
		if (!OnServer())
			return;
		if (local != nullptr)
			Net::PutU32LE(bytes, 28, local->GetObjectId());
		for (const auto& player : Players())
		{
			if (!player->IsLocalPlayer())
				SendToPlayer(*player, desc);
		}
		return;
	}
	if (row->identifier == kMsgFailSong)
		desc.priority = 255;
	SendToServer(desc);
	if (row->identifier == kMsgFailSong)
	{
		if (Net::App* client = GetClient(0))
			client->SendNow(false);
	}
}

void Manager::SendEndSong()
{
	// Done before the server test, so joins reopen even on a machine that has no server or whose
	// server is being deleted.
	SetJoinsOpen(1);
	Net::App* server = GetServer();
	if (server == nullptr || server->IsDeleting())
		return;
	for (const auto& player : Players())
	{
		// The host's own player is skipped: a client handling kMsgEndSong takes it as the other
		// machine's song having ended.
		if (!player->IsLocalPlayer())
			SendToPlayer(*player, MatchDesc(kMsgEndSong, nullptr, 0, Net::kQueueSequenced));
	}
}

// ---- Structures for the other machine's scripts

namespace GameMatchDetail
{
namespace
{
// The parameter under which SendStructure expects the structure to send.
constexpr uint32_t kStructureKey = 0xdb69820c;
// Added to each structure sent: 0 from the host, 1 from the other side. OnStructure compares it
// with its own side to recognise a structure that came back to its sender.
constexpr uint32_t kSenderSide = 0x72713031;
constexpr char kStructureStream[] = "SendStructData";
} // namespace
} // namespace GameMatchDetail

// Sends a structure with the script that is to receive it. The stream is the script's checksum (4
// bytes), the encoded size (4 bytes) and then the encoding, which is the order OnStructure reads.
// Returns false when no callback is given, the encoding does not fit or the stream call reports
// failure.
bool Manager::SendStructure(const Script::CStruct* params)
{
	uint32_t callback = 0;
	if (params == nullptr || !params->GetChecksum("callback"_crc, &callback))
		return false;
	// The caller's structure is optional; without it the other machine's script still starts, with
	// only the sender's side in its parameters.
	Script::CStruct copy;
	Script::CStruct* given = nullptr;
	if (params->GetStructure(kStructureKey, &given) && given != nullptr)
		copy.CopyFrom(given);
	copy.AddInteger(kSenderSide, IsHost() ? 0 : 1);
	// The first 8 bytes are kept free for the header, because the size is known only after
	// encoding.
	std::vector<uint8_t> bytes(8 + kMaxStructureBytes);
	const uint32_t size = Script::WriteStructure(&copy, bytes.data() + 8, kMaxStructureBytes);
	// A size equal to the limit counts as not fitting, so the largest structure sent is one byte
	// below kMaxStructureBytes.
	if (size == 0 || size >= kMaxStructureBytes)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "network: a structure for the other machine does not fit in %u bytes", kMaxStructureBytes);
		return false;
	}
	Net::PutU32LE(bytes, 0, callback);
	Net::PutU32LE(bytes, 4, size);
	const uint32_t total = size + 8;
	// The machine with a server sends to all connections, its own client included, and relies on
	// the side check in OnStructure to ignore that copy. Other machines send to their server.
	if (Net::App* server = GetServer(); server != nullptr && !server->IsDeleting())
		return server->SendStream(Net::kTargetAll, kMsgStructure, total, bytes.data(), kStructureStream, 0, true,
		                          false);
	if (Net::App* client = GetClient(0))
		return client->SendStreamToFirst(kMsgStructure, total, bytes.data(), kStructureStream, 0, true, false);
	return true;
}

// The sender's own machine never runs the script: only a machine on the other side of the match does.
int Manager::OnStructure(Net::MsgRecord& record)
{
	Core::CByteReader reader = record.Reader();
	const uint32_t script = reader.ReadU32LE();
	const uint32_t size = reader.ReadU32LE();
	const std::span<const uint8_t> encoded = reader.ViewBytes(size);
	// One test covers all three reads, including a size field that claims more bytes than the
	// record holds. It has to come before the encoded bytes are used.
	if (reader.Failed())
	{
		Refuse(record, "a structure shorter than its size");
		return Net::kResultContinue;
	}
	Script::CStruct decoded;
	if (Script::ReadStructure(&decoded, encoded.data(), encoded.data() + encoded.size()) == nullptr)
	{
		Refuse(record, "a malformed structure");
		return Net::kResultContinue;
	}
	int32_t senderSide = 0;
	decoded.GetInteger(kSenderSide, &senderSide);
	// A structure from the host carries 0: on the host 0 equals 0 and nothing starts, on the other
	// machine 1 differs from 0 and the script is spawned. A structure without the field counts as
	// the host's, since senderSide starts at 0.
	if ((IsHost() ? 0 : 1) != senderSide)
		GetScripts().Spawn(script, &decoded);
	return Net::kResultContinue;
}

int Manager::OnStructureServer(Net::MsgRecord& record)
{
	// The server accepts structures from players only and then treats them as a client would, so
	// the script starts on the host without a further relay.
	if (!FromPlayer(record))
		return Net::kResultContinue;
	return OnStructure(record);
}

// ---- Client handlers

int Manager::OnScriptMessage(Net::MsgRecord& record)
{
	// Decodes the payload into script parameters, lets the switch adjust them or drop the message,
	// then names the opponent's status and starts the script. Cases that return early have either
	// started their own script or decided that none should run.
	const uint8_t id = record.identifier;
	// The running state comes in the form the relay chose for this machine from the highway layouts when it passed;
	// this machine's own layout may have changed since (it does as the song loads), so the length decides.
	const SMsgLayout& layout = id == kMsgPlayerState ? ReceivedPlayerStateLayout(record.length) : *FindLayout(id);
	Script::CStruct params;
	if (!DecodeFields(layout, record.payload, record.length, params))
	{
		Refuse(record, "shorter than its layout");
		return Net::kResultContinue;
	}
	const auto row = std::find_if(std::begin(kClientScripts), std::end(kClientScripts),
	                              [id](const SClientScript& candidate) { return candidate.identifier == id; });
	// The zero and false defaults are for kMsgFailSong, which has no row and fills in both values
	// in its case below.
	uint32_t script = row != std::end(kClientScripts) ? row->script : 0;
	bool spawn = row != std::end(kClientScripts) && row->spawn;
	switch (id)
	{
	case kMsgLobbySetup:
		// The host's own copy through its loopback is not the other machine's set-up.
		if (record.conn == nullptr || !record.conn->IsRemote())
			return Net::kResultContinue;
		break;
	case kMsgLayout:
	{
		int32_t code = 0;
		params.GetInteger("layout"_crc, &code);
		// Scripts know layouts by checksum, so the wire code is turned back: 1 and 2 to their
		// layouts, any other value to the default highway.
		params.AddChecksum("layout"_crc, code == 1 ? kSoloHighway : code == 2 ? kSecondLayout : "default_highway"_crc);
		break;
	}
	case kMsgPlayer148:
		params.AddInteger(kPlayer, 2);
		break;
	case kMsgDoubleRequest:
		// SyncAndLaunch closes the joins and the end or failure of a song opens them, so a request
		// that arrives after the song is ignored.
		if (AreJoinsOpen())
			return Net::kResultContinue;
		params.AddChecksum(kPlayerStatus, kPlayer1Status);
		break;
	case kMsgSelect155:
	{
		const uint8_t select = record.payload[0];
		// Only 3 and 5 have a script here. 3 passes itself on as the selection, while 5 passes the
		// second payload byte under another key to a different script.
		if (select != 3 && select != 5)
			return Net::kResultContinue;
		Script::CStruct chosen;
		chosen.AddChecksum(kPlayerStatus, kPlayer2Status);
		if (select == 3)
			chosen.AddInteger("select"_crc, 3);
		else
			chosen.AddInteger(0x5d8d7dd6, record.payload[1]);
		GetScripts().Run(select == 3 ? 0xa28ce920 : 0xb1654904, &chosen);
		return Net::kResultContinue;
	}
	case kMsgSelect156:
	{
		if (record.payload[0] != 3)
			return Net::kResultContinue;
		Script::CStruct chosen;
		chosen.AddChecksum(kPlayerStatus, kPlayer1Status);
		chosen.AddChecksum(kOtherPlayerStatus, kPlayer2Status);
		// The first byte only qualifies the message; the selection itself is in the second byte.
		chosen.AddInteger("select"_crc, record.payload[1]);
		GetScripts().Run(0x9c6e5d78, &chosen);
		return Net::kResultContinue;
	}
	case kMsgSongResult:
	case kMsgEndSong:
		// Every copy that reaches a client came from the other machine (the server relays it to all but its
		// sender): its song has ended, so its leaving or its connection going from here on ends nothing here.
		m_opponentSongEnded = true;
		break;
	case kMsgFailSong:
	{
		SetJoinsOpen(1);
		const bool coop = Script::GetChecksum("game_mode"_crc) == "p2_coop"_crc;
		// In p2_coop a failure ends the song for both players, so the fail script runs; in the
		// other modes the machine that gets this message runs the win script.
		script = coop ? "coop_fail_song"_crc : "online_win_song"_crc;
		spawn = true;
		params.AddChecksum(kPlayerStatus, kPlayer2Status);
		const bool notServer = !OnServer();
		// Byte 17 is compared with this machine's side, 0 on the server and 1 elsewhere, giving 1
		// for this machine and 2 for the other. A byte of 1 thus becomes 2 on the server and 1 on
		// the client. The decoded "loser" field is removed so that the script sees only this
		// relative number.
		params.AddInteger(0xc6ff83e5, record.payload[17] == (notServer ? 1 : 0) ? 1 : 2);
		params.RemoveComponent("loser"_crc);
		break;
	}
	default:
		break;
	}
	// Done after the switch, so the script receives the opponent's status together with whatever
	// its case added.
	if (row != std::end(kClientScripts) && row->statusKey != 0)
		params.AddChecksum(row->statusKey, kPlayer2Status);
	if (spawn)
		GetScripts().Spawn(script, &params);
	else
		GetScripts().Run(script, &params);
	return Net::kResultContinue;
}

int Manager::OnOpponentGameplay(Net::MsgRecord& record)
{
	// The events are the opponent's: with no player but this machine's in the session, nobody sent them.
	const bool opponent =
	    std::any_of(Players().begin(), Players().end(),
	                [](const auto& player)
	                { return !player->IsLocalPlayer() && (!player->IsObserver() || player->IsObserverAsPlayer()); });
	if (!opponent)
	{
		// The server relays an event before it handles its sender's leaving, so the last events of an opponent
		// who has just left arrive after them: dropped too, but without the warning a stranger's would give.
		if (m_opponentLeft)
		{
			// Both counters still record the dropped event; only the call to Refuse is avoided.
			++m_refused;
			if (record.app != nullptr)
				record.app->CountDropped();
		}
		else
			Refuse(record, "the session has no opponent to own it");
		return Net::kResultContinue;
	}
	const Core::CByteReader payload = record.Reader();
	// The opponent's event goes to the game through m_game; a false result means the payload was
	// too short for its identifier.
	if (!DeliverOpponentGameplay(record.identifier, payload.RemainingBytes(), m_game))
		Refuse(record, "shorter than its layout");
	return Net::kResultContinue;
}

int Manager::OnLaunchTime(Net::MsgRecord& record)
{
	if (record.length < 4)
	{
		Refuse(record, "shorter than its layout");
		return Net::kResultContinue;
	}
	// Only the time is stored here. RunLaunchTimer compares it with the synchronised clock and
	// starts the launch script, so both machines launch by the same clock value.
	m_launchTime = record.Reader().ReadU32LE();
	return Net::kResultContinue;
}

// ---- The relay

int Manager::OnRelay(Net::MsgRecord& record)
{
	const uint8_t id = record.identifier;
	// The condition picks one of the two sender checks: gameplay events and star power must come
	// from a match player, the other messages from any player. It comes first because the code
	// below uses record.conn and record.app without a null test.
	if (!(IsGameplayEvent(id) || id == kMsgStarPower ? FromMatchPlayer(record) : FromPlayer(record)))
		return Net::kResultContinue;
	const SRelayRow* row = std::find_if(std::begin(kRelay), std::end(kRelay),
	                                    [id](const SRelayRow& candidate) { return candidate.identifier == id; });
	// The relay is registered for the identifiers of its table only.
	ZUB_ASSERT(row != std::end(kRelay));
	uint16_t length = row->length;
	// The running state goes in the form the receiving machine's layout asks for: the host's player 1 for the copy
	// to the host's own client, its record of the remote player (player 2) for the copy to the remote machine. The
	// receiver reads the form from the copy's length.
	if (id == kMsgPlayerState)
	{
		const bool remote = record.conn->IsRemote();
		const int layout = PlayerHighwayLayout(remote ? kPlayer1Status : kPlayer2Status);
		// Layout code 1, the solo highway, takes the 16-byte form and every other code the 32-byte
		// one. The length test follows this choice, so a 16-byte state is refused when the
		// receiver needs 32 bytes.
		length = layout == 1 ? 16 : 32;
	}
	if (record.length < length)
	{
		Refuse(record, "shorter than the relayed copy");
		return Net::kResultContinue;
	}
	// A handle with bit 0x80 set addresses every connection except that one: handle 1 becomes
	// 0x81, all but the sender.
	record.app->Send(static_cast<uint8_t>(record.conn->GetHandle() | 0x80),
	                 MatchDesc(id, record.payload, length, row->queue));
	if (id == kMsgSongResult)
		record.app->SendNow(false);
	return Net::kResultContinue;
}

// Script runs and spawns: the server passes each on to every connection but the sender's, and clients start them.
bool Manager::SendScriptMessage(uint8_t identifier, std::span<const uint8_t> payload)
{
	Net::App* client = GetClient(0);
	// The descriptor's length has 16 bits. A payload of 65536 bytes would be cut to length 0 by
	// the cast below, so anything above 65535 is turned away with false.
	if (client == nullptr || payload.size() > 0xffff)
		return false;
	Net::MsgDesc desc =
	    MatchDesc(identifier, payload.data(), static_cast<uint16_t>(payload.size()), Net::kQueueSequenced);
	desc.channel = kScriptChannel;
	client->SendToFirst(desc);
	return true;
}

int Manager::OnScriptRelay(Net::MsgRecord& record)
{
	// A negative length must not reach the cast below: -1 would become 65535 and the send would
	// read far past the payload.
	if (!FromPlayer(record) || record.length < 0)
		return Net::kResultContinue;
	Net::MsgDesc desc =
	    MatchDesc(record.identifier, record.payload, static_cast<uint16_t>(record.length), Net::kQueueSequenced);
	desc.channel = kScriptChannel;
	record.app->Send(static_cast<uint8_t>(record.conn->GetHandle() | 0x80), desc);
	return Net::kResultContinue;
}

int Manager::OnScriptReceived(Net::MsgRecord& record)
{
	const std::span<const uint8_t> payload(record.payload, record.length > 0 ? static_cast<size_t>(record.length) : 0);
	// Every identifier but the run message is taken as a spawn, so this handler may be registered
	// for those two messages only.
	if (record.identifier == Script::kRunScriptMessage)
		Script::ReceiveRunScript(payload);
	else
		Script::ReceiveSpawnScript(payload);
	return Net::kResultContinue;
}

int Manager::OnDoubleRequest(Net::MsgRecord& record)
{
	if (!FromPlayer(record))
		return Net::kResultContinue;
	// Side 0 is the host's own client and side 1 the remote machine, the numbering the other
	// server-side tables use too.
	const int mine = record.conn->IsRemote() ? 1 : 0;
	const int other = 1 - mine;
	const uint32_t now = SyncedTime();
	// A stored time of 0 means that side has not asked. The unsigned subtraction keeps the age
	// right when the clock wraps between the two requests.
	if (m_doubleRequest[other] != 0 && now - m_doubleRequest[other] < kDoubleRequestWindowMs)
	{
		// Both times are cleared, so one pair of requests is answered once and the next request
		// starts a new pair.
		m_doubleRequest[0] = m_doubleRequest[1] = 0;
		record.app->Send(Net::kTargetAll, MatchDesc(kMsgDoubleRequestMet, nullptr, 0, Net::kQueueSequenced));
		return Net::kResultContinue;
	}
	// The other side has not asked, or asked too long ago: this request starts its own window and
	// is passed on so that the other machine can answer. Asking again restarts the window.
	m_doubleRequest[mine] = now;
	record.app->Send(static_cast<uint8_t>(record.conn->GetHandle() | 0x80),
	                 MatchDesc(kMsgDoubleRequest, nullptr, 0, Net::kQueueSequenced));
	return Net::kResultContinue;
}

int Manager::OnFailSong(Net::MsgRecord& record)
{
	if (!FromPlayer(record))
		return Net::kResultContinue;
	if (record.length < 20)
	{
		Refuse(record, "shorter than its layout");
		return Net::kResultContinue;
	}
	// Open joins mean the song is already over. Opening them just below makes the first failure
	// the only one handled, even if both machines report one.
	if (AreJoinsOpen())
		return Net::kResultContinue;
	SetJoinsOpen(1);
	const Net::MsgDesc desc = MatchDesc(kMsgFailSong, record.payload, 20, Net::kQueuePlain);
	// A nonzero byte 16 sends the failure to everyone but its sender; 0 sends it to the sender as
	// well. Only the first 20 bytes are forwarded.
	if (record.payload[16] != 0)
		record.app->Send(static_cast<uint8_t>(record.conn->GetHandle() | 0x80), desc);
	else
		record.app->Send(Net::kTargetAll, desc);
	return Net::kResultContinue;
}

// ---- The synchronised launch

void Manager::SyncAndLaunch()
{
	SetJoinsOpen(0);
	// The old launch time is cleared before the request goes out; a value left over from an
	// earlier song would let RunLaunchTimer fire at once.
	m_launchTime = 0;
	m_opponentSongEnded = false;
	SendToServer(MatchDesc(kMsgLaunchRequest, nullptr, 0, Net::kQueueSequenced));
	// The task may still be listed from a launch that did not fire, and it must not be added
	// twice.
	if (Tsk::Stack* stack = GetNetManager().GetTaskStack(); stack != nullptr && !m_launchTask->InList())
		stack->AddTask(*m_launchTask);
}

int Manager::OnLaunchRequest(Net::MsgRecord& record)
{
	if (!FromPlayer(record))
		return Net::kResultContinue;
	// Each side counts once: a side asks when its song has loaded, so the launch waits for the slower load, and a
	// side that asks again (or the first request of a server that never started a game) does not launch it alone.
	const int side = record.conn->IsRemote() ? 1 : 0;
	if (m_launchAsked[side])
		return Net::kResultContinue;
	m_launchAsked[side] = true;
	if (++m_launchRequests == 2)
	{
		// The delay gives the message time to reach both machines before the launch is due. If the
		// clock reads T, every machine gets T + kLaunchDelayMs as its target.
		m_launchTime = SyncedTime() + kLaunchDelayMs;
		uint8_t bytes[4];
		Net::PutU32LE(bytes, 0, m_launchTime);
		record.app->Send(Net::kTargetAll, MatchDesc(kMsgLaunchTime, bytes, 4, Net::kQueueSequenced));
	}
	return Net::kResultContinue;
}

// Unsigned difference: the launch fires when its time is reached, across the clock's wrap too.
void Manager::RunLaunchTimer()
{
	// A launch time of 0 means none is set. With a target of 0x10 and a clock at 0xFFFFFFF0 the
	// difference reads as -32 and the launch waits; at 0x10 it is 0 and the launch fires.
	if (m_launchTime == 0 || static_cast<int32_t>(SyncedTime() - m_launchTime) < 0)
		return;
	GetScripts().Spawn(kLaunchScript, nullptr);
	m_launchTime = 0;
	// The request count and both flags start afresh, so the next song again waits for a request
	// from each side.
	m_launchRequests = 0;
	m_launchAsked[0] = m_launchAsked[1] = false;
	m_launchTask->Remove();
}

// ---- The script pump

void Manager::QueueRequest(uint32_t script, uint32_t family, Script::CStruct&& params)
{
	// The queue is bounded because requests come from network messages, which can arrive faster
	// than scripts finish. Each dropped request is counted, but the warning is given once until
	// the pump is started or ended.
	if (m_requests.size() >= kMaxQueuedRequests)
	{
		++m_refused;
		if (!m_requestDropSaid)
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
			          "network: lobby requests are dropped (%zu wait for the script pump already)", m_requests.size());
		m_requestDropSaid = true;
		return;
	}
	char suffix[16];
	// The id is built from the family and the queue's length, "_0" for the first request. After a
	// pop the same number can be given again, so two waiting requests may share an id; RunPump
	// copes because it removes one and clears m_current before starting the next.
	std::snprintf(suffix, sizeof suffix, "_%zu", m_requests.size());
	auto request = std::make_unique<Script::CStruct>();
	request->CopyFrom(&params);
	request->AddChecksum(kRequestScriptKey, script);
	request->AddChecksum(kScriptIdKey, Crc::ExtendChecksum(family, suffix));
	m_requests.push_back(std::move(request));
}

// Whatever was still queued or marked as current from an earlier lobby is discarded, so the pump
// starts empty.
void Manager::StartScriptPump()
{
	m_current.Clear();
	m_requests.clear();
	m_requestDropSaid = false;
	if (Tsk::Stack* stack = GetNetManager().GetTaskStack(); stack != nullptr && !m_pumpTask->InList())
		stack->AddTask(*m_pumpTask);
}

// Drops the waiting requests and stops the task. A script the pump has already spawned is not
// killed here.
void Manager::EndScriptPump()
{
	m_current.Clear();
	m_requests.clear();
	m_requestDropSaid = false;
	m_pumpTask->Remove();
}

void Manager::RunPump()
{
	// Runs the queued scripts one at a time, in order. The front request stays queued while its
	// script runs, and m_current holds a copy of it, which is how a later call tells a finished
	// front from one not yet started.
	if (m_requests.empty())
		return;
	uint32_t id = 0;
	m_requests.front()->GetChecksum(kScriptIdKey, &id);
	if (id != 0 && m_game.IsSpawnedRunning(id))
	{
		// A script that outlasts the timeout is killed and its request removed, so one stuck
		// script cannot hold up the queue for good. The next request starts on the following call.
		if (Now() - m_pumpStart <= kPumpTimeoutMs)
			return;
		m_game.KillSpawned(id);
		m_requests.pop_front();
		m_current.Clear();
		return;
	}
	uint32_t currentId = 0;
	// The front's script is no longer running and m_current carries its id, so it was started
	// earlier and has finished. Without this test a finished request would be started again.
	if (m_current.GetChecksum(kScriptIdKey, &currentId) && currentId == id)
	{
		m_requests.pop_front();
		m_current.Clear();
	}
	if (m_requests.empty())
		return;
	const Script::CStruct& front = *m_requests.front();
	// Read again because the front may have changed since the id was taken above.
	front.GetChecksum(kScriptIdKey, &id);
	m_current.Clear();
	m_current.CopyFrom(&front);
	m_pumpStart = Now();
	uint32_t script = 0;
	front.GetChecksum(kRequestScriptKey, &script);
	m_game.SpawnWithId(script, &front, id);
}

// ---- Lobby arbitration (server) and the machines' answers (client)

void Manager::ResetHubStates() { std::fill(std::begin(m_hubs), std::end(m_hubs), 0); }

// The starting counts of both sides come from two script globals.
void Manager::SetSongSelections() { SetSongSelections(Script::GetInteger(0x1c0e6b2e), Script::GetInteger(0x4d3b1d1d)); }

void Manager::SetSongSelections(int steps1, int steps2)
{
	// The starting count is also the limit: OnSongChoice lowers the step count for each song
	// chosen and raises it for each step back, up to this value.
	m_songSteps[0] = m_songLimits[0] = steps1;
	m_songSteps[1] = m_songLimits[1] = steps2;
}

// Looks for a hub in state 1 and only then for one in state 4, taking the lowest index each time:
// states {0, 4, 1, 0, 0} give 2. It also returns 0 when neither is found, so a caller must check
// the state of the hub it gets.
int Manager::FirstHubSelection() const
{
	for (int wanted : {1, 4})
	{
		for (int i = 0; i < kHubs; ++i)
		{
			if (m_hubs[i] == wanted)
				return i;
		}
	}
	return 0;
}

int Manager::OnReady(Net::MsgRecord& record)
{
	if (!FromPlayer(record) || record.length < 1)
		return Net::kResultContinue;
	// Once both sides are at 1 the decision stands and later messages change nothing.
	if (m_ready[0] == 1 && m_ready[1] == 1)
		return Net::kResultContinue;
	const uint8_t v = record.payload[0];
	uint8_t reply[4] = {};
	if (record.conn->IsRemote())
	{
		m_ready[1] = v;
		// Bit 0x10 marks the remote side, with the value in the lower four bits: a remote 1 goes
		// out as 0x11, the host's as 0x01.
		reply[0] = static_cast<uint8_t>((v & 0x0F) | 0x10);
	}
	else
	{
		m_ready[0] = v;
		reply[0] = static_cast<uint8_t>(v & 0x0F);
	}
	record.app->Send(Net::kTargetAll, MatchDesc(kMsgReadyReply, reply, 4, Net::kQueueSequenced));
	return Net::kResultContinue;
}

int Manager::OnReadyReply(Net::MsgRecord& record)
{
	if (record.length < 4)
	{
		Refuse(record, "shorter than its layout");
		return Net::kResultContinue;
	}
	const uint8_t byte = record.payload[0];
	// Each machine calls itself player 1. For 0x11, the remote side's answer, the server gets
	// player 2 and the remote machine player 1.
	const int player = 1 + (OnServer() ? (byte > 15 ? 1 : 0) : (byte < 16 ? 1 : 0));
	Script::CStruct params;
	params.AddInteger(kPlayer, player);
	params.AddInteger("action"_crc, byte & 0x0F);
	// The request runs the ready script but takes its id from the difficulty family, so it is
	// numbered together with the difficulty requests.
	QueueRequest(kReadyScript, kSelectDifficulty, std::move(params));
	return Net::kResultContinue;
}

int Manager::OnDifficulty(Net::MsgRecord& record)
{
	if (!FromPlayer(record) || record.length < 1)
		return Net::kResultContinue;
	const int8_t v = static_cast<int8_t>(record.payload[0]);
	// The byte is signed, so the shift keeps the sign: 0x21 gives 2 and 1, while 0xF3 gives -1 and
	// 3.
	const int hi = v >> 4;
	const int lo = v & 0x0F;
	// Nothing is accepted while either side is at 0 or once both are above 2, when both choices
	// are settled.
	if (m_difficulty[0] == 0 || m_difficulty[1] == 0 || (m_difficulty[0] > 2 && m_difficulty[1] > 2))
		return Net::kResultContinue;
	uint8_t reply[3];
	int player;
	uint8_t target;
	if (record.conn->IsRemote())
	{
		// A side already above 2 keeps its value unless the index is 15. The request and the reply
		// below carry the new value in either case.
		if (lo == 15 || m_difficulty[1] <= 2)
			m_difficulty[1] = hi;
		reply[0] = 1;
		reply[1] = static_cast<uint8_t>(hi);
		// The reply is meant for the remote machine only: directly by its handle here, and as
		// everyone but the host's own client in the other branch. The host's scripts get the same
		// choice from the request queued below.
		target = static_cast<uint8_t>(record.conn->GetHandle());
		player = 2;
	}
	else
	{
		if (lo == 15 || m_difficulty[0] <= 2)
			m_difficulty[0] = hi;
		reply[0] = static_cast<uint8_t>(hi);
		reply[1] = 1;
		target = static_cast<uint8_t>(record.conn->GetHandle() | 0x80);
		player = 1;
	}
	reply[2] = static_cast<uint8_t>(lo);
	Script::CStruct params;
	params.AddInteger(kPlayer, player);
	params.AddInteger("difficulty_index"_crc, hi);
	params.AddInteger("index"_crc, lo);
	QueueRequest(kSelectDifficulty, kSelectDifficulty, std::move(params));
	record.app->Send(target, MatchDesc(kMsgDifficultyReply, reply, 3, Net::kQueueSequenced));
	return Net::kResultContinue;
}

int Manager::OnDifficultyReply(Net::MsgRecord& record)
{
	if (record.length < 3)
	{
		Refuse(record, "shorter than its layout");
		return Net::kResultContinue;
	}
	const int b0 = record.payload[0];
	const int b1 = record.payload[1];
	const int b2 = record.payload[2];
	const auto queue = [this, b2](int player, int difficulty)
	{
		Script::CStruct params;
		params.AddInteger(kPlayer, player);
		params.AddInteger("difficulty_index"_crc, difficulty);
		params.AddInteger("index"_crc, b2);
		QueueRequest(kSelectDifficulty, kSelectDifficulty, std::move(params));
	};
	// In the reply, byte 1 is the remote side and byte 0 the host, so on the receiving machine
	// they become players 1 and 2. Values equal to the stored ones are skipped, except 2, which is
	// queued each time. With both stored as 1, a reply of 1, 2 queues only player 1 with 2. The
	// stored values are not changed here.
	if (b1 != m_difficulty[1] || b1 == 2)
		queue(1, b1);
	if (!(b0 == m_difficulty[0] && b0 != 2))
		queue(2, b0);
	return Net::kResultContinue;
}

int Manager::OnInstrument(Net::MsgRecord& record)
{
	if (!FromPlayer(record) || record.length < 1)
		return Net::kResultContinue;
	const int b = record.payload[0];
	int& i1 = m_instrument[0];
	int& i2 = m_instrument[1];
	// Ignored when either side is at 0, when both have chosen (above 1), or when the instrument is
	// already taken by either side. 1 stands for no choice, so both sides may hold it.
	if (i1 == 0 || i2 == 0 || (i1 > 1 && i2 > 1) || (b != 1 && (b == i1 || b == i2)))
		return Net::kResultContinue;
	const bool remote = record.conn->IsRemote();
	int& mine = remote ? i2 : i1;
	// Sending 1 takes back a choice, and sending it again while at 1 moves to 0: from 3, two such
	// messages give 1 and then 0. After that the test above ignores both sides.
	mine = (mine == 1 && b == 1) ? 0 : b;
	Script::CStruct params;
	params.AddInteger(kPlayer, remote ? 2 : 1);
	params.AddInteger("instrument_index"_crc, b - 2);
	QueueRequest(kSelectInstrument, kSelectInstrument, std::move(params));
	// i1 and i2 are references, so the reply already holds the value just stored.
	const uint8_t reply[2] = {static_cast<uint8_t>(i1), static_cast<uint8_t>(i2)};
	const uint8_t target = static_cast<uint8_t>(record.conn->GetHandle() | (remote ? 0 : 0x80));
	record.app->Send(target, MatchDesc(kMsgInstrumentReply, reply, 2, Net::kQueueSequenced));
	return Net::kResultContinue;
}

int Manager::OnInstrumentReply(Net::MsgRecord& record)
{
	if (record.length < 2)
	{
		Refuse(record, "shorter than its layout");
		return Net::kResultContinue;
	}
	const int i1 = record.payload[0];
	const int i2 = record.payload[1];
	const auto queue = [this](int player, int value)
	{
		Script::CStruct params;
		params.AddInteger(kPlayer, player);
		params.AddInteger("instrument_index"_crc, value - 2);
		QueueRequest(kSelectInstrument, kSelectInstrument, std::move(params));
	};
	// The second value is the remote side, which is player 1 on the machine that gets this reply.
	// Storing each value keeps a repeated reply from queueing the same selection twice.
	if (i2 != m_instrument[1])
	{
		m_instrument[1] = i2;
		queue(1, i2);
	}
	if (i1 != m_instrument[0])
	{
		m_instrument[0] = i1;
		queue(2, i1);
	}
	return Net::kResultContinue;
}

int Manager::OnSongChoice(Net::MsgRecord& record)
{
	if (!FromPlayer(record) || record.length < 8)
		return Net::kResultContinue;
	const uint32_t total = static_cast<uint32_t>(m_songSteps[0]) + static_cast<uint32_t>(m_songSteps[1]);
	// A sum of 0 means all songs are chosen; more than 7 means a side has ended the selection
	// through kStepsNoMore.
	if (total == 0 || total > 7)
		return Net::kResultContinue;
	const uint32_t song = record.Reader().ReadU32LE();
	const bool remote = record.conn->IsRemote();
	int& steps = m_songSteps[remote ? 1 : 0];
	const int limit = m_songLimits[remote ? 1 : 0];
	// A song uses up one step, and song 0 steps back. With a limit of 2, a choice leaves 1 and a
	// step back restores 2; one more step back at the limit stores 666 and closes the selection.
	if (song != 0)
	{
		if (steps == 0)
			return Net::kResultContinue;
		--steps;
	}
	else if (steps < limit)
		++steps;
	else
		steps = kStepsNoMore;
	uint8_t reply[8] = {};
	Net::PutU32LE(reply, 0, song);
	reply[4] = remote ? 1 : 0;
	reply[5] = record.payload[5];
	record.app->Send(Net::kTargetAll, MatchDesc(kMsgSongChoiceReply, reply, 8, Net::kQueueSequenced));
	return Net::kResultContinue;
}

int Manager::OnSongChoiceReply(Net::MsgRecord& record)
{
	if (record.length < 8)
	{
		Refuse(record, "shorter than its layout");
		return Net::kResultContinue;
	}
	const uint32_t song = record.Reader().ReadU32LE();
	const int f = record.payload[4];
	Script::CStruct params;
	// Byte 4 names the side that chose, 0 for the host. A value of 1 is player 2 on the server and
	// player 1 on the remote machine.
	params.AddInteger(kPlayer, f == (OnServer() ? 0 : 1) ? 1 : 2);
	params.AddInteger(kFromHost, f == 0 ? 1 : 0);
	if (song != 0)
	{
		params.AddChecksum("song_selection"_crc, song);
		params.AddInteger(0xdb616875, record.payload[5]);
		QueueRequest(kSelectSong, kSelectSong, std::move(params));
	}
	else
		QueueRequest(kSongStepBack, kSongStepBack, std::move(params));
	return Net::kResultContinue;
}

// Hub and selection numbers outside the five hubs are refused: they would index past the table.
int Manager::OnHubState(Net::MsgRecord& record)
{
	if (!FromPlayer(record))
		return Net::kResultContinue;
	if (record.length < 8)
	{
		Refuse(record, "shorter than its layout");
		return Net::kResultContinue;
	}
	// The index is the low half of the first word; the action and the type follow in bytes 4 and
	// 5.
	const uint32_t index = record.Reader().ReadU32LE() & 0xFFFFu;
	const int action = record.payload[4];
	const int type = record.payload[5];
	if (type >= kHubs || index >= static_cast<uint32_t>(kHubs))
	{
		Refuse(record, "no such hub");
		return Net::kResultContinue;
	}
	bool forward = false;
	if (action == 1)
	{
		int& state = m_hubs[type];
		// A hub in state 3 needs one more message to reach 4, and one in state 2 needs two; only
		// the step to 4 is sent on to the machines.
		if (state == 2 || state == 3)
			forward = ++state == 4;
		else if (state == 0)
		{
			// With no hub in use the first message only moves this one to 3, unannounced. If
			// another hub is in use, the message is forwarded and the state stays 0.
			if (std::none_of(std::begin(m_hubs), std::end(m_hubs), [](int h) { return h > 0; }))
				state = 3;
			else
				forward = true;
		}
		else if (state != 4)
			forward = true;
	}
	else if (action == 0 && index == 0)
	{
		// Only the host's own client can clear the table. Hub 1 returns to 3 instead of 0 if it
		// was the first selection, which has to be looked up before the reset wipes it.
		if (!record.conn->IsRemote())
		{
			const int first = FirstHubSelection();
			ResetHubStates();
			if (first == 1)
				m_hubs[1] = 3;
		}
	}
	else if (action == 0)
	{
		const int first = FirstHubSelection();
		// Moves the selection to another hub: from {0, 4, 0, 0, 0}, index 2 gives {0, 1, 2, 0, 0}.
		// The next such message finds the hub in state 1 first and sets it back to 0. Neither
		// change is forwarded.
		if (m_hubs[first] == 4)
		{
			m_hubs[first] = 1;
			m_hubs[index] = 2;
		}
		else if (m_hubs[first] == 1)
			m_hubs[first] = 0;
	}
	else
		forward = true;
	if (forward)
		record.app->Send(Net::kTargetAll, MatchDesc(kMsgHubStateReply, record.payload, 8, Net::kQueueSequenced));
	return Net::kResultContinue;
}

} // namespace GameNet
