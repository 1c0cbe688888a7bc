#include "app/entry_qb_source.h"

#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "files/file_api.h"

namespace App
{

bool CFileQbSource::ReadFile(const char* path, uint32_t heapName, std::vector<uint8_t>* out)
{
	if (path == nullptr || out == nullptr)
		return false;
	Mem::Manager* manager = Mem::Manager::Instance();
	Mem::Heap* heap = manager != nullptr && heapName != 0 ? manager->GetHeapByName(heapName) : nullptr;
	int64_t size = 0;
	void* data = nullptr;
	{
		const Mem::ScopedContext context(heap);
		// Only the image the header declares is read: bytes after its end
		// offset cost nothing.
		data = File::LoadToMemoryByExtent(path, &size, Script::kQbHeaderSize, &Script::QbImageExtent);
	}
	if (data == nullptr)
		return false;
	const auto* bytes = static_cast<const uint8_t*>(data);
	out->assign(bytes, bytes + (size > 0 ? size : 0));
	Mem::AlignedFree(data);
	return true;
}

} // namespace App
