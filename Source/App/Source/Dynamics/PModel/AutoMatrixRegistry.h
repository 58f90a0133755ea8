#pragma once
// The instances of the generated constraint solvers, one per car layout. Each is defined
// in its generated source file; PModel::AutoMatrix::Find hands them out in this order.
#include "App/Source/Dynamics/PModel/PModel.h"

namespace tarn {

PModel::AutoMatrix& GetAutoMatrix0();
PModel::AutoMatrix& GetAutoMatrix1();

} // namespace tarn
