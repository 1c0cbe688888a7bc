// The mnemonics of the decoded form's instruction tables, and its listing (DisassembleDecoded).
#include <bit>
#include <cstdio>
#include <string>

#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/vm/decoded_script.h"

namespace Script
{

namespace DecodedDisassemblyDetail
{
namespace
{

#define ZUB_DECODED_MNEMONIC(enumerator, mnemonic)                                                                     \
	case Kind::enumerator:                                                                                             \
		return mnemonic;

template <typename Kind> struct SMnemonics;

template <> struct SMnemonics<EDecodedOp>
{
	using Kind = EDecodedOp;
	static const char* Of(Kind kind)
	{
		switch (kind)
		{
			ZUB_DECODED_OPS(ZUB_DECODED_MNEMONIC)
		}
		return "?";
	}
};

template <> struct SMnemonics<EDecodedValue>
{
	using Kind = EDecodedValue;
	static const char* Of(Kind kind)
	{
		switch (kind)
		{
			ZUB_DECODED_VALUES(ZUB_DECODED_MNEMONIC)
		}
		return "?";
	}
};

template <> struct SMnemonics<EDecodedStatement>
{
	using Kind = EDecodedStatement;
	static const char* Of(Kind kind)
	{
		switch (kind)
		{
			ZUB_DECODED_STATEMENTS(ZUB_DECODED_MNEMONIC)
		}
		return "?";
	}
};

template <> struct SMnemonics<EDecodedIntOp>
{
	using Kind = EDecodedIntOp;
	static const char* Of(Kind kind)
	{
		switch (kind)
		{
			ZUB_DECODED_INT_OPS(ZUB_DECODED_MNEMONIC)
		}
		return "?";
	}
};

template <> struct SMnemonics<EDecodedLoopStep>
{
	using Kind = EDecodedLoopStep;
	static const char* Of(Kind kind)
	{
		switch (kind)
		{
			ZUB_DECODED_LOOP_STEPS(ZUB_DECODED_MNEMONIC)
		}
		return "?";
	}
};

template <> struct SMnemonics<ENumberOp>
{
	using Kind = ENumberOp;
	static const char* Of(Kind kind)
	{
		switch (kind)
		{
			ZUB_NUMBER_OPS(ZUB_DECODED_MNEMONIC)
		}
		return "?";
	}
};

#undef ZUB_DECODED_MNEMONIC

std::string NameText(uint32_t name)
{
	char text[16];
	std::snprintf(text, sizeof(text), "#%08X", name);
	return text;
}

std::string FloatText(uint32_t bits)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%g", static_cast<double>(std::bit_cast<float>(bits)));
	return text;
}

// A lister over one decoded script.
class CLister
{
public:
	explicit CLister(const CDecodedScript& script) : m_script(script) {}

	std::string Code(std::span<const SDecodedCode> code) const
	{
		std::string text;
		for (const SDecodedCode& step : code)
		{
			text += text.empty() ? "" : " ";
			text += Mnemonic(step.op);
			switch (step.op)
			{
			case EDecodedOp::Integer:
				text += " " + std::to_string(static_cast<int32_t>(step.word));
				break;
			case EDecodedOp::Float:
				text += " " + FloatText(step.word);
				break;
			case EDecodedOp::Parameter:
				text += " " + Operand(step.word);
				break;
			case EDecodedOp::Member:
				text += " " + NameText(step.word) + "." + NameText(step.member);
				if (step.token != 0)
					text += "." + NameText(step.inner);
				break;
			case EDecodedOp::Element:
				// In a loop: the loop's array `word` at a slot.
				text += " " + (m_slots ? "a" + std::to_string(step.word) : NameText(step.word)) + "[" +
				        (step.token != 0 ? Operand(step.member) : std::to_string(step.member)) + "]";
				break;
			case EDecodedOp::Operator:
				text += std::string(" ") + GetTokenInfo(step.token).mnemonic;
				break;
			}
		}
		return text;
	}

	std::string Value(const SDecodedValue& value) const
	{
		std::string text = Mnemonic(value.kind);
		switch (value.kind)
		{
		case EDecodedValue::None:
			break;
		case EDecodedValue::Integer:
			text += " " + std::to_string(static_cast<int32_t>(value.word));
			break;
		case EDecodedValue::Float:
			text += " " + FloatText(value.word);
			break;
		case EDecodedValue::Name:
			text += " " + NameText(value.word);
			break;
		case EDecodedValue::Parameter:
			text += " " + Operand(value.word);
			break;
		case EDecodedValue::Expression:
			text += " (" + Code(m_script.Code(value)) + ")";
			break;
		case EDecodedValue::Structure:
			text += " {" + Items(m_script.LiteralItems(value)) + "}";
			break;
		case EDecodedValue::String:
			text += " \"" + std::string(m_script.Text(value)) + "\"";
			break;
		}
		return text;
	}

	std::string Items(std::span<const SDecodedItem> items) const
	{
		std::string text;
		for (const SDecodedItem& item : items)
		{
			text += text.empty() ? "" : ", ";
			if (item.name != 0)
				text += NameText(item.name) + "=";
			text += Value(item.value);
		}
		return text;
	}

	std::string Statement(const SDecodedStatement& statement) const
	{
		std::string text = Mnemonic(statement.kind);
		switch (statement.kind)
		{
		case EDecodedStatement::Condition:
			text += " " + Value(statement.value);
			break;
		case EDecodedStatement::Assign:
			text += " " + NameText(statement.name) + " = " + Value(statement.value);
			break;
		case EDecodedStatement::AssignStructure:
			text += " " + NameText(statement.name) + " = {" + Items(m_script.Items(statement)) + "}";
			break;
		case EDecodedStatement::Call:
			text += " " + NameText(statement.name) + " " + Items(m_script.Items(statement));
			break;
		case EDecodedStatement::FunctionCall:
			text += " " + std::to_string(statement.name) + " " + Items(m_script.Items(statement));
			break;
		case EDecodedStatement::Return:
			text += " " + Items(m_script.Items(statement));
			break;
		}
		return text + " -> " + std::to_string(statement.end);
	}

	std::string Switch(const SDecodedSwitch& decodedSwitch) const
	{
		std::string text = "switch " + Items(m_script.Items(decodedSwitch));
		for (const SDecodedSwitchLabel& label : m_script.Labels(decodedSwitch))
			text += "; " + Value(SDecodedValue{label.kind, label.word}) + " -> " + std::to_string(label.body);
		return text + "; otherwise -> " + std::to_string(decodedSwitch.otherwise);
	}

	std::string Loop(const SDecodedLoop& loop)
	{
		const CSlotScope slots(*this);
		std::string text = "loop x" + std::to_string(loop.count) + (loop.integerForm ? " integer" : "") + " slots";
		for (const uint32_t name : m_script.Slots(loop))
			text += " " + NameText(name);
		if (loop.countName != 0)
			text += " count " + NameText(loop.countName);
		if (loop.arrayCount != 0)
		{
			text += " arrays";
			for (const uint32_t name : m_script.Arrays(loop))
				text += " " + NameText(name);
		}
		text += " -> " + std::to_string(loop.end);
		const std::span<const SDecodedLoopAssign> assigns = m_script.Assigns(loop);
		for (const SDecodedLoopAssign& assign : assigns)
		{
			text += "\n  @" + std::to_string(assign.pc) + " ";
			switch (assign.step)
			{
			case EDecodedLoopStep::Call:
				text += "call " + NameText(assign.call) + " " + Items(m_script.LoopItems(assign));
				continue;
			case EDecodedLoopStep::Test:
				text += std::string(Mnemonic(assign.step)) + (assign.elseIf ? " elseif" : "") +
				        (assign.negated ? " not " : " ") + Value(assign.value) + " else step " +
				        std::to_string(assign.target);
				continue;
			case EDecodedLoopStep::Jump:
				text += std::string(Mnemonic(assign.step)) + " step " + std::to_string(assign.target);
				continue;
			case EDecodedLoopStep::Switch:
				text += std::string(Mnemonic(assign.step)) + " " + Value(assign.value);
				for (const SDecodedSwitchLabel& label : m_script.LoopLabels(assign))
					text += "; " + Value(SDecodedValue{label.kind, static_cast<uint32_t>(label.word)}) + " -> step " +
					        std::to_string(label.body);
				text += "; otherwise -> step " + std::to_string(assign.target);
				continue;
			case EDecodedLoopStep::Enter:
				// The count of a nested loop is a constant or a parameter's name (no slot).
				text += std::string(Mnemonic(assign.step)) + " x" +
				        (assign.value.kind == EDecodedValue::Parameter ? NameText(assign.value.word)
				                                                       : std::to_string(assign.value.word)) +
				        " -> " + std::to_string(assign.end);
				continue;
			case EDecodedLoopStep::Repeat:
				text += std::string(Mnemonic(assign.step)) + " step " + std::to_string(assign.target);
				continue;
			case EDecodedLoopStep::Assign:
				break;
			}
			text += "s" + std::to_string(assign.slot) + " = " + Value(assign.value);
			for (const SDecodedIntStep& step : m_script.IntSteps(assign))
			{
				text += std::string(" | ") + Mnemonic(step.op);
				if (step.op == EDecodedIntOp::Operator)
					text += std::string(" ") + GetTokenInfo(step.token).mnemonic;
				if (step.op != EDecodedIntOp::Operator || step.right != EDecodedIntOperand::Stack)
					text +=
					    (step.op == EDecodedIntOp::PushSlot || step.right == EDecodedIntOperand::Slot ? " s" : " ") +
					    std::to_string(step.operand);
			}
		}
		return text;
	}

	std::string NumberProgram()
	{
		const CSlotScope slots(*this);
		std::string text = "number program slots";
		for (const uint32_t name : m_script.NumberSlots())
			text += " " + NameText(name);
		const std::span<const SNumberOp> ops = m_script.NumberOps();
		for (size_t i = 0; i < ops.size(); ++i)
		{
			const SNumberOp& op = ops[i];
			text += "\n  " + std::to_string(i) + " " + Mnemonic(op.op);
			switch (op.op)
			{
			case ENumberOp::Assign:
				text += " s" + std::to_string(op.slot) + " = " + Value(op.value);
				break;
			case ENumberOp::Test:
				text +=
				    std::string(op.negated ? " not " : " ") + Value(op.value) + " else " + std::to_string(op.target);
				break;
			case ENumberOp::Jump:
				text += " " + std::to_string(op.target);
				break;
			case ENumberOp::Call:
				text += " " + NameText(op.name) + " " + Items(m_script.NumberItems(op));
				break;
			case ENumberOp::Return:
				text += " " + Items(m_script.NumberItems(op));
				break;
			case ENumberOp::End:
				break;
			}
		}
		return text;
	}

private:
	// While loops and number programs are listed, parameters are slots.
	class CSlotScope
	{
	public:
		explicit CSlotScope(CLister& lister) : m_lister(lister) { m_lister.m_slots = true; }
		~CSlotScope() { m_lister.m_slots = false; }
		CSlotScope(const CSlotScope&) = delete;
		CSlotScope& operator=(const CSlotScope&) = delete;

	private:
		CLister& m_lister;
	};

	std::string Operand(uint32_t word) const { return m_slots ? "s" + std::to_string(word) : NameText(word); }

	const CDecodedScript& m_script;
	bool m_slots = false;
};

} // namespace
} // namespace DecodedDisassemblyDetail

const char* Mnemonic(EDecodedOp op) { return DecodedDisassemblyDetail::SMnemonics<EDecodedOp>::Of(op); }
const char* Mnemonic(EDecodedValue kind) { return DecodedDisassemblyDetail::SMnemonics<EDecodedValue>::Of(kind); }
const char* Mnemonic(EDecodedStatement kind)
{
	return DecodedDisassemblyDetail::SMnemonics<EDecodedStatement>::Of(kind);
}
const char* Mnemonic(EDecodedIntOp op) { return DecodedDisassemblyDetail::SMnemonics<EDecodedIntOp>::Of(op); }
const char* Mnemonic(EDecodedLoopStep step) { return DecodedDisassemblyDetail::SMnemonics<EDecodedLoopStep>::Of(step); }
const char* Mnemonic(ENumberOp op) { return DecodedDisassemblyDetail::SMnemonics<ENumberOp>::Of(op); }

std::string DisassembleDecoded(const CDecodedScript& script)
{
	DecodedDisassemblyDetail::CLister lister(script);
	std::string text;
	if (const SDecodedStatement* defaults = script.Defaults())
		text += "defaults " + lister.Statement(*defaults) + "\n";
	for (size_t pc = 0; pc < script.StreamSize(); ++pc)
	{
		if (const SDecodedStatement* statement = script.At(pc))
			text += "@" + std::to_string(pc) + " " + lister.Statement(*statement) + "\n";
		if (const SDecodedSwitch* decodedSwitch = script.SwitchAt(pc))
			text += "@" + std::to_string(pc) + " " + lister.Switch(*decodedSwitch) + "\n";
		if (const SDecodedLoop* loop = script.LoopAt(pc))
			text += "@" + std::to_string(pc) + " " + lister.Loop(*loop) + "\n";
	}
	if (script.IsLeaf())
		text += "leaf, ends at " + std::to_string(script.LeafEnd()) + "\n";
	if (script.IsNumberProgram())
		text += lister.NumberProgram() + "\n";
	return text;
}

} // namespace Script
