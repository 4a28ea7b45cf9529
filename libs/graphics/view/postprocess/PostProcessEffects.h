#pragma once

// The effects the renderer sets up, each in its own file.

#include "graphics/view/postprocess/DepthOfFieldEffect.h"
#include "graphics/view/postprocess/EquirectangularCapture.h"
#include "graphics/view/postprocess/FxaaEffect.h"
#include "graphics/view/postprocess/OutlineAndShadowEffect.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/ToneMapBloomEffect.h"
