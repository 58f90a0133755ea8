// Named events: registration, instances with suffixed names, the arguments an EVENT line
// carries and how a callback reads them.
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/actions.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Exercises the event registry from registering a name through to a callback reading its
// arguments. Tests register a name, create instances from it, add arguments under a slot and a
// gizmo name, then fire with a gizmo whose last run actions decide the slot. The callback leaves
// what it was handed in three globals, which the fixture clears before each test, so the tests can
// check which slot and object a firing passed on.
int gCalls = 0;
int gSlot = -1;
void* gObject = nullptr;

// Returns 7 so that a test can tell the callback's own result from a default of 0 when Fire passes
// it back.
int Count(NamedEvent*, int slot, void* object)
{
    ++gCalls;
    gSlot = slot;
    gObject = object;
    return 7;
}

// Serves as a second address to compare with Count, to see whether a registration was kept or
// replaced.
int Other(NamedEvent*, int, void*) { return 0; }

class NamedEventTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        // The globals outlive a test, so they are cleared here. The slot starts at -1 because 0 is
        // a real slot and would look like a callback that had run.
        ProgramTest::SetUp();
        gCalls = 0;
        gSlot = -1;
        gObject = nullptr;
    }
    // Asks for the instance on each call instead of keeping a pointer, because one kept from
    // before Destroy would no longer be the current registry.
    NamedEventRegistry* Registry() { return NamedEventRegistry::Instance(); }
};

TEST_F(NamedEventTest, RegisteringANameTwiceKeepsTheFirstUnlessReplaced)
{
    int first = 0, second = 0;
    NamedEvent* event = Registry()->Register("CHAMPIONSHIP_PLAY", &Count, &first, false);
    ASSERT_NE(event, nullptr);
    // Names are compared without regard to case, so this spelling is already taken. Without the
    // replace flag the call gives null and leaves the first callback and object in place.
    EXPECT_EQ(Registry()->Register("championship_play", &Other, &second, false), nullptr);
    EXPECT_EQ(event->callback, &Count);
    EXPECT_EQ(event->object, &first);

    // Replacing takes only what is given.
    EXPECT_EQ(Registry()->Register("CHAMPIONSHIP_PLAY", nullptr, &second, true), event);
    // The null callback counts as not given, so Count stays while the object moves to the second
    // one. The event is changed in place, and pointers to it keep their meaning.
    EXPECT_EQ(event->callback, &Count);
    EXPECT_EQ(event->object, &second);
    EXPECT_EQ(Registry()->FindRegistered("Championship_Play"), event);
    EXPECT_EQ(Registry()->Register(nullptr, &Count, nullptr, false), nullptr);
}

TEST_F(NamedEventTest, InstancesOfATakenNameGetNumberedSuffixes)
{
    int object = 0;
    ASSERT_NE(Registry()->Register("PIT_EXIT_OPEN", &Count, &object, false), nullptr);
    // The first instance gets the plain name, since registered events and instances are looked up
    // apart. Numbering starts with the second one at _0, so the third is _1.
    NamedEvent* a = Registry()->CreateInstance("PIT_EXIT_OPEN", "PIT_EXIT_OPEN", true);
    NamedEvent* b = Registry()->CreateInstance("PIT_EXIT_OPEN", "PIT_EXIT_OPEN", true);
    NamedEvent* c = Registry()->CreateInstance("PIT_EXIT_OPEN", "PIT_EXIT_OPEN", true);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->name, "PIT_EXIT_OPEN");
    EXPECT_EQ(b->name, "PIT_EXIT_OPEN_0");
    EXPECT_EQ(c->name, "PIT_EXIT_OPEN_1");
    EXPECT_EQ(c->callback, &Count);
    EXPECT_EQ(c->object, &object);
    EXPECT_EQ(Registry()->FindInstance("pit_exit_open_0"), b);

    // With the last argument false a taken name is refused instead of getting a suffix.
    EXPECT_EQ(Registry()->CreateInstance("PIT_EXIT_OPEN", "PIT_EXIT_OPEN", false), nullptr);
    // Allowing suffixes does not help here: without a registered event there is nothing to take a
    // callback and object from.
    EXPECT_EQ(Registry()->CreateInstance("X", "NOT_REGISTERED", true), nullptr);
}

TEST_F(NamedEventTest, ArgumentTextsBecomeTextsOrIntegers)
{
    Registry()->Register("DP_DisplayText", &Count, nullptr, false);
    NamedEvent* event = Registry()->CreateInstance("DP_DisplayText", "DP_DisplayText", true);
    ASSERT_NE(event, nullptr);
    // As the reader hands them over from `EVENT = DP_DisplayText, "305", 305, Q9, "y", 7`:
    // nothing is trimmed, so a blank before a quote leaves an integer.
    for (const char* text : {"\"305\"", "305", "Q9", " \"y\"", " 7"})
        ASSERT_TRUE(event->AddArgument(text, 0, "BUTTON"));
    const auto& arguments = event->GetArguments(0);
    ASSERT_EQ(arguments.size(), 5u);
    // Kind 1 is a text, stored without its quotes, and kind 0 an integer.
    EXPECT_EQ(arguments[0].kind, 1);
    EXPECT_EQ(arguments[0].text, "305");
    // Q9 has no leading digits and reads as 0. The quoted y behind a blank does not begin with a
    // quote, so it is read as a number too and also gives 0, while the blank before 7 does no
    // harm.
    const int integers[] = {305, 0, 0, 7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(arguments[i + 1].kind, 0) << i;
        EXPECT_EQ(arguments[i + 1].value, integers[i]) << i;
    }
    EXPECT_FALSE(event->AddArgument("1", 3, "BUTTON"));
    EXPECT_FALSE(event->AddArgument(nullptr, 0, "BUTTON"));
}

TEST_F(NamedEventTest, ArgumentNamesStayInsideTheirField)
{
    Registry()->Register("E", &Count, nullptr, false);
    NamedEvent* event = Registry()->CreateInstance("E", "E", false);
    const std::string longName(80, 'N');
    ASSERT_TRUE(event->AddArgument("1", 0, longName.c_str()));
    // A name that is too long is cut to its first 31 characters, and the argument itself is still
    // accepted.
    EXPECT_EQ(std::string(event->GetArguments(0)[0].name), std::string(31, 'N'));
}

TEST_F(NamedEventTest, FiringReadsTheArgumentsOfTheGizmosTrigger)
{
    int object = 0;
    Registry()->Register("DP_DisplayText", &Count, &object, false);
    NamedEvent* event = Registry()->CreateInstance("DP_DisplayText", "DP_DisplayText", true);
    event->AddArgument("\"TITLE\"", 1, "OK");
    event->AddArgument("\"TEXT\"", 1, "OK");
    event->AddArgument("2", 1, "OK");
    event->AddArgument("\"CLICKED\"", 0, "OK");

    Options_Text gizmo(1, -1);
    gizmo.SetName("ok");
    // Running the release actions makes slot 1 the gizmo's trigger, which Fire then uses to choose
    // the argument list. The gizmo is called "ok" and the arguments "OK", so that match ignores
    // case as well.
    gizmo.RunReleaseActions(0);
    EXPECT_EQ(event->Fire(&gizmo), 7);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gSlot, 1);
    EXPECT_EQ(gObject, &object);
    EXPECT_EQ(event->gizmo, &gizmo);

    std::string text, name;
    int value = 0;
    // Starts the walk over the slot's arguments and gives the name as it was written with the
    // argument, not as the gizmo spells it.
    ASSERT_TRUE(event->FirstStringArg(&text, &name));
    EXPECT_EQ(text, "TITLE");
    EXPECT_EQ(name, "OK");
    EXPECT_FALSE(event->NextIntArg(&value)); // the next one is a text: no step
    // TEXT is still found only because the refused integer read before it did not move the
    // position.
    ASSERT_TRUE(event->NextStringArg(&text));
    EXPECT_EQ(text, "TEXT");
    ASSERT_TRUE(event->NextIntArg(&value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(event->NextIntArg(&value)); // past the end
    EXPECT_FALSE(event->NextStringArg(&text));

    // The click slot's list is another list.
    gizmo.RunClickActions();
    // Each firing looks at the trigger again, so the same event now walks the list of slot 0 with
    // its single text.
    event->Fire(&gizmo);
    EXPECT_EQ(gSlot, 0);
    ASSERT_TRUE(event->FirstStringArg(&text));
    EXPECT_EQ(text, "CLICKED");
    EXPECT_FALSE(event->NextStringArg(&text));
}

TEST_F(NamedEventTest, FindIntArgCountsTheArgumentsOfOneGizmo)
{
    Registry()->Register("ADVLIST_NEXT", &Count, nullptr, false);
    NamedEvent* event = Registry()->CreateInstance("ADVLIST_NEXT", "ADVLIST_NEXT", true);
    // An index counts only the arguments under one gizmo name: for LIST, 10 is at 0, the text at 1
    // and 20 at 2, although 20 was added fourth.
    event->AddArgument("10", 0, "LIST");
    event->AddArgument("5", 0, "OTHER");
    event->AddArgument("\"x\"", 0, "LIST");
    event->AddArgument("20", 0, "LIST");

    Options_Text gizmo(1, -1);
    gizmo.SetName("list");
    gizmo.RunClickActions();
    event->Fire(&gizmo);
    int value = 0;
    ASSERT_TRUE(event->FindIntArg(nullptr, 0, &value)); // the bound gizmo's name
    EXPECT_EQ(value, 10);
    EXPECT_FALSE(event->FindIntArg("LIST", 1, &value)); // a text
    ASSERT_TRUE(event->FindIntArg("list", 2, &value));
    EXPECT_EQ(value, 20);
    ASSERT_TRUE(event->FindIntArg("OTHER", 0, &value));
    EXPECT_EQ(value, 5);
    // LIST has three arguments, so 3 is past its end. The one under OTHER does not lengthen it.
    EXPECT_FALSE(event->FindIntArg("LIST", 3, &value));
    EXPECT_FALSE(event->FindIntArg("LIST", -1, &value));
}

TEST_F(NamedEventTest, UnregisterClearsTheBindingOfTheBoundGizmo)
{
    NamedEvent* event = Registry()->Register("RESTART_INPUT", &Count, nullptr, false);
    Options_Text gizmo(1, -1);
    gizmo.SetEventBinding(event);
    // Firing records the gizmo in the event, and through that record Unregister reaches the gizmo
    // whose binding it clears.
    event->Fire(&gizmo);
    EXPECT_TRUE(Registry()->Unregister("restart_input"));
    EXPECT_EQ(gizmo.GetEventBinding(), nullptr);
    EXPECT_EQ(Registry()->FindRegistered("RESTART_INPUT"), nullptr);
    EXPECT_FALSE(Registry()->Unregister("RESTART_INPUT"));
}

TEST_F(NamedEventTest, AGizmoDeletedAfterFiringIsNoLongerBound)
{
    NamedEvent* event = Registry()->Register("RELOAD_CONTROLSET", &Count, nullptr, false);
    NamedEvent* instance = Registry()->CreateInstance("RELOAD_CONTROLSET", "RELOAD_CONTROLSET", true);
    {
        Options_Text gizmo(1, -1);
        gizmo.SetEventBinding(instance);
        // Both the registered event and its instance fire with this gizmo, so both hold a pointer
        // to it that must be gone after its scope ends.
        event->Fire(&gizmo);
        instance->Fire(&gizmo);
        EXPECT_EQ(event->gizmo, &gizmo);
    }
    EXPECT_EQ(event->gizmo, nullptr);
    EXPECT_EQ(instance->gizmo, nullptr);
    // Unregistering no longer reaches into the deleted gizmo (the sanitizer build checks).
    EXPECT_TRUE(Registry()->Unregister("RELOAD_CONTROLSET"));
}

TEST_F(NamedEventTest, DestroyFreesEverythingAndStartsAnew)
{
    Registry()->Register("A", &Count, nullptr, false);
    for (int i = 0; i < 3; ++i) {
        NamedEvent* event = Registry()->CreateInstance("A", "A", true);
        // Gives each instance an argument, so Destroy has lists to free besides the events.
        event->AddArgument("\"text\"", 0, "G");
    }
    NamedEventRegistry::Destroy();
    EXPECT_EQ(Registry()->FindRegistered("A"), nullptr);
    EXPECT_EQ(Registry()->FindInstance("A"), nullptr);
}

} // namespace
