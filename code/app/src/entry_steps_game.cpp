// The entry's steps of the game side: the song settings and the gameplay owner with its script functions, the
// module manager and its modules (game task, guitar, front end, thread-callback queue), the front end's idle call
// and the main loop.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/entry.h"
#include "app/frame_captures.h"
#include "app/front_end.h"
#include "app/game_host.h"
#include "app/game_task.h"
#include "app/module.h"
#include "app/pulse_models.h"
#include "app/radura.h"
#include "app/song_session.h"
#include "app/sys_config.h"
#include "app/task_manager.h"
#include "app/thread_callback_queue.h"
#include "audio/song_stream.h"
#include "core/crc.h"
#include "core/random.h"
#include "entry_internal.h"
#include "files/file_device.h"
#include "game/general/note_mappings.h"
#include "game/highway/gem_mover.h"
#include "game/highway/highway_2d.h"
#include "game/highway/particles_2d.h"
#include "game/highway/whammy_bars.h"
#include "game/hud/element_morph_list.h"
#include "game/hud/score_hud.h"
#include "game/rules/controller_monitor.h"
#include "game/rules/data_buffers.h"
#include "game/rules/gameplay.h"
#include "game/rules/net_mirror.h"
#include "game/rules/null_services.h"
#include "game/rules/pad_record.h"
#include "game/rules/player_input_script_functions.h"
#include "game/rules/pulse_events.h"
#include "game/rules/radura_volume.h"
#include "game/rules/random_seeds.h"
#include "game/rules/score_script_functions.h"
#include "game/rules/song_frame.h"
#include "game/rules/song_script_functions.h"
#include "game/rules/song_sync.h"
#include "game/rules/star_power.h"
#include "game/rules/strike_buttons.h"
#include "game/show/camera_cuts.h"
#include "game/show/light_show.h"
#include "gel/scripting/loading/function_registry.h"
#include "host/ffmpeg_decoder.h"
#include "host/files.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_parser.h"
#include "objects/system/object_system.h"
#include "render/core/camera.h"
#include "render/core/viewport.h"
#include "saves/save_system.h"

namespace App
{

namespace EntryStepsGame
{

// Where the options screen's skew calibration is kept: the configuration store the settings came from.
class CSongConfig final : public Game::ISongConfig
{
public:
	explicit CSongConfig(IConfigStore& store) : m_store(store) {}
	void SetNumber(const char* key, double value) override { m_store.SetNumber(key, value); }

private:
	IConfigStore& m_store;
};

// An entry that has no configuration store (a pass run without the start-up) keeps the skew for the run.
Game::ISongConfig& SongConfig(std::optional<CSongConfig>& store, Game::CNullSongConfig& none)
{
	return store ? static_cast<Game::ISongConfig&>(*store) : none;
}

// The front end's pause switch.
class CFrontEndPaused final : public Game::IGamePaused
{
public:
	bool IsGamePaused() override { return Mdl::IsGamePaused(); }
};

// The crowd-model cameras: the main camera is the one of the viewport `bg_viewport`; a crowd camera is a composite
// object whose Camera component's camera is placed with it.
class CEntryCrowdCameras final : public Game::ICrowdCameras
{
public:
	CEntryCrowdCameras(Game::IViewportFinder& viewports, const std::unique_ptr<Obj::CObjectSystem>& objects)
	    : m_viewports(viewports), m_objects(objects)
	{
	}

	bool MainCameraTransform(Mth::Matrix* transform) override
	{
		const Vyn::CViewport* viewport = m_viewports.FindViewport(Crc::NameChecksum("bg_viewport"));
		const Gfx::Camera* camera = viewport != nullptr ? viewport->GetCamera() : nullptr;
		if (camera == nullptr)
			return false;
		*transform = camera->GetMatrix();
		return true;
	}

	void PlaceCamera(uint32_t id, const Mth::Matrix& orientation, const Mth::Vector& position) override
	{
		Obj::CCompositeObjectManager* objects = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
		auto* object = objects != nullptr ? dynamic_cast<Obj::CCompositeObject*>(objects->GetObjectByID(id)) : nullptr;
		if (object == nullptr)
			return;
		object->SetMatrix(orientation);
		object->SetPos(position);
		object->Pause(true);
		const Obj::CCameraComponent* component = Obj::GetCameraComponent(object);
		if (Gfx::Camera* camera = component != nullptr ? component->GetCamera() : nullptr)
		{
			camera->SetMatrix(orientation);
			camera->SetPos(position);
		}
	}

private:
	Game::IViewportFinder& m_viewports;
	// The pass's object system (null between passes).
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

// The crowd models' viewports: the viewports' owner's.
class CCrowdModelViewports final : public Game::IViewportFinder
{
public:
	explicit CCrowdModelViewports(const Vyn::CViewportManager& viewports) : m_viewports(viewports) {}
	Vyn::CViewport* FindViewport(uint32_t id) override { return m_viewports.FindViewport(id); }

private:
	const Vyn::CViewportManager& m_viewports;
};

// The venue the light show lights: the pass's object system's composite objects and the entry's node-array
// parser's flags, each looked up at every call (both come and go with the passes).
class CEntryLightShowVenue final : public Game::ILightShowVenue
{
public:
	CEntryLightShowVenue(const std::unique_ptr<Obj::CObjectSystem>& objects, NodeAr::CNodeArrayParser* const& parser)
	    : m_objects(objects), m_parser(parser)
	{
	}
	Obj::CCompositeObjectManager* Objects() override
	{
		return m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	}
	void ChangeNodeFlag(uint32_t flag, bool on) override
	{
		if (m_parser != nullptr)
			m_parser->Flags().Change(flag, on, 1);
	}

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
	NodeAr::CNodeArrayParser* const& m_parser;
};

// The frame controller as the frame captures reach it; without a device no shot can be asked for.
class CControllerShots final : public IFrameShotTaker
{
public:
	explicit CControllerShots(EntryContext& context) : m_context(context) {}
	bool RequestScreenShot(std::string_view name) override
	{
		return m_context.render.renderFrames != nullptr &&
		       m_context.render.renderFrames->Controller().RequestScreenShot(name, 0, {});
	}
	void SetDrawSkipped(bool skipped) override
	{
		if (m_context.render.renderFrames != nullptr)
			m_context.render.renderFrames->Controller().SetDrawSkipped(skipped);
	}
	void SetMeshesSkipped(bool skipped) override
	{
		if (m_context.render.renderFrames != nullptr)
			m_context.render.renderFrames->Controller().SetMeshesSkipped(skipped);
	}

private:
	EntryContext& m_context;
};

} // namespace EntryStepsGame

// What the entry gives the gameplay owner, and the owner. The services are made before the owner and go after it.
// The program's game host reaches the crowd-model cameras' placement through it.
class CGameplayParts final : public Game::ICrowdCameraPlacement
{
public:
	CGameplayParts(IConfigStore* config, Host::IFileSystem& system, const std::string& userFolder, float skew,
	               float syncInterval, Sfx::CSoundSystem* sound, CSongStreamRelay& relay,
	               Game::IInputEnabled& inputEnabled,
	               const std::unique_ptr<Front::CScreenElementManager>& screenElements, Game::CGlobalTags& tags,
	               const Vyn::CViewportManager& viewports, Game::CProcessGameHost& host,
	               const std::unique_ptr<Obj::CObjectSystem>& objects, NodeAr::CNodeArrayParser* const& nodeParser,
	               Inp::Manager* const& input, Game::IGameNetwork& network, CEntryGameNetGame& netGame)
	    : m_netGame(netGame), m_host(host), m_tracker(objects), m_pads(input), m_songStream(sound), m_relay(relay),
	      m_recorder(m_dataBuffers, m_pads), m_slots(input), m_controllerMonitor(m_slots, tags),
	      m_gemElements(screenElements), m_trackSounds(sound), m_raduraVolume(m_trackSounds),
	      m_buttonElements(screenElements), m_hudElements(screenElements), m_scoreHud(m_hudElements),
	      m_crowdModelViewports(viewports), m_crowdCameras(m_crowdModelViewports, objects),
	      m_particleSprites(screenElements), m_particles(m_particleSprites, Mth::ProcessRandom()),
	      m_cameraCuts(Mth::ProcessRandom()), m_randomSeeds(Mth::ProcessRandom()), m_morphList(m_gemElements),
	      m_lightShowVenue(objects, nodeParser)
	{
		if (config != nullptr)
			m_songConfig.emplace(*config);
		// Without a user folder a relative name would land in the working folder: no buffer files then.
		if (!userFolder.empty())
			m_folderFiles.emplace(system, userFolder);
		Game::IBufferFiles& files = m_folderFiles ? static_cast<Game::IBufferFiles&>(*m_folderFiles) : m_noBufferFiles;
		m_gameplay.emplace(Game::SGameServices{
		    .pads = m_pads,
		    .songStream = m_songStream,
		    .songConfig = EntryStepsGame::SongConfig(m_songConfig, m_noSongConfig),
		    .paused = m_paused,
		    .dataBuffers = m_dataBuffers,
		    .bufferFiles = files,
		    .padInput = m_recorder,
		    .inputEnabled = inputEnabled,
		    .controllerMonitor = m_controllerMonitor,
		    .gemMovers = m_gemMoversRelay,
		    .raduraVolume = m_raduraVolume,
		    .noteHoldElements = m_noteHoldRelay,
		    .starPowerHud = m_scoreHud,
		    .crowdViewports = m_crowdModels,
		    .network = network,
		    .pulseEvents = m_pulseEvents,
		    .tracker = m_tracker,
		});
		m_gameplay->SongSync().Configure(skew, syncInterval);
		// The highway's movers reach the song's state through the owner, which reaches them through the relay.
		m_gemMovers = std::make_unique<Game::CGemMovers>(
		    Game::SGemMoverServices{.game = *m_gameplay, .elements = m_gemElements, .clock = m_songClock});
		m_gemMoversRelay.target = m_gemMovers.get();
		// The whammy bars over the movers, and the note holds' elements through them.
		m_whammyBars = std::make_unique<Game::CWhammyBars>(Game::SWhammyBarServices{
		    .game = *m_gameplay, .movers = *m_gemMovers, .elements = m_gemElements, .particles = m_particles});
		m_noteHoldRelay.target = m_whammyBars.get();
		// The strike-line buttons of the highway, over the same screen elements.
		m_strikeButtons = std::make_unique<Game::CStrikeButtons>(*m_gameplay, m_buttonElements);
		m_relay.target = &m_gameplay->SongStreamWatcher();
		m_host.crowdCameras = this;
		m_netGame.gameplay = this;
	}

	~CGameplayParts() override
	{
		if (m_netGame.gameplay == this)
			m_netGame.gameplay = nullptr;
		if (m_host.crowdCameras == this)
			m_host.crowdCameras = nullptr;
		if (m_relay.target == &m_gameplay->SongStreamWatcher())
			m_relay.target = nullptr;
		Script::FunctionRegistry().RemoveOwner(m_whammyBars.get());
		m_noteHoldRelay.target = nullptr;
		m_whammyBars.reset();
		Script::FunctionRegistry().RemoveOwner(m_gemMovers.get());
		Script::FunctionRegistry().RemoveOwner(m_strikeButtons.get());
		Script::FunctionRegistry().RemoveOwner(&m_raduraVolume);
		Script::FunctionRegistry().RemoveOwner(&m_controllerMonitor);
		Script::FunctionRegistry().RemoveOwner(&m_scoreHud);
		for (const void* owner : {static_cast<const void*>(&m_pulseEvents), static_cast<const void*>(&m_particles),
		                          static_cast<const void*>(&m_cameraCuts), static_cast<const void*>(&m_noteMappings),
		                          static_cast<const void*>(&m_randomSeeds), static_cast<const void*>(&m_morphList),
		                          static_cast<const void*>(&m_lightShow)})
			Script::FunctionRegistry().RemoveOwner(owner);
		Script::FunctionRegistry().RemoveOwner(&*m_gameplay);
		m_gemMoversRelay.target = nullptr;
		m_gemMovers.reset();
		m_strikeButtons.reset();
		m_gameplay.reset();
	}

	Game::CGameplay& Owner() { return *m_gameplay; }
	Game::CPadRecorder& Recorder() { return m_recorder; }
	Game::CGemMovers& GemMovers() { return *m_gemMovers; }
	Game::CWhammyBars& WhammyBars() { return *m_whammyBars; }
	Game::CStrikeButtons& StrikeButtons() { return *m_strikeButtons; }
	Game::CRaduraVolume& RaduraVolume() { return m_raduraVolume; }
	Game::CControllerMonitor& ControllerMonitor() { return m_controllerMonitor; }
	Game::CScoreHud& ScoreHud() { return m_scoreHud; }
	Game::CPulseEvents& PulseEvents() { return m_pulseEvents; }
	Game::C2DParticleSystems& Particles() { return m_particles; }
	Game::CCameraCuts& CameraCuts() { return m_cameraCuts; }
	Game::CNoteMappings& NoteMappings() { return m_noteMappings; }
	Game::CRandomSeeds& RandomSeeds() { return m_randomSeeds; }
	Game::CElementMorphList& MorphList() { return m_morphList; }
	Game::CLightShow& LightShow() { return m_lightShow; }

	void UpdateCrowdModelCams() override { CFuncs::UpdateCrowdModelCams(*m_gameplay, m_crowdCameras); }

private:
	// The network game's view of the gameplay, which shows the opponent's events on player 2.
	CEntryGameNetGame& m_netGame;
	Game::CProcessGameHost& m_host;
	// The tracker of the pass's object system, which the game's events go through.
	Game::CObjectSystemTracker m_tracker;
	Game::CManagerPlayerPads m_pads;
	Game::CSoundSystemSongStream m_songStream;
	CSongStreamRelay& m_relay;
	std::optional<EntryStepsGame::CSongConfig> m_songConfig;
	Game::CNullSongConfig m_noSongConfig;
	EntryStepsGame::CFrontEndPaused m_paused;
	// The scripts' data buffers, the replay's among them: a recording to play is put here (song_results.h).
	Game::CDataBufferTable m_dataBuffers;
	std::optional<Game::CFolderBufferFiles> m_folderFiles;
	Game::CNullBufferFiles m_noBufferFiles;
	Game::CPadRecorder m_recorder;
	// The song frame's controller monitor over the input manager's pads.
	Game::CInputControllerSlots m_slots;
	Game::CControllerMonitor m_controllerMonitor;
	// The 2D highway: the gem movers over the pass's screen elements and the song timer, reached by the owner
	// through the relay (the null movers before they are made and after they go).
	Game::CScreenGemElements m_gemElements;
	Game::CScriptSongClock m_songClock;
	Game::CGemMoversRelay m_gemMoversRelay;
	std::unique_ptr<Game::CGemMovers> m_gemMovers;
	Game::CNoteHoldElementsRelay m_noteHoldRelay;
	std::unique_ptr<Game::CWhammyBars> m_whammyBars;
	// The guitar tracks' volume over the sound system's voices.
	Game::CSoundSystemTrackSounds m_trackSounds;
	Game::CRaduraVolume m_raduraVolume;
	Game::CScreenButtonElements m_buttonElements;
	std::unique_ptr<Game::CStrikeButtons> m_strikeButtons;
	// The score HUD over the pass's screen elements; it is also the star-power HUD of the gameplay.
	Game::CScreenHudElements m_hudElements;
	Game::CScoreHud m_scoreHud;
	EntryStepsGame::CCrowdModelViewports m_crowdModelViewports;
	Game::CCrowdModels m_crowdModels{m_crowdModelViewports, m_tracker};
	EntryStepsGame::CEntryCrowdCameras m_crowdCameras;
	// The fret buttons' model pulses (over the objects' Model components), the 2D particle systems over the pass's
	// screen elements, the camera cuts, the note mappings, the random seeds and the element lists.
	CPulseModels m_pulseModels;
	Game::CPulseEvents m_pulseEvents{m_pulseModels};
	Game::CScreenParticleSprites m_particleSprites;
	Game::C2DParticleSystems m_particles;
	Game::CCameraCuts m_cameraCuts;
	Game::CNoteMappings m_noteMappings;
	Game::CRandomSeeds m_randomSeeds;
	Game::CElementMorphList m_morphList;
	// The light show over the venue's lights and node flags.
	EntryStepsGame::CEntryLightShowVenue m_lightShowVenue;
	Game::CLightShow m_lightShow{{.venue = m_lightShowVenue}};
	std::optional<Game::CGameplay> m_gameplay;
};

// The opponent's events become player 2's on this machine (net_mirror.h); its star power and its attack icons too.
// Before the gameplay exists they change nothing.
void CEntryGameNetGame::OnNoteHit(const GameNet::SNoteHit& hit)
{
	if (gameplay != nullptr)
		CFuncs::RemoteHitNote(gameplay->Owner(), hit.note);
}

void CEntryGameNetGame::OnNoteMiss(const GameNet::SNoteMiss& miss)
{
	if (gameplay != nullptr)
		CFuncs::RemoteMissNote(gameplay->Owner(), miss.note, miss.strummed);
}

void CEntryGameNetGame::OnHoldRelease(const GameNet::SHoldRelease& release)
{
	if (gameplay != nullptr)
		CFuncs::RemoteHoldRelease(gameplay->Owner(), release.entry);
}

void CEntryGameNetGame::OnStarMiss(const GameNet::SStarMiss& miss)
{
	if (gameplay != nullptr)
		CFuncs::RemoteStarMiss(gameplay->Owner(), miss.note);
}

void CEntryGameNetGame::OnStarPowerGain(const GameNet::SStarPowerGain& gain)
{
	if (gameplay != nullptr)
		CFuncs::AddStarPower(0, gain.amount);
}

void CEntryGameNetGame::OnBattleIcon(const GameNet::SBattleIcon& icon)
{
	if (gameplay != nullptr)
		gameplay->GemMovers().ShowRemoteBattleIcon(icon.icon, icon.index);
}

namespace
{

// The gameplay owner, made by the first pass with the song settings (the start-up's, else the defaults) and kept
// for the later passes.
Game::CGameplay& Gameplay(EntryContext& context)
{
	if (context.gameplayParts.gameplay == nullptr)
	{
		const SongSettings& settings = context.gameplayParts.songSettings;
		char folders[4][File::kPathLength];
		context.gameplayParts.gameplay.reset(new CGameplayParts(
		    context.environment.config, Host::SystemFileSystem(), File::GetPlatformFolders(folders).userNonVisible,
		    settings.skew, settings.syncInterval, context.audio.sound.get(), context.audio.songStreamRelay,
		    context.gameplayParts.inputEnabledRelay, context.frontend.screenElements, context.game.globalTags,
		    context.viewportParts.viewports, context.shellParts.gameHost, context.objectParts.objects,
		    context.objectParts.nodeParser, context.inputs.input, context.network.gameplay, context.network.game));
		// A program replay goes on to the song's end on its recording's clock once the recording is used up.
		const CSongSession* session = context.environment.songSession;
		context.gameplayParts.gameplay->Recorder().SetRunOnAfterEnd(session != nullptr && session->IsReplay());
	}
	return context.gameplayParts.gameplay->Owner();
}

// The playing screen's services around the gameplay: pulse events, 2D particles, camera cuts, note mappings,
// random seeds, element lists and the light show.
bool AddPlayScreenRows(EntryContext& context)
{
	CGameplayParts& parts = *context.gameplayParts.gameplay;
	return AddUnboundRows(context, Game::CPulseEvents::Rows(), parts.PulseEvents()) &&
	       AddUnboundRows(context, Game::C2DParticleSystems::Rows(), parts.Particles()) &&
	       AddUnboundRows(context, Game::CCameraCuts::Rows(), parts.CameraCuts()) &&
	       AddUnboundRows(context, Game::CNoteMappings::Rows(), parts.NoteMappings()) &&
	       AddUnboundRows(context, Game::CRandomSeeds::Rows(), parts.RandomSeeds()) &&
	       AddUnboundRows(context, Game::CElementMorphList::Rows(), parts.MorphList()) &&
	       AddUnboundRows(context, Game::CLightShow::Rows(), parts.LightShow());
}

// The families whose rows are members of the gameplay owner (see AddUnboundRows).
template <std::span<const Script::SFunctionRow> (*Rows)()> bool AddGameplayRows(EntryContext& context)
{
	return AddUnboundRows(context, Rows(), Gameplay(context));
}

} // namespace

void SGameplayContext::SGameplayDeleter::operator()(CGameplayParts* parts) const { delete parts; }

bool CSysReleaseConfig::IsCdBuild() { return Sys::GetConfig().cd; }

// The song clock of the gameplay owner follows these settings.
bool ReadSongSettings(EntryContext& context)
{
	SongSettings& settings = context.gameplayParts.songSettings;
	IConfigStore* config = context.environment.config;
	if (config == nullptr)
		return FailStep(context, "no configuration store");
	settings.skew = static_cast<float>(config->GetNumber("Sound.SongSkew", -0.1));
	settings.syncInterval = static_cast<float>(config->GetNumber("Sound.SongSyncInterval", 1.0));
	return true;
}

Obj::CMovieManager* CGameMovieManagers::CameraMovies()
{
	return m_task != nullptr ? &m_task->GetMovieManager(0) : nullptr;
}

Obj::CMovieManager* CGameMovieManagers::ObjectMovies()
{
	return m_task != nullptr ? &m_task->GetMovieManager(1) : nullptr;
}

bool AddGameFunctions(EntryContext& context)
{
	return AddUnboundRows(context, Game::CGameFunctions::Rows(), context.game.gameFunctions);
}

bool AddSongScriptFunctions(EntryContext& context) { return AddGameplayRows<&Game::SongScriptFunctionRows>(context); }

bool AddScoreScriptFunctions(EntryContext& context)
{
	if (!AddGameplayRows<&Game::ScoreScriptFunctionRows>(context))
		return false;
	return AddUnboundRows(context, Game::CScoreHud::Rows(), context.gameplayParts.gameplay->ScoreHud());
}

bool AddPlayerInputScriptFunctions(EntryContext& context)
{
	if (!AddGameplayRows<&Game::PlayerInputScriptFunctionRows>(context))
		return false;
	Gameplay(context);
	return AddUnboundRows(context, Game::CGemMovers::Rows(), context.gameplayParts.gameplay->GemMovers()) &&
	       AddUnboundRows(context, Game::CWhammyBars::Rows(), context.gameplayParts.gameplay->WhammyBars()) &&
	       AddGameplayRows<&Game::StarPowerCheckRows>(context) &&
	       AddUnboundRows(context, Game::CStrikeButtons::Rows(), context.gameplayParts.gameplay->StrikeButtons()) &&
	       AddUnboundRows(context, Game::CRaduraVolume::Rows(), context.gameplayParts.gameplay->RaduraVolume()) &&
	       AddUnboundRows(context, Game::CControllerMonitor::Rows(),
	                      context.gameplayParts.gameplay->ControllerMonitor()) &&
	       AddGameplayRows<&Game::HitNoteScriptFunctionRows>(context) && AddPlayScreenRows(context);
}

bool CreateModuleManager(EntryContext& context)
{
	context.core.modules = Mdl::Manager::Create(true);
	return context.core.modules != nullptr || FailStep(context, "no memory for the module manager");
}

// The window and device keep the callback; a later pass's platform exists
// already and takes it at once.
bool SetIdleCallback(EntryContext& context)
{
	context.game.idleCallback = &Mdl::FrontEnd::IdleCallback;
	if (context.render.platform != nullptr)
		context.render.platform->SetIdleCallback(context.game.idleCallback);
	return true;
}

bool CreateThreadCallbackQueue(EntryContext& context)
{
	context.game.callbacks = Game::CThreadCallbackQueue::Create(true, context.core.tasks);
	return context.game.callbacks != nullptr || FailStep(context, "no memory for the thread-callback queue");
}

bool CreateGame(EntryContext& context)
{
	context.game.task = Game::CGame::Create(true, context.shellParts.gameHost, context.inputs.input, context.core.tasks,
	                                        Obj::SMovieManagerServices{context.game.movies, context.game.movies});
	return context.game.task != nullptr || FailStep(context, "no memory for the game task");
}

bool AddCutsceneFunctions(EntryContext& context)
{
	return AddUnboundRows(context, Obj::CCutsceneFunctions::Rows(), context.game.cutsceneFunctions);
}

bool CreateRadura(EntryContext& context)
{
	Obj::CObjectSystem* objects = context.objectParts.objects.get();
	Obj::CTerrainTypeTable* terrainTypes = objects != nullptr ? &objects->TerrainTypes() : nullptr;
	Mdl::Radura* radura =
	    Mdl::Radura::Create(true, context.shellParts.gameHost, context.game.task, context.core.tasks, terrainTypes,
	                        context.movies.moviePlayer.get(), &context.render.levelScenes, &context.game.waypointNodes,
	                        &context.files.packages.Loader(), objects, &context.anim.animSystem);
	context.gameplayParts.inputEnabledRelay.target = radura;
	context.game.radura = radura;
	if (radura != nullptr)
		radura->UseAdvertising(&context.objectParts.advertising);
	return radura != nullptr || FailStep(context, "no memory for the guitar module");
}

bool CreateFrontEnd(EntryContext& context)
{
	context.game.frontEnd = Mdl::FrontEnd::Create(true, context.shellParts.services, context.core.tasks);
	return context.game.frontEnd != nullptr || FailStep(context, "no memory for the front-end module");
}

bool AddModuleManagerTask(EntryContext& context)
{
	return context.core.tasks->GetStack3().AddTask(context.core.modules->GetTask()) ||
	       FailStep(context, "the module manager's task was refused");
}

bool RunMainLoop(EntryContext& context)
{
	if (!context.bootReported)
	{
		ReportBoot(context);
		context.bootReported = true;
		// The first frame is up: FFmpeg's libraries load beside the boot screen's frames, not inside the frame that
		// opens the logo movie (or the song's music).
		Host::LoadFfmpegAhead();
	}
	CSongSession* session = context.environment.songSession;
	CFrameCaptures* captures = context.environment.frameCaptures;
	// A capture run's cutscenes start on the same frame every run: their packages are read at once.
	context.game.cutsceneLoader.SetSynchronous(captures != nullptr);
	if (session != nullptr)
		session->SetNetworkTime(
		    [&context] { return context.network.manager != nullptr ? context.network.manager->GetNetworkTime() : 0u; });
	if (session != nullptr)
		session->Start(*context.core.tasks, Gameplay(context).Services().dataBuffers, captures,
		               context.files.saves != nullptr ? &context.files.saves->GetManager() : nullptr);
	EntryStepsGame::CControllerShots shots(context);
	CHeadlessDrawing* drawing = context.environment.headlessDrawing;
	if (captures != nullptr)
		captures->Start(*context.core.tasks, shots);
	else if (drawing != nullptr)
		drawing->Start(*context.core.tasks, shots);
	context.exited = context.core.tasks->MainLoop() == Tsk::Manager::PassEnd::Exited;
	if (captures != nullptr)
		captures->Stop();
	else if (drawing != nullptr)
		drawing->Stop();
	if (session != nullptr)
		session->Stop();
	return true;
}

bool StopAllModules(EntryContext& context)
{
	if (context.core.modules != nullptr)
		context.core.modules->StopAllModules();
	return true;
}

bool ReleaseRadura(EntryContext& context)
{
	const bool released = Mdl::Radura::Release();
	// The module goes with its last reference; while another holder keeps one, the relay keeps pointing at it.
	context.gameplayParts.inputEnabledRelay.target = Mdl::Radura::GetRefCount() > 0 ? context.game.radura : nullptr;
	context.game.radura = nullptr; // released, or there was none
	return released || FailStep(context, "there was no guitar module");
}

bool ReleaseGame(EntryContext& context)
{
	context.game.task = nullptr;
	return Game::CGame::Release() || FailStep(context, "there was no game task");
}

bool ReleaseFrontEnd(EntryContext& context)
{
	context.game.frontEnd = nullptr;
	return Mdl::FrontEnd::Release() || FailStep(context, "there was no front-end module");
}

bool ReleaseThreadCallbackQueue(EntryContext& context)
{
	context.game.callbacks = nullptr;
	return Game::CThreadCallbackQueue::Release() || FailStep(context, "there was no thread-callback queue");
}

bool ReleaseModuleManager(EntryContext& context)
{
	context.core.modules = nullptr;
	return Mdl::Manager::Release() || FailStep(context, "there was no module manager");
}

} // namespace App
