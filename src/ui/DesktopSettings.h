#pragma once

// The desktop settings client lives with the other system clients.
#include "platform/DesktopSettings.h"
