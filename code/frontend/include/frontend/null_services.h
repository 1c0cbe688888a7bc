// The frontend's null services: what the screen-element manager is given for a part of the program that is not
// there. Each says so once through Core::LogUnavailable and answers the failure value.
//
// Main thread only.
#pragma once

#include "frontend/element_kinds.h"
#include "frontend/frontend_services.h"

namespace Front
{

// Viewport 0's camera is not reached by the frontend in this version: elements anchored to a world point are
// placed off screen.
class CNullElementProjection final : public IElementProjection
{
public:
	bool ProjectPoint(const Mth::Vector& world, SProjectedPoint* out) override;
	bool DepthInFront(float distance, float* depth) override;
};

// A screen of a fixed size with no draw list (a program that draws nothing).
class CNullFrontendScreen final : public IFrontendScreen
{
public:
	CNullFrontendScreen(float width, float height) : m_width(width), m_height(height) {}
	float ScreenWidth() override { return m_width; }
	float ScreenHeight() override { return m_height; }
	VynXenon::CDraw2DList* Draw2DList() override;

private:
	float m_width;
	float m_height;
};

// No asset manager is running: sprite elements find no texture (they fall back to none) and no material.
class CNullSpriteSources final : public ISpriteSources
{
public:
	Ass::CAssetHandle FindTexture(uint32_t name) override;
	VynXenon::sMaterial* FindMaterial(uint32_t name) override;
};

} // namespace Front
