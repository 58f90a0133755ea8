/*
 * Exercises a counted pointer whose copies share one proxy, which holds the current target and the
 * number of references. The target is deleted when the last reference to its proxy goes, while a
 * target deleted by hand empties the proxy instead. Each test owns an integer that the target's
 * destructor increments, and compares it with the proxy's count at each step. The later tests
 * cover references to an interface and to the two sides of a buffer, where one object is reached
 * through several base types.
 */
#include "Framework/SafePointer.h"

#include "Framework/Buffer.h"

#include <gtest/gtest.h>

namespace {

// Counts its destructions in a counter that the test owns, so that a missing or a second
// deletion shows.
class Tracked : public tarn::SafePointerTarget<Tracked> {
public:
    // The counter is only borrowed, so it must still exist when the object is deleted.
    explicit Tracked(int* deaths) : deaths_(deaths) {}
    ~Tracked() override { ++*deaths_; }

    // A reference the object itself holds (a listener that keeps what it listens to).
    tarn::SafePointer<Tracked> held;

private:
    int* deaths_;
};

using Ptr = tarn::SafePointer<Tracked>;

} // namespace

TEST(SafePointer, EmptyReferenceReadsNullAndItsCopiesSeeAnObjectAttachedLater)
{
    Ptr empty;
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_FALSE(empty);
    // Even an empty reference owns a proxy, which is why a copy made now can pass on a target
    // attached later.
    EXPECT_EQ(empty.GetProxy()->GetCount(), 1);

    int deaths = 0;
    {
        Ptr copy(empty);
        EXPECT_EQ(copy.GetProxy(), empty.GetProxy());
        EXPECT_EQ(empty.GetProxy()->GetCount(), 2);
        auto* object = new Tracked(&deaths);
        copy.Attach(object);
        EXPECT_EQ(empty.Get(), object);
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(empty.GetProxy()->GetCount(), 1);
    // This reference was declared before the counter and would outlive it, so the object has to be
    // released here, while its destructor can still write to the counter.
    empty = Ptr();
    EXPECT_EQ(deaths, 1);
}

TEST(SafePointer, TheLastReferenceDeletesTheObject)
{
    int deaths = 0;
    // The references live on the heap so that each can be ended on its own line, with the count
    // checked in between.
    auto* first = new Ptr(new Tracked(&deaths));
    auto* second = new Ptr(*first);
    EXPECT_EQ(first->GetProxy()->GetCount(), 2);

    delete first;
    EXPECT_EQ(deaths, 0);
    ASSERT_NE(second->Get(), nullptr);
    EXPECT_EQ(second->GetProxy()->GetCount(), 1);

    delete second;
    EXPECT_EQ(deaths, 1);
}

TEST(SafePointer, AnObjectDeletedDirectlyLeavesEveryReferenceNullAndIsNotDeletedAgain)
{
    int deaths = 0;
    auto* object = new Tracked(&deaths);
    {
        Ptr a(object);
        Ptr b(a);
        Ptr c(b);
        delete object;
        EXPECT_EQ(deaths, 1);
        for (const Ptr* p : {&a, &b, &c})
            EXPECT_EQ(p->Get(), nullptr);
        EXPECT_EQ(a.GetProxy()->GetTarget(), nullptr);
        // The count is of references, not of living targets: it stays at 3 after the deletion, and
        // the proxy remains for them to query.
        EXPECT_EQ(a.GetProxy()->GetCount(), 3);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(SafePointer, AttachingASecondObjectDetachesTheFirstWithoutDeletingIt)
{
    int deaths = 0;
    auto* first = new Tracked(&deaths);
    auto* second = new Tracked(&deaths);
    {
        Ptr a(first);
        Ptr b(a);
        b.Attach(second);
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(a.Get(), second);
        EXPECT_EQ(b.Get(), second);
        EXPECT_EQ(first->GetProxy(), nullptr);

        // The detached object is its owner's again; deleting it leaves the proxy alone.
        delete first;
        EXPECT_EQ(a.Get(), second);
    }
    // One death comes from the explicit delete of the first object, the other from the two
    // references leaving the block.
    EXPECT_EQ(deaths, 2);
}

TEST(SafePointer, AssignmentSharesTheOtherProxyAndReleasesTheOwn)
{
    int deathsX = 0;
    int deathsY = 0;
    Ptr a(new Tracked(&deathsY));
    Tracked* y = a.Get();

    Ptr& alias = a;
    // A self-assignment that released its own share first would take the count from 1 to 0 and
    // delete the object it is about to keep.
    a = alias;
    a.Assign(a);
    EXPECT_EQ(a.GetProxy()->GetCount(), 1);
    EXPECT_EQ(a.Get(), y);

    Ptr b(new Tracked(&deathsX));
    // The only reference to the other object was this one, so taking over the shared proxy deletes
    // that object at once.
    b = a;
    EXPECT_EQ(deathsX, 1);
    EXPECT_EQ(deathsY, 0);
    EXPECT_EQ(a.Get(), y);
    EXPECT_EQ(b.Get(), y);
    EXPECT_EQ(a.GetProxy(), b.GetProxy());
    EXPECT_EQ(a.GetProxy()->GetCount(), 2);
}

TEST(SafePointer, AReferenceHeldByItsOwnObjectCanBeReassignedAway)
{
    // The object's only reference lives inside it: assigning it elsewhere deletes the
    // object, and with it the reference being assigned, which must not release twice.
    int deaths = 0;
    int otherDeaths = 0;
    Ptr other(new Tracked(&otherDeaths));
    auto* object = new Tracked(&deaths);
    object->held.Attach(object);

    object->held = other;
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(otherDeaths, 0);
    // The share that the inner reference may have taken was given back when it died with its
    // object, leaving only this one.
    EXPECT_EQ(other.GetProxy()->GetCount(), 1);
}

TEST(SafePointer, AnObjectAttachedToAnotherProxyLeavesItsFormerReferencesNull)
{
    int deaths = 0;
    auto* object = new Tracked(&deaths);
    Ptr former(object);
    {
        Ptr taker;
        // An object belongs to one proxy at a time, so attaching it here empties the proxy it had
        // before.
        taker.Attach(object);
        EXPECT_EQ(former.Get(), nullptr);
        EXPECT_EQ(taker.Get(), object);
    }
    EXPECT_EQ(deaths, 1);
    // The former proxy has no target left, so releasing its last reference must not delete the
    // object a second time.
    former = Ptr();
    EXPECT_EQ(deaths, 1);
}

namespace {

// An interface that is not itself referenceable, implemented by a class that is: the
// reference finds the interface at run time.
class Speaker {
public:
    virtual ~Speaker() = default;
    virtual int Say() const = 0;
};

class Loud : public Speaker, public tarn::SafePointerTarget<Loud> {
public:
    int Say() const override { return 42; }
};

} // namespace

TEST(SafePointer, ReachesAnInterfaceBesideTheTargetBase)
{
    tarn::SafePointer<Speaker> speaker(new Loud);
    ASSERT_NE(speaker.Get(), nullptr);
    EXPECT_EQ(speaker->Say(), 42);

    tarn::SafePointer<Loud> same(speaker);
    // The cast brings both sides to the same base type, since the interface part of an object need
    // not start at the address of the whole.
    EXPECT_EQ(static_cast<Speaker*>(same.Get()), speaker.Get());
    EXPECT_EQ(speaker.GetProxy()->GetCount(), 2);
}

namespace {

// Bytes both ways through one object, counting its deletions.
class Pipe final : public tarn::Buffer {
public:
    explicit Pipe(int& deaths) : deaths_(deaths) {}
    ~Pipe() override { ++deaths_; }
    uint64_t WriteString(const std::string& text) override { return text.size(); }
    uint64_t Write(const void*, uint64_t length) override { return length; }
    void Flush() override {}
    uint64_t GetSize() override { return 0; }
    bool IsAtEnd() override { return true; }
    uint64_t Read(void*, uint64_t) override { return 0; }
    bool Skip(int64_t) override { return false; }

private:
    int& deaths_;
};

} // namespace

TEST(SafePointer, ABufferIsOneTargetAsSinkAndAsSource)
{
    int deaths = 0;
    {
        tarn::SafePointer<tarn::Buffer> buffer(new Pipe(deaths));
        tarn::SafePointer<tarn::OutBuffer> sink(buffer);
        tarn::SafePointer<tarn::InBuffer> source(buffer);
        ASSERT_NE(sink.Get(), nullptr);
        ASSERT_NE(source.Get(), nullptr);
        EXPECT_EQ(sink->Write("abc", 3), 3u);
        EXPECT_TRUE(source->IsAtEnd());
        EXPECT_EQ(buffer.GetProxy()->GetCount(), 3);
        // Source and sink are different base parts of one object, so each is compared after a cast
        // to its own base.
        EXPECT_EQ(source.Get(), static_cast<tarn::InBuffer*>(buffer.Get()));
        EXPECT_EQ(sink.Get(), static_cast<tarn::OutBuffer*>(buffer.Get()));
    }
    EXPECT_EQ(deaths, 1);
}
