#include "App/Source/Replay/ReplayFile.h"
