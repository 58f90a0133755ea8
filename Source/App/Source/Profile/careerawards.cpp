// What the player's career has won and opened beyond its statistics file.
#include "App/Source/Profile/careerawards.h"

namespace tarn {

CareerAwards& GetCareerAwards()
{
    static CareerAwards awards;
    return awards;
}

} // namespace tarn
