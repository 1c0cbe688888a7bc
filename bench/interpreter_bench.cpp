// The script interpreter against Lua 5.4 on the same small programs: an integer loop with arithmetic, recursive
// calls, structure reads and writes, a loop of script-to-script calls, and a loop that builds a structure; then
// programs written like the game's scripts: a switch over names, nested structures, array iteration with an elseif
// chain, array pushes, FormatText lines, calls with structure arguments (of scripts that only return and of one that
// branches), names read from arrays and switched over or tested in elseif chains, a structure merged into itself, a
// list grown by adding, nested structures built, native function calls, and spawned scripts that wait. Each benchmark
// times our script and, in alternating batches within the same run, the Lua program as the reference, and reports both
// times, `ratio` (Lua's time over ours; above 1 is faster) and `time_vs_lua` (our time over Lua's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_pools.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "ratio.h"

namespace
{

struct SProgram
{
	const char* name;
	const char* script; // defines "main", which returns r
	const char* lua;    // defines main(), which returns the same r
	int32_t expected;
	// The script only spawns: the run updates the spawned scripts once a frame until none is left and gives the
	// number of frames as r.
	bool frames = false;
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
    // Written as the game's scripts are: a state switched over by name, each beside its Lua twin.
    {"switch_names",
     "script main\n t = 0\n kind = idle\n begin\n switch <kind>\n case idle\n t = (<t> + 1)\n kind = walk\n"
     " case walk\n t = (<t> + 2)\n kind = run\n case run\n t = (<t> + 3)\n kind = jump\n case jump\n"
     " t = (<t> + 4)\n kind = fall\n case fall\n t = (<t> + 5)\n kind = idle\n default\n t = 0\n endswitch\n"
     " repeat 500\n return r=<t>\nendscript\n",
     "function main() local t = 0 local kind = \"idle\" for i = 1, 500 do "
     "if kind == \"idle\" then t = t + 1 kind = \"walk\" elseif kind == \"walk\" then t = t + 2 kind = \"run\" "
     "elseif kind == \"run\" then t = t + 3 kind = \"jump\" elseif kind == \"jump\" then t = t + 4 kind = \"fall\" "
     "elseif kind == \"fall\" then t = t + 5 kind = \"idle\" else t = 0 end end return t end",
     1500},
    {"nested_structures",
     "script main\n p = {pos={x=1 y=2} vel={x=3 y=4}}\n t = 0\n begin\n t = (<t> + <p>.pos.x * <p>.vel.y)\n"
     " p = {pos={x=(<p>.vel.x) y=(<p>.pos.y)} vel={x=(<p>.pos.x) y=(<p>.vel.y)}}\n repeat 200\n return r=<t>\n"
     "endscript\n",
     "function main() local p = {pos = {x = 1, y = 2}, vel = {x = 3, y = 4}} local t = 0 for i = 1, 200 do "
     "t = t + p.pos.x * p.vel.y p = {pos = {x = p.vel.x, y = p.pos.y}, vel = {x = p.pos.x, y = p.vel.y}} end "
     "return t end",
     1600},
    {"array_elseif",
     "script main\n notes = [1 5 2 8 3 9 4 7 6 0]\n GetArraySize <notes>\n t = 0\n begin\n i = 0\n begin\n"
     " n = (<notes>[<i>])\n if (<n> < 3)\n t = (<t> + 1)\n elseif (<n> < 6)\n t = (<t> + 2)\n"
     " elseif (<n> < 8)\n t = (<t> + 3)\n else\n t = (<t> + 4)\n endif\n i = (<i> + 1)\n repeat <array_size>\n"
     " repeat 20\n return r=<t>\nendscript\n",
     "function main() local notes = {1, 5, 2, 8, 3, 9, 4, 7, 6, 0} local t = 0 for p = 1, 20 do "
     "for i = 1, #notes do local n = notes[i] if n < 3 then t = t + 1 elseif n < 6 then t = t + 2 "
     "elseif n < 8 then t = t + 3 else t = t + 4 end end end return t end",
     460},
    {"array_push",
     "script main\n list = []\n i = 0\n begin\n AddArrayElement array=<list> element=(<i> * 2)\n list = <array>\n"
     " i = (<i> + 1)\n repeat 100\n t = 0\n i = 0\n begin\n t = (<t> + <list>[<i>])\n i = (<i> + 1)\n"
     " repeat 100\n return r=<t>\nendscript\n",
     "function main() local list = {} for i = 0, 99 do list[#list + 1] = i * 2 end local t = 0 "
     "for i = 1, #list do t = t + list[i] end return t end",
     9900},
    {"format_text",
     "script main\n t = 0\n i = 0\n begin\n FormatText textname=line 'score %a of %b: %s' a=<i> b=100 s='great'\n"
     " StringLength string=<line>\n t = (<t> + <str_len>)\n i = (<i> + 1)\n repeat 100\n return r=<t>\n"
     "endscript\n",
     "function main() local t = 0 for i = 0, 99 do "
     "local line = string.format(\"score %d of %d: %s\", i, 100, \"great\") t = t + #line end return t end",
     2190},
    {"structure_calls",
     "script move\n return pos={x=(<pos>.x + <vel>.x) y=(<pos>.y + <vel>.y)}\nendscript\n"
     "script points\n return p=(<note>.fret * <player>.mult + <note>.len)\nendscript\n"
     "script main\n pos = {x=0 y=0}\n vel = {x=1 y=2}\n note = {fret=3 len=2 kind=strum}\n"
     " player = {mult=2 name=one streak=0}\n t = 0\n begin\n move pos=<pos> vel=<vel>\n"
     " points note=<note> player=<player>\n t = (<t> + <p>)\n repeat 200\n return r=(<pos>.x + <pos>.y + <t>)\n"
     "endscript\n",
     "local function move(pos, vel) return {x = pos.x + vel.x, y = pos.y + vel.y} end "
     "local function points(note, player) return note.fret * player.mult + note.len end "
     "function main() local pos = {x = 0, y = 0} local vel = {x = 1, y = 2} "
     "local note = {fret = 3, len = 2, kind = \"strum\"} local player = {mult = 2, name = \"one\", streak = 0} "
     "local t = 0 for i = 1, 200 do pos = move(pos, vel) t = t + points(note, player) end "
     "return pos.x + pos.y + t end",
     2200},
    // Calls with structure arguments of a script that branches before it returns, so the call runs on a level of
    // its own (the callees above only return).
    {"branching_calls",
     "script judge\n if (<note>.fret > <player>.level)\n return p=(<note>.len * <player>.mult)\n"
     " elseif (<note>.fret = <player>.level)\n return p=(<note>.len + <player>.mult)\n endif\n"
     " return p=(<note>.len)\nendscript\n"
     "script main\n note = {fret=3 len=2 kind=strum}\n player = {mult=2 level=2 name=one streak=0}\n t = 0\n"
     " begin\n judge note=<note> player=<player>\n t = (<t> + <p>)\n repeat 200\n return r=<t>\nendscript\n",
     "local function judge(note, player) if note.fret > player.level then return note.len * player.mult "
     "elseif note.fret == player.level then return note.len + player.mult end return note.len end "
     "function main() local note = {fret = 3, len = 2, kind = \"strum\"} "
     "local player = {mult = 2, level = 2, name = \"one\", streak = 0} local t = 0 "
     "for i = 1, 200 do t = t + judge(note, player) end return t end",
     800},
    // A state read by index from an array of names held in a local, then switched over.
    {"names_switch",
     "script main\n moves = [strum hold tap slide bend]\n t = 0\n i = 0\n begin\n move = (<moves>[<i>])\n"
     " switch <move>\n case strum\n t = (<t> + 1)\n case hold\n t = (<t> + 2)\n case tap\n t = (<t> + 3)\n"
     " case slide\n t = (<t> + 4)\n default\n t = (<t> + 5)\n endswitch\n i = (<i> + 1)\n if (<i> > 4)\n"
     " i = 0\n endif\n repeat 500\n return r=<t>\nendscript\n",
     "function main() local moves = {\"strum\", \"hold\", \"tap\", \"slide\", \"bend\"} local t = 0 local i = 0 "
     "for k = 1, 500 do local move = moves[i + 1] if move == \"strum\" then t = t + 1 "
     "elseif move == \"hold\" then t = t + 2 elseif move == \"tap\" then t = t + 3 "
     "elseif move == \"slide\" then t = t + 4 else t = t + 5 end i = i + 1 if i > 4 then i = 0 end end "
     "return t end",
     1500},
    // A structure updated by merging into it a new structure built from its own members, then read by member (Lua:
    // the new table built, then each of its fields set in the old one).
    {"structure_merge",
     "script main\n p = {x=1 y=0 hits=0 name=lead}\n t = 0\n begin\n"
     " p = (<p> + {y=(<p>.x + <p>.y) hits=(<p>.hits + 1)})\n t = (<t> + <p>.hits + <p>.y)\n repeat 200\n"
     " return r=<t>\nendscript\n",
     "function main() local p = {x = 1, y = 0, hits = 0, name = \"lead\"} local t = 0 for k = 1, 200 do "
     "local q = {y = p.x + p.y, hits = p.hits + 1} for key, v in pairs(q) do p[key] = v end "
     "t = t + p.hits + p.y end return t end",
     40200},
    // A list grown one element at a time by adding the element to it, then summed.
    {"list_adding",
     "script main\n list = []\n i = 0\n begin\n list = (<list> + (<i> * 3))\n i = (<i> + 1)\n repeat 100\n"
     " GetArraySize <list>\n t = 0\n i = 0\n begin\n t = (<t> + <list>[<i>])\n i = (<i> + 1)\n"
     " repeat <array_size>\n return r=<t>\nendscript\n",
     "function main() local list = {} for i = 0, 99 do list[#list + 1] = i * 3 end local t = 0 "
     "for i = 1, #list do t = t + list[i] end return t end",
     14850},
    // An array of names iterated with an elseif chain comparing each element.
    {"names_elseif",
     "script main\n frets = [green red yellow blue orange]\n t = 0\n begin\n i = 0\n begin\n"
     " fret = (<frets>[<i>])\n if (<fret> = green)\n t = (<t> + 1)\n elseif (<fret> = red)\n t = (<t> + 2)\n"
     " elseif (<fret> = yellow)\n t = (<t> + 3)\n elseif (<fret> = blue)\n t = (<t> + 4)\n else\n"
     " t = (<t> + 5)\n endif\n i = (<i> + 1)\n repeat 5\n repeat 40\n return r=<t>\nendscript\n",
     "function main() local frets = {\"green\", \"red\", \"yellow\", \"blue\", \"orange\"} local t = 0 "
     "for p = 1, 40 do for i = 1, #frets do local fret = frets[i] if fret == \"green\" then t = t + 1 "
     "elseif fret == \"red\" then t = t + 2 elseif fret == \"yellow\" then t = t + 3 "
     "elseif fret == \"blue\" then t = t + 4 else t = t + 5 end end end return t end",
     600},
    // Nested structures with a text and a name built in a loop and read two levels deep.
    {"nested_building",
     "script main\n t = 0\n i = 0\n begin\n"
     " song = {info={title='one' length=(<i> * 2)} chart={notes=(<i> + 1) speed=2 kind=expert}}\n"
     " t = (<t> + <song>.info.length + <song>.chart.notes * <song>.chart.speed)\n i = (<i> + 1)\n repeat 200\n"
     " return r=<t>\nendscript\n",
     "function main() local t = 0 for i = 0, 199 do local song = {info = {title = \"one\", length = i * 2}, "
     "chart = {notes = i + 1, speed = 2, kind = \"expert\"}} "
     "t = t + song.info.length + song.chart.notes * song.chart.speed end return t end",
     80000},
    // Calls of a native script function with named arguments, its result read back (Lua: a C function).
    {"native_calls",
     "script main\n t = 0\n i = 0\n begin\n Mod a=<i> b=7\n t = (<t> + <mod>)\n i = (<i> + 1)\n repeat 300\n"
     " return r=<t>\nendscript\n",
     "function main() local t = 0 for i = 0, 299 do t = t + math.fmod(i, 7) end return t end", 897},
    // Spawns ten scripts that each wait a frame ten times; the run counts the frames until all have ended (Lua:
    // coroutines resumed once a frame).
    {"spawn_wait",
     "script worker\n begin\n Wait 1 gameframe\n n = (<n> + 1)\n repeat 10\nendscript\n"
     "script main\n i = 0\n begin\n SpawnScript worker params={n=<i>}\n i = (<i> + 1)\n repeat 10\n"
     "endscript\n",
     "local function worker(n) for k = 1, 10 do coroutine.yield() n = n + 1 end end "
     "function main() local workers = {} for i = 0, 9 do workers[#workers + 1] = {coroutine.create(worker), i} end "
     "local frames = 0 local alive = #workers while alive > 0 do alive = 0 frames = frames + 1 "
     "for _, w in ipairs(workers) do if coroutine.status(w[1]) ~= \"dead\" then coroutine.resume(w[1], w[2]) end "
     "if coroutine.status(w[1]) ~= \"dead\" then alive = alive + 1 end end end return frames end",
     11, true},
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

	int32_t Run(bool frames)
	{
		Script::CStruct result;
		Script::RunScriptGetResult(Crc::GenerateChecksumValue("main"), nullptr, nullptr, &result);
		int32_t r = 0;
		if (!frames)
		{
			result.GetInteger(Crc::GenerateChecksumValue("r"), &r);
			return r;
		}
		while (Script::CountSpawnedScripts() > 0 && r < 1000)
		{
			Script::UpdateSpawnedScripts();
			++r;
		}
		return r;
	}

private:
	// Every family of the script-function library, as the game registers them, and a script system over them.
	static Script::CFunctionRegistry& LibraryRegistry()
	{
		static Script::CFunctionRegistry registry;
		static const bool added = Script::AddLibraryScriptFunctions(registry);
		(void)added;
		return registry;
	}

	Script::CSymbolTable m_table;
	Script::CSymbolTable::CScope m_tableScope{m_table};
	// The cache scripts run from and the pointer the system refers to.
	Script::CScriptCache m_cache;
	Script::CScriptCache* const m_cachePointer = &m_cache;
	Script::CScriptSystem m_system{{.functions = LibraryRegistry(), .scriptCache = m_cachePointer}};
	const uint32_t m_functions = LibraryRegistry().RegisterScriptFunctions(m_table);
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
	const int32_t oursResult = world.Run(program.frames);
	const int32_t luaResult = RunLua(lua);
	if (oursResult != program.expected || luaResult != program.expected)
	{
		lua_close(lua);
		std::fprintf(stderr, "%s: ours %d, Lua %d, expected %d\n", program.name, oursResult, luaResult,
		             program.expected);
		state.SkipWithError("the two programs disagree with the expected result");
		return;
	}

	// The thread's CPU time, so other work on a busy machine does not count. The two sides run in alternating
	// batches, each timed with one pair of clock reads: a clock read per run costs a system call, which would count
	// against ours alone, and timing all of ours before all of Lua's let the machine's load (other processes share
	// its caches and memory bandwidth) change between the two, which moved the ratio by half from run to run.
	constexpr int64_t kBatch = 128;
	double ours = 0;
	double reference = 0;
	int64_t oursRuns = 0;
	int64_t referenceRuns = 0;
	double batchStart = Bench::ThreadSeconds();
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(world.Run(program.frames));
		if (++oursRuns % kBatch != 0)
			continue;
		const double middle = Bench::ThreadSeconds();
		ours += middle - batchStart;
		for (int64_t i = 0; i < kBatch; ++i)
			benchmark::DoNotOptimize(RunLua(lua));
		batchStart = Bench::ThreadSeconds();
		reference += batchStart - middle;
		referenceRuns += kBatch;
	}
	const int64_t tail = oursRuns % kBatch;
	if (tail != 0 || referenceRuns == 0)
	{
		ours += Bench::ThreadSeconds() - batchStart;
		const int64_t runs = std::max<int64_t>(tail, 1);
		const double start = Bench::ThreadSeconds();
		for (int64_t i = 0; i < runs; ++i)
			benchmark::DoNotOptimize(RunLua(lua));
		reference += Bench::ThreadSeconds() - start;
		referenceRuns += runs;
	}
	lua_close(lua);
	const double oursPerRun = ours / static_cast<double>(std::max<int64_t>(oursRuns, 1));
	const double referencePerRun = reference / static_cast<double>(referenceRuns);
	state.counters["ours_ns"] = oursPerRun * 1e9;
	state.counters["ref_ns"] = referencePerRun * 1e9;
	state.counters["ratio"] = oursPerRun > 0 ? referencePerRun / oursPerRun : 0;
	state.counters["time_vs_lua"] = oursPerRun / referencePerRun;
}

BENCHMARK(BM_InterpreterVsLua)
    ->DenseRange(0, static_cast<int>(std::size(kPrograms)) - 1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
