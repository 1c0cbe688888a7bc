/*
 * Tests single instances kept alive by a reference count. Create(true) makes the instance or
 * shares it, Create(false) only shares one that exists, and Release destroys it with the last
 * reference. SingletonPtr ties one reference to a scope. The counts are static per class, so each
 * test has to give back what it took, or a later test on the same class starts from a wrong count.
 */
#include <gtest/gtest.h>

#include "core/singleton.h"

namespace SingletonTests
{

struct Manager : Spt::Singleton<Manager>
{
	static inline int alive = 0;
	Manager() { ++alive; }
	~Manager() { --alive; }
};

TEST(SptSingleton, CountsReferencesAndDestroysWithTheLast)
{
	EXPECT_EQ(Manager::Create(false), nullptr) << "absent and not asked for";
	EXPECT_EQ(Manager::GetRefCount(), 0);
	// Release returns false when there is no instance, and true for both releases below, not only
	// for the one that destroys.
	EXPECT_FALSE(Manager::Release());

	Manager* first = Manager::Create(true);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(Manager::Create(false), first);
	EXPECT_EQ(Manager::GetRefCount(), 2);
	EXPECT_TRUE(Manager::Release());
	EXPECT_EQ(Manager::Instance(), first) << "one reference left";
	EXPECT_TRUE(Manager::Release());
	EXPECT_EQ(Manager::Instance(), nullptr);
	EXPECT_EQ(Manager::alive, 0);
	EXPECT_EQ(Manager::Create(false), nullptr);

	// An object made directly is not registered, so Instance stays null beside it.
	Manager own; // tests may still make their own
	EXPECT_EQ(Manager::Instance(), nullptr);
}

// A manager built over what it uses: the arguments reach the constructor of
// the call that makes the instance; a later Create shares it unchanged.
struct Service : Spt::Singleton<Service>
{
	Service(int& counter, int step) : counter(counter), step(step) {}
	// Being a reference, this exposes the address of the argument that was used, which shows
	// whether a later Create replaced it.
	int& counter;
	int step;
};

TEST(SptSingleton, CreateHandsItsArgumentsToTheConstructor)
{
	int counter = 0;
	int other = 0;
	Service* made = Service::Create(true, counter, 3);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(&made->counter, &counter);
	EXPECT_EQ(made->step, 3);
	EXPECT_EQ(Service::Create(true, other, 5), made) << "the instance exists: the arguments are not used";
	EXPECT_EQ(&made->counter, &counter);
	EXPECT_EQ(made->step, 3);
	EXPECT_TRUE(Service::Release());
	EXPECT_TRUE(Service::Release());
	EXPECT_EQ(Service::Instance(), nullptr);
}

TEST(SptSingleton, APointerHoldsOneReferenceOnlyWhenItGotAnInstance)
{
	{
		Spt::SingletonPtr<Manager> none;
		EXPECT_FALSE(none);
	}
	// The empty pointer above took no reference, so its destructor must not give one back.
	EXPECT_EQ(Manager::GetRefCount(), 0);
	{
		Spt::SingletonPtr<Manager> made(true);
		ASSERT_TRUE(made);
		// Without the flag the pointer shares the instance that made created, which brings the
		// count to two.
		Spt::SingletonPtr<Manager> shared;
		EXPECT_EQ(shared.Get(), made.Get());
		EXPECT_EQ(Manager::GetRefCount(), 2);
	}
	EXPECT_EQ(Manager::Instance(), nullptr);
}

// A manager that names its reference operation Acquire.
struct Device
{
	static inline int acquires = 0;
	static inline int releases = 0;
	static inline Device* instance = nullptr;
	// Ignores its flag and hands out whatever instance points to, so the test controls the result
	// and counts the calls.
	static Device* Acquire(bool)
	{
		++acquires;
		return instance;
	}
	static int Release()
	{
		++releases;
		return 1;
	}
};

TEST(SptSingleton, APointerUsesAcquireWhenTheClassHasIt)
{
	Device device;
	Device::instance = &device;
	Device::acquires = 0;
	Device::releases = 0;
	{
		Spt::SingletonPtr<Device> pointer;
		EXPECT_EQ(pointer.Get(), &device);
	}
	EXPECT_EQ(Device::acquires, 1);
	EXPECT_EQ(Device::releases, 1);
	// The static outlives the local device, so it is cleared before it would dangle.
	Device::instance = nullptr;
}

} // namespace SingletonTests
