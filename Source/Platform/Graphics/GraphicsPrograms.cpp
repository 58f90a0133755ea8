// The fixed-function stand-ins and the program cache of the GL back ends.
#include "Platform/Graphics/GraphicsPrograms.h"
