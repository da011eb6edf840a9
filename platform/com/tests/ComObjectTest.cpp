// The reference-counted object base: an object whose constructor hands itself out, and a
// release override that sees the count.

#include "platform/com/ComObject.h"

#include <gtest/gtest.h>

namespace {

constexpr Guid IID_ITestThing = "{0B6D6A7E-1F6B-4B8E-9C1E-6A3D2F4B5C6D}"_guid;
constexpr Guid IID_IOtherThing = "{0B6D6A7E-1F6B-4B8E-9C1E-6A3D2F4B5C6E}"_guid;

class ITestThing : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_ITestThing;
    virtual int Value() = 0;

protected:
    ~ITestThing() = default;
};

int g_destroyed = 0;
ULONG g_lastRelease = 99;

class TTestThing : public TComObject<ITestThing> {
public:
    TTestThing() : TComObject(platform::com::THeldWhileConstructed{})
    {
        // Hands itself out and drops the reference again while being constructed.
        ComPtr<ITestThing> self(this);
        self.Reset();
    }
    int Value() override { return 42; }
    ULONG Release() override
    {
        g_lastRelease = TComObject::Release();
        return g_lastRelease;
    }

protected:
    ~TTestThing() override { ++g_destroyed; }
};

} // namespace

TEST(ComObject, HeldObjectSurvivesItsConstructor)
{
    g_destroyed = 0;
    {
        ComPtr<TTestThing> thing = TComObject<ITestThing>::CreateHeld<TTestThing>();
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_EQ(thing->RefCount(), 1u);
        ComPtr<ITestThing> asThing = thing.As<ITestThing>();
        ASSERT_TRUE(asThing);
        EXPECT_EQ(asThing->Value(), 42);
        void* none = nullptr;
        EXPECT_EQ(thing->QueryInterface(IID_IOtherThing, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        asThing.Reset();
        EXPECT_EQ(g_lastRelease, 1u); // the overridden release saw the count
    }
    EXPECT_EQ(g_destroyed, 1);
}
