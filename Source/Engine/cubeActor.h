#pragma once
// Scene actors and responses: game code registers named actors (what probes, such as a
// car) and named responses (what a marked track object does when an actor touches it),
// each with a callback and a value. Scene files give instances an actor and responses to
// actors; the collision code hands every contact to the scene, which calls the target's
// responses meant for the prober's actor and then the actor's own callback. The engine's
// actor and response lists own the records; each scene owns its (actor, response) pairs.
#include <cstdint>

namespace tarn {

struct cubeCollisionHit;

// A callback gets the contact, its value slot set to the value registered with the actor
// or response being called.
using cubeContactCallback = void (*)(cubeCollisionHit* contact);

// A named callback and its value; the name field holds NameSize - 1 characters.
template <int NameSize>
class cubeContactRecord {
public:
    static constexpr int kNameSize = NameSize;

    char name[NameSize] = {};
    cubeContactCallback callback = nullptr;
    int32_t value = 0;
};

class cubeActor : public cubeContactRecord<32> {};
class cubeResponse : public cubeContactRecord<20> {};

class cubeActorResponse {
public:
    uint8_t reserved = 0;
    cubeActor* actor = nullptr;
    cubeResponse* response = nullptr;
};

} // namespace tarn
