// Vyn::CTexture: the engine's texture, named by a checksum, and Vyn::CXboxTexture: the platform texture over a
// texture record (VynXenon::sTexture, render/platform/texture_record.h) and its device texture.
//
// A texture is made from a single image file ("images/<name>.img.xen": one record and its DDS data, offsets from
// the record), from such a record in memory (an image asset's), as an empty texture of a size and format, as a
// clone of another, or over a record that lives in a texture dictionary's memory (flag 0x40000: such a texture is
// never deleted on its own; its dictionary releases its device texture). A texture whose device texture could not
// be created is not made at all (the loaders answer false or null): nothing holds a texture without a device
// texture, so nothing draws one.
//
// Editing: MakeEditCopy reads level 0 of a 2D texture back into 32-bit pixels 0xAARRGGBB (DXT decoded through
// libsquish) as a source buffer and a work buffer; the editing family below works on the work buffer (reading the
// source buffer when an operation is not in place); StoreEditCopy writes the work buffer back into the device
// texture (encoded in its format); FreeEditCopy drops both buffers. Without an edit copy every operation of the
// family answers false and changes nothing. Colours are bytes r, g, b, a.
//
// Saving: SaveToMemory writes the texture as a single image file (a 40-byte record, then the DDS file that
// VynXenon::SaveToDds reads back through the device); GetSaveSize is its size, 40 when the texture cannot be saved.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/graphics_device.h"
#include "render/platform/texture_record.h"

namespace Vyn
{

class ITextureFiles;

// The axis a band of the image runs along: Horizontal stretches columns, Vertical stretches rows.
enum class EStretchAxis : uint8_t
{
	Horizontal,
	Vertical,
};

struct SRgba
{
	uint8_t r = 128;
	uint8_t g = 128;
	uint8_t b = 128;
	uint8_t a = 128;
};

class CTexture
{
public:
	static constexpr uint32_t kFlagEditCopy = 0x1;
	static constexpr uint32_t kFlagKeep = 0x10000;
	static constexpr uint32_t kFlagBorder = 0x20000;
	static constexpr uint32_t kFlagInImage = 0x40000;

	virtual ~CTexture() = default;
	CTexture(const CTexture&) = delete;
	CTexture& operator=(const CTexture&) = delete;

	// The edit copy's buffers (null without one).
	virtual const uint32_t* GetSourcePixels() const = 0;
	virtual const uint32_t* GetPixels() const = 0;
	virtual uint32_t* GetPixelsForWrite() = 0;
	// The edit copy's size: level 0 of the device texture when the copy was made (0 without one). The editing
	// family works on this size, never on the size the record reports, which a file may set to anything.
	virtual uint32_t GetEditWidth() const { return 0; }
	virtual uint32_t GetEditHeight() const { return 0; }
	// A single image file "<path>.img.<suffix>"; false when it is missing or its texture cannot be made.
	virtual bool LoadImageFile(const char* /*path*/) { return false; }
	// A single image file in memory (one record and its data, offsets from the record).
	virtual bool InitFromRecord(std::span<const uint8_t> /*image*/) { return false; }
	// An empty texture of that size and device format.
	virtual bool Create(uint32_t /*width*/, uint32_t /*height*/, uint32_t /*format*/) { return false; }
	// Takes another device texture of the same level-0 size and format (the old one is released); refused
	// (false, nothing changes) otherwise. The value form also stores the value as the record's data size.
	virtual bool ReplaceTexture(Host::TextureHandle /*texture*/) { return false; }
	virtual bool ReplaceTextureWithValue(Host::TextureHandle /*texture*/, uint32_t /*value*/) { return false; }
	virtual bool MakeEditCopy() { return false; }
	virtual bool StoreEditCopy() { return false; }
	virtual bool DropEditCopy() { return false; }
	virtual bool FreeEditCopy() { return false; }
	// Takes the other texture's device texture (a reference of its own).
	virtual bool CopyTextureFrom(CTexture& /*other*/) { return false; }
	virtual uint32_t GetSaveSize() { return 0; }
	virtual bool SaveToMemory(std::vector<uint8_t>& /*out*/) { return false; }
	virtual uint32_t GetWidth() const { return 0; }
	virtual uint32_t GetHeight() const { return 0; }
	virtual uint32_t GetBitDepth() const { return 0; }
	virtual uint32_t GetMipCount() const { return 0; }
	virtual uint32_t GetSecondByte() const { return 0; }
	// Lays the other texture's work pixels over this one's (see OverlayPixels).
	virtual bool OverlayFrom(CTexture& /*other*/) { return false; }
	virtual bool ReceiveTexture(Host::TextureHandle /*texture*/) { return false; }
	// The device texture drawn for this texture (the override while one is applied); null without one.
	virtual Host::TextureHandle GetDeviceTexture() const { return {}; }
	// The record (null for textures without one).
	virtual VynXenon::sTexture* GetRecord() { return nullptr; }

	uint32_t GetName() const { return m_name; }
	void SetName(uint32_t name) { m_name = name; }
	uint32_t GetFlags() const { return m_flags; }
	void SetKeep(bool keep) { m_flags = keep ? m_flags | kFlagKeep : m_flags & ~kFlagKeep; }

	// The editing family (false without an edit copy). `inPlace` false reads the source buffer.
	// Each colour channel becomes (c x 255 / 128) x p / 255 (128 keeps it; at most 255), alpha p x a / 128.
	bool Tint(SRgba tint, bool inPlace);
	bool FlipVertical();
	bool MirrorHorizontal();
	// Each colour channel x factor, at most 255; alpha kept.
	bool Brighten(float factor, bool inPlace);
	// Hue + shift (degrees, wrapped), saturation and value x their scales (at most 1); alpha kept.
	bool AdjustHsv(float hueShift, float saturationScale, float valueScale, bool inPlace);
	// Rotates by `radians` about the centre (negative: the middle), bilinear, samples clamped to the image.
	bool Rotate(float radians, float centreX, float centreY);
	// Scales about the middle, bilinear.
	bool Zoom(float scaleX, float scaleY);
	// The outermost rows and columns become the colour; sets flag 0x20000. RedrawBorder repeats it only then.
	bool DrawBorder(SRgba colour);
	bool RedrawBorder(SRgba colour);
	bool SetPixel(uint32_t x, uint32_t y, SRgba colour);
	// Shifts the image by (dx, dy): without `keepUncovered` the uncovered border takes the nearest pixel of the
	// moved part, with it the uncovered area keeps its old pixels.
	bool Scroll(int32_t dx, int32_t dy, bool keepUncovered);
	// Band stretching: the lines (columns or rows) from `position` to the far edge of the image are resampled,
	// linearly along the axis in 10-bit fixed point, so that the band becomes `amount` lines longer (shorter when
	// negative); the lines before `position` stay as they are. A band grown past the far edge is cut there; a band
	// is shrunk to one line at least, and the lines it leaves uncovered at the far edge repeat its last line. A
	// position outside the image or an unknown axis is refused (false, nothing changes). StretchRegionFill gives the
	// uncovered lines the fill colour instead. StretchRegionCrossFade fades the two parts of the image into each
	// other across the seam: the first k = |amount| lines of the resampled band (at most those inside the image)
	// blend from the line just before `position` into the band, the n-th from 0 with the band's weight
	// (n + 1) / (k + 1); it needs that line, so position 0 is refused.
	bool StretchRegion(EStretchAxis axis, int32_t position, int32_t amount);
	bool StretchRegionFill(EStretchAxis axis, int32_t position, int32_t amount, SRgba fill);
	bool StretchRegionCrossFade(EStretchAxis axis, int32_t position, int32_t amount);
	// Rectangle copies between a caller's buffer of width x height pixels and the work buffer at (x, y), clipped
	// to the image; a negative x or y centres the rectangle on that axis. PasteCentred centres it on both.
	bool CopyRectOut(std::span<uint32_t> buffer, int32_t x, int32_t y, uint32_t width, uint32_t height) const;
	bool CopyRectIn(std::span<const uint32_t> buffer, int32_t x, int32_t y, uint32_t width, uint32_t height);
	bool PasteCentred(std::span<const uint32_t> buffer, uint32_t width, uint32_t height);

protected:
	CTexture() = default;

	uint32_t m_name = 0;
	uint32_t m_flags = 0;
};

// Where the destination alpha is 0 the source pixel is copied; otherwise each colour channel becomes src x a + dst x (1
// - a), a = source alpha / 255, rounded, and alpha the larger of both.
void OverlayPixels(std::span<uint32_t> destination, std::span<const uint32_t> source);

class CXboxTexture final : public CTexture
{
public:
	// `files` serves LoadImageFile; `suffix` is the platform suffix of file names ("xen").
	CXboxTexture(Host::IGraphicsDevice& device, ITextureFiles* files, const char* suffix = "xen");
	~CXboxTexture() override;

	// "../name" is used as "name", any other name as "images/<name>" when `imagesFolder`; the texture is named by
	// the checksum of the base name (after the last '/' or '\').
	bool LoadFromFile(const char* name, bool imagesFolder);
	// Why the last load from a file or record failed ("" after one that worked): the file that is missing, the
	// fault in its image, or what the device said.
	const std::string& GetLoadError() const { return m_loadError; }
	// Attaches a record that lives in a dictionary's memory: takes its name and the mip count of its device
	// texture, flag 0x40000.
	void SetImageRecord(VynXenon::sTexture& record);
	// A new texture with this one's name and flags (not 0x40000), mip and second bytes and a record of its own
	// that holds a copy of the device texture; null when the copy cannot be made.
	std::unique_ptr<CXboxTexture> Clone() const;

	const uint32_t* GetSourcePixels() const override;
	const uint32_t* GetPixels() const override;
	uint32_t* GetPixelsForWrite() override;
	uint32_t GetEditWidth() const override;
	uint32_t GetEditHeight() const override;
	bool LoadImageFile(const char* path) override;
	bool InitFromRecord(std::span<const uint8_t> image) override;
	bool Create(uint32_t width, uint32_t height, uint32_t format) override;
	bool ReplaceTexture(Host::TextureHandle texture) override;
	bool ReplaceTextureWithValue(Host::TextureHandle texture, uint32_t value) override;
	bool MakeEditCopy() override;
	bool StoreEditCopy() override;
	bool DropEditCopy() override;
	bool FreeEditCopy() override;
	bool CopyTextureFrom(CTexture& other) override;
	uint32_t GetSaveSize() override;
	bool SaveToMemory(std::vector<uint8_t>& out) override;
	uint32_t GetWidth() const override;
	uint32_t GetHeight() const override;
	uint32_t GetBitDepth() const override;
	uint32_t GetMipCount() const override { return m_mipCount; }
	uint32_t GetSecondByte() const override { return m_secondByte; }
	bool OverlayFrom(CTexture& other) override;
	bool ReceiveTexture(Host::TextureHandle texture) override;
	Host::TextureHandle GetDeviceTexture() const override;
	VynXenon::sTexture* GetRecord() override { return m_record; }

private:
	struct SEditCopy
	{
		std::vector<uint32_t> source;
		std::vector<uint32_t> work;
		uint32_t width = 0;
		uint32_t height = 0;
	};

	// Makes an own record from a single image file in memory (taken over as the record's CPU copy).
	bool AdoptImageFile(std::vector<uint8_t> file);
	// Drops the edit copy and the own record (releasing its texture) and takes this one in their place.
	void InstallOwnRecord(std::unique_ptr<VynXenon::sTexture> record);
	// The levels of the record's device texture (the record's mip byte when it has none).
	uint8_t CreatedLevels(const VynXenon::sTexture& record) const;

	Host::IGraphicsDevice& m_device;
	ITextureFiles* m_files;
	const char* m_suffix;
	VynXenon::sTexture* m_record = nullptr;
	std::unique_ptr<VynXenon::sTexture> m_ownRecord;
	std::unique_ptr<SEditCopy> m_edit;
	std::string m_loadError;
	uint8_t m_mipCount = 0;
	uint8_t m_secondByte = 0;
};

} // namespace Vyn
