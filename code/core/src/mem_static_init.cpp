#include "core/mem_static_init.h"

#include <cstdint>
#include <cstdlib>

#include "core/crc.h"

namespace Mem
{

namespace
{

using Crc::literals::operator""_crc;

// Creation order matters only for reports; each row owns its slot.
const HeapTableEntry kStaticHeapTable[] = {
    {2, 0x70682531u, "Script cache small", 0x1E000, 0},
    {3, 0x4FE386BEu, "Script cache big", 0x25800, 0},
    {5, 0xD6374DEAu, "Script", 0x64000, 0}, // named heap_script
    {13, 0x08682D24u, "skt_info", 0x3FF70, 0},
    {36, "heap_havok"_crc, "heap_havok", 0x400000, 0},
    {39, "heap_global_scripts"_crc, "heap_global_scripts", 0x258000, 0},
    {38, "heap_script_pools"_crc, "heap_script_pools", 0x271000, 0},
    {42, "heap_hashitem_pool"_crc, "heap_hashitem_pool", 0x66AA0, 0},
    {45, "heap_network"_crc, "heap_network", 0x180000, 0},
    {46, 0x6C7DA951u, "AsyncRenderer", 0x1000000, 0}, // named heap_async
    {58, "heap_frontend"_crc, "heap_frontend", 0x200000, 0},
    {44, "heap_lightortho"_crc, "heap_lightortho", 0x2800, 0},
    {53, "heap_bink"_crc, "heap_bink", 0xA00000, 0},
    {61, "LoadingScreen"_crc, "LoadingScreen", 0x100000, 0},
    {62, "heap_orbelan_ads"_crc, "heap_orbelan_ads", 0x100000, 0},
};

// Names that code made later finds its heap's slot by. Set in this order.
constexpr struct
{
	uint32_t slot;
	uint32_t checksum;
} kReservedNames[] = {
    {37, 0x1B1F1C42u}, // heap_audio
    {50, 0xD3716EB6u}, // heap_global_pak
    {92, 0xD304CFEBu}, // pedparts
    {76, 0x4738EE08u}, {77, 0xDE31BFB2u}, {78, 0xA9368F24u}, {79, 0x37521A87u},
    {80, 0x6F3CF37Du}, {81, 0xE9A881D3u}, // limits_asyncrenderer
    {82, 0x22F45276u}, {83, 0x3FF162CEu}, {84, 0xDD63C5F7u}, {85, 0x446A944Du},
    {86, 0x336DA4DBu}, {87, 0xAD093178u}, {88, 0x86A89BBFu}, // heap_zones
    {89, 0x2AAC6120u},                                       // heap_downloads
    {90, 0xE84F4505u},                                       // heap_song
    {93, 0x0D2000DDu}, {94, 0x5395B35Du}, {95, 0xB7776D3Cu}, // animnode
    {96, 0xACE1F400u}, {97, 0x7B2811E5u},
};

void RunStaticTerm() { StaticTerm(); }

bool sInitialised = false;

// Runs the start-up before every other static constructor of the program.
struct StaticStartup
{
	StaticStartup() { StaticInit(); }
};

__attribute__((init_priority(101))) StaticStartup sStaticStartup;

} // namespace

const HeapTableEntry* GetStaticHeapTable(size_t& byteLength)
{
	byteLength = sizeof kStaticHeapTable;
	return kStaticHeapTable;
}

int StaticInit()
{
	if (sInitialised)
		return 0;
	sInitialised = true;
	Manager::Create();
	if (Manager* manager = Manager::Instance())
		InitStaticHeaps(*manager);
	// Registered at start-up, so it runs after the destructors of everything
	// constructed from then on.
	std::atexit(&RunStaticTerm);
	return 0;
}

int StaticTerm()
{
	if (Manager* manager = Manager::Instance())
		ReleaseStaticHeaps(*manager);
	Manager::Destroy();
	return 0;
}

void InitStaticHeaps(Manager& manager)
{
	manager.CreateHeapsFromTable(kStaticHeapTable, sizeof kStaticHeapTable);
	manager.InitEngineHeaps();
	manager.InitInternetHeaps();
	for (const auto& reserved : kReservedNames)
		manager.SetHeapName(reserved.slot, reserved.checksum);
}

void ReleaseStaticHeaps(Manager& manager)
{
	for (uint32_t id : {2u, 3u, 45u, 58u, 36u})
		manager.RemoveHeapById(id, true);
	manager.RemoveInternetHeaps();
	manager.RemoveEngineHeaps();
}

} // namespace Mem
