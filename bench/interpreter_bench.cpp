// The script interpreter against Lua 5.4 on the same small programs: an integer loop with arithmetic, recursive
// calls, structure reads and writes, a loop of script-to-script calls, and a loop that builds a structure. Each
// benchmark times one run of our script per iteration and, within the same run, the Lua program as the reference,
// and reports both times, `ratio` (Lua's time over ours; above 1 is faster) and `time_vs_lua` (our time over Lua's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_pools.h"
#include "ratio.h"

namespace
{

struct SProgram
{
	const char* name;
	const char* script; // defines "main", which returns r
	const char* lua;    // defines main(), which returns the same r
	int32_t expected;
};

const SProgram kPrograms[] = {
    {"integer_loop",
     "script main\n s = 0\n i = 0\n begin\n s = (<s> + <i> * 3 - 1)\n i = (<i> + 1)\n repeat 500\n"
     " return r=<s>\nendscript\n",
     "function main() local s = 0 local i = 0 repeat s = s + i * 3 - 1 i = i + 1 until i == 500 return s end", 373750},
    {"recursive_calls",
     "script fib\n if (<n> < 2)\n return r=<n>\n endif\n fib n=(<n> - 1)\n a = <r>\n fib n=(<n> - 2)\n"
     " return r=(<a> + <r>)\nendscript\nscript main\n fib n=12\n return r=<r>\nendscript\n",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
     "function main() return fib(12) end",
     144},
    {"structure_access",
     "script main\n p = {a=3 b=4}\n t = 0\n begin\n t = (<t> + <p>.a * <p>.b)\n p = {a=(<p>.b) b=(<p>.a)}\n"
     " repeat 200\n return r=<t>\nendscript\n",
     "function main() local p = {a = 3, b = 4} local t = 0 for i = 1, 200 do t = t + p.a * p.b "
     "p = {a = p.b, b = p.a} end return t end",
     2400},
    {"script_calls",
     "script add\n return r=(<a> + <b>)\nendscript\nscript main\n s = 0\n i = 0\n begin\n add a=<s> b=<i>\n"
     " s = <r>\n i = (<i> + 1)\n repeat 300\n return r=<s>\nendscript\n",
     "local function add(a, b) return a + b end "
     "function main() local s = 0 local i = 0 repeat s = add(s, i) i = i + 1 until i == 300 return s end",
     44850},
    {"structure_building",
     "script main\n t = 0\n i = 0\n begin\n p = {x=<i> y=(<i> * 2) z=(<i> + 1) kind=box}\n t = (<t> + <p>.y)\n"
     " i = (<i> + 1)\n repeat 200\n return r=<t>\nendscript\n",
     "function main() local t = 0 for i = 0, 199 do local p = {x = i, y = i * 2, z = i + 1, kind = \"box\"} "
     "t = t + p.y end return t end",
     39800},
};

// Components, structures and scripts come from the script pools, as in the game (InitPools at start-up).
void InstallPools()
{
	static Script::CScriptPools pools;
	static const Script::CScriptPools::CScope installed(pools);
}

// Our script world for one program: the symbol table, the cache and the compiled scripts.
class CWorld
{
public:
	explicit CWorld(const char* source)
	{
		Script::CQComp compiler;
		std::vector<uint8_t> bytes;
		m_ok = compiler.Compile(source, bytes, "bench.q");
		const Script::TokenBytes stream(bytes);
		size_t pos = 0;
		while (m_ok && Script::CanSkipToken(stream, pos))
		{
			if (Script::PeekCode(stream, pos) == Script::ToByte(Script::EToken::Script))
			{
				const uint32_t name = Script::ReadWord(stream, pos + 2).value_or(0);
				const size_t end = Script::SkipToEndOfScript(stream, pos + 6);
				m_ok = Script::AddCompressedScript(name, 1, stream.subspan(pos + 6, end - pos - 6), 0);
				pos = end;
				continue;
			}
			pos = Script::SkipToken(stream, pos);
		}
	}

	bool Ok() const { return m_ok; }

	int32_t Run()
	{
		Script::CStruct result;
		Script::RunScriptGetResult(Crc::GenerateChecksumValue("main"), nullptr, nullptr, &result);
		int32_t r = 0;
		result.GetInteger(Crc::GenerateChecksumValue("r"), &r);
		return r;
	}

private:
	Script::CSymbolTable m_table;
	Script::CSymbolTable::CScope m_tableScope{m_table};
	Spt::SingletonPtr<Script::CScriptCache> m_cache{true};
	bool m_ok = false;
};

int32_t RunLua(lua_State* lua)
{
	lua_getglobal(lua, "main");
	lua_call(lua, 0, 1);
	const auto r = static_cast<int32_t>(lua_tointeger(lua, -1));
	lua_pop(lua, 1);
	return r;
}

void BM_InterpreterVsLua(benchmark::State& state)
{
	const SProgram& program = kPrograms[state.range(0)];
	state.SetLabel(program.name);
	InstallPools();
	CWorld world(program.script);
	lua_State* lua = luaL_newstate();
	luaL_openlibs(lua);
	if (!world.Ok() || luaL_dostring(lua, program.lua) != LUA_OK)
	{
		lua_close(lua);
		state.SkipWithError("program did not compile");
		return;
	}
	if (world.Run() != program.expected || RunLua(lua) != program.expected)
	{
		lua_close(lua);
		state.SkipWithError("the two programs disagree with the expected result");
		return;
	}

	// The thread's CPU time, so other work on a busy machine does not count. Both sides time a whole batch of runs
	// with one pair of clock reads: a clock read per run costs a system call, which would count against ours alone.
	const double oursStart = Bench::ThreadSeconds();
	for (auto _ : state)
		benchmark::DoNotOptimize(world.Run());
	const double ours = Bench::ThreadSeconds() - oursStart;

	const int64_t runs = std::clamp<int64_t>(state.iterations(), 1, 200);
	const double start = Bench::ThreadSeconds();
	for (int64_t i = 0; i < runs; ++i)
		benchmark::DoNotOptimize(RunLua(lua));
	const double reference = Bench::ThreadSeconds() - start;
	lua_close(lua);
	const double oursPerRun = ours / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
	const double referencePerRun = reference / static_cast<double>(runs);
	state.counters["ours_ns"] = oursPerRun * 1e9;
	state.counters["ref_ns"] = referencePerRun * 1e9;
	state.counters["ratio"] = oursPerRun > 0 ? referencePerRun / oursPerRun : 0;
	state.counters["time_vs_lua"] = oursPerRun / referencePerRun;
}

BENCHMARK(BM_InterpreterVsLua)
    ->DenseRange(0, static_cast<int>(std::size(kPrograms)) - 1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
