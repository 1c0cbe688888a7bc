// The instruction table of the decoded form (decoded_script.h): every instruction of its three records in one
// X-macro, with its mnemonic and the shape of its operands. The records' enums, the mnemonics, each instruction's
// operand shape, the lister (DisassembleDecoded) and the operand check (CheckDecoded, which the differential fuzz
// target runs on every script it decodes) are all made from this table, so an instruction is added in one place.
//
// ZUB_DECODED_OPCODES(CODE, VALUE, STEP) calls one macro per record with (enumerator, mnemonic, shape):
// - CODE: a step of an expression's postfix code (SDecodedCode, EDecodedOp).
//   Integer: pushes `word`. Float: pushes the float whose bits are `word`. Parameter: pushes the number parameter
//   `word` (a slot in slot code). Member: pushes the number `member` of the structure parameter `word`; with `token`
//   1, the number `inner` of that member, a structure. Element: pushes the number element of the array parameter
//   `word` at index `member` (a constant when `token` is 0, else the integer parameter named `member`); in slot code
//   `word` is one of the loop's arrays and `member` a slot. Operator: applies operator token `token` to the two top
//   values. Name: pushes the name `word` (when the name is the name of no script function, which the walker would
//   call there; else the walker computes the expression).
// - VALUE: where a value comes from (SDecodedValue, EDecodedValue).
//   None: nothing (an empty structure literal). Integer: `word`. Float: the float whose bits are `word`. Name: the
//   checksum `word`. Parameter: a copy of the parameter `word` (a missing one adds nothing; a slot in slot code).
//   Expression: the result of `codeCount` steps of code from `firstCode`. Structure: a new structure of `codeCount`
//   items from item `firstCode`. String: a copy of the text of `codeCount` bytes at `firstCode` of the texts.
// - STEP: a step of a decoded program (SDecodedStep, EDecodedStep). The steps of a level run on the level's own
//   parameters and are found by the token offset they start at; slot programs (the body of a decoded loop or a whole
//   number program) run over slots that stand for the parameters they name.
//   Steps of a level (the last rows, from Condition on):
//   - Condition: "(expression)", true when the result's low word is not zero.
//   - Set: "name = value". SetStructure: "name = {items}".
//   - ScriptCall: "name items", the arguments, then the call as the walker resolves it (also the defaults line).
//   - FunctionCall: a call bound to the script function of table index `name`, with the arguments `items`.
//   - LevelReturn: "return items".
//   - LevelSwitch: "switch value" with constant labels read once: compares `value` with the labels in order and goes
//     to the body of the first that matches, else to `after`.
//   - LevelIf: the test of an if or (`elseIf`) an elseif over the condition "(expression)" behind it: `value`'s
//     truth, unless `negated`, goes on at `end` (after the condition's line), else at `after` (the walker's false
//     target; an elseif's test when an elseif stands there). An elseif's test runs only after a failed test before
//     it: the walker reaching the elseif token otherwise jumps to the end of the chain, at `target` (0: a jump the
//     walker makes).
//   - LevelJump: an else token, or the jump that ends a case body, met after the branch before it: goes to `after`.
//   - LevelBegin: a begin token: opens a loop record on the loop stack as the walker's begin does; the loop's passes
//     start after the token. Not made where the loop is a slot program.
//   - LevelRepeat: a repeat token, with its count `items` as the walker's repeat reads them on the loop's first pass
//     (the record keeps the count and `after`, where the walker goes on after the last pass, the start of the next
//     line): back to the start of the open loop until it has made its count of passes (for ever without an integer
//     count). `target` is the start of the passes of the loop whose begin the token sequence pairs it with (0: none)
//     and `slot` the length of the line ends there, which a pass starting there steps over doing nothing else.
//   - LevelBreak: a break token, with the `items` of the repeat that ends its loop, which the walker's break reads
//     too: closes the open loop of the level and goes on at `after` (after those items).
//   - Merge: "name = (<name> + {items})": the structure literal `items` merged into the structure parameter `name`.
//   Steps of slot programs:
//   - Assign: slot `slot` = `value`; a missing parameter assigns nothing.
//   - Call: the number program `name` with the named arguments `items`; its return values land in slots.
//   - Test: `value`'s truth (its low word) unless `negated`: go on, else go to step `target`. Jump: go to step
//     `target`.
//   - Switch: compares `value` with the labels in order, as a level's switch does: go to the step of the first that
//     matches, else to step `target`.
//   - Enter: the begin of a loop nested in a loop's body; its repeat count is `value` (an integer constant, or the
//     integer parameter named `word` of a Parameter value); `end` is where the walker goes on after its last repeat.
//     Repeat: the repeat of the nested loop whose Enter is step `slot`: back to step `target` until it has made its
//     count of passes.
//   - Push: "AddArrayElement array=<name> element=value" with "name = <array>" right behind it, in a loop: the array
//     parameter `name` grows by `value` in place (a number or a name), and `array` holds the result too.
//   - Return: the named numbers `items` as return values. End: endscript, no return values.
#pragma once

#include <cstdint>

namespace Script
{

// What operands an instruction has, that is which fields of its record it reads and how.
#define ZUB_DECODED_SHAPES(X)                                                                                          \
	X(Nothing)       /* no operand */                                                                                  \
	X(IntegerWord)   /* word: a 32-bit integer */                                                                      \
	X(FloatWord)     /* word: the bits of a float */                                                                   \
	X(NameWord)      /* word: a name checksum */                                                                       \
	X(Operand)       /* word: a parameter name, or a slot in slot code */                                              \
	X(Member)        /* word.member, with token 1 word.member.inner */                                                 \
	X(Element)       /* word[member]: member a constant (token 0) or an index parameter or slot */                     \
	X(Operator)      /* token: a decoded operator token */                                                             \
	X(Code)          /* codeCount steps of code from firstCode */                                                      \
	X(Literal)       /* codeCount items from item firstCode */                                                         \
	X(Text)          /* codeCount bytes of text from firstCode, then a zero byte */                                    \
	X(Value)         /* a value */                                                                                     \
	X(NameValue)     /* name = value */                                                                                \
	X(NameItems)     /* name and items */                                                                              \
	X(FunctionItems) /* a script function's table index and items */                                                   \
	X(Items)         /* items */                                                                                       \
	X(SlotValue)     /* slot = value */                                                                                \
	X(ValueTarget)   /* a value, negated or not, and the step to go to when it is false */                             \
	X(Target)        /* a step to go to */                                                                             \
	X(ValueLabels)   /* a value, its labels (each with the step of its body) and the step for no match */              \
	X(NestedCount)   /* a nested loop's count (a constant or a parameter name) and where the walker goes on after */   \
	X(NestedRepeat)  /* the Enter step of the nested loop (slot) and the step after it (target) */                     \
	X(ArrayPush)     /* the array parameter `name` and the element `value` it grows by */                              \
	X(ValueOffsets)  /* a value, its labels (each with the offset of its body) and the offset for no match */          \
	X(ValueBranches) /* a value, negated or not, where a true value goes (end) and where a false one goes (after) */   \
	X(Offset)        /* an offset to go to (after) */                                                                  \
	X(CountOffset)   /* a repeat count's items, an offset to go on at (after), a repeat's start of a pass (target) */

#define ZUB_DECODED_OPCODES(CODE, VALUE, STEP)                                                                         \
	CODE(Integer, "int", IntegerWord)                                                                                  \
	CODE(Float, "float", FloatWord)                                                                                    \
	CODE(Parameter, "param", Operand)                                                                                  \
	CODE(Member, "member", Member)                                                                                     \
	CODE(Element, "element", Element)                                                                                  \
	CODE(Operator, "op", Operator)                                                                                     \
	CODE(Name, "name", NameWord)                                                                                       \
	VALUE(None, "none", Nothing)                                                                                       \
	VALUE(Integer, "int", IntegerWord)                                                                                 \
	VALUE(Float, "float", FloatWord)                                                                                   \
	VALUE(Name, "name", NameWord)                                                                                      \
	VALUE(Parameter, "param", Operand)                                                                                 \
	VALUE(Expression, "expr", Code)                                                                                    \
	VALUE(Structure, "struct", Literal)                                                                                \
	VALUE(String, "text", Text)                                                                                        \
	STEP(Assign, "sset", SlotValue)                                                                                    \
	STEP(Call, "scall", NameItems)                                                                                     \
	STEP(Test, "stest", ValueTarget)                                                                                   \
	STEP(Jump, "sjump", Target)                                                                                        \
	STEP(Switch, "sswitch", ValueLabels)                                                                               \
	STEP(Enter, "sbegin", NestedCount)                                                                                 \
	STEP(Repeat, "srepeat", NestedRepeat)                                                                              \
	STEP(Push, "spush", ArrayPush)                                                                                     \
	STEP(Return, "sreturn", Items)                                                                                     \
	STEP(End, "send", Nothing)                                                                                         \
	STEP(Condition, "cond", Value)                                                                                     \
	STEP(Set, "set", NameValue)                                                                                        \
	STEP(SetStructure, "setstruct", NameItems)                                                                         \
	STEP(ScriptCall, "call", NameItems)                                                                                \
	STEP(FunctionCall, "fcall", FunctionItems)                                                                         \
	STEP(LevelReturn, "return", Items)                                                                                 \
	STEP(LevelSwitch, "switch", ValueOffsets)                                                                          \
	STEP(LevelIf, "if", ValueBranches)                                                                                 \
	STEP(LevelJump, "jump", Offset)                                                                                    \
	STEP(LevelBegin, "begin", Nothing)                                                                                 \
	STEP(LevelRepeat, "repeat", CountOffset)                                                                           \
	STEP(LevelBreak, "break", CountOffset)                                                                             \
	STEP(Merge, "merge", NameItems)

#define ZUB_DECODED_SHAPE_ENUMERATOR(shape) shape,
enum class EDecodedShape : uint8_t
{
	ZUB_DECODED_SHAPES(ZUB_DECODED_SHAPE_ENUMERATOR)
};
#undef ZUB_DECODED_SHAPE_ENUMERATOR

#define ZUB_DECODED_ROW_ENUMERATOR(enumerator, mnemonic, shape) enumerator,
#define ZUB_DECODED_ROW_IGNORED(enumerator, mnemonic, shape)

enum class EDecodedOp : uint8_t
{
	ZUB_DECODED_OPCODES(ZUB_DECODED_ROW_ENUMERATOR, ZUB_DECODED_ROW_IGNORED, ZUB_DECODED_ROW_IGNORED)
};

enum class EDecodedValue : uint8_t
{
	ZUB_DECODED_OPCODES(ZUB_DECODED_ROW_IGNORED, ZUB_DECODED_ROW_ENUMERATOR, ZUB_DECODED_ROW_IGNORED)
};

enum class EDecodedStep : uint8_t
{
	ZUB_DECODED_OPCODES(ZUB_DECODED_ROW_IGNORED, ZUB_DECODED_ROW_IGNORED, ZUB_DECODED_ROW_ENUMERATOR)
};

#undef ZUB_DECODED_ROW_ENUMERATOR
#undef ZUB_DECODED_ROW_IGNORED

// Whether a step is one of a level (found by its token offset, run on the level's parameters) rather than of a slot
// program: the table lists a level's steps last, from Condition on.
inline bool IsLevelStep(EDecodedStep step) { return step >= EDecodedStep::Condition; }

// The mnemonic and the operand shape of each instruction.
const char* Mnemonic(EDecodedOp op);
const char* Mnemonic(EDecodedValue kind);
const char* Mnemonic(EDecodedStep step);
EDecodedShape ShapeOf(EDecodedOp op);
EDecodedShape ShapeOf(EDecodedValue kind);
EDecodedShape ShapeOf(EDecodedStep step);

} // namespace Script
