// Our collision files (gel/physics/collision_file.h). For any bytes: nothing is read outside the input, a refusal
// names a position inside it, and an accepted file is a shape whose every child can be asked for its material, that
// the writer writes back into a file read the same way (written again, the same bytes), and whose physics shape the
// library builds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_log.h"
#include "gel/physics/collision_file.h"

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	Core::SImageError error;
	const auto shape = Phys::ReadCollisionFile(std::span<const uint8_t>(data, size), error);
	if (shape == nullptr)
	{
		Check(error.Failed() && error.at <= size);
		return 0;
	}
	size_t children = 0;
	const auto triangles = shape->GetTrianglesSubparts();
	for (uint32_t s = 0; s < triangles.size(); ++s)
	{
		for (uint32_t t = 0; t < triangles[s].numTriangleShapes; ++t)
			Check(shape->GetChildMaterial({Host::PhysicsChildKey::Kind::Triangle, s, t}) != nullptr);
		children += triangles[s].numTriangleShapes;
	}
	const auto shapes = shape->GetShapesSubparts();
	for (uint32_t s = 0; s < shapes.size(); ++s)
	{
		for (uint32_t c = 0; c < shapes[s].childShapes.size(); ++c)
			Check(shape->GetChildMaterial({Host::PhysicsChildKey::Kind::Shape, s, c}) != nullptr);
		children += shapes[s].childShapes.size();
	}

	const std::vector<uint8_t> written = Phys::WriteCollisionFile(*shape);
	Core::SImageError again;
	const auto reread = Phys::ReadCollisionFile(written, again);
	Check(reread != nullptr);
	Check(Phys::WriteCollisionFile(*reread) == written);
	if (children != 0)
		Check(shape->GetHostShape() != nullptr);
	return 0;
}
