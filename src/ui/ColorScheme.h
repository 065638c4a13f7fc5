#pragma once

// The scheme is the desktop's notion; the interface uses it under its old name.
#include "platform/ColorScheme.h"
