/*
 * Tests resource ids and the singleton manager that creates, registers and looks up objects by id.
 * An id is checked when it is made and turns null if its text is refused. Pointers taken for one
 * id follow it together, so registering another object there moves them all. The registry keeps
 * its objects alive until Reset, while objects made under the null id are left to their pointers.
 * The fixture resets this global state around its tests.
 */
#include "Framework/BufferedLogTarget.h"
#include "Framework/PcOutFileStorage.h"
#include "Framework/ResourceManager.h"

#include <gtest/gtest.h>

#include <string>

using tarn::ResourceId;
using tarn::ResourceManager;
using tarn::ResourceObject;
using tarn::ResourcePointer;

namespace {

int gDeaths = 0;

class Widget : public ResourceObject {
public:
    ~Widget() override { ++gDeaths; }
    void Read(tarn::InSerializer&) override {}
};

class Gadget : public ResourceObject {
public:
    void Read(tarn::InSerializer&) override {}
};

ResourceObject* CreateWidget() { return new Widget; }
ResourceObject* CreateGadget() { return new Gadget; }

// Every test starts as a fresh process would: empty registry, numbering from 1.
class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset can delete Widgets left in the registry and drops the factories, so the counter is
        // zeroed and Widget registered after it.
        ResourceManager::Reset();
        ResourceObject::ResetIdCounter();
        gDeaths = 0;
        manager().RegisterFactory("Widget", &CreateWidget);
    }
    void TearDown() override
    {
        ResourceManager::Reset();
        ResourceObject::ResetIdCounter();
    }
    static ResourceManager& manager() { return ResourceManager::Instance(); }
};

} // namespace

TEST(ResourceId, KeepsNamesAndPathsAndRefusesEverythingElse)
{
    struct Case {
        const char* text;
        const char* stored;
    };
    // A refused text is stored as empty and not repaired. A path that starts with a slash may not
    // have empty segments, while a plain name may: /cars/ is refused but a/ is kept.
    const Case cases[] = {
        {"", ""},
        {"/", ""},
        {"/cars/", ""},
        {"/cars//car1", ""},
        {"/Cars/car1", ""},
        {"/cars/car 1", ""},
        {"/cars/car1\n", ""},
        {"/a.b-c/d_e/0-9", "/a.b-c/d_e/0-9"},
        {"abc", "abc"},
        {"a/", "a/"},
        {"a//b", "a//b"},
        {"ABC", ""},
        // Segments "." and ".." could step out of a storage root, in either form.
        {"/.", ""},
        {"/..", ""},
        {"/a/./b", ""},
        {"/a/../b", ""},
        {"/a/..", ""},
        {".", ""},
        {"..", ""},
        {"../b", ""},
        {"a/../b", ""},
        {"a/.", ""},
        // Dots inside a segment are ordinary characters.
        {"/.hidden/a..b/...", "/.hidden/a..b/..."},
        {"x.", "x."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ResourceId(c.text).GetText(), c.stored);
        EXPECT_EQ(ResourceId(c.text).IsNull(), std::string(c.stored).empty());
    }
    EXPECT_TRUE(ResourceId(static_cast<const char*>(nullptr)).IsNull());
}

TEST(ResourceId, AssignFoldsUpperCaseBeforeChecking)
{
    ResourceId id;
    // The constructor refuses upper case, but Assign folds it first. Folding cures nothing else:
    // the trailing slash and the .. segment below still give a null id.
    id.Assign("/Cars/Car1");
    EXPECT_EQ(id.GetText(), "/cars/car1");
    id.Assign("/Cars/");
    EXPECT_TRUE(id.IsNull());
    id.Assign("/Cars/../Car1");
    EXPECT_TRUE(id.IsNull());
}

TEST(ResourceId, RelativeNamesChildrenAndOrder)
{
    EXPECT_TRUE(ResourceId::IsRelative("abc/d"));
    EXPECT_FALSE(ResourceId::IsRelative("/abc"));
    EXPECT_FALSE(ResourceId::IsRelative("../abc"));

    // The null id stands for the root as a parent, so the child gets a leading slash.
    EXPECT_EQ(ResourceId::MakeChild(ResourceId(), "abc").GetText(), "/abc");
    EXPECT_EQ(ResourceId::MakeChild(ResourceId("/cars"), "car1").GetText(), "/cars/car1");
    EXPECT_TRUE(ResourceId::MakeChild(ResourceId("/cars"), "Car1").IsNull());
    EXPECT_TRUE(ResourceId::MakeChild(ResourceId("/cars"), "..").IsNull());

    EXPECT_LT(ResourceId("/a"), ResourceId("/a/b"));
    EXPECT_LT(ResourceId("/a/b"), ResourceId("/b"));
    EXPECT_EQ(ResourceId("/a"), ResourceId(std::string("/a")));
}

TEST_F(ResourceManagerTest, ObjectsAreNumberedInOrderOfConstructionWhateverIdTheyGet)
{
    // The numbers go 1, 2, 3: the named object uses up 2 even though its own id replaces the
    // numbered one.
    Widget first;
    EXPECT_EQ(first.GetId().GetText(), "/id_1");
    ResourcePointer<Widget> named = manager().Create<Widget>("Widget", ResourceId("/named"));
    ASSERT_NE(named.Get(), nullptr);
    EXPECT_EQ(named->GetId().GetText(), "/named");
    Widget third;
    EXPECT_EQ(third.GetId().GetText(), "/id_3");
}

TEST_F(ResourceManagerTest, APointerTakenBeforeRegistrationFollowsTheObjectsRegisteredUnderItsId)
{
    tarn::SafePointer<Widget> early;
    // Nothing is registered yet, but the pointer is now tied to the id and fills in when an object
    // arrives. Asking does not make the id count as loaded.
    manager().Get(early, ResourceId("/cars/car1"));
    EXPECT_EQ(early.Get(), nullptr);
    EXPECT_FALSE(manager().IsLoaded(ResourceId("/cars/car1")));

    auto* first = new Widget;
    first->SetId(ResourceId("/cars/car1"));
    ResourcePointer<ResourceObject> registered = manager().Register(first);
    EXPECT_EQ(early.Get(), first);
    EXPECT_EQ(registered.Get(), first);
    EXPECT_TRUE(manager().IsLoaded(ResourceId("/cars/car1")));

    // A second object under the id moves every pointer; the first is detached, not deleted.
    ResourcePointer<Widget> second = manager().Create<Widget>("Widget", ResourceId("/cars/car1"));
    EXPECT_EQ(early.Get(), second.Get());
    EXPECT_EQ(registered.Get(), second.Get());
    EXPECT_EQ(gDeaths, 0);
    EXPECT_EQ(first->GetProxy(), nullptr);
    // The replaced object has no proxy left and no owner but the test, so deleting it must not
    // touch the pointers that moved to the second.
    delete first;
    EXPECT_EQ(early.Get(), second.Get());
}

TEST_F(ResourceManagerTest, TheNullIdNeverReachesAnObject)
{
    tarn::SafePointer<Widget> p;
    manager().Get(p, ResourceId());
    EXPECT_EQ(p.Get(), nullptr);
    // Whatever a caller attaches to its pointer stays its own.
    p.Attach(new Widget);
    // p still holds a Widget and was looked up with a null id too, so q would see that Widget if
    // null ids shared one proxy.
    tarn::SafePointer<Widget> q;
    manager().Get(q, ResourceId("/Not Valid"));
    EXPECT_EQ(q.Get(), nullptr);
}

TEST_F(ResourceManagerTest, AnAliasIsFollowedOneStepOnly)
{
    manager().SetAlias(ResourceId("/a"), ResourceId("/b"));
    manager().SetAlias(ResourceId("/b"), ResourceId("/c"));
    // Both targets get an object, so following /a one step to /b can be told from going on to /c.
    ResourcePointer<Widget> b = manager().Create<Widget>("Widget", ResourceId("/b"));
    ResourcePointer<Widget> c = manager().Create<Widget>("Widget", ResourceId("/c"));

    tarn::SafePointer<Widget> viaA;
    manager().Get(viaA, ResourceId("/a"));
    EXPECT_EQ(viaA.Get(), b.Get());
    EXPECT_EQ(manager().ResolveAlias(ResourceId("/a")).GetText(), "/b");
    EXPECT_EQ(manager().ResolveAlias(ResourceId("/z")).GetText(), "/z");

    manager().SetAlias(ResourceId("/a"), ResourceId("/c"));
    manager().Get(viaA, ResourceId("/a"));
    EXPECT_EQ(viaA.Get(), c.Get());
    // No object is registered under /a itself, so IsLoaded must resolve the alias as well.
    EXPECT_TRUE(manager().IsLoaded(ResourceId("/a")));
}

TEST_F(ResourceManagerTest, TheFirstFactoryOfANameStays)
{
    manager().RegisterFactory("Widget", &CreateGadget);
    ResourceObject* object = manager().CreateObject("Widget", ResourceId());
    EXPECT_NE(dynamic_cast<Widget*>(object), nullptr);
    delete object;
}

TEST_F(ResourceManagerTest, AnUnknownTypeNameCreatesNothing)
{
    EXPECT_EQ(manager().CreateObject("Gadget", ResourceId()), nullptr);
    EXPECT_EQ(manager().Create<Gadget>("Gadget", ResourceId()).Get(), nullptr);

    // Nor does it disturb what is registered under the id.
    ResourcePointer<Widget> existing = manager().Create<Widget>("Widget", ResourceId("/thing"));
    ResourcePointer<Gadget> failed = manager().Create<Gadget>("Gadget", ResourceId("/thing"));
    EXPECT_EQ(failed.Get(), nullptr);
    tarn::SafePointer<Widget> lookup;
    manager().Get(lookup, ResourceId("/thing"));
    EXPECT_EQ(lookup.Get(), existing.Get());
}

TEST_F(ResourceManagerTest, APrivateObjectLivesAsLongAsItsPointers)
{
    {
        ResourcePointer<Widget> own = manager().Create<Widget>("Widget", ResourceId());
        ASSERT_NE(own.Get(), nullptr);
        // A count of 1 shows that the registry took no reference: the object has a numbered id but
        // does not count as loaded under it.
        EXPECT_EQ(own.GetProxy()->GetCount(), 1);
        EXPECT_FALSE(manager().IsLoaded(own->GetId()));
    }
    EXPECT_EQ(gDeaths, 1);
}

TEST_F(ResourceManagerTest, TheRegistryKeepsObjectsUntilReset)
{
    // The returned pointer dies at once, and the registry's reference alone keeps the object.
    manager().Create<Widget>("Widget", ResourceId("/kept"));
    EXPECT_EQ(gDeaths, 0);
    ResourcePointer<Widget> held = manager().Create<Widget>("Widget", ResourceId("/held"));

    ResourceManager::Reset();
    // Only the object under /kept dies, since held still refers to the other. The factories are
    // gone too, so Widget can no longer be created.
    EXPECT_EQ(gDeaths, 1);
    ASSERT_NE(held.Get(), nullptr);
    EXPECT_EQ(manager().CreateObject("Widget", ResourceId()), nullptr);
}

TEST_F(ResourceManagerTest, TheFrameworkFactoriesCreateTheirClassesByName)
{
    manager().RegisterFactory(tarn::PcOutFileStorage::kTypeName, &tarn::CreatePcOutFileStorage);
    manager().RegisterFactory(tarn::BufferedLogTarget::kTypeName, &tarn::CreateBufferedLogTarget);
    manager().RegisterFactory(tarn::BufferedShowLogTarget::kTypeName, &tarn::CreateBufferedShowLogTarget);
    // The names are written out here instead of taken from kTypeName, so the test also fixes their
    // spelling.
    EXPECT_NE(manager().Create<tarn::PcOutFileStorage>("PcOutFileStorage", ResourceId()).Get(), nullptr);
    EXPECT_NE(manager().Create<tarn::BufferedLogTarget>("BufferedLogTarget", ResourceId()).Get(), nullptr);
    auto show = manager().Create<tarn::BufferedShowLogTarget>("BufferedShowLogTarget", ResourceId("/log"));
    ASSERT_NE(show.Get(), nullptr);
    EXPECT_EQ(show->GetId().GetText(), "/log");
}
