// The 2D draw list: the sorted list of items and its per-frame copy.
#include "render/scene/draw_2d.h"

#include <cstring>
#include <new>

#include "core/log_once.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script_system.h"
#include "render/core/frame_controller.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/platform/builtin_shaders.h"

namespace VynXenon
{

SDraw2D::SDraw2D(CDraw2DList& owner, float newPriority, bool hide) : list(owner), priority(newPriority)
{
	if (!hide)
		list.Insert(*this);
}

SDraw2D::SDraw2D(const SDraw2D& source, CDraw2DList& owner)
    : list(owner), transparent(source.transparent), hidden(source.hidden), priority(source.priority),
      depth(source.depth), blend(source.blend), material(source.material), drawCallback(source.drawCallback),
      window(source.window)
{
}

SDraw2D::~SDraw2D()
{
	list.ForgetItem(*this);
	list.Remove(*this);
}

void SDraw2D::TakeResources(const SDraw2D& source)
{
	material = source.material;
	window = source.window;
}

void SDraw2D::SetPriority(float newPriority)
{
	if (newPriority == priority)
		return;
	priority = newPriority;
	if (!hidden)
		list.Reprioritise(*this);
}

void SDraw2D::SetHidden(bool hide)
{
	if (hide == (hidden != 0))
		return;
	if (hide)
		list.Remove(*this);
	else
		list.Insert(*this);
	hidden = hide ? 1 : 0;
}

uint32_t Blend2DCode(int32_t mode)
{
	using namespace Host;
	using Vyn::PackBlendHalf;
	using Vyn::PackBlendMode;
	constexpr uint32_t kOneZero = PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendZero);
	// Colour and alpha halves of modes 0..12.
	static constexpr uint32_t kModes[kBlend2DModeCount][2] = {
	    {kOneZero, kOneZero},
	    {PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendOne), PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendOne)},
	    {PackBlendHalf(kBlendOpRevSubtract, kBlendSrcAlpha, kBlendOne),
	     PackBlendHalf(kBlendOpRevSubtract, kBlendSrcAlpha, kBlendOne)},
	    {PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha),
	     PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha)},
	    {PackBlendHalf(kBlendOpAdd, kBlendZero, kBlendSrcAlpha),
	     PackBlendHalf(kBlendOpAdd, kBlendZero, kBlendSrcAlpha)},
	    {PackBlendHalf(kBlendOpAdd, kBlendDestColor, kBlendOne),
	     PackBlendHalf(kBlendOpAdd, kBlendDestColor, kBlendOne)},
	    {PackBlendHalf(kBlendOpAdd, kBlendDestColor, kBlendZero), kOneZero},
	    {PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendOne), PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendOne)},
	    {PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha), kOneZero},
	    {PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendInvSrcAlpha), kOneZero},
	    {PackBlendHalf(kBlendOpAdd, kBlendDestColor, kBlendOne), kOneZero},
	    {PackBlendHalf(kBlendOpRevSubtract, kBlendInvDestColor, kBlendOne), kOneZero},
	    {PackBlendHalf(kBlendOpRevSubtract, kBlendOne, kBlendOne),
	     PackBlendHalf(kBlendOpRevSubtract, kBlendOne, kBlendOne)},
	};
	const uint32_t index = mode >= 0 && mode < kBlend2DModeCount ? static_cast<uint32_t>(mode) : 0;
	return PackBlendMode(kModes[index][0], kModes[index][1]);
}

CDraw2DList::CDraw2DList(const SDraw2DServices& services)
    : m_core(services.core), m_values(services.values), m_builtins(services.builtins), m_nodeLists(services.nodeLists),
      m_binder(services.binder), m_globals(services.globals), m_highway(services.core), m_whammy(services.core),
      m_batchVertices(size_t{kBatchQuads} * 4 * sizeof(SVertex2DMasked)), m_batchIndices(size_t{kBatchQuads} * 6),
      m_asianFontScale(services.asianFontScale)
{
	static_assert(kBatchQuads * 4 < Host::kStripRestartIndex);
	// Two triangles per quad, in the quad's fan order: (0, 1, 2) and (0, 2, 3).
	for (uint32_t quad = 0; quad < kBatchQuads; ++quad)
	{
		const auto first = static_cast<uint16_t>(quad * 4);
		uint16_t* index = &m_batchIndices[size_t{quad} * 6];
		index[0] = first;
		index[1] = static_cast<uint16_t>(first + 1);
		index[2] = static_cast<uint16_t>(first + 2);
		index[3] = first;
		index[4] = static_cast<uint16_t>(first + 2);
		index[5] = static_cast<uint16_t>(first + 3);
	}
}

CDraw2DList::~CDraw2DList() = default;

bool CDraw2DList::SetRowHeightTables(Script::CStruct*, Script::CScript*)
{
	// The arrays' numbers as floats (the scripts may write either kind).
	const auto numbers = [](uint32_t name)
	{
		std::vector<float> values;
		const Script::CArray* array = Script::GetArray(name);
		if (array == nullptr)
			return values;
		for (uint32_t i = 0; i < array->GetSize(); ++i)
		{
			values.push_back(array->GetType() == Script::ESymbolType::Integer ? static_cast<float>(array->GetInteger(i))
			                                                                  : array->GetFloat(i));
		}
		return values;
	};
	const std::vector<float> widths = numbers(kHighwayWidthsGlobal);
	const std::vector<float> positions = numbers(kHighwayPositionsGlobal);
	SHighwayRowSource source;
	source.rowCount = Script::GetInteger(kHighwayRowCountGlobal);
	source.widths = widths;
	source.positions = positions;
	source.top = Script::GetFloat(kHighwayTopGlobal);
	source.topOffset = Script::GetFloat(kHighwayTopOffsetGlobal);
	source.divisor = Script::GetInteger(kHighwayDivisorGlobal);
	std::string error;
	if (m_highway.BuildRowHeightTables(source, m_values.GetScreenHeight(), error))
		return true;
	Core::LogOnce(Core::LogChannel::Zub, "SetRowHeightTables", Core::LogLevel::Warning, "SetRowHeightTables: %s",
	              error.c_str());
	return false;
}

std::span<const Script::SFunctionRow> CDraw2DList::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"SetRowHeightTables", Script::Member<&CDraw2DList::SetRowHeightTables>()},
	};
	return kRows;
}

void CDraw2DList::Insert(SDraw2D& item)
{
	SDraw2D** link = &m_head;
	while (*link != nullptr && (*link)->priority < item.priority)
		link = &(*link)->next;
	item.next = *link;
	*link = &item;
	item.hidden = 0;
	++m_count;
}

void CDraw2DList::Remove(SDraw2D& item)
{
	for (SDraw2D** link = &m_head; *link != nullptr; link = &(*link)->next)
	{
		if (*link == &item)
		{
			*link = item.next;
			item.next = nullptr;
			item.hidden = 1;
			--m_count;
			return;
		}
	}
}

void* CDraw2DList::Alloc2DItem(uint32_t bytes, uint32_t alignment)
{
	// The 2D buffer packs whatever it is asked for (text clones carry their strings), so a clone is placed at the
	// next aligned address of a block with room for the padding.
	auto* memory = static_cast<uint8_t*>(m_nodeLists.Alloc2D(bytes + alignment - 1));
	if (memory == nullptr)
		return nullptr;
	const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
	return memory + ((alignment - address % alignment) % alignment);
}

void CDraw2DList::ForgetItem(SDraw2D& item)
{
	// Clones are never destroyed, so an item that goes is never a clone: its link, when set, is its clone.
	if (SDraw2D* clone = item.frameLink)
	{
		Unlink(*clone);
		clone->hidden = 1;
	}
}

void CDraw2DList::Unlink(SDraw2D& clone)
{
	if (clone.frameLink != nullptr)
		clone.frameLink->frameLink = nullptr;
	clone.frameLink = nullptr;
}

void CDraw2DList::UnlinkCopy(SDraw2D* head)
{
	// The copy's clones are still in the per-frame buffer: it keeps what was allocated in the last two builds.
	for (SDraw2D* clone = head; clone != nullptr; clone = clone->next)
		Unlink(*clone);
}

void CDraw2DList::DropFrame()
{
	UnlinkCopy(m_submitted.head);
	m_submitted = {};
}

void CDraw2DList::BuildFrame(float zoom, float offsetX, float offsetY)
{
	UnlinkCopy(m_submitted.head);
	SDraw2D* items = m_head;
	SDraw2D* copy = nullptr;
	uint32_t refused = 0;
	SDraw2D** copyLink = &copy;
	for (SDraw2D* item = items; item != nullptr; item = item->next)
	{
		if (item->hidden != 0 || item->transparent != 0)
		{
			item->Discard();
			continue;
		}
		SDraw2D* clone = item->Clone();
		if (clone == nullptr)
		{
			++refused;
			continue;
		}
		clone->frameLink = item;
		item->frameLink = clone;
		*copyLink = clone;
		copyLink = &clone->next;
	}
	*copyLink = nullptr;
	if (refused != 0)
		Core::LogOnce(Core::LogChannel::Zub, "2D buffer full", Core::LogLevel::Warning,
		              "2D list: the per-frame 2D buffer is full; %u items are not drawn this frame", refused);
	m_submitted = {copy, zoom, offsetX, offsetY};
	m_stats.refusedClones = refused;
	// Text: the glyphs' vertical offset from the scripts, then the build-end listener's turn.
	if (m_globals != nullptr)
		m_textYOffset = m_globals->GetFloat(Vyn::kSwitchTextScale);
	if (m_buildEnd != nullptr)
		m_buildEnd->OnBuildEnd();
}

void CDraw2DList::DrawFrame()
{
	using namespace Host;
	// The scripts' 2D drawing switch (Toggle2d): while it is off the frame's copy goes undrawn.
	if (!Script::CScriptSystem::Current().LibraryRecords().diagnostics.draw2d)
	{
		DropFrame();
		return;
	}
	m_drawing = m_submitted;
	m_submitted = {};
	m_stats.items = 0;
	m_stats.drawCalls = 0;
	if (m_drawing.head == nullptr)
		return;

	const uint32_t blendOver = Vyn::PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha);
	m_core.SetRenderState(kRsAlphaBlendEnable, 1);
	m_core.SetRenderState(kRsSeparateAlphaBlendEnable, 1);
	m_core.SetBlendMode(0, Vyn::PackBlendMode(blendOver, Vyn::PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendZero)));
	m_core.SetSamplerState(0, kSampAddressU, kAddressClamp);
	m_core.SetSamplerState(0, kSampAddressV, kAddressClamp);
	m_core.SetSamplerState(0, kSampMinFilter, kFilterLinear);
	m_core.SetSamplerState(0, kSampMagFilter, kFilterLinear);
	m_core.SetRenderState(kRsDepthBias, 0);
	m_core.SetRenderState(kRsAlphaRef, 1);
	m_core.SetRenderState(kRsZFunc, kCmpLessEqual);
	m_core.SetRenderState(kRsCullMode, kCullCw);
	m_builtins.SetTexture(0, {});
	m_builtins.SetTexture(1, {});
	m_stateSet = false;
	m_batchQuads = 0;

	for (SDraw2D* item = m_drawing.head; item != nullptr; item = item->next)
	{
		// The item's resources now: the frame's script may have changed or freed those the build copied.
		SDraw2D* source = item->frameLink;
		Unlink(*item);
		if (item->hidden != 0)
		{
			item->Discard();
			continue;
		}
		if (source != nullptr)
			item->TakeResources(*source);
		++m_stats.items;
		if (item->drawCallback != nullptr)
		{
			BeginOwnDraw();
			item->drawCallback(*item);
			continue;
		}
		item->BeginDraw();
		item->Draw();
		item->EndDraw();
	}
	Flush();

	m_builtins.SetTexture(0, {});
	m_builtins.SetTexture(1, {});
	m_core.SetBlendMode(0, Vyn::PackBlendMode(blendOver, blendOver));
	m_core.SetRenderState(kRsZWriteEnable, 1);
	m_core.SetRenderState(kRsZFunc, kCmpLessEqual);
	m_core.SetRenderState(kRsScissorTestEnable, 0);
	m_maskSprite = nullptr;
	m_stateSet = false;
	m_drawing = {};
}

void CDraw2DList::UseState(const SDraw2DState& state)
{
	using namespace Host;
	if (m_stateSet && state == m_state)
		return;
	Flush();
	// The shader's pass sets states of its own (and may unbind stage 0): the item's states follow it.
	if (!m_stateSet || state.shader != m_state.shader)
		m_builtins.SetBuiltinShader(state.shader);
	if (!m_stateSet)
	{
		// The first batch, or the first after an item that drew by itself (a material's binding may have turned
		// blending off, and turns the stencil on). Batches draw under one stencil state and one third address mode
		// whatever drew before them (a 2D texture does not read the third, but a driver that compiles a pixel
		// program for each sampler state it meets would make a new one for each value the venue's materials leave).
		m_core.SetRenderState(kRsAlphaBlendEnable, 1);
		m_core.SetRenderState(kRsSeparateAlphaBlendEnable, 1);
		m_core.SetRenderState(kRsStencilEnable, 0);
		m_core.SetSamplerState(0, kSampAddressW, kAddressClamp);
		m_core.SetSamplerState(1, kSampAddressW, kAddressClamp);
	}
	m_builtins.SetTexture(0, state.stage0);
	m_builtins.SetTexture(1, state.stage1);
	m_core.SetRenderState(kRsAlphaTestEnable, state.alphaTest ? 1 : 0);
	m_core.SetBlendMode(0, state.blendCode);
	m_core.SetRenderState(kRsZWriteEnable, state.depth ? 1 : 0);
	m_core.SetRenderState(kRsZFunc, state.depth ? kCmpLessEqual : kCmpAlways);
	if (state.scissor)
		m_core.GetDevice().SetScissorRect(state.scissorRect);
	m_core.SetRenderState(kRsScissorTestEnable, state.scissor ? 1 : 0);
	m_state = state;
	m_stateSet = true;
}

void CDraw2DList::AddQuad(const void* vertices)
{
	if (m_batchQuads == kBatchQuads)
		Flush();
	const size_t bytes = size_t{m_state.stride} * 4;
	std::memcpy(&m_batchVertices[m_batchQuads * bytes], vertices, bytes);
	++m_batchQuads;
}

void CDraw2DList::BeginOwnDraw()
{
	Flush();
	m_stateSet = false;
}

void CDraw2DList::Flush()
{
	if (m_batchQuads == 0)
		return;
	m_core.GetDevice().DrawIndexedPrimitiveUP(Host::PrimitiveType::TriangleList, 0, m_batchQuads * 4, m_batchQuads * 2,
	                                          m_batchIndices.data(), m_batchVertices.data(), m_state.stride);
	++m_stats.drawCalls;
	m_batchQuads = 0;
}

void CDraw2DList::Reprioritise(SDraw2D& item)
{
	Remove(item);
	Insert(item);
}

} // namespace VynXenon
