/*
 * Runs what menu gizmos trigger: an action with a kind and two strings becomes a call on the
 * screens, and one of the event kind fires the named event bound to its gizmo. Firing records the
 * gizmo and its trigger slot, then calls the event's callback, which can read that slot's
 * arguments through a cursor or by gizmo name. A registry owns two lists of events: the registered
 * ones, which serve as patterns, and the instances copied from them. An event must be registered
 * before an instance of it can be made.
 */
#include "App/Source/Menu/actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/screens.h"

namespace tarn {

namespace {
// What actions and events ask of gizmos and screens (at the end of the file).
void RunGizmoAction(const Options_GizmoAction& action, Options_BaseGizmo* gizmo, bool fade);
int GizmoTriggerSlot(const Options_BaseGizmo* gizmo);
const char* GizmoName(const Options_BaseGizmo* gizmo);
void ClearGizmoEventBinding(Options_BaseGizmo* gizmo);
} // namespace

// ---- Actions ----

Options_GizmoAction::Options_GizmoAction(int kind_, const char* target_, const char* second_)
    : kind(kind_), target(target_ ? target_ : ""), second(second_ ? second_ : "")
{
}

void Options_GizmoAction::Execute(Options_BaseGizmo* gizmo, bool fade) { RunGizmoAction(*this, gizmo, fade); }

// ---- Events and their arguments ----

namespace {
bool ValidSlot(int slot) { return slot >= 0 && slot < 3; }
} // namespace

bool NamedEvent::AddArgument(const char* text, int slot_, const char* gizmoName)
{
    if (!text || !ValidSlot(slot_))
        return false;
    Argument argument;
    const size_t length = std::strlen(text);
    // Nothing is trimmed: a blank before an opening quote leaves an integer argument.
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        argument.kind = 1;
        argument.text.assign(text + 1, length - 2);
    } else {
        // "12ab" gives 12, and a text that does not start with a number gives 0. A lone quote is
        // too short for a string and is read here too.
        argument.kind = 0;
        argument.value = static_cast<int>(std::strtol(text, nullptr, 10));
    }
    if (gizmoName)
        std::snprintf(argument.name, sizeof argument.name, "%s", gizmoName);
    arguments_[slot_].push_back(std::move(argument));
    return true;
}

int NamedEvent::Fire(Options_BaseGizmo* gizmo_)
{
    gizmo = gizmo_;
    slot = gizmo_ ? GizmoTriggerSlot(gizmo_) : Options_BaseGizmo::kTriggerNone;
    // One before the first argument, so the first Next call reads argument 0 and each firing
    // starts over.
    cursor_ = -1;
    return callback ? callback(this, slot, object) : 0;
}

const std::vector<NamedEvent::Argument>& NamedEvent::GetArguments(int slot_) const
{
    // Static, so that the reference returned for a bad slot still points to a list after the call.
    static const std::vector<Argument> kNone;
    return ValidSlot(slot_) ? arguments_[slot_] : kNone;
}

const std::vector<NamedEvent::Argument>* NamedEvent::CurrentList() const
{
    return ValidSlot(slot) ? &arguments_[slot] : nullptr;
}

namespace {
// The outputs are written only when the index is in range and the kind matches; a null output is
// skipped.
bool ReadArgument(const std::vector<NamedEvent::Argument>* list, int index, int kind, std::string* text, int* value,
                  std::string* name)
{
    if (!list || index < 0 || index >= static_cast<int>(list->size()))
        return false;
    const NamedEvent::Argument& argument = (*list)[index];
    if (argument.kind != kind)
        return false;
    if (text)
        *text = argument.text;
    if (value)
        *value = argument.value;
    if (name)
        *name = argument.name;
    return true;
}
} // namespace

bool NamedEvent::FirstStringArg(std::string* text, std::string* name_)
{
    // The cursor goes to 0 even if that argument is an integer, so a Next call after this reads
    // argument 1.
    cursor_ = 0;
    return ReadArgument(CurrentList(), cursor_, 1, text, nullptr, name_);
}

bool NamedEvent::NextStringArg(std::string* text, std::string* name_)
{
    // The cursor moves only on success. With the arguments "a" and 5, a second NextStringArg fails
    // but leaves the 5 for NextIntArg.
    if (!ReadArgument(CurrentList(), cursor_ + 1, 1, text, nullptr, name_))
        return false;
    ++cursor_;
    return true;
}

bool NamedEvent::NextIntArg(int* value, std::string* name_)
{
    if (!ReadArgument(CurrentList(), cursor_ + 1, 0, nullptr, value, name_))
        return false;
    ++cursor_;
    return true;
}

bool NamedEvent::FindIntArg(const char* name_, int occurrence, int* value) const
{
    const std::vector<Argument>* list = CurrentList();
    const char* owner = name_ ? name_ : (gizmo ? GizmoName(gizmo) : nullptr);
    if (!list || !owner || occurrence < 0)
        return false;
    int seen = 0;
    for (const Argument& argument : *list) {
        if (strcasecmp(argument.name, owner) != 0)
            continue;
        // Arguments of both kinds count as occurrences. If those of one gizmo are 1, "x" and 3,
        // occurrence 2 gives 3, and occurrence 1 fails because it is a string.
        if (seen++ == occurrence) {
            if (argument.kind != 0)
                return false;
            if (value)
                *value = argument.value;
            return true;
        }
    }
    return false;
}

// ---- The registry ----

namespace {
NamedEventRegistry* gRegistry = nullptr;

NamedEvent* ActionsFindByName(const std::vector<NamedEvent*>& events, const char* name)
{
    if (!name)
        return nullptr;
    for (NamedEvent* event : events) {
        if (strcasecmp(event->name.c_str(), name) == 0)
            return event;
    }
    return nullptr;
}
} // namespace

NamedEventRegistry* NamedEventRegistry::Instance()
{
    if (!gRegistry)
        gRegistry = new NamedEventRegistry();
    return gRegistry;
}

void NamedEventRegistry::Destroy()
{
    delete gRegistry;
    // Cleared so that ForgetGizmo returns early from now on and Instance makes a new registry.
    gRegistry = nullptr;
}

// Drops the pointers that Fire left in the events. Without this, FindIntArg and Unregister could
// use a gizmo that no longer exists. It tests gRegistry directly, so no registry is created just
// to be searched.
void NamedEventRegistry::ForgetGizmo(const Options_BaseGizmo* gizmo)
{
    if (!gRegistry || !gizmo)
        return;
    for (auto* list : {&gRegistry->instances_, &gRegistry->registered_})
        for (NamedEvent* event : *list)
            if (event->gizmo == gizmo)
                event->gizmo = nullptr;
}

NamedEventRegistry::~NamedEventRegistry()
{
    for (NamedEvent* event : instances_)
        delete event;
    for (NamedEvent* event : registered_)
        delete event;
}

// Names match without regard to case, so "Start" and "start" are one event. Replacing overwrites
// only with values that are not null, and instances made earlier keep their copies of the old
// callback and object.
NamedEvent* NamedEventRegistry::Register(const char* name, NamedEvent::Callback callback, void* object, bool replace)
{
    if (!name)
        return nullptr;
    if (NamedEvent* existing = FindRegistered(name)) {
        if (!replace)
            return nullptr;
        if (callback)
            existing->callback = callback;
        if (object)
            existing->object = object;
        return existing;
    }
    NamedEvent* event = new NamedEvent();
    event->name = name;
    event->callback = callback;
    event->object = object;
    registered_.push_back(event);
    return event;
}

bool NamedEventRegistry::Unregister(const char* name)
{
    NamedEvent* event = FindRegistered(name);
    if (!event)
        return false;
    if (event->gizmo)
        ClearGizmoEventBinding(event->gizmo);
    // The pointer must leave the list before the event is deleted, or the destructor would delete
    // it again. The break is needed because erase invalidates the iterator.
    for (auto it = registered_.begin(); it != registered_.end(); ++it) {
        if (*it == event) {
            registered_.erase(it);
            break;
        }
    }
    delete event;
    return true;
}

NamedEvent* NamedEventRegistry::CreateInstance(const char* instanceName, const char* eventName, bool allowSuffix)
{
    const NamedEvent* registered = FindRegistered(eventName);
    if (!registered || !instanceName)
        return nullptr;
    std::string name = instanceName;
    if (FindInstance(name.c_str())) {
        if (!allowSuffix)
            return nullptr;
        // If "door" is taken, "door_0", "door_1" and so on are tried until one is free. The
        // longest suffix, "_2147483647", needs 12 bytes with its terminator.
        char suffix[16];
        for (int n = 0;; ++n) {
            std::snprintf(suffix, sizeof suffix, "_%d", n);
            name = std::string(instanceName) + suffix;
            if (!FindInstance(name.c_str()))
                break;
        }
    }
    // The instance takes over the callback and object but no arguments. The registry deletes it in
    // its destructor, so callers must not.
    NamedEvent* instance = new NamedEvent();
    instance->name = name;
    instance->callback = registered->callback;
    instance->object = registered->object;
    instances_.push_back(instance);
    return instance;
}

NamedEvent* NamedEventRegistry::FindInstance(const char* name) const { return ActionsFindByName(instances_, name); }
NamedEvent* NamedEventRegistry::FindRegistered(const char* name) const { return ActionsFindByName(registered_, name); }

// ---- What actions and events ask of gizmos and screens ----

namespace {
void RunGizmoAction(const Options_GizmoAction& action, Options_BaseGizmo* gizmo, bool fade)
{
    Options_Screens* screens = gizmo && gizmo->GetScreens() ? gizmo->GetScreens() : Options_Screens::Get();
    if (!screens)
        return;
    // The fade flag matters only to DO_PAGE and DO_LAST_PAGE. A kind without a case does nothing.
    switch (action.kind) {
    case Options_GizmoAction::DO_PAGE:
        screens->GoToPage(action.target.c_str(), fade);
        break;
    case Options_GizmoAction::DO_LAYER:
        // Read and kept with its layer name; what a layer action should do is open.
        break;
    case Options_GizmoAction::DROP_POPUPS:
        screens->DropPopupLayers();
        break;
    case Options_GizmoAction::EXIT_GAME:
        screens->SetMenuResult(-1);
        break;
    case Options_GizmoAction::SIMULATECLICK:
        // A click without the cursor: the gizmo gets the press, the keyboard focus and
        // the release where it is.
        if (Options_BaseGizmo* target = screens->FindGizmo(action.second.c_str())) {
            // The gizmo is looked up by the action's second string, not its target; a name that
            // finds none does nothing.
            target->OnPress();
            screens->SetKeyboardFocus(target);
            target->OnRelease();
        }
        break;
    case Options_GizmoAction::DO_LAST_PAGE:
        screens->GoBack(fade);
        break;
    case Options_GizmoAction::DEL_LAST_PAGE:
        screens->DropLastHistoryEntry();
        break;
    case Options_GizmoAction::EVENT:
        // A gizmo has one binding; every EVENT action of it fires that one.
        if (gizmo && gizmo->GetEventBinding())
            gizmo->GetEventBinding()->Fire(gizmo);
        break;
    default:
        break;
    }
}

// Fire stores this value unchecked. CurrentList tests the range before using it, so a kind outside
// 0 to 2 means the callback finds no arguments.
int GizmoTriggerSlot(const Options_BaseGizmo* gizmo) { return gizmo->GetTriggerKind(); }
const char* GizmoName(const Options_BaseGizmo* gizmo) { return gizmo->GetName(); }

void ClearGizmoEventBinding(Options_BaseGizmo* gizmo) { gizmo->SetEventBinding(nullptr); }
} // namespace

} // namespace tarn
