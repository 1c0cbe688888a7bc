// The recording device: lifecycle and lost-device simulation, states,
// constants, shaders, declarations, buffers, draws, queries and references.
// Textures, surfaces and their pixels are in recording_images.cpp.
#include "recording_device.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "device_messages.h"

namespace Host
{

using namespace Recording;

namespace
{

// The word written to the log for a result. Failed leaves the switch and shares the last return
// with any value outside the enumeration.
const char* ResultText(DeviceResult result)
{
	switch (result)
	{
	case DeviceResult::Ok:
		return "ok";
	case DeviceResult::Lost:
		return "lost";
	case DeviceResult::NotReset:
		return "notreset";
	case DeviceResult::Failed:
		break;
	}
	return "failed";
}

// 64-bit FNV-1a over the blob: each byte is xored in before the multiply, so the same bytes in
// another order give another hash. GetShaderHash hands out the full value, while the creation
// event carries only its low 32 bits.
uint64_t HashBlob(std::span<const uint8_t> blob)
{
	uint64_t hash = 0xcbf29ce484222325ull;
	for (const uint8_t byte : blob)
	{
		hash ^= byte;
		hash *= 0x100000001b3ull;
	}
	return hash;
}

// The types up to kDeclShort4N count as one unbroken range; the four named after it are accepted
// one by one. CreateVertexDeclaration refuses everything else, so a new type has to be added both
// here and to DeclTypeBytes.
bool KnownDeclType(uint8_t type)
{
	return type <= kDeclShort4N || type == kDeclUShort2N || type == kDeclUShort4N || type == kDeclFloat16x2 ||
	       type == kDeclFloat16x4;
}

// Bytes one element of a declaration type takes.
uint32_t DeclTypeBytes(uint8_t type)
{
	switch (type)
	{
	case kDeclFloat1:
	case kDeclColor:
	case kDeclUByte4:
	case kDeclShort2:
	case kDeclUByte4N:
	case kDeclShort2N:
	case kDeclUShort2N:
	case kDeclFloat16x2:
		return 4;
	case kDeclFloat2:
	case kDeclShort4:
	case kDeclShort4N:
	case kDeclUShort4N:
	case kDeclFloat16x4:
		return 8;
	case kDeclFloat3:
		return 12;
	case kDeclFloat4:
		return 16;
	default:
		// A type without a size adds nothing to the end offset StreamsHold works out, so its bytes
		// would go unchecked against the buffer.
		return 0;
	}
}

} // namespace

namespace Recording
{

// Packs two separate ranges of sampler numbers into one array index: pixel samplers keep their
// number and vertex samplers follow them. Sampler kVertexSampler0 + 1, for example, lands in slot
// kPixelSamplerCount + 1. A number in neither range gives nullopt, which callers must test before
// they index samplerStates or boundTextures.
std::optional<uint32_t> SamplerSlot(uint32_t sampler)
{
	if (sampler < kPixelSamplerCount)
		return sampler;
	if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + kVertexSamplerCount)
		return kPixelSamplerCount + (sampler - kVertexSampler0);
	return std::nullopt;
}

// The value a render state has after creation or a successful reset. Depth testing depends on the
// device: it starts enabled only when there is an automatic depth surface. States not listed start
// at 0.
uint32_t DefaultRenderState(uint32_t state, bool autoDepth)
{
	constexpr uint32_t kTrue = 1;
	// Every state is a 32-bit word, so float states hold the bits of the float; this is 1.0f, not
	// the integer 1.
	constexpr uint32_t kOneFloat = 0x3F800000u;
	switch (state)
	{
	case kRsZEnable:
		return autoDepth ? kTrue : 0;
	case kRsFillMode:
		return kFillSolid;
	case 9: // shade mode: Gouraud
		return 2;
	case kRsZWriteEnable:
	case 16: // last pixel
		return kTrue;
	case kRsSrcBlend:
		return kBlendOne;
	case kRsDestBlend:
		return kBlendZero;
	case kRsCullMode:
		return kCullCcw;
	case kRsZFunc:
		return kCmpLessEqual;
	case kRsAlphaFunc:
		return kCmpAlways;
	case 37: // fog end
	case 38: // fog density
		return kOneFloat;
	case kRsStencilFail:
	case kRsStencilZFail:
	case kRsStencilPass:
	case kRsCcwStencilFail:
	case kRsCcwStencilZFail:
	case kRsCcwStencilPass:
		return kStencilKeep;
	case kRsStencilFunc:
	case kRsCcwStencilFunc:
		return kCmpAlways;
	case kRsStencilMask:
	case kRsStencilWriteMask:
	case 60:  // texture factor
	case 162: // multisample mask
	case kRsBlendFactor:
		return 0xFFFFFFFFu;
	case 136: // clipping
	case 137: // lighting
	case 141: // colour vertex
	case 142: // local viewer
	case 161: // multisample antialias
		return kTrue;
	case 145: // diffuse material source: colour 1
		return 1;
	case 146: // specular material source: colour 2
		return 2;
	case 154: // point size
	case 155: // point size minimum
	case 158: // point scale A
	case 178: // minimum tessellation level
	case 179: // maximum tessellation level
	case 182: // adaptive tessellation Z
		return kOneFloat;
	case 166: // point size maximum: 64
		return 0x42800000u;
	case kRsColorWriteEnable:
	case 190: // colour write enables of targets 1-3
	case 191:
	case 192:
		return 0xF;
	case kRsBlendOp:
	case kRsBlendOpAlpha:
		return kBlendOpAdd;
	case 172: // position degree: cubic
		return 3;
	case 173: // normal degree: linear
		return 1;
	case kRsSrcBlendAlpha:
		return kBlendOne;
	case kRsDestBlendAlpha:
		return kBlendZero;
	default:
		return 0;
	}
}

// The same starting values serve pixel and vertex samplers alike; states not listed start at 0.
uint32_t DefaultSamplerState(uint32_t state)
{
	switch (state)
	{
	case kSampAddressU:
	case kSampAddressV:
	case kSampAddressW:
		return kAddressWrap;
	case kSampMagFilter:
	case kSampMinFilter:
		return kFilterPoint;
	case kSampMaxAnisotropy:
		return 1;
	default:
		return 0;
	}
}

// How many vertices, or indices, a draw reads. Lists share nothing between primitives, while
// strips and fans reuse earlier vertices: 2 triangles take 6 as a list but 4 as a strip or fan,
// and 3 lines take 6 as a list but 4 as a strip. The strip and fan formulas give 1 or 2 even for
// no primitives, so CanDraw has to refuse a count of 0 first.
uint32_t VerticesOf(PrimitiveType type, uint32_t primitiveCount)
{
	switch (type)
	{
	case PrimitiveType::PointList:
		return primitiveCount;
	case PrimitiveType::LineList:
		return primitiveCount * 2;
	case PrimitiveType::LineStrip:
		return primitiveCount + 1;
	case PrimitiveType::TriangleList:
		return primitiveCount * 3;
	case PrimitiveType::TriangleStrip:
	case PrimitiveType::TriangleFan:
		return primitiveCount + 2;
	}
	return 0;
}

} // namespace Recording

// The cases are generated from the list of recorded calls, so a call added to that list gets its
// name here without another edit. A value outside the list gives "?".
const char* DeviceCallName(DeviceCall call)
{
	switch (call)
	{
#define ZUB_DEVICE_CALL_NAME(name, words)                                                                              \
	case DeviceCall::name:                                                                                             \
		return #name;
		ZUB_RECORDED_DEVICE_CALLS(ZUB_DEVICE_CALL_NAME)
#undef ZUB_DEVICE_CALL_NAME
	}
	return "?";
}

// One line of text for an event: the call's name and then its words in decimal. Trailing zero
// words are left off but zeros between others stay, so the words 7, 0, 3, 0 print as "7 0 3". An
// argument that really was 0 at the end therefore does not show.
std::string DescribeEvent(const DeviceEvent& event)
{
	std::string text = DeviceCallName(event.call);
	size_t used = 4;
	while (used > 0 && event.words[used - 1] == 0)
		--used;
	for (size_t i = 0; i < used; ++i)
	{
		text.push_back(' ');
		text.append(std::to_string(event.words[i]));
	}
	return text;
}

// Passes a printf-style message on to the device's messages under a key. The arguments must match
// the format exactly, since a variadic call does not convert them to the type the format names.
void RecordingGraphicsDevice::State::Say(const char* key, const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	SayFormatted(messages, key, format, arguments);
	va_end(arguments);
}

// Adds one event at the end of the list; unused words stay 0. Callers record after their checks
// have passed, so a refused call leaves no event behind, with Reset and Present as the exceptions
// that record their result either way.
void RecordingGraphicsDevice::State::Record(DeviceCall call, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
	events.push_back(DeviceEvent{call, {a, b, c, d}});
}

RecordingGraphicsDevice::RecordingGraphicsDevice(VideoLog& log, const PresentParameters& parameters,
                                                 IDeviceMessages& messages)
    : m_log(log), m_state(std::make_unique<State>(messages))
{
	// SetDefaults reads the parameters for the viewport and scissor and the device surfaces'
	// handles for the first bindings, so it has to come last. Reset keeps the same order.
	m_state->parameters = parameters;
	m_state->MakeDeviceSurfaces();
	m_state->SetDefaults();
}

RecordingGraphicsDevice::~RecordingGraphicsDevice() = default;

// Puts states, bindings and constants back to their starting values, both for a new device and
// after a successful reset. The resources themselves, the event list, the gamma and the count of
// presents are not touched here.
void RecordingGraphicsDevice::State::SetDefaults()
{
	// Whether there is an automatic depth surface decides the default of the depth test, so its
	// handle must be settled before this runs.
	const bool withAutoDepth = autoDepth != 0;
	for (uint32_t state = 0; state < kRenderStateCount; ++state)
		renderStates[state] = DefaultRenderState(state, withAutoDepth);
	for (auto& sampler : samplerStates)
	{
		for (uint32_t state = 0; state < kSamplerStateCount; ++state)
			sampler[state] = DefaultSamplerState(state);
	}
	std::fill(std::begin(boundTextures), std::end(boundTextures), 0u);
	std::fill(std::begin(streams), std::end(streams), StreamBinding{});
	indices = 0;
	vertexShader = 0;
	pixelShader = 0;
	declaration = 0;
	std::memset(vertexConstants, 0, sizeof vertexConstants);
	std::memset(pixelConstants, 0, sizeof pixelConstants);
	std::fill(std::begin(renderTargets), std::end(renderTargets), 0u);
	// Target 0 starts as the back buffer and the other targets empty; the fill before this line
	// would wipe the binding if it came afterwards.
	renderTargets[0] = backBuffer;
	depthStencil = autoDepth;
	viewport = Viewport{0, 0, parameters.backBufferWidth, parameters.backBufferHeight, 0.0f, 1.0f};
	scissor =
	    Rect{0, 0, static_cast<int32_t>(parameters.backBufferWidth), static_cast<int32_t>(parameters.backBufferHeight)};
	inScene = false;
}

// Counts what must be released before a reset: textures and buffers of the default pool, and
// surfaces created on their own as render targets or depth surfaces. Surfaces of any other origin
// are left out; references to the back buffer and automatic depth surface are counted separately
// in Reset.
size_t RecordingGraphicsDevice::State::DefaultPoolCount()
{
	size_t count = 0;
	// The comparison adds 1 or 0, so this counts resources, not references: a texture with three
	// references is still one.
	textures.ForEach([&count](uint32_t, const Texture& texture) { count += texture.desc.pool == Pool::Default; });
	surfaces.ForEach(
	    [&count](uint32_t, const Surface& surface)
	    { count += surface.origin == SurfaceOrigin::RenderTarget || surface.origin == SurfaceOrigin::DepthStencil; });
	vertexBuffers.ForEach([&count](uint32_t, const Buffer& buffer) { count += buffer.pool == Pool::Default; });
	indexBuffers.ForEach([&count](uint32_t, const Buffer& buffer) { count += buffer.pool == Pool::Default; });
	return count;
}

// Starts a simulated loss. With tests at 2, the next two calls of TestCooperativeLevel answer Lost
// and the third NotReset; only from then on can Reset succeed. With 0 the first test already
// answers NotReset.
void RecordingGraphicsDevice::Lose(int tests)
{
	lost = true;
	lostTests = tests;
}

// Sets the value GetQueryData reports for an occlusion query. It is read when the data is asked
// for, so it may be set before or after the query ends; an event query ignores it and reports 1.
void RecordingGraphicsDevice::SetQueryResult(QueryHandle query, uint32_t result)
{
	if (Query* found = m_state->Alive(m_state->queries, query.value, "SetQueryResult", "query"))
		found->result = result;
}

// The list itself, not a copy: later device calls add to it and ClearEvents empties it, so
// iterators into it do not survive further calls.
const std::vector<DeviceEvent>& RecordingGraphicsDevice::GetEvents() const { return m_state->events; }

// A copy of the events of one call in the order they were recorded, which later device calls leave
// unchanged.
std::vector<DeviceEvent> RecordingGraphicsDevice::GetEvents(DeviceCall call) const
{
	std::vector<DeviceEvent> found;
	for (const DeviceEvent& event : m_state->events)
	{
		if (event.call == call)
			found.push_back(event);
	}
	return found;
}

void RecordingGraphicsDevice::ClearEvents() { m_state->events.clear(); }

VertexShaderHandle RecordingGraphicsDevice::GetVertexShader() const { return {m_state->vertexShader}; }
PixelShaderHandle RecordingGraphicsDevice::GetPixelShader() const { return {m_state->pixelShader}; }
DeclarationHandle RecordingGraphicsDevice::GetVertexDeclaration() const { return {m_state->declaration}; }
IndexBufferHandle RecordingGraphicsDevice::GetIndices() const { return {m_state->indices}; }
Rect RecordingGraphicsDevice::GetScissorRect() const { return m_state->scissor; }

// An unknown stream gives an empty binding without a message, unlike SetStreamSource, which
// reports it.
StreamBinding RecordingGraphicsDevice::GetStreamSource(uint32_t stream) const
{
	return stream < kStreamCount ? m_state->streams[stream] : StreamBinding{};
}

// The elements as kept by CreateVertexDeclaration, so without the end marker; a dead or zero
// handle gives an empty list.
std::vector<VertexElement> RecordingGraphicsDevice::GetDeclarationElements(DeclarationHandle declaration) const
{
	const Declaration* found = m_state->declarations.Find(declaration.value);
	return found != nullptr ? found->elements : std::vector<VertexElement>{};
}

uint64_t RecordingGraphicsDevice::GetShaderHash(VertexShaderHandle shader) const
{
	const Shader* found = m_state->vertexShaders.Find(shader.value);
	return found != nullptr ? found->hash : 0;
}

uint64_t RecordingGraphicsDevice::GetShaderHash(PixelShaderHandle shader) const
{
	const Shader* found = m_state->pixelShaders.Find(shader.value);
	return found != nullptr ? found->hash : 0;
}

// References held on the back buffer. Reset adds them to those on the automatic depth surface and
// refuses while the sum is not 0.
int RecordingGraphicsDevice::GetBackBufferReferences() const
{
	const Surface* back = m_state->surfaces.Find(m_state->backBuffer);
	return back != nullptr ? static_cast<int>(back->references) : 0;
}

// Counts the live resources of every kind, each once whatever its references. Surfaces are
// filtered by origin because the pool also holds surfaces that were not created as separate
// resources, such as the device's own back buffer.
size_t RecordingGraphicsDevice::GetLiveResourceCount() const
{
	// The pointer's constness does not reach the state behind it, which lets this const method
	// call the pool's ForEach, a non-const member.
	State& s = *m_state;
	size_t surfaces = 0;
	s.surfaces.ForEach(
	    [&surfaces](uint32_t, const Surface& surface) {
		    surfaces += surface.origin == SurfaceOrigin::RenderTarget || surface.origin == SurfaceOrigin::DepthStencil;
	    });
	return s.textures.Count() + surfaces + s.vertexBuffers.Count() + s.indexBuffers.Count() + s.declarations.Count() +
	       s.vertexShaders.Count() + s.pixelShaders.Count() + s.queries.Count();
}

// Lost devices and present.

DeviceResult RecordingGraphicsDevice::TestCooperativeLevel()
{
	// Each test while lost uses up one of the tests given to Lose, and NotReset is the answer once
	// none are left. The result goes to the log but is not recorded as an event.
	DeviceResult result = DeviceResult::Ok;
	if (lost && lostTests > 0)
	{
		--lostTests;
		result = DeviceResult::Lost;
	}
	else if (lost)
		result = DeviceResult::NotReset;
	m_log.push_back(std::string("device.test ") + ResultText(result));
	return result;
}

// Tries to bring the device back with new parameters. The refusals are tried in a fixed order:
// live references or default-pool resources, then a loss still running, then a simulated failure,
// then the parameters. Only a full pass changes the device; every outcome is recorded and logged.
DeviceResult RecordingGraphicsDevice::Reset(const PresentParameters& requested)
{
	State& s = *m_state;
	// Worked on as a copy, so the caller's parameters stay as passed while ResolveSize adjusts
	// this one.
	PresentParameters parameters = requested;
	s.ResolveSize(parameters);
	DeviceResult result = DeviceResult::Ok;
	const size_t defaultPool = s.DefaultPoolCount();
	const Surface* autoDepth = s.surfaces.Find(s.autoDepth);
	// Both device surfaces are dropped and made anew below, so a reference still held on either
	// would be left pointing at a surface that is gone.
	const uint32_t held =
	    static_cast<uint32_t>(GetBackBufferReferences()) + (autoDepth != nullptr ? autoDepth->references : 0);
	if (held != 0 || defaultPool != 0)
	{
		s.Say("Reset.alive",
		      "Reset: refused while %u references to the device's surfaces and %zu default-pool resources are alive",
		      held, defaultPool);
		result = DeviceResult::Failed;
	}
	else if (lost && lostTests > 0)
		result = DeviceResult::Lost;
	else if (failResets > 0)
	{
		// One simulated failure is used up only when the earlier checks have passed; a reset
		// refused for live resources does not count against failResets.
		--failResets;
		result = DeviceResult::Failed;
	}
	else if (!s.CheckParameters(parameters))
		result = DeviceResult::Failed;
	if (result == DeviceResult::Ok)
	{
		// Drop, store the parameters, make, then set defaults: the defaults bind the new back
		// buffer and depth surface, and the viewport and scissor take the new size. Losing that
		// order would bind old handles or an old size.
		s.DropDeviceSurfaces();
		s.parameters = parameters;
		s.MakeDeviceSurfaces();
		s.SetDefaults();
		lost = false;
	}
	// The size recorded is the one asked for after ResolveSize, even when the reset failed and the
	// device keeps its former parameters.
	s.Record(DeviceCall::Reset, static_cast<uint32_t>(result), parameters.backBufferWidth, parameters.backBufferHeight);
	m_log.push_back(std::string("device.reset ") + ResultText(result) + " " +
	                std::to_string(parameters.backBufferWidth) + "x" + std::to_string(parameters.backBufferHeight));
	return result;
}

const PresentParameters& RecordingGraphicsDevice::GetPresentParameters() const { return m_state->parameters; }

// Scenes do not nest: a second begin is reported and ignored, and one EndScene still closes the
// scene. Draws are refused outside a scene by CanDraw.
void RecordingGraphicsDevice::BeginScene()
{
	if (m_state->inScene)
	{
		m_state->Say("BeginScene.twice", "BeginScene: a scene is already open");
		return;
	}
	m_state->inScene = true;
	m_state->Record(DeviceCall::BeginScene);
}

void RecordingGraphicsDevice::EndScene()
{
	if (!m_state->inScene)
	{
		m_state->Say("EndScene.none", "EndScene: no scene is open");
		return;
	}
	m_state->inScene = false;
	m_state->Record(DeviceCall::EndScene);
}

// Shows the back buffer unless the device is lost, and closes the frame for queries and discarded
// buffer storage in either case.
DeviceResult RecordingGraphicsDevice::Present()
{
	State& s = *m_state;
	m_log.push_back("device.present");
	DeviceResult result = DeviceResult::Ok;
	if (loseAtPresent)
	{
		// The simulated loss happens once and stays until a successful Reset. lostTests is not set
		// here, so with none left over the next TestCooperativeLevel answers NotReset at once.
		loseAtPresent = false;
		lost = true;
		result = DeviceResult::Lost;
	}
	else if (lost)
		result = DeviceResult::Lost;
	else
		s.ShowBackBuffer();
	// Counted even for a lost device, as GetQueryData measures a query's age in presents.
	++s.presents;
	// No draw reads the retired storage after the present: it becomes spare, a few blocks of it kept.
	for (std::vector<uint8_t>& bytes : s.retired)
		if (s.spare.size() < State::kSpareCount)
			s.spare.push_back(std::move(bytes));
	// Blocks beyond the spare limit are freed here; those moved out above are already empty.
	s.retired.clear();
	s.Record(DeviceCall::Present, static_cast<uint32_t>(result));
	return result;
}

// Keeps the three values with a fixed fourth of 1. It is written to the log only, so the event
// list shows nothing of it.
void RecordingGraphicsDevice::SetGamma(float red, float green, float blue)
{
	m_state->gamma[0] = red;
	m_state->gamma[1] = green;
	m_state->gamma[2] = blue;
	m_state->gamma[3] = 1.0f;
	m_log.push_back("device.gamma");
}

void RecordingGraphicsDevice::GetGamma(float value[4]) const
{
	std::memcpy(value, m_state->gamma, sizeof m_state->gamma);
}

// States.

void RecordingGraphicsDevice::SetRenderState(uint32_t state, uint32_t value)
{
	if (state >= kRenderStateCount)
	{
		m_state->Say("SetRenderState.range", "SetRenderState: no render state %u", state);
		return;
	}
	// Stored and recorded without a comparison, so setting a state to the value it already has
	// still gives an event.
	m_state->renderStates[state] = value;
	m_state->Record(DeviceCall::SetRenderState, state, value);
}

uint32_t RecordingGraphicsDevice::GetRenderState(uint32_t state) const
{
	if (state >= kRenderStateCount)
	{
		m_state->Say("GetRenderState.range", "GetRenderState: no render state %u", state);
		return 0;
	}
	return m_state->renderStates[state];
}

void RecordingGraphicsDevice::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value)
{
	const std::optional<uint32_t> slot = SamplerSlot(sampler);
	if (!slot || state >= kSamplerStateCount)
	{
		m_state->Say("SetSamplerState.range", "SetSamplerState: no sampler %u or sampler state %u", sampler, state);
		return;
	}
	m_state->samplerStates[*slot][state] = value;
	// The event carries the caller's sampler number, not the packed slot, so vertex samplers can
	// be told apart by their own numbers.
	m_state->Record(DeviceCall::SetSamplerState, sampler, state, value);
}

uint32_t RecordingGraphicsDevice::GetSamplerState(uint32_t sampler, uint32_t state) const
{
	const std::optional<uint32_t> slot = SamplerSlot(sampler);
	if (!slot || state >= kSamplerStateCount)
	{
		m_state->Say("GetSamplerState.range", "GetSamplerState: no sampler %u or sampler state %u", sampler, state);
		return 0;
	}
	return m_state->samplerStates[*slot][state];
}

void RecordingGraphicsDevice::SetTexture(uint32_t sampler, TextureHandle texture)
{
	const std::optional<uint32_t> slot = SamplerSlot(sampler);
	if (!slot)
	{
		m_state->Say("SetTexture.range", "SetTexture: no sampler %u", sampler);
		return;
	}
	// A zero handle skips the check and clears the sampler. Otherwise the texture must be alive;
	// binding it takes no reference, the handle is merely stored.
	if (texture && m_state->Alive(m_state->textures, texture.value, "SetTexture", "texture") == nullptr)
		return;
	m_state->boundTextures[*slot] = texture.value;
	m_state->Record(DeviceCall::SetTexture, sampler, texture.value);
}

TextureHandle RecordingGraphicsDevice::GetTexture(uint32_t sampler) const
{
	const std::optional<uint32_t> slot = SamplerSlot(sampler);
	if (!slot)
	{
		m_state->Say("GetTexture.range", "GetTexture: no sampler %u", sampler);
		return {};
	}
	return {m_state->boundTextures[*slot]};
}

// Constants.

namespace
{

// The registers a call names in a file of `limit` registers, as a count; false, said under the call's name, when
// the values are not whole registers or the range leaves the file.
bool RegisterRange(RecordingGraphicsDevice::State& s, const char* call, uint32_t start, size_t floats, uint32_t limit,
                   uint32_t& count)
{
	// Four floats make one register. Comparing with what is left after start avoids adding two
	// numbers that could wrap: 8 floats at register 254 of 256 give a count of 2 and fit, while 12
	// floats give 3 and do not.
	count = static_cast<uint32_t>(floats / 4);
	if (floats % 4 == 0 && start <= limit && count <= limit - start)
		return true;
	s.Say((std::string(call) + ".range").c_str(), "%s: %zu floats from c%u do not fit the %u registers", call, floats,
	      start, limit);
	return false;
}

// Copies registers of a file out to the caller's values.
template <size_t TLimit>
bool LoadRegisters(RecordingGraphicsDevice::State& s, const char* call, const float (&file)[TLimit][4], uint32_t start,
                   std::span<float> values)
{
	uint32_t count = 0;
	if (!RegisterRange(s, call, start, values.size(), TLimit, count))
		return false;
	// An empty request may start exactly at the end of the file, where there is no register to
	// take the address of, so nothing is copied then.
	if (!values.empty())
		std::memcpy(values.data(), file[start], values.size_bytes());
	return true;
}

} // namespace

// Writes whole registers or none. An empty span in range succeeds without an event. Unlike the
// pixel shader's version it also writes the first register to the log.
bool RecordingGraphicsDevice::SetVertexShaderConstantF(uint32_t start, std::span<const float> values)
{
	uint32_t count = 0;
	if (!RegisterRange(*m_state, "SetVertexShaderConstantF", start, values.size(), kVertexShaderConstantCount, count))
		return false;
	if (values.empty())
		return true;
	std::memcpy(m_state->vertexConstants[start], values.data(), values.size_bytes());
	m_state->Record(DeviceCall::SetVertexConstants, start, count);
	m_log.push_back("vsconstant " + std::to_string(start));
	return true;
}

bool RecordingGraphicsDevice::GetVertexShaderConstantF(uint32_t start, std::span<float> values) const
{
	return LoadRegisters(*m_state, "GetVertexShaderConstantF", m_state->vertexConstants, start, values);
}

// The same checks as for vertex constants, against the pixel shader's own register count, and with
// an event but no log line.
bool RecordingGraphicsDevice::SetPixelShaderConstantF(uint32_t start, std::span<const float> values)
{
	uint32_t count = 0;
	if (!RegisterRange(*m_state, "SetPixelShaderConstantF", start, values.size(), kPixelShaderConstantCount, count))
		return false;
	if (values.empty())
		return true;
	std::memcpy(m_state->pixelConstants[start], values.data(), values.size_bytes());
	m_state->Record(DeviceCall::SetPixelConstants, start, count);
	return true;
}

bool RecordingGraphicsDevice::GetPixelShaderConstantF(uint32_t start, std::span<float> values) const
{
	return LoadRegisters(*m_state, "GetPixelShaderConstantF", m_state->pixelConstants, start, values);
}

// Shaders and declarations.

namespace
{

// A shader made from a blob into its stage's table and recorded with the blob's size and hash; none (0) for an empty
// blob, said naming `call`.
uint32_t AddShader(RecordingGraphicsDevice::State& s, CHandlePool<Shader>& table, std::span<const uint8_t> blob,
                   const char* call, DeviceCall recorded)
{
	// Only emptiness is checked; the blob's bytes are hashed and not parsed or kept, so any other
	// content yields a shader.
	if (blob.empty())
	{
		s.Say((std::string(call) + ".empty").c_str(), "%s: the blob is empty", call);
		return 0;
	}
	const uint64_t hash = HashBlob(blob);
	const uint32_t handle = table.Add(Shader{1, hash});
	// The pool returns 0 when it is full; then no shader exists, nothing is recorded and the
	// caller gets the zero handle.
	if (handle != 0)
		s.Record(recorded, handle, static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(hash));
	return handle;
}

} // namespace

VertexShaderHandle RecordingGraphicsDevice::CreateVertexShader(std::span<const uint8_t> blob)
{
	return {AddShader(*m_state, m_state->vertexShaders, blob, "CreateVertexShader", DeviceCall::CreateVertexShader)};
}

PixelShaderHandle RecordingGraphicsDevice::CreatePixelShader(std::span<const uint8_t> blob)
{
	return {AddShader(*m_state, m_state->pixelShaders, blob, "CreatePixelShader", DeviceCall::CreatePixelShader)};
}

// A zero handle unsets the shader and is recorded as such; a draw is then refused until another is
// set. A dead handle leaves the current shader in place.
void RecordingGraphicsDevice::SetVertexShader(VertexShaderHandle shader)
{
	if (shader && m_state->Alive(m_state->vertexShaders, shader.value, "SetVertexShader", "shader") == nullptr)
		return;
	m_state->vertexShader = shader.value;
	m_state->Record(DeviceCall::SetVertexShader, shader.value);
}

void RecordingGraphicsDevice::SetPixelShader(PixelShaderHandle shader)
{
	if (shader && m_state->Alive(m_state->pixelShaders, shader.value, "SetPixelShader", "shader") == nullptr)
		return;
	m_state->pixelShader = shader.value;
	m_state->Record(DeviceCall::SetPixelShader, shader.value);
}

// Copies the elements up to the end marker, whose stream number ends the list; anything after it
// is ignored, and a span without a marker is read to its end. One bad element or an empty list
// refuses the whole declaration.
DeclarationHandle RecordingGraphicsDevice::CreateVertexDeclaration(std::span<const VertexElement> elements)
{
	Declaration declaration;
	for (const VertexElement& element : elements)
	{
		// Tested before the range check, so an end marker whose stream number is not a real stream
		// ends the list and is not refused as an element.
		if (element.stream == kDeclEnd.stream)
			break;
		// StreamsHold indexes the stream table with this number unchecked, so the limit has to be
		// enforced here.
		if (element.stream >= kStreamCount || !KnownDeclType(element.type))
		{
			m_state->Say("CreateVertexDeclaration.element",
			             "CreateVertexDeclaration: element %zu has stream %u and type %u", declaration.elements.size(),
			             element.stream, element.type);
			return {};
		}
		declaration.elements.push_back(element);
	}
	if (declaration.elements.empty())
	{
		m_state->Say("CreateVertexDeclaration.empty", "CreateVertexDeclaration: no elements");
		return {};
	}
	// Taken before the move, which leaves the local declaration without its elements.
	const auto count = static_cast<uint32_t>(declaration.elements.size());
	const uint32_t handle = m_state->declarations.Add(std::move(declaration));
	if (handle != 0)
		m_state->Record(DeviceCall::CreateVertexDeclaration, handle, count);
	return {handle};
}

void RecordingGraphicsDevice::SetVertexDeclaration(DeclarationHandle declaration)
{
	if (declaration &&
	    m_state->Alive(m_state->declarations, declaration.value, "SetVertexDeclaration", "declaration") == nullptr)
		return;
	m_state->declaration = declaration.value;
	m_state->Record(DeviceCall::SetVertexDeclaration, declaration.value);
}

// Buffers.

namespace
{

// The rules both kinds of buffer share: a length above 0, no usage beyond write-only and dynamic,
// not in system memory, and dynamic only in the default pool. The last rule means a dynamic buffer
// always has to be released before a reset.
bool CheckBufferCreation(RecordingGraphicsDevice::State& s, const char* call, uint32_t length, uint32_t usage,
                         Pool pool)
{
	if (length == 0)
	{
		s.Say("CreateBuffer.empty", "%s: zero length", call);
		return false;
	}
	if ((usage & ~(kUsageWriteOnly | kUsageDynamic)) != 0 || pool == Pool::SystemMem)
	{
		s.Say("CreateBuffer.usage", "%s: usage %#x in pool %u is not a buffer's", call, usage,
		      static_cast<uint32_t>(pool));
		return false;
	}
	if ((usage & kUsageDynamic) != 0 && pool != Pool::Default)
	{
		s.Say("CreateBuffer.dynamic", "%s: a dynamic buffer lives in the default pool", call);
		return false;
	}
	return true;
}

// Shared by both buffer kinds. All refusals come before the discard step, so a refused lock
// changes neither the buffer nor its storage. The pointer returned is into the buffer's own bytes
// and starts at the offset.
uint8_t* LockBuffer(RecordingGraphicsDevice::State& s, Buffer* buffer, const char* call, uint32_t handle,
                    uint32_t offset, uint32_t length, uint32_t flags)
{
	if (buffer == nullptr)
	{
		s.Say("LockBuffer.stale", "%s: buffer %#x is not alive", call, handle);
		return nullptr;
	}
	const auto size = static_cast<uint32_t>(buffer->bytes.size());
	// A length of 0 locks to the end of the buffer.
	if (length == 0 && offset <= size)
		length = size - offset;
	// The offset is tested first so that size - offset cannot wrap. In a buffer of 100 bytes,
	// offset 60 with length 0 becomes 40 bytes; offset 100 with length 0 leaves 0 bytes and is
	// refused.
	if (offset > size || length > size - offset || length == 0)
	{
		s.Say("LockBuffer.range", "%s: %u bytes at %u are outside the buffer of %u", call, length, offset, size);
		return nullptr;
	}
	if (buffer->locked)
	{
		s.Say("LockBuffer.twice", "%s: buffer %#x is locked already", call, handle);
		return nullptr;
	}
	if ((flags & kLockDiscard) != 0)
	{
		if ((buffer->usage & kUsageDynamic) == 0 || (flags & kLockReadOnly) != 0)
		{
			s.Say("LockBuffer.discard", "%s: discard is for writing a dynamic buffer", call);
			return nullptr;
		}
		// Fresh memory: what the draws before the lock read stays as it was.
		// Its first contents are a pattern, as nothing is defined there.
		// Storage retired before the last present is taken again where it has the size (a dynamic buffer is
		// rewritten every frame, and fresh pages of a large one cost more than the pattern).
		std::vector<uint8_t> fresh;
		const auto same =
		    std::find_if(s.spare.begin(), s.spare.end(),
		                 [&](const std::vector<uint8_t>& bytes) { return bytes.size() == buffer->bytes.size(); });
		if (same != s.spare.end())
		{
			fresh = std::move(*same);
			// The moved-out entry is taken off the list, otherwise an empty block would keep using
			// up one of the few spare places.
			s.spare.erase(same);
			std::fill(fresh.begin(), fresh.end(), uint8_t{0xCD});
		}
		else
			fresh.assign(buffer->bytes.size(), 0xCD);
		// The whole buffer is replaced even when only part is locked, so bytes outside the locked
		// range are lost to the pattern as well. The old block waits in retired until Present and
		// cannot be handed out again before then.
		s.retired.push_back(std::move(buffer->bytes));
		buffer->bytes = std::move(fresh);
	}
	buffer->locked = true;
	return buffer->bytes.data() + offset;
}

// Only clears the flag: the data was written straight into the buffer's bytes, so nothing has to
// be copied. No event is recorded for an unlock.
void UnlockBuffer(RecordingGraphicsDevice::State& s, Buffer* buffer, const char* call, uint32_t handle)
{
	if (buffer == nullptr || !buffer->locked)
	{
		s.Say("UnlockBuffer.unlocked", "%s: buffer %#x is not locked", call, handle);
		return;
	}
	buffer->locked = false;
}

} // namespace

VertexBufferHandle RecordingGraphicsDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool)
{
	if (!CheckBufferCreation(*m_state, "CreateVertexBuffer", length, usage, pool))
		return {};
	Buffer buffer;
	buffer.usage = usage;
	buffer.pool = pool;
	// New buffers start as zeros, whereas a discarding lock leaves 0xCD bytes.
	buffer.bytes.assign(length, 0);
	const uint32_t handle = m_state->vertexBuffers.Add(std::move(buffer));
	if (handle != 0)
		m_state->Record(DeviceCall::CreateVertexBuffer, handle, length, usage, static_cast<uint32_t>(pool));
	return {handle};
}

IndexBufferHandle RecordingGraphicsDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Pool pool)
{
	if (!CheckBufferCreation(*m_state, "CreateIndexBuffer", length, usage, pool))
		return {};
	Buffer buffer;
	buffer.usage = usage;
	buffer.pool = pool;
	buffer.bytes.assign(length, 0);
	const uint32_t handle = m_state->indexBuffers.Add(std::move(buffer));
	if (handle != 0)
		m_state->Record(DeviceCall::CreateIndexBuffer, handle, length, usage, static_cast<uint32_t>(pool));
	return {handle};
}

uint8_t* RecordingGraphicsDevice::Lock(VertexBufferHandle buffer, uint32_t offset, uint32_t length, uint32_t flags)
{
	uint8_t* bits = LockBuffer(*m_state, m_state->vertexBuffers.Find(buffer.value), "Lock(vertex buffer)", buffer.value,
	                           offset, length, flags);
	// The event holds the length as the caller gave it, so a lock to the end of the buffer is
	// recorded with 0.
	if (bits != nullptr)
		m_state->Record(DeviceCall::LockVertexBuffer, buffer.value, offset, length, flags);
	return bits;
}

void RecordingGraphicsDevice::Unlock(VertexBufferHandle buffer)
{
	UnlockBuffer(*m_state, m_state->vertexBuffers.Find(buffer.value), "Unlock(vertex buffer)", buffer.value);
}

uint8_t* RecordingGraphicsDevice::Lock(IndexBufferHandle buffer, uint32_t offset, uint32_t length, uint32_t flags)
{
	uint8_t* bits = LockBuffer(*m_state, m_state->indexBuffers.Find(buffer.value), "Lock(index buffer)", buffer.value,
	                           offset, length, flags);
	if (bits != nullptr)
		m_state->Record(DeviceCall::LockIndexBuffer, buffer.value, offset, length, flags);
	return bits;
}

void RecordingGraphicsDevice::Unlock(IndexBufferHandle buffer)
{
	UnlockBuffer(*m_state, m_state->indexBuffers.Find(buffer.value), "Unlock(index buffer)", buffer.value);
}

// Stores buffer, offset and stride as given; whether vertices fit in the buffer is checked by
// StreamsHold at each draw, since that depends on the declaration. A zero buffer unbinds the
// stream.
void RecordingGraphicsDevice::SetStreamSource(uint32_t stream, VertexBufferHandle buffer, uint32_t offset,
                                              uint32_t stride)
{
	if (stream >= kStreamCount)
	{
		m_state->Say("SetStreamSource.range", "SetStreamSource: no stream %u", stream);
		return;
	}
	if (buffer && m_state->Alive(m_state->vertexBuffers, buffer.value, "SetStreamSource", "buffer") == nullptr)
		return;
	m_state->streams[stream] = StreamBinding{buffer, offset, stride};
	m_state->Record(DeviceCall::SetStreamSource, stream, buffer.value, offset, stride);
}

void RecordingGraphicsDevice::SetIndices(IndexBufferHandle buffer)
{
	if (buffer && m_state->Alive(m_state->indexBuffers, buffer.value, "SetIndices", "buffer") == nullptr)
		return;
	m_state->indices = buffer.value;
	m_state->Record(DeviceCall::SetIndices, buffer.value);
}

// Draws.

bool RecordingGraphicsDevice::State::CanDraw(const char* call, uint32_t primitiveCount)
{
	if (!inScene)
	{
		Say("Draw.scene", "%s: outside BeginScene and EndScene", call);
		return false;
	}
	if (primitiveCount == 0)
	{
		Say("Draw.empty", "%s: no primitives", call);
		return false;
	}
	// Find returns null for 0 as well as for a dead handle, so one test covers both a shader never
	// set and one already gone.
	if (declarations.Find(declaration) == nullptr || vertexShaders.Find(vertexShader) == nullptr ||
	    pixelShaders.Find(pixelShader) == nullptr)
	{
		Say("Draw.unset", "%s: a vertex declaration, a vertex shader and a pixel shader must be set", call);
		return false;
	}
	return true;
}

// Every stream the declaration reads must be bound, unlocked, and hold the
// vertices [first, first + count).
bool RecordingGraphicsDevice::State::StreamsHold(const char* call, uint64_t first, uint64_t count)
{
	// Not checked for null: CanDraw has to succeed first, as it does in both draws that call this.
	const Declaration* declared = declarations.Find(declaration);
	for (const VertexElement& element : declared->elements)
	{
		const StreamBinding& binding = streams[element.stream];
		const Buffer* buffer = vertexBuffers.Find(binding.buffer.value);
		if (buffer == nullptr || buffer->locked)
		{
			Say("Draw.stream", "%s: stream %u is not bound or is locked", call, element.stream);
			return false;
		}
		// One past the last byte the element reads in the last vertex, in 64 bits so the product
		// cannot wrap at 32. With first 10, count 3, stride 32 and three floats at element offset
		// 12, it is 12 * 32 + 12 + 12 = 408. The count must be at least 1, as count - 1 would wrap
		// otherwise.
		const uint64_t end =
		    binding.offset + (first + count - 1) * binding.stride + element.offset + DeclTypeBytes(element.type);
		if (end > buffer->bytes.size())
		{
			Say("Draw.range", "%s: stream %u is read up to byte %llu of %zu", call, element.stream,
			    static_cast<unsigned long long>(end), buffer->bytes.size());
			return false;
		}
	}
	return true;
}

// The streams are checked only after CanDraw, whose success StreamsHold relies on; a refused draw
// is reported and leaves no event.
void RecordingGraphicsDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
	State& s = *m_state;
	if (!s.CanDraw("DrawPrimitive", primitiveCount) ||
	    !s.StreamsHold("DrawPrimitive", startVertex, VerticesOf(type, primitiveCount)))
		return;
	s.Record(DeviceCall::Draw, static_cast<uint32_t>(type), startVertex, primitiveCount);
}

void RecordingGraphicsDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                                   uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount)
{
	State& s = *m_state;
	if (!s.CanDraw("DrawIndexedPrimitive", primitiveCount))
		return;
	const Buffer* indexBuffer = s.indexBuffers.Find(s.indices);
	if (indexBuffer == nullptr || indexBuffer->locked)
	{
		s.Say("Draw.indices", "DrawIndexedPrimitive: no index buffer set, or it is locked");
		return;
	}
	// Indices take two bytes each: 2 triangles of a list from index 6 end at byte (6 + 6) * 2 =
	// 24.
	const uint64_t indexEnd = (static_cast<uint64_t>(startIndex) + VerticesOf(type, primitiveCount)) * 2;
	// The base may be negative as long as the first vertex is not: base -4 with minIndex 4 starts
	// at vertex 0. Signed 64 bits keep both the sum and its sign.
	const int64_t firstVertex = static_cast<int64_t>(baseVertex) + minIndex;
	if (indexEnd > indexBuffer->bytes.size() || firstVertex < 0 || vertexCount == 0)
	{
		s.Say("Draw.range", "DrawIndexedPrimitive: indices or vertices outside their buffers");
		return;
	}
	// Every index read must name one of the vertices the call declared.
	const uint32_t indexCount = VerticesOf(type, primitiveCount);
	for (uint32_t i = 0; i < indexCount; ++i)
	{
		const size_t at = (static_cast<size_t>(startIndex) + i) * 2;
		// Put together from bytes, low byte first, so the result does not depend on the alignment
		// of the storage: bytes 0x34 and 0x12 give 0x1234.
		const auto index = static_cast<uint16_t>(indexBuffer->bytes[at] | indexBuffer->bytes[at + 1] << 8);
		// Only in a strip does this value restart the primitive; in the other types it is an
		// ordinary index and must be in range. A restart still counts as one of the indices read.
		if (index == kStripRestartIndex && type == PrimitiveType::TriangleStrip)
			continue;
		// The index is compared before the base vertex is added. The first test keeps the
		// subtraction from going below 0.
		if (index < minIndex || index - minIndex >= vertexCount)
		{
			s.Say("Draw.index", "DrawIndexedPrimitive: index %u of %u is %u, outside %u..%u", i, indexCount, index,
			      minIndex, minIndex + vertexCount - 1);
			return;
		}
	}
	if (!s.StreamsHold("DrawIndexedPrimitive", static_cast<uint64_t>(firstVertex), vertexCount))
		return;
	// A negative base vertex appears as its unsigned 32-bit form: -4 is recorded as 4294967292.
	s.Record(DeviceCall::DrawIndexed, static_cast<uint32_t>(type), static_cast<uint32_t>(baseVertex), startIndex,
	         primitiveCount);
}

// Draws from the caller's memory, so no stream is checked and the vertices are not read here, only
// the pointer and stride tested.
void RecordingGraphicsDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                              uint32_t stride)
{
	State& s = *m_state;
	if (!s.CanDraw("DrawPrimitiveUP", primitiveCount))
		return;
	if (vertices == nullptr || stride == 0)
	{
		s.Say("DrawUP.vertices", "DrawPrimitiveUP: no vertices or no stride");
		return;
	}
	// The draw takes over stream 0, so that binding and the index buffer are gone afterwards and
	// must be set again before the next buffered draw. No events are recorded for the unbinding.
	s.streams[0] = StreamBinding{};
	s.indices = 0;
	s.Record(DeviceCall::DrawUP, static_cast<uint32_t>(type), primitiveCount, stride);
}

void RecordingGraphicsDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                                     uint32_t primitiveCount, const uint16_t* indices,
                                                     const void* vertices, uint32_t stride)
{
	State& s = *m_state;
	if (!s.CanDraw("DrawIndexedPrimitiveUP", primitiveCount))
		return;
	if (vertices == nullptr || indices == nullptr || stride == 0 || vertexCount == 0)
	{
		s.Say("DrawUP.vertices", "DrawIndexedPrimitiveUP: no vertices, indices or stride");
		return;
	}
	// Every index read must name one of the vertices given.
	const uint32_t indexCount = VerticesOf(type, primitiveCount);
	// Reads as many entries as VerticesOf gives, so the caller's array must hold at least that
	// many. With minIndex 4 and 3 vertices, the indices 4 to 6 are accepted.
	for (uint32_t i = 0; i < indexCount; ++i)
	{
		if (indices[i] == kStripRestartIndex && type == PrimitiveType::TriangleStrip)
			continue;
		if (indices[i] < minIndex || indices[i] >= minIndex + vertexCount)
		{
			s.Say("DrawUP.index", "DrawIndexedPrimitiveUP: index %u of %u is %u, outside %u..%u", i, indexCount,
			      indices[i], minIndex, minIndex + vertexCount - 1);
			return;
		}
	}
	s.streams[0] = StreamBinding{};
	s.indices = 0;
	s.Record(DeviceCall::DrawIndexedUP, static_cast<uint32_t>(type), vertexCount, primitiveCount, stride);
}

// Queries.

QueryHandle RecordingGraphicsDevice::CreateQuery(QueryType type)
{
	// Also refuses numbers cast to the enumeration that name neither type.
	if (type != QueryType::Occlusion && type != QueryType::Event)
	{
		m_state->Say("CreateQuery.type", "CreateQuery: no query type %u", static_cast<uint32_t>(type));
		return {};
	}
	Query query;
	query.type = type;
	const uint32_t handle = m_state->queries.Add(query);
	if (handle != 0)
		m_state->Record(DeviceCall::CreateQuery, handle, static_cast<uint32_t>(type));
	return {handle};
}

// Only occlusion queries have a beginning. One already begun is refused, but an issued one may
// begin again; its earlier result then cannot be read until it has ended once more.
void RecordingGraphicsDevice::BeginQuery(QueryHandle query)
{
	Query* found = m_state->queries.Find(query.value);
	if (found == nullptr || found->type != QueryType::Occlusion || found->phase == Query::Phase::Begun)
	{
		m_state->Say("BeginQuery.refused", "BeginQuery: query %#x is not an occlusion query that can begin",
		             query.value);
		return;
	}
	found->phase = Query::Phase::Begun;
	m_state->Record(DeviceCall::BeginQuery, query.value);
}

void RecordingGraphicsDevice::EndQuery(QueryHandle query)
{
	Query* found = m_state->queries.Find(query.value);
	// An event query needs no begin and may be ended repeatedly; each end restarts its wait. An
	// occlusion query has to be begun before each end.
	if (found == nullptr || (found->type == QueryType::Occlusion && found->phase != Query::Phase::Begun))
	{
		m_state->Say("EndQuery.refused", "EndQuery: query %#x is not alive or was not begun", query.value);
		return;
	}
	found->phase = Query::Phase::Issued;
	found->issuedAt = m_state->presents;
	m_state->Record(DeviceCall::EndQuery, query.value);
}

// False means not ready, never ended or not alive, and leaves result unchanged, so a caller can
// keep polling.
bool RecordingGraphicsDevice::GetQueryData(QueryHandle query, uint32_t& result)
{
	const Query* found = m_state->Alive(m_state->queries, query.value, "GetQueryData", "query");
	if (found == nullptr)
		return false;
	// With queryFrames at 1, a query ended when presents was 5 is ready once it reaches 6; with 0
	// it is ready at once. A negative setting is raised to 0, because the cast would turn it into
	// a huge wait.
	if (found->phase != Query::Phase::Issued ||
	    m_state->presents - found->issuedAt < static_cast<uint64_t>(std::max(queryFrames, 0)))
		return false;
	result = found->type == QueryType::Event ? 1 : found->result;
	return true;
}

// References. Each kind's Release drops one reference and, at zero, takes the
// resource out of every binding before it goes.

namespace
{

// Drops a reference of the handle's resource; the last one destroys it and unbinds it from `bound` (the slot that
// holds the resource set for draws, if any).
template <typename T>
uint32_t DropReference(RecordingGraphicsDevice::State& s, CHandlePool<T>& table, uint32_t handle, const char* what,
                       DeviceResource kind, uint32_t* bound = nullptr)
{
	T* found = s.Alive(table, handle, "Release", what);
	// A dead handle also returns 0, so the result alone does not tell whether this call destroyed
	// the resource.
	if (found == nullptr)
		return 0;
	if (--found->references != 0)
		return found->references;
	// The pointer found is no longer usable from here on; what follows works with the handle
	// alone.
	table.Remove(handle);
	s.Record(DeviceCall::Destroy, static_cast<uint32_t>(kind), handle);
	// Without this the dead handle would stay bound and the getters would keep returning it.
	// Another handle bound in the meantime is left alone.
	if (bound != nullptr && *bound == handle)
		*bound = 0;
	return 0;
}

} // namespace

// One vertex buffer can be bound to several streams, so this walks all of them after the last
// release, where the other kinds have a single slot to clear. Offset and stride go with the
// buffer.
uint32_t RecordingGraphicsDevice::Release(VertexBufferHandle handle)
{
	const uint32_t left =
	    DropReference(*m_state, m_state->vertexBuffers, handle.value, "vertex buffer", DeviceResource::VertexBuffer);
	if (left == 0)
	{
		for (StreamBinding& binding : m_state->streams)
		{
			if (binding.buffer == handle)
				binding = StreamBinding{};
		}
	}
	return left;
}

uint32_t RecordingGraphicsDevice::Release(IndexBufferHandle handle)
{
	return DropReference(*m_state, m_state->indexBuffers, handle.value, "index buffer", DeviceResource::IndexBuffer,
	                     &m_state->indices);
}

uint32_t RecordingGraphicsDevice::Release(DeclarationHandle handle)
{
	return DropReference(*m_state, m_state->declarations, handle.value, "declaration", DeviceResource::Declaration,
	                     &m_state->declaration);
}

uint32_t RecordingGraphicsDevice::Release(VertexShaderHandle handle)
{
	return DropReference(*m_state, m_state->vertexShaders, handle.value, "vertex shader", DeviceResource::VertexShader,
	                     &m_state->vertexShader);
}

uint32_t RecordingGraphicsDevice::Release(PixelShaderHandle handle)
{
	return DropReference(*m_state, m_state->pixelShaders, handle.value, "pixel shader", DeviceResource::PixelShader,
	                     &m_state->pixelShader);
}

// Queries are never bound for drawing, so no slot is passed to be cleared.
uint32_t RecordingGraphicsDevice::Release(QueryHandle handle)
{
	return DropReference(*m_state, m_state->queries, handle.value, "query", DeviceResource::Query);
}

} // namespace Host
