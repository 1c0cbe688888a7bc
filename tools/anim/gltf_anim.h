// glTF animations of a skinned model turned into SKA images (anim/converter.h), and the compression-table files.
//
// The model's skeleton is read as the scene tool reads it (gltf_scene.h: its bones in skeleton order); an animation
// is found by name and each of its channels (LINEAR samplers of "rotation" and "translation") targets a joint by its
// node's name. Every bone gets keys: a bone without a channel keeps its bind rotation or translation as one key.
// Rotations become the skeleton's convention (the conjugate of glTF's, as the skeleton file stores them); times are
// seconds. The image is written big-endian in the compressed-stream format against our rotation table
// (Anm::Converter::MakeRotationTable), which the game loads from the table files BuildTableFiles makes. A partial
// animation keeps only the bones its channels move (the image's bone mask): the others are not sampled, so a blend
// above lays it over another animation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace AnimTool
{

// False, with `error` saying why, when the model has no skin, no animation of that name, or a channel that does
// not fit (another path, another interpolation, keys that are not floats).
bool BuildAnimationFile(const std::string& gltfPath, const std::string& animation, std::vector<uint8_t>& out,
                        std::string& error, bool partial = false);

// The 2,048-byte rotation ("q48") and translation ("t48") table files, big-endian entries {x, y, z, single}.
void BuildTableFiles(std::vector<uint8_t>& rotation, std::vector<uint8_t>& translation);

} // namespace AnimTool
