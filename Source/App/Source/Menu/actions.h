#pragma once
// What a gizmo does when it is clicked, released or created: page changes, popups,
// quitting, simulated clicks, and named events, through which menu files call game code.
// Components register an event name with a callback once; every EVENT line of a menu file
// makes an instance of that event bound to its gizmo, carrying the arguments written after
// the name, and the callback reads them when the action runs.
#include <string>
#include <vector>

namespace tarn {

class Options_BaseGizmo;

// One action of a gizmo's trigger list; the lists are singly linked in file order.
class Options_GizmoAction {
public:
    enum Kind {
        DO_PAGE = 1,
        DO_LAYER = 2,
        DROP_POPUPS = 4,
        EXIT_GAME = 5,
        SIMULATECLICK = 6,
        DO_LAST_PAGE = 7,
        DEL_LAST_PAGE = 8,
        EVENT = 9,
    };

    Options_GizmoAction(int kind, const char* target, const char* second = nullptr);
    virtual ~Options_GizmoAction() = default;
    // Runs the action on the screens of the gizmo; fade is passed to page changes.
    virtual void Execute(Options_BaseGizmo* gizmo, bool fade);

    int kind = 0;
    // The page or layer name.
    std::string target;
    // The gizmo name of SIMULATECLICK, the event text of EVENT.
    std::string second;
    int reserved = 0;
    Options_GizmoAction* next = nullptr;
};

// A registered event, or an instance of one made for a gizmo.
struct NamedEvent {
public:
    // Gets the event, the trigger slot it was fired for and the user object.
    using Callback = int (*)(NamedEvent* event, int slot, void* object);

    struct Argument {
        // 0 an integer, 1 a text.
        int kind = 0;
        int value = 0;
        std::string text;
        // The name of the gizmo whose line declared the argument.
        char name[32] = {};
    };

    // Appends an argument to the slot's list: a text in double quotes becomes a text
    // argument without them, anything else the integer it starts with (0 when none).
    bool AddArgument(const char* text, int slot, const char* gizmoName);
    // Binds the gizmo, takes its current trigger slot and calls the callback.
    int Fire(Options_BaseGizmo* gizmo);

    // The argument readers walk the current slot's list; each is false (and moves on
    // no further) when the argument there is missing or of the other kind.
    bool FirstStringArg(std::string* text, std::string* name = nullptr);
    bool NextStringArg(std::string* text, std::string* name = nullptr);
    bool NextIntArg(int* value, std::string* name = nullptr);
    // The occurrence-th (from 0) argument declared by that gizmo name (null: the bound
    // gizmo's), when it is an integer.
    bool FindIntArg(const char* name, int occurrence, int* value) const;

    const std::vector<Argument>& GetArguments(int slot) const;

    std::string name;
    Options_BaseGizmo* gizmo = nullptr;
    void* object = nullptr;
    Callback callback = nullptr;
    // The trigger slot it was last fired for (0 CLICK, 1 RELEASE, 2 CREATE); 3 before.
    int slot = 3;

private:
    const std::vector<Argument>* CurrentList() const;

    std::vector<Argument> arguments_[3];
    // The reading position in the current slot's list; -1 before the first read.
    int cursor_ = -1;
};

// The registered events and their instances, both in insertion order.
class NamedEventRegistry {
public:
    // The process-wide registry, made on first use.
    static NamedEventRegistry* Instance();
    // Deletes every instance and registered event, and the registry itself.
    static void Destroy();
    // Unbinds the gizmo from every event that was fired for it (a gizmo being deleted).
    // Does not make the registry.
    static void ForgetGizmo(const Options_BaseGizmo* gizmo);

    // A new name is appended with its callback and object. A registered name stays as it
    // is without replace (null); with replace, the callback and object not null replace
    // the old ones.
    NamedEvent* Register(const char* name, NamedEvent::Callback callback, void* object, bool replace);
    // Deletes the registered event, clearing the binding of the gizmo it is bound to.
    bool Unregister(const char* name);
    // A new instance of a registered event; a taken name gets "_0", "_1"... with the
    // suffix flag, and null without it.
    NamedEvent* CreateInstance(const char* instanceName, const char* eventName, bool allowSuffix);
    // Case-insensitive searches.
    NamedEvent* FindInstance(const char* name) const;
    NamedEvent* FindRegistered(const char* name) const;

    ~NamedEventRegistry();

private:
    NamedEventRegistry() = default;

    std::vector<NamedEvent*> instances_;
    std::vector<NamedEvent*> registered_;
};

} // namespace tarn
