/*
 * Turns requests and responses into byte bodies and back, and holds the rules for names,
 * passwords, tickets and operations. The encoders append fields through CWriter, and the parsers
 * read them through CFields in the same order, so a case in one must change together with its
 * counterpart. A body starts with the operation; a request then carries its ticket, if it uses
 * one, and a response its result code. The parsers do not stop at a fault: CFields remembers it,
 * and Finish at the end decides whether the parsed value is returned or dropped.
 */
#include "host/online_protocol.h"

#include "host/online_format.h"
#include <algorithm>
#include <cstdint>

#include "core/byte_reader.h"

namespace Host::Online
{
namespace
{

// Builds a body in a growing buffer. Numbers go lowest byte first; texts and byte blocks follow a
// 16-bit length, so "abc" becomes 03 00 61 62 63. It checks no limits: a text or block has to stay
// within 65535 bytes for its length to fit.
class CWriter
{
public:
	void U8(uint8_t value) { m_bytes.push_back(value); }
	void U16(uint16_t value) { Little(value, 2); }
	void U32(uint32_t value) { Little(value, 4); }
	void U64(uint64_t value) { Little(value, 8); }
	void Text(std::string_view text)
	{
		U16(static_cast<uint16_t>(text.size()));
		m_bytes.insert(m_bytes.end(), text.begin(), text.end());
	}
	void Bytes(std::span<const uint8_t> bytes)
	{
		U16(static_cast<uint16_t>(bytes.size()));
		m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
	}
	// A key has a fixed size, so it goes without a length; CFields::Key reads the same number of
	// bytes.
	void Key(const std::array<uint8_t, kSecurityKeyBytes>& key)
	{
		m_bytes.insert(m_bytes.end(), key.begin(), key.end());
	}
	// Moves the buffer out, so this is the last call on a writer.
	std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
	// Writes the low `count` bytes of the value: 0x1234 with a count of 2 gives 34 12.
	void Little(uint64_t value, int count)
	{
		for (int i = 0; i < count; ++i)
			m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
	}
	std::vector<uint8_t> m_bytes;
};

// Reads fields through the bounds-checked cursor and records the first field that is out of range.
class CFields
{
public:
	explicit CFields(std::span<const uint8_t> body) : m_reader(body) {}

	uint8_t U8() { return m_reader.ReadU8(); }
	uint16_t U16() { return m_reader.ReadU16LE(); }
	uint32_t U32() { return m_reader.ReadU32LE(); }
	uint64_t U64() { return m_reader.ReadU64LE(); }
	// The limit is checked before the bytes are viewed. A text that is too long comes back empty
	// and fails the reader, so the whole body is refused at Finish. The bytes are copied out, so
	// the result does not depend on the body staying alive.
	std::string Text(const char* field, size_t maxLength)
	{
		const uint16_t length = U16();
		if (length > maxLength)
			return Refuse(field, Format("is {} bytes, at most {} allowed", length, maxLength)), std::string();
		const std::span<const uint8_t> bytes = m_reader.ViewBytes(length);
		return std::string(bytes.begin(), bytes.end());
	}
	std::vector<uint8_t> Bytes(const char* field, size_t maxLength)
	{
		const uint16_t length = U16();
		if (length > maxLength)
			return Refuse(field, Format("is {} bytes, at most {} allowed", length, maxLength)), std::vector<uint8_t>();
		const std::span<const uint8_t> bytes = m_reader.ViewBytes(length);
		return {bytes.begin(), bytes.end()};
	}
	void Key(std::array<uint8_t, kSecurityKeyBytes>& key) { m_reader.ReadBytes(key); }
	// A count of records that follow, each at least `minRecord` bytes.
	size_t Count(const char* field, size_t maxCount, size_t minRecord)
	{
		const uint16_t count = U16();
		if (count > maxCount)
			return Refuse(field, Format("holds {} entries, at most {} allowed", count, maxCount)), 0;
		// Refuses a count that the remaining bytes cannot hold, before a record is made. With
		// records of at least 36 bytes, a count of 10 needs 360 bytes, so 100 left over are too
		// few. The 0 returned then keeps the caller's loop from running.
		if (!m_reader.Failed() && count * minRecord > m_reader.Remaining())
			return Refuse(field, Format("holds {} entries but only {} bytes follow", count, m_reader.Remaining())), 0;
		return count;
	}
	void Check(bool ok, const char* field, std::string_view what)
	{
		if (!ok)
			Refuse(field, std::string(what));
	}
	// A field found out of range; a reader already cut short keeps that as its fault.
	bool Refuse(const char* field, std::string what)
	{
		// Only the first fault is kept. This test must come before Fail below, which marks the
		// reader as failed and would keep the message from being stored.
		if (m_error.empty() && !m_reader.Failed())
			m_error = Format("field {} {}", field, what);
		m_reader.Fail();
		return false;
	}
	// True when every field was read, in range, and nothing is left over.
	bool Finish(std::string& error)
	{
		// A reader that failed without a message ran out of bytes; a refused field has already
		// left its own text.
		if (m_error.empty() && m_reader.Failed())
			m_error = Format("cut short at byte {}", m_reader.FailureOffset());
		// Bytes left over mean that the two sides disagree on the layout, so they are an error and
		// not ignored.
		if (m_error.empty() && m_reader.Remaining() != 0)
			m_error = Format("{} bytes after the last field", m_reader.Remaining());
		error = m_error;
		return m_error.empty();
	}

private:
	Core::CByteReader m_reader;
	std::string m_error;
};

} // namespace

// Besides naming the slow operations for the client's wait, this decides through UsesTicket
// whether a ticket is in the request. Moving an operation in or out of the list therefore changes
// its layout for encoder and parser alike. An unknown byte gives false.
bool ChecksPassword(uint8_t op)
{
	switch (static_cast<Op>(op))
	{
	case Op::CreateAccount:
	case Op::Login:
	case Op::ChangePassword:
	case Op::ResetPassword:
	case Op::DeleteAccount:
		return true;
	default:
		return false;
	}
}

// ReadOp refuses whatever is not listed here, so a new operation needs its case before either
// parser accepts it. Without a default label a compiler can warn of an enumerator left out.
bool IsKnownOp(uint8_t op)
{
	switch (static_cast<Op>(op))
	{
	case Op::CreateAccount:
	case Op::Login:
	case Op::ChangePassword:
	case Op::ResetPassword:
	case Op::DeleteAccount:
	case Op::Logout:
	case Op::Advertise:
	case Op::UpdateSession:
	case Op::DeleteSession:
	case Op::FindSessions:
	case Op::JoinSession:
	case Op::RelaySend:
	case Op::RelayReceive:
	case Op::WriteStats:
	case Op::ReadLeaderboard:
	case Op::ListFiles:
	case Op::GetFile:
	case Op::ProfileExists:
	case Op::WriteProfile:
	case Op::ReadProfile:
		return true;
	}
	return false;
}

namespace
{

// Every operation but those that check a password goes with a ticket.
bool UsesTicket(Op op) { return !ChecksPassword(static_cast<uint8_t>(op)); }

// The operation a request or an answer starts with; an unknown one is refused.
Op ReadOp(CFields& in)
{
	const uint8_t op = in.U8();
	if (!IsKnownOp(op))
		in.Refuse("op", Format("holds the unknown operation {}", int{op}));
	// An unknown value is still returned, since the caller reads on; it matches no case in the
	// parsers, and Finish reports the refusal.
	return static_cast<Op>(op);
}

// The field order is shared with ReadRecord, and the sizes with kMinRecordBytes; a change to one
// needs the others.
void WriteRecord(CWriter& out, const SMatchRecord& record)
{
	out.U32(record.hostAddress);
	out.U16(record.hostPort);
	out.U16(record.players);
	out.U16(record.openSlots);
	out.Text(record.hostName);
	out.U32(record.gameMode);
	out.U32(record.numSongs);
	out.U32(record.difficulty);
	out.U32(record.privateKey);
}

// The smallest record: every number and an empty name.
constexpr size_t kMinRecordBytes = 4 + 2 + 2 + 2 + 2 + 16;

// The least size is 28 bytes: 10 for the address and three 16-bit numbers, 2 for the length of an
// empty name, and 16 for the four 32-bit numbers at the end.
SMatchRecord ReadRecord(CFields& in)
{
	SMatchRecord record;
	record.hostAddress = in.U32();
	record.hostPort = in.U16();
	record.players = in.U16();
	record.openSlots = in.U16();
	record.hostName = in.Text("hostName", kMaxName);
	record.gameMode = in.U32();
	record.numSongs = in.U32();
	record.difficulty = in.U32();
	record.privateKey = in.U32();
	return record;
}

} // namespace

// Compares plain ASCII ranges, so the locale has no say and bytes outside ASCII, such as those of
// an accented letter in UTF-8, are refused.
bool IsValidName(std::string_view name)
{
	return name.size() >= kMinName && name.size() <= kMaxName &&
	       std::all_of(name.begin(), name.end(),
	                   [](char c)
	                   {
		                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
		                          c == '-' || c == '.' || c == '_';
	                   });
}

// Lengths count bytes, not characters, so a two-byte UTF-8 letter counts twice. Any byte but zero
// may appear.
bool IsValidPassword(std::string_view password)
{
	return password.size() >= kMinPassword && password.size() <= kMaxPassword &&
	       std::none_of(password.begin(), password.end(), [](char c) { return c == '\0'; });
}

// Only lower-case hexadecimal digits pass: the same ticket written with "A" for "a" is refused.
bool IsValidTicket(std::string_view ticket)
{
	return ticket.size() == kTicketLength &&
	       std::all_of(ticket.begin(), ticket.end(),
	                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Scores and columns travel as 64 bits but must fit a signed 32-bit number: 2147483647 passes,
// 2147483648 does not. ParseRequest does not apply this rule, so a request that parsed may still
// fail it.
bool IsValidBoardWrite(const SRequest& request)
{
	auto fits = [](int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; };
	return request.board >= 1 && request.board <= kBoardCount && fits(request.score) &&
	       std::all_of(request.columns.begin(), request.columns.end(), fits);
}

// Writes only the fields its operation uses, and does not validate them; the limits are enforced
// by ParseRequest on the receiving side.
std::vector<uint8_t> EncodeRequest(const SRequest& request)
{
	CWriter out;
	out.U8(static_cast<uint8_t>(request.op));
	if (UsesTicket(request.op))
		out.Text(request.ticket);
	switch (request.op)
	{
	case Op::CreateAccount:
	case Op::Login:
	case Op::DeleteAccount:
		out.Text(request.name);
		out.Text(request.password);
		break;
	case Op::ChangePassword:
	case Op::ResetPassword:
		out.Text(request.name);
		out.Text(request.password);
		out.Text(request.newPassword);
		break;
	case Op::Logout:
		break;
	case Op::Advertise:
		WriteRecord(out, request.record);
		break;
	case Op::UpdateSession:
		out.U64(request.session);
		WriteRecord(out, request.record);
		break;
	case Op::DeleteSession:
	case Op::RelayReceive:
		out.U64(request.session);
		break;
	case Op::JoinSession:
		out.U64(request.session);
		out.U32(request.query.privateKey);
		break;
	case Op::RelaySend:
		out.U64(request.session);
		out.Key(request.key);
		out.U64(request.peer);
		out.Bytes(request.data);
		break;
	case Op::FindSessions:
		out.U8(static_cast<uint8_t>(request.query.kind));
		out.U32(request.query.gameMode);
		out.U32(request.query.numSongs);
		out.U32(request.query.difficulty);
		out.U32(request.query.privateKey);
		break;
	case Op::WriteStats:
		out.U64(request.session);
		out.U32(request.board);
		// The cast keeps the bit pattern, so -1 goes out as eight ff bytes and becomes -1 again
		// when the parser casts it back.
		out.U64(static_cast<uint64_t>(request.score));
		out.U32(static_cast<uint32_t>(request.rating));
		for (int64_t column : request.columns)
			out.U64(static_cast<uint64_t>(column));
		break;
	case Op::ReadLeaderboard:
		out.U32(request.board);
		out.U8(static_cast<uint8_t>(request.filter));
		out.U32(request.first);
		out.U32(request.count);
		out.U64(static_cast<uint64_t>(request.score));
		break;
	case Op::ListFiles:
		out.Text(request.fileName);
		break;
	case Op::GetFile:
		out.U64(request.fileId);
		break;
	case Op::ProfileExists:
	case Op::ReadProfile:
		out.U8(static_cast<uint8_t>(request.profile));
		break;
	case Op::WriteProfile:
		out.U8(static_cast<uint8_t>(request.profile));
		out.Bytes(request.data);
		break;
	}
	return out.Take();
}

// Reads the fields in the order EncodeRequest writes them. The range checks run even after a
// failed read; Refuse then keeps the earlier fault, so a name cut short is reported as such and
// not as a bad name.
std::optional<SRequest> ParseRequest(std::span<const uint8_t> body, std::string& error)
{
	CFields in(body);
	SRequest request;
	request.op = ReadOp(in);
	if (UsesTicket(request.op))
	{
		request.ticket = in.Text("ticket", kTicketLength);
		in.Check(IsValidTicket(request.ticket), "ticket", "is not a ticket");
	}
	auto account = [&](bool withNew)
	{
		request.name = in.Text("name", kMaxName);
		// The message spells out the limits, so it has to change along with kMinName and kMaxName.
		in.Check(IsValidName(request.name), "name", "is not a user name (6 to 16 of letters, digits, '-', '.', '_')");
		request.password = in.Text("password", kMaxPassword);
		in.Check(IsValidPassword(request.password), "password", "is not 6 to 16 bytes");
		if (withNew)
		{
			request.newPassword = in.Text("newPassword", kMaxPassword);
			in.Check(IsValidPassword(request.newPassword), "newPassword", "is not 6 to 16 bytes");
		}
	};
	switch (request.op)
	{
	case Op::CreateAccount:
	case Op::Login:
	case Op::DeleteAccount:
		account(false);
		break;
	case Op::ChangePassword:
	case Op::ResetPassword:
		account(true);
		break;
	case Op::Logout:
		break;
	case Op::Advertise:
		request.record = ReadRecord(in);
		break;
	case Op::UpdateSession:
		request.session = in.U64();
		request.record = ReadRecord(in);
		break;
	case Op::DeleteSession:
	case Op::RelayReceive:
		request.session = in.U64();
		break;
	case Op::JoinSession:
		request.session = in.U64();
		request.query.privateKey = in.U32();
		break;
	case Op::RelaySend:
		request.session = in.U64();
		in.Key(request.key);
		request.peer = in.U64();
		request.data = in.Bytes("data", kMaxDatagram);
		in.Check(!request.data.empty(), "data", "is empty");
		break;
	case Op::FindSessions:
	{
		const uint8_t kind = in.U8();
		// The cast below happens even for a bad kind, but the failed check makes Finish drop the
		// request, so no caller receives such a value.
		in.Check(kind == 1 || kind == 2, "query", "has an unknown kind");
		request.query.kind = static_cast<QueryKind>(kind);
		request.query.gameMode = in.U32();
		request.query.numSongs = in.U32();
		request.query.difficulty = in.U32();
		request.query.privateKey = in.U32();
		break;
	}
	case Op::WriteStats:
		request.session = in.U64();
		request.board = in.U32();
		request.score = static_cast<int64_t>(in.U64());
		request.rating = static_cast<int32_t>(in.U32());
		for (int64_t& column : request.columns)
			column = static_cast<int64_t>(in.U64());
		break;
	case Op::ReadLeaderboard:
	{
		request.board = in.U32();
		const uint8_t filter = in.U8();
		in.Check(filter <= 2, "filter", "is not rank, me or rating");
		request.filter = static_cast<BoardFilter>(filter);
		request.first = in.U32();
		in.Check(request.first >= 1, "first", "is not a rank (ranks start at 1)");
		request.count = in.U32();
		// Bounds the rows one request can ask for; ParseResponse applies the same kMaxBoardRows to
		// the answer. The 20 in the message has to follow that constant.
		in.Check(request.count >= 1 && request.count <= kMaxBoardRows, "count", "is not 1 to 20 rows");
		request.score = static_cast<int64_t>(in.U64());
		break;
	}
	case Op::ListFiles:
		request.fileName = in.Text("fileName", kMaxFileName);
		in.Check(!request.fileName.empty(), "fileName", "is empty");
		break;
	case Op::GetFile:
		request.fileId = in.U64();
		break;
	case Op::ProfileExists:
	case Op::ReadProfile:
	case Op::WriteProfile:
	{
		// The three operations share this byte, and only WriteProfile has data after it. That data
		// may be empty.
		const uint8_t kind = in.U8();
		in.Check(kind <= 1, "profile", "is not public or private");
		request.profile = static_cast<ProfileKind>(kind);
		if (request.op == Op::WriteProfile)
			request.data = in.Bytes("data", kMaxProfile);
		break;
	}
	}
	if (!in.Finish(error))
		return std::nullopt;
	return request;
}

// A result other than kResultOk ends the body after three bytes, the operation and the code,
// whatever else the response holds. The fields that follow a success depend on the operation.
std::vector<uint8_t> EncodeResponse(const SResponse& response)
{
	CWriter out;
	out.U8(static_cast<uint8_t>(response.op));
	out.U16(response.result);
	if (response.result != kResultOk)
		return out.Take();
	switch (response.op)
	{
	case Op::Login:
		out.Text(response.ticket);
		out.U64(response.userId);
		break;
	case Op::Advertise:
		out.U64(response.session);
		out.Key(response.key);
		break;
	case Op::JoinSession:
		WriteRecord(out, response.record);
		out.U64(response.userId);
		out.Key(response.key);
		break;
	case Op::FindSessions:
		out.U16(static_cast<uint16_t>(response.sessions.size()));
		for (const SFoundSession& found : response.sessions)
		{
			out.U64(found.session);
			WriteRecord(out, found.record);
		}
		break;
	case Op::ReadLeaderboard:
		out.U16(static_cast<uint16_t>(response.rows.size()));
		for (const SBoardRow& row : response.rows)
		{
			out.U32(row.rank);
			out.U64(row.userId);
			out.Text(row.name);
			out.U64(static_cast<uint64_t>(row.score));
			out.U32(static_cast<uint32_t>(row.rating));
			for (int64_t column : row.columns)
				out.U64(static_cast<uint64_t>(column));
		}
		break;
	case Op::ListFiles:
		out.U16(static_cast<uint16_t>(response.files.size()));
		for (const SFileEntry& file : response.files)
		{
			out.U64(file.id);
			out.Text(file.name);
			out.U64(file.number);
			out.U32(file.size);
		}
		break;
	case Op::GetFile:
	case Op::ReadProfile:
	case Op::ProfileExists:
		out.Bytes(response.data);
		break;
	case Op::RelayReceive:
		out.U16(static_cast<uint16_t>(response.datagrams.size()));
		for (size_t i = 0; i < response.datagrams.size(); ++i)
		{
			// Senders and datagrams are two lists paired by index. A datagram without a sender
			// gets 0, so with 3 datagrams and 2 senders the third still has its eight bytes and
			// the layout holds.
			out.U64(i < response.senders.size() ? response.senders[i] : 0);
			out.Bytes(response.datagrams[i]);
		}
		break;
	// The remaining operations answer with the result code alone; the parser's default case
	// expects the same.
	default:
		break;
	}
	return out.Take();
}

std::optional<SResponse> ParseResponse(std::span<const uint8_t> body, std::string& error)
{
	CFields in(body);
	SResponse response;
	response.op = ReadOp(in);
	response.result = in.U16();
	// After a failure code no fields are read, so any byte that follows it is refused by Finish as
	// left over.
	if (response.result == kResultOk)
	{
		switch (response.op)
		{
		case Op::Login:
			response.ticket = in.Text("ticket", kTicketLength);
			in.Check(IsValidTicket(response.ticket), "ticket", "is not a ticket");
			response.userId = in.U64();
			break;
		case Op::Advertise:
			response.session = in.U64();
			in.Key(response.key);
			break;
		case Op::JoinSession:
			response.record = ReadRecord(in);
			response.userId = in.U64();
			in.Key(response.key);
			break;
		case Op::FindSessions:
		{
			// An entry takes at least 36 bytes: 8 for the session and 28 for the smallest record.
			const size_t count = in.Count("sessions", kMaxSearchResults, 8 + kMinRecordBytes);
			for (size_t i = 0; i < count; ++i)
			{
				// The reference holds only until the next emplace_back, which may move the
				// entries, so each one is filled before the next is added.
				SFoundSession& found = response.sessions.emplace_back();
				found.session = in.U64();
				found.record = ReadRecord(in);
			}
			break;
		}
		case Op::ReadLeaderboard:
		{
			// The least row is 26 bytes and 8 more for each column: rank 4, user 8, empty name 2,
			// score 8, rating 4.
			const size_t count = in.Count("rows", kMaxBoardRows, 4 + 8 + 2 + 8 + 4 + 8 * kBoardColumns);
			for (size_t i = 0; i < count; ++i)
			{
				SBoardRow& row = response.rows.emplace_back();
				row.rank = in.U32();
				row.userId = in.U64();
				row.name = in.Text("name", kMaxName);
				row.score = static_cast<int64_t>(in.U64());
				row.rating = static_cast<int32_t>(in.U32());
				for (int64_t& column : row.columns)
					column = static_cast<int64_t>(in.U64());
			}
			break;
		}
		case Op::ListFiles:
		{
			const size_t count = in.Count("files", kMaxListedFiles, 8 + 2 + 8 + 4);
			for (size_t i = 0; i < count; ++i)
			{
				SFileEntry& file = response.files.emplace_back();
				file.id = in.U64();
				file.name = in.Text("name", kMaxFileName);
				file.number = in.U64();
				file.size = in.U32();
			}
			break;
		}
		case Op::GetFile:
			response.data = in.Bytes("data", kMaxFileBytes);
			break;
		case Op::ReadProfile:
			response.data = in.Bytes("data", kMaxProfile);
			break;
		case Op::ProfileExists:
			// The limit refuses two bytes or more and the check below refuses none, which leaves
			// exactly one.
			response.data = in.Bytes("data", 1);
			in.Check(response.data.size() == 1, "data", "is not one byte");
			break;
		case Op::RelayReceive:
		{
			const size_t count = in.Count("datagrams", kMaxRelayed, 8 + 2);
			for (size_t i = 0; i < count; ++i)
			{
				// Both lists grow in the same round, so index i always names a datagram and its
				// sender.
				response.senders.push_back(in.U64());
				response.datagrams.push_back(in.Bytes("datagram", kMaxDatagram));
			}
			break;
		}
		default:
			break;
		}
	}
	if (!in.Finish(error))
		return std::nullopt;
	return response;
}

// Returns string literals, so the caller frees nothing and may keep the pointer; an unlisted code
// still gets a text and never null.
const char* ResultText(uint16_t result)
{
	switch (result)
	{
	case kResultOk:
		return "done";
	case kResultBadRequest:
		return "the request is malformed";
	case kResultNameTaken:
		return "the user name is taken";
	case kResultWrongLogin:
		return "wrong user name or password";
	case kResultNoTicket:
		return "not logged in (the ticket is unknown)";
	case kResultNotAllowed:
		return "not allowed for this account";
	case kResultNotFound:
		return "not found";
	case kResultStoreFailed:
		return "the service's storage failed";
	case kResultTooManyAttempts:
		return "too many failed sign-ins; try again later";
	default:
		return "an unknown result";
	}
}

} // namespace Host::Online
