// Actors and responses: the engine's registrations, the scene's pairs and the dispatch of
// a collision contact to them.
#include "Engine/cubeActor.h"

#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"

namespace tarn {

namespace {

// Actors and responses are registered once by game code and outlive any one engine.
PtrList<cubeActor> gActors;
// Kept apart from the actors, so an actor and a response may share a name.
PtrList<cubeResponse> gResponses;

// Walks the list in order and compares names exactly, case included. A null name finds nothing.
template <typename T>
T* FindNamedRecord(PtrList<T>& list, const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < list.GetCount(); ++i) {
        T* record = list.GetAt(i);
        if (std::strcmp(record->name, name) == 0)
            return record;
    }
    return nullptr;
}

// Names too long for the field are cut, so a record is found by the name it keeps.
template <typename T>
int Register(PtrList<T>& list, const char* name, cubeContactCallback callback, int32_t value, const char* takenMessage)
{
    // The record is made before the duplicate check so that the check sees the name as it will be
    // stored. Two actor names that agree in their first 31 characters therefore count as the same,
    // and the second is refused with -1; for responses the limit is 19 characters.
    auto* record = new T;
    cubeBase::CopyText(record->name, name, T::kNameSize - 1);
    if (FindNamedRecord(list, record->name)) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, takenMessage, record->name);
        delete record;
        return -1;
    }
    record->callback = callback;
    record->value = value;
    // The list takes ownership here; on the duplicate path above the record was never listed and
    // had to be deleted by hand.
    list.PushBack(record, true);
    return 0;
}

} // namespace

int cubeEngine::RegisterActor(const char* name, ContactCallback callback, int32_t value)
{
    return Register(gActors, name, callback, value, "Actor %s already exsits");
}

int cubeEngine::RegisterResponse(const char* name, ContactCallback callback, int32_t value)
{
    return Register(gResponses, name, callback, value, "Response %s already exsits");
}

cubeActor* cubeEngine::FindActor(const char* name) { return FindNamedRecord(gActors, name); }
cubeResponse* cubeEngine::FindResponse(const char* name) { return FindNamedRecord(gResponses, name); }
PtrList<cubeActor>& cubeEngine::GetActorList() { return gActors; }
PtrList<cubeResponse>& cubeEngine::GetResponseList() { return gResponses; }

// An unknown actor name fails and leaves the instance's present actor alone. A null instance still
// has the name checked and gives 0.
int cubeScene::SetInstanceActor(cubeInstance* instance, const char* actorName)
{
    cubeActor* actor = cubeEngine::FindActor(actorName);
    if (!actor) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Could not find actor %s", actorName ? actorName : "");
        return -1;
    }
    if (instance)
        instance->actor = actor;
    return 0;
}

// Both names are resolved before anything is changed, so a failure adds neither a pair nor a link.
int cubeScene::AddInstanceResponse(cubeInstance* instance, const char* actorName, const char* responseName)
{
    cubeActor* actor = cubeEngine::FindActor(actorName);
    if (!actor) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Could not find actor %s", actorName ? actorName : "");
        return -1;
    }
    cubeResponse* response = cubeEngine::FindResponse(responseName);
    if (!response) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "Could not find response %s", responseName ? responseName : "");
        return -1;
    }
    // One pair serves all instances of this scene that use the same actor and response. Comparing
    // pointers is enough, because the look-ups return the registered records themselves.
    cubeActorResponse* pair = nullptr;
    for (int i = 0; i < actorResponses.GetCount() && !pair; ++i) {
        cubeActorResponse* candidate = actorResponses.GetAt(i);
        if (candidate->actor == actor && candidate->response == response)
            pair = candidate;
    }
    if (!pair) {
        pair = new cubeActorResponse;
        pair->actor = actor;
        pair->response = response;
        actorResponses.PushBack(pair, true);
    }
    // The instance only refers to the pair, which the scene's list owns, hence false here and true
    // above.
    if (instance)
        instance->responses.PushBack(pair, false);
    return 0;
}

// The actor is read once at the start, so a response callback that changes the prober's actor does
// not alter which actor is matched or called for this contact.
void cubeScene::DispatchContact(cubeCollisionHit& hit)
{
    cubeInstance* prober = hit.prober;
    cubeInstance* target = hit.target;
    cubeActor* actor = prober ? prober->actor : nullptr;
    if (target) {
        for (int i = 0; i < target->responses.GetCount(); ++i) {
            const cubeActorResponse* pair = target->responses.GetAt(i);
            if (pair->actor != actor || !pair->response || !pair->response->callback)
                continue;
            // The value slot is shared by all callbacks of the contact, so it is rewritten just
            // before each call.
            hit.value = pair->response->value;
            pair->response->callback(&hit);
        }
    }
    // Runs last, and also when there is no target or none of its responses matched.
    if (actor && actor->callback) {
        hit.value = actor->value;
        actor->callback(&hit);
    }
}

} // namespace tarn
