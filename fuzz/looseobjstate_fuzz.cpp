// Arbitrary bytes as one received loose-object state record (header and payload), applied
// to a world with a cone, a sign and a car's wheel off its car. No type, length or index
// may take a read or a write outside the record or the manager's arrays.
#include <cstdint>
#include <cstring>

#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/searchgrid.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"

namespace {

using namespace tarn;

void BuildWorld()
{
    static cubeScene scene;
    for (const char* name : {"CONE1", "SIGN1", "CARWHEEL"}) {
        cubeInstance* instance = nullptr;
        scene.CreateEmptyInstance(&instance, name, kInstanceMoveable);
    }
    gVidMan.SetTrackScene(&scene);
    SearchGrid::Build();
    LooseObjectManager::Build();
    VehGraphics& graphics = gDynMan.GetSlot(7).GetVehicle().GetGraphics();
    graphics.wheels[3].tyre.instance = scene.FindInstance("CARWHEEL");
    graphics.wheels[3].tyre.attached = false;
    LooseObjectManager::AttachVehicleParts(7, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool built = (BuildWorld(), true);
    (void)built;
    NetMessage received;
    if (size > 0)
        std::memcpy(received.Bytes(), data, size < NetMessage::kSize ? size : NetMessage::kSize);
    LooseObjectManager::ApplyReceivedState(received);
    return 0;
}
