// The loading screen, `Vyn::CLoadingScreen`: what the game shows instead of its frames while it loads packages or
// blocks in a script. It is a black screen, a still image (optionally localized: the language suffix is appended
// to its name) or a movie, with up to two further images on top: the icon, which turns by 0.175 radians on every
// redraw, and the overlay. Images are named "LoadingScreens/<name><suffix>" and loaded through the textures
// service the program gives.
//
// While it is shown it owns the device: the frame controller's loading-screen-up flag is raised (the frame is
// then cleared and no scene is begun), and the screen draws and presents on its own, at most once every 30 ms of
// the injected millisecond clock, from the frame controller's RenderFrame and from the script system's blocking
// wait (Repaint / RepaintIfShown); neither draws while it is hidden. Hide lowers the flag and frees everything.
//
// A movie plays through the movie service the program gives (in the game, a slot of the movie player, whose
// frames the screen draws); a movie that does not start shows black.
//
// Show, Hide, Free, SetIcon, SetOverlay and Repaint take the screen's own lock, and a redraw holds it across its
// device calls. IsShown may be read from any thread without it. Redraws come from the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "host/graphics_device.h"
#include "render/core/engine_services.h"
#include "render/core/frame_services.h"

namespace VynXenon
{
class CBuiltinShaders;
}

namespace Vyn
{

class CRenderCore;
class ITextureFiles;
class CRenderValues;
class CTexture;

// The show flags.
inline constexpr uint32_t kLoadingFreeze = 0x1;       // nothing is prepared; only the up flag is raised
inline constexpr uint32_t kLoadingBlack = 0x2;        // black screen; the last draw time is kept
inline constexpr uint32_t kLoadingLocalized = 0x4;    // the image's name gets the language suffix
inline constexpr uint32_t kLoadingMovie = 0x8;        // a movie, played from the named file
inline constexpr uint32_t kLoadingMovieMemory = 0x10; // a movie, played from the caller's copy in memory
inline constexpr uint32_t kLoadingMovieOther = 0x20;  // a movie, played from the named file
inline constexpr uint32_t kLoadingMovieFlags = kLoadingMovie | kLoadingMovieMemory | kLoadingMovieOther;

// At most one redraw per this many milliseconds.
inline constexpr uint32_t kLoadingRepaintMs = 30;
// The icon's turn per redraw, in radians.
inline constexpr float kLoadingIconTurn = 0.175f;
// The folder of the loading screens' images.
inline constexpr const char* kLoadingScreenFolder = "LoadingScreens/";

enum class ELoadingMode : int32_t
{
	None = 0,
	Black = 1,
	Image = 3,
	Movie = 4,
};

// A screen-space quad as the loading screen draws it: four corners in pixels (top left, top right, bottom
// right, bottom left), texture coordinates (0,0) (1,0) (1,1) (0,1), a colour (ARGB) and a texture (none: the
// colour alone).
struct SLoadingQuad
{
	float corners[4][2] = {};
	uint32_t colour = 0xffffffffu;
	Host::TextureHandle texture;
};

// The frame controller as the loading screen drives it.
class ILoadingScreenFrames
{
public:
	virtual ~ILoadingScreenFrames() = default;
	virtual void SetLoadingScreenUp(bool up) = 0;
	// Makes the frame owner let go of the device (its rendering is finished) before the screen is torn down.
	virtual void FinishRendering() = 0;
};

// Loads the loading screens' images by name; null when the image is missing or refused (the reason is logged).
class ILoadingScreenTextures
{
public:
	virtual ~ILoadingScreenTextures() = default;
	virtual std::unique_ptr<CTexture> Load(const std::string& name) = 0;
};

// Draws a quad with the device states a loading screen needs (no depth, blended, clamped).
class ILoadingScreenPainter
{
public:
	virtual ~ILoadingScreenPainter() = default;
	virtual void DrawQuad(const SLoadingQuad& quad) = 0;
};

// The loading screen's movie slot.
class ILoadingScreenMovie
{
public:
	virtual ~ILoadingScreenMovie() = default;
	// Starts the named movie (from the caller's copy in memory with `fromMemory`); false when it did not start.
	virtual bool Start(const std::string& name, bool fromMemory) = 0;
	virtual void Stop() = 0;
	// Draws the movie's current frame.
	virtual void DrawFrame() = 0;
};

// For a program without a movie player (tests): nothing starts, said once.
class CNullLoadingScreenMovie final : public ILoadingScreenMovie
{
public:
	bool Start(const std::string& name, bool fromMemory) override;
	void Stop() override {}
	void DrawFrame() override {}
};

// The millisecond clock the repaint interval is measured on, and the language suffix of localized images.
class ILoadingScreenClock
{
public:
	virtual ~ILoadingScreenClock() = default;
	virtual uint32_t GetTickCount() = 0;
};

class ILoadingScreenLanguage
{
public:
	virtual ~ILoadingScreenLanguage() = default;
	virtual std::string GetLanguageSuffix() = 0;
};

// The painter of the game: the built-in 2D shaders in screen pixels ("_2D_Col_Tex" for an image, "_2D_Col" for a
// colour), drawn as a fan from memory.
class CLoadingScreenPainter final : public ILoadingScreenPainter
{
public:
	CLoadingScreenPainter(CRenderCore& core, VynXenon::CBuiltinShaders& shaders) : m_core(core), m_shaders(shaders) {}
	void DrawQuad(const SLoadingQuad& quad) override;

private:
	CRenderCore& m_core;
	VynXenon::CBuiltinShaders& m_shaders;
};

// The images of the game: single image files in the images folder ("images/LoadingScreens/<name>"), as textures
// load them.
class CLoadingScreenImages final : public ILoadingScreenTextures
{
public:
	CLoadingScreenImages(Host::IGraphicsDevice& device, ITextureFiles& files) : m_device(device), m_files(files) {}
	std::unique_ptr<CTexture> Load(const std::string& name) override;

private:
	Host::IGraphicsDevice& m_device;
	ITextureFiles& m_files;
};

struct SLoadingScreenServices
{
	// The device the screen draws on, and the texture stages a redraw leaves unbound.
	CRenderCore& core;
	// The screen size and the 2D screen scale.
	const CRenderValues& values;
	ILoadingScreenFrames& frames;
	ILoadingScreenTextures& textures;
	ILoadingScreenPainter& painter;
	ILoadingScreenMovie& movie;
	ILoadingScreenClock& clock;
	ILoadingScreenLanguage& language;
};

// While it is shown, the screen is also the device's interim picture (Host::IInterimPicture): a frame that keeps
// the device drawing for longer than the redraw interval (the first frames behind the screen, whose new states the
// software rasteriser compiles programs for) shows the screen between its draws, the icon turning at each, so the
// screen never stands frozen; a movie is not shown that way (it draws itself).
class CLoadingScreen final : public ILoadingScreen, public ILoadingScreenHandOver, public Host::IInterimPicture
{
public:
	explicit CLoadingScreen(const SLoadingScreenServices& services);
	~CLoadingScreen() override;
	CLoadingScreen(const CLoadingScreen&) = delete;
	CLoadingScreen& operator=(const CLoadingScreen&) = delete;

	// Shows the screen (flags above): black, a movie or the named image; the up flag is raised in every case.
	void Show(const char* name, uint32_t flags) override;
	// Nothing when the screen is not shown; otherwise the up flag is lowered, the frame owner's rendering is
	// finished, and every image, quad and the movie go (mode None).
	void Hide();
	// While shown: the images and the movie go (mode None) but the screen stays up and keeps its quads.
	void Free();
	// The spinning icon at x in 1/1280 of the screen width, y in 2D screen units; its size is the image's, scaled
	// by the 2D screen scale. False when the image did not load.
	bool SetIcon(float x, float y, const char* name);
	// The overlay at (x, y) pixels, at the image's own size. False when the image did not load.
	bool SetOverlay(float x, float y, const char* name);
	// A redraw when 30 ms have passed since the last one and the screen is shown with a mode.
	void Repaint() override;
	// The blocking wait's redraw: Repaint when the screen is shown, nothing (not even the clock) otherwise.
	void RepaintIfShown();
	// The loading bar is not drawn on this platform.
	void UpdateLoadingBar() {}

	// No thread of its own draws this screen: there is never anything to stop.
	bool StopDrawing() override { return false; }

	bool IsShown() const { return m_shown.load(std::memory_order_acquire); }
	ELoadingMode GetMode();
	// The icon's corners as the next redraw draws them (all zero without an icon).
	SLoadingQuad GetIconQuad();
	// The number of redraws that reached the device.
	uint32_t GetRedrawCount();

	// The screen's quads as a redraw draws them (background or black, icon turned once more, overlay); none while
	// it is hidden, plays a movie or is redrawing itself (the device asks from inside the redraw's own draws).
	size_t InterimQuads(std::span<Host::InterimQuad> quads) override;

private:
	struct SImage;

	// Turns the icon by one redraw's turn.
	void TurnIconLocked();

	void ShowLocked(const std::string& name, uint32_t flags);
	void ReleaseLocked();
	bool SetImageLocked(std::unique_ptr<SImage>& image, const char* name, float x, float y, bool scaled);

	SLoadingScreenServices m_services;
	std::mutex m_lock;
	std::atomic<bool> m_shown{false};
	ELoadingMode m_mode = ELoadingMode::None;
	bool m_movieStarted = false;
	uint32_t m_lastDraw = 0;
	uint32_t m_redraws = 0;
	// A redraw of its own is drawing (main thread only).
	bool m_painting = false;
	// The quad drawn first (the black or the background quad; none for a movie).
	const SLoadingQuad* m_current = nullptr;
	std::unique_ptr<SLoadingQuad> m_black;
	std::unique_ptr<SImage> m_background;
	std::unique_ptr<SImage> m_icon;
	std::unique_ptr<SImage> m_overlay;
};

} // namespace Vyn
